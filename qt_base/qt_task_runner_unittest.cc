/*
 * Runs a real Qt event loop and posts tasks to it from the IO thread and from the Qt thread
 * itself. Each test ends its loop with a posted task that calls quit, so exec() returning 0 means
 * that this task ran. A timer with exit code 1 ends a loop that never gets there, turning a hang
 * into a failure.
 */
#include "qt_base/qt_task_runner.h"

#include "qt_base/application.h"
#include "qt_base/application_test_util.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qt_base {

namespace {

constexpr int kHangGuardMs = 30000;

} // namespace

TEST(QtTaskRunnerTest, TasksFromIoThreadRunOnQtThreadInOrder)
{
    TestApplication test_app;
    Application* app = test_app.app();
    std::shared_ptr<QtTaskRunner> ui_runner = app->uiTaskRunner();
    ASSERT_TRUE(ui_runner->belongsToCurrentThread());

    constexpr int kTaskCount = 200;
    std::vector<int> order;
    // Written only by the posted tasks, like order, and read after exec() returns, so no lock is
    // needed.
    bool all_on_qt_thread = true;
    bool io_thread_differs = false;

    app->ioTaskRunner()->postTask([&]()
    {
        io_thread_differs = !ui_runner->belongsToCurrentThread();
        for (int i = 0; i < kTaskCount; ++i)
        {
            // The index is copied because the loop may have moved on before the task runs; the
            // other captures refer to locals of the test.
            ui_runner->postTask([&, i]()
            {
                all_on_qt_thread = all_on_qt_thread && ui_runner->belongsToCurrentThread();
                order.push_back(i);
            });
        }
        // Posted last to the same queue, so it ends the loop only after all 200 tasks.
        ui_runner->postNonNestableTask([]() { QCoreApplication::quit(); });
    });

    QTimer::singleShot(kHangGuardMs, []() { QCoreApplication::exit(1); });
    ASSERT_EQ(app->exec(), 0);

    EXPECT_TRUE(io_thread_differs);
    EXPECT_TRUE(all_on_qt_thread);
    ASSERT_EQ(order.size(), static_cast<size_t>(kTaskCount));
    for (int i = 0; i < kTaskCount; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(QtTaskRunnerTest, DelayedTasksAndQuitAreRefused)
{
    TestApplication test_app;
    Application* app = test_app.app();
    std::shared_ptr<QtTaskRunner> ui_runner = app->uiTaskRunner();

    // Each refused callback holds a copy of the token, so a count back at 1 shows that both were
    // destroyed and not kept for later.
    auto token = std::make_shared<int>(0);
    bool ran = false;

    testing::internal::CaptureStderr();
    // A delay of zero is refused as well; it does not fall back to postTask.
    ui_runner->postDelayedTask([token, &ran]() { ran = true; }, std::chrono::milliseconds(0));
    ui_runner->postNonNestableDelayedTask([token, &ran]() { ran = true; },
                                          std::chrono::milliseconds(10));
    ui_runner->postQuit();
    std::string log = testing::internal::GetCapturedStderr();

    // Dropped at once, one error line each.
    EXPECT_EQ(token.use_count(), 1);
    size_t lines = 0;
    for (size_t pos = log.find("NOT IMPLEMENTED"); pos != std::string::npos;
         pos = log.find("NOT IMPLEMENTED", pos + 1))
    {
        ++lines;
    }
    EXPECT_EQ(lines, 3u) << log;
    EXPECT_NE(log.find("qt_base::QtTaskRunner::postDelayedTask"), std::string::npos) << log;
    EXPECT_NE(log.find("qt_base::QtTaskRunner::postQuit"), std::string::npos) << log;

    // The loop keeps running after postQuit: this task still runs and ends it.
    bool later_ran = false;
    ui_runner->postTask([&]()
    {
        later_ran = true;
        QCoreApplication::quit();
    });
    QTimer::singleShot(kHangGuardMs, []() { QCoreApplication::exit(1); });
    EXPECT_EQ(app->exec(), 0);
    EXPECT_TRUE(later_ran);
    EXPECT_FALSE(ran);

    // Starts as true so that only the other thread's answer can make it false; join() completes
    // that write before the check.
    bool other_thread_belongs = true;
    std::thread([&]() { other_thread_belongs = ui_runner->belongsToCurrentThread(); }).join();
    EXPECT_FALSE(other_thread_belongs);
}

} // namespace qt_base
