/*
 * Checks how a task, its reply and the two proxies behave before and after detaching. The
 * recording classes stand in for the real ends and keep what they are handed, in call order.
 * Everything runs synchronously on the test's thread, so results can be checked right after each
 * call.
 */
#include "common/file_task.h"
#include "common/file_task_consumer_proxy.h"
#include "common/file_task_producer_proxy.h"

#include <gtest/gtest.h>

#include <vector>

namespace common {

namespace {

class RecordingProducer : public FileTaskProducer
{
public:
    void onTaskDone(std::shared_ptr<FileTask> task) override { done.push_back(task); }

    std::vector<std::shared_ptr<FileTask>> done;
};

class RecordingConsumer : public FileTaskConsumer
{
public:
    void doTask(std::shared_ptr<FileTask> task) override { tasks.push_back(task); }

    std::vector<std::shared_ptr<FileTask>> tasks;
};

std::unique_ptr<proto::FileReply> makeReply(proto::FileError error_code)
{
    std::unique_ptr<proto::FileReply> reply = std::make_unique<proto::FileReply>();
    reply->set_error_code(error_code);
    return reply;
}

} // namespace

TEST(FileTaskTest, EmptyReplyIsSharedUntilSet)
{
    RecordingProducer producer;
    auto proxy = std::make_shared<FileTaskProducerProxy>(&producer);

    auto request = std::make_unique<proto::FileRequest>();
    request->mutable_download_request()->set_path("/a");
    auto first = std::make_shared<FileTask>(proxy, std::move(request), FileTask::Target::REMOTE);
    auto second = std::make_shared<FileTask>(
        proxy, std::make_unique<proto::FileRequest>(), FileTask::Target::LOCAL);

    EXPECT_EQ(first->request().download_request().path(), "/a");
    EXPECT_EQ(first->target(), FileTask::Target::REMOTE);
    EXPECT_EQ(second->target(), FileTask::Target::LOCAL);
    EXPECT_EQ(first->reply().error_code(), proto::FILE_ERROR_UNKNOWN);
    // Compares addresses, not contents: both tasks must return the very same empty object.
    EXPECT_EQ(&first->reply(), &second->reply());
    // Creating tasks and reading their replies must not notify anybody.
    EXPECT_TRUE(producer.done.empty());
}

TEST(FileTaskTest, EverySetReplyReachesProducerUntilDetached)
{
    RecordingProducer producer;
    auto proxy = std::make_shared<FileTaskProducerProxy>(&producer);
    auto task = std::make_shared<FileTask>(
        proxy, std::make_unique<proto::FileRequest>(), FileTask::Target::LOCAL);

    task->setReply(makeReply(proto::FILE_ERROR_SUCCESS));
    task->setReply(makeReply(proto::FILE_ERROR_ACCESS_DENIED));

    // ASSERT rather than EXPECT, because the lines below index into the vector and must not run if
    // it is shorter.
    ASSERT_EQ(producer.done.size(), 2u);
    EXPECT_EQ(producer.done[0], task);
    // Both entries are the same task, not snapshots of it, so the first reply can no longer be
    // read through either of them.
    EXPECT_EQ(producer.done[1], task);
    EXPECT_EQ(task->reply().error_code(), proto::FILE_ERROR_ACCESS_DENIED);

    proxy->dettach();
    // Detaching stops only the notification: the count stays at 2, while the task itself still
    // takes the new reply.
    task->setReply(makeReply(proto::FILE_ERROR_SUCCESS));
    EXPECT_EQ(producer.done.size(), 2u);
    EXPECT_EQ(task->reply().error_code(), proto::FILE_ERROR_SUCCESS);
}

TEST(FileTaskTest, ConsumerProxyForwardsUntilDetached)
{
    RecordingProducer producer;
    RecordingConsumer consumer;
    auto producer_proxy = std::make_shared<FileTaskProducerProxy>(&producer);
    auto consumer_proxy = std::make_shared<FileTaskConsumerProxy>(&consumer);
    auto task = std::make_shared<FileTask>(
        producer_proxy, std::make_unique<proto::FileRequest>(), FileTask::Target::LOCAL);

    consumer_proxy->doTask(task);
    consumer_proxy->dettach();
    // The same task is offered twice, before and after detaching, so a count of 1 shows that the
    // second call was dropped.
    consumer_proxy->doTask(task);

    ASSERT_EQ(consumer.tasks.size(), 1u);
    EXPECT_EQ(consumer.tasks[0], task);
}

} // namespace common
