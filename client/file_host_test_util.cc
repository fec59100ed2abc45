/*
 * Plays the host end of a file transfer session on the loopback interface. A successful login
 * yields the session channel; a request parsed from it is recorded in received and handed to a
 * FileWorker, and the finished task is posted back to task_runner_, where its reply may be
 * rewritten before it is sent at once or held for reply_delay. Posted work carries a weak
 * reference to alive_ and does nothing once this object is gone.
 */
#include "client/file_host_test_util.h"

#include "base/crypto/random.h"
#include "base/peer/server_authenticator.h"
#include "base/peer/user_list.h"
#include "base/task_runner.h"
#include "client/client_test_util.h"
#include "common/file_task.h"
#include "common/file_task_producer_proxy.h"
#include "common/file_worker.h"
#include "proto/serialization.h"

namespace client::test {

FileHostDouble::FileHostDouble(std::shared_ptr<base::TaskRunner> task_runner)
    : task_runner_(std::move(task_runner)),
      producer_proxy_(std::make_shared<common::FileTaskProducerProxy>(this))
{
    // The thread has to run before its task runner is handed to the worker.
    worker_thread_.start(base::MessageLoop::TYPE_DEFAULT);
    worker_ = std::make_unique<common::FileWorker>(worker_thread_.taskRunner());
    // Port 0 lets the system pick a free port, which port() then reports.
    server_.start(u"127.0.0.1", 0, this);
}

FileHostDouble::~FileHostDouble()
{
    // The worker thread stops first, so replies are no longer being produced when the proxy lets
    // go of this object.
    worker_thread_.stop();
    producer_proxy_->dettach();
    if (session_)
        session_->setListener(nullptr);
}

void FileHostDouble::sendRaw(const base::ByteArray& buffer)
{
    // send() takes its buffer by move, and the caller's is const.
    base::ByteArray copy = buffer;
    session_->send(std::move(copy));
}

void FileHostDouble::onNewConnection(std::unique_ptr<base::NetworkChannel> channel)
{
    auto users = base::make_local_shared<base::UserList>();
    users->setSeedKey(base::generateBuffer(64));
    base::User user = base::User::create(HostDouble::kUser, HostDouble::kPassword);
    user.sessions = proto::SESSION_TYPE_ALL;
    user.flags = base::User::ENABLED;
    users->add(user);

    auto authenticator = std::make_unique<base::ServerAuthenticator>(task_runner_);
    base::ServerAuthenticator* raw = authenticator.get();
    authenticator->setUserList(users);
    authenticators_.push_back(std::move(authenticator));

    // authenticators_ owns the authenticator, so the raw pointer stays valid in the callback.
    // After a failed login session_ is left as it was.
    raw->start(std::move(channel), [this, raw](base::Authenticator::ErrorCode error_code)
    {
        if (error_code != base::Authenticator::ErrorCode::SUCCESS)
            return;

        session_ = raw->takeChannel();
        // As the host's server does: a small reply behind a large one leaves at once.
        session_->setNoDelay(true);
        session_->setListener(this);
        session_->resume();
    });
}

void FileHostDouble::onMessageReceived(const base::ByteArray& buffer)
{
    auto request = std::make_unique<proto::FileRequest>();
    if (!base::parse(buffer, request.get()))
        return;

    // in_flight is computed before the new entry is added: with three requests received earlier
    // and one answered, it is 2. The request is copied here because the next statement moves it
    // away.
    received.push_back({ *request, received.size() - answered_ });
    worker_->doRequest(std::make_shared<common::FileTask>(producer_proxy_, std::move(request),
                                                          common::FileTask::Target::LOCAL));
}

void FileHostDouble::onTaskDone(std::shared_ptr<common::FileTask> task)
{
    // On the worker's thread: the reply goes out from the network thread, in order.
    task_runner_->postTask([this, alive = std::weak_ptr<bool>(alive_), task]()
    {
        if (alive.expired())
            return;

        // A copy, so that rewrite_reply changes what is sent and not the task's own reply.
        proto::FileReply reply = task->reply();
        if (rewrite_reply)
            rewrite_reply(task->request(), &reply);
        base::ByteArray buffer = base::serialize(reply);
        // As the host writes it: a channel carries no empty message, and a reply of error code
        // 0 alone serializes to nothing.
        if (buffer.empty())
            buffer = { 0x08, 0x00 };

        if (reply_delay.count() == 0)
        {
            // Counted even when there is no session to send on, which keeps in_flight right.
            ++answered_;
            if (session_)
                session_->send(std::move(buffer));
            return;
        }

        // Held as a long link would, in order.
        delayed_.emplace_back(std::chrono::steady_clock::now() + reply_delay, std::move(buffer));
        task_runner_->postDelayedTask([this, alive = std::weak_ptr<bool>(alive_)]()
        {
            if (!alive.expired())
                sendDelayed();
        }, reply_delay);
    });
}

void FileHostDouble::sendDelayed()
{
    const auto now = std::chrono::steady_clock::now();
    // Sends everything already due, from the front. With a delay of 50 ms, replies finished at 0
    // and 10 ms are due at 50 and 60; a wake-up at 50 sends the first and leaves the second to its
    // own wake-up.
    while (!delayed_.empty() && delayed_.front().first <= now)
    {
        ++answered_;
        if (session_)
            session_->send(std::move(delayed_.front().second));
        delayed_.pop_front();
    }
}

} // namespace client::test
