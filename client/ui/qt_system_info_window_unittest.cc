/*
 * Tests the window at two levels. Two tests drive it directly, with hand-made replies, a recording
 * control and emitted tree clicks, to check routing, action states, layout and icons. The third
 * runs a real session against a host double on its own network thread, which answers a whole
 * refresh with reports of the local machine, and then saves and prints the result. Pages are
 * addressed by their index in the window's list, so the indices, kPageOrder and the number 17 must
 * all change together with that list.
 */
#include "client/ui/qt_system_info_window.h"

#include "base/files/scoped_temp_dir.h"
#include "base/message_loop/message_loop.h"
#include "base/threading/thread.h"
#include "client/client_test_util.h"
#include "client/system_info_control.h"
#include "client/system_info_control_proxy.h"
#include "client/ui/sys_info_test_util.h"
#include "client/ui/sys_info_widget.h"
#include "client/ui/window_test_util.h"
#include "common/ui/icon_theme_test_util.h"
#include "common/ui/theme_icon.h"
#include "host/system_info/system_info.h"
#include "proto/system_info_constants.h"
#include "qt_base/application.h"
#include "qt_base/qt_task_runner.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>

namespace client {

namespace {

namespace si = proto::system_info;

// Mirrors the order in which the window's constructor creates its pages. Whole vectors are
// compared with it, so a missing, repeated or moved request fails the test.
const std::vector<std::string> kPageOrder = {
    si::kSummary, si::kDevices, si::kVideoAdapters, si::kMonitors, si::kNetworkAdapters,
    si::kNetworkShares, si::kPowerOptions, si::kPrinters, si::kDrivers, si::kServices,
    si::kEnvironmentVariables, si::kEventLogs, si::kRoutes, si::kConnections, si::kLicenses,
    si::kApplications, si::kOpenFiles,
};

// Stands at the far end of the control proxy and notes the category of each request that gets
// through. The test reads the list right after the call, without running an event loop in between.
class RecordingControl final : public SystemInfoControl
{
public:
    void onSystemInfoRequest(const si::SystemInfoRequest& request) final
    {
        categories.push_back(request.category());
    }

    std::vector<std::string> categories;
};

// The recursive flag is needed because most categories sit below a group heading. The title must
// match the whole text of the row.
QTreeWidgetItem* categoryItem(QtSystemInfoWindow* window, const QString& title)
{
    auto* tree = window->findChild<QTreeWidget*>(QStringLiteral("tree_category"));
    const QList<QTreeWidgetItem*> items = tree->findItems(title, Qt::MatchExactly | Qt::MatchRecursive);
    return items.isEmpty() ? nullptr : items.first();
}

// Selecting a row does not emit itemClicked, the signal the window listens to, so it is emitted by
// hand. A failed assertion here leaves only this helper, not the calling test.
void clickCategory(QtSystemInfoWindow* window, const QString& title)
{
    auto* tree = window->findChild<QTreeWidget*>(QStringLiteral("tree_category"));
    QTreeWidgetItem* item = categoryItem(window, title);
    ASSERT_NE(item, nullptr) << title.toStdString();
    tree->setCurrentItem(item);
    emit tree->itemClicked(item, 0);
}

// Holds exactly one service, so the services page ends up with one top-level row.
si::SystemInfo servicesReport()
{
    si::SystemInfo reply;
    reply.mutable_footer()->set_category(si::kServices);
    auto* service = reply.mutable_services()->add_service();
    service->set_display_name("Cron");
    service->set_name("cron.service");
    return reply;
}

// A host on a network thread of its own that answers the seventeen requests of a refresh with
// reports of this machine, built by the host side. The event-log report goes last, so that its
// arrival tells the window's side that every page has its reply.
class ReportingHost
{
public:
    // The host double is created on the network thread, and polling starts in the same task, so it
    // has a host to look at from the first round.
    ReportingHost()
    {
        thread_.start(base::MessageLoop::TYPE_ASIO);
        runOn([this]()
        {
            host_ = std::make_unique<test::HostDouble>(thread_.taskRunner());
            poll();
        });
    }

    // The host is destroyed on the thread that uses it, while that thread still runs tasks;
    // stopping the thread first would leave runOn() waiting forever.
    ~ReportingHost()
    {
        runOn([this]() { host_.reset(); });
        thread_.stop();
    }

    // Reads the port on the network thread and blocks until the value is there.
    uint16_t port()
    {
        uint16_t port = 0;
        runOn([&]() { port = host_->port(); });
        return port;
    }

    // Raised on the network thread and read by the test's thread, hence atomic. It counts replies
    // handed to the session, not replies received.
    std::atomic<int> answered{ 0 };

private:
    // Looks at the collected messages every 5 ms until a full refresh has come in, then answers
    // once and does not schedule itself again. A second refresh would therefore get no reply.
    void poll()
    {
        // A delayed round may run after the destructor has released the host, and this ends the
        // chain.
        if (!host_)
            return;
        if (host_->messages.size() < 17)
        {
            thread_.taskRunner()->postDelayedTask([this]() { poll(); }, std::chrono::milliseconds(5));
            return;
        }

        base::ByteArray event_logs;
        for (const base::ByteArray& message : host_->messages)
        {
            si::SystemInfoRequest request;
            ASSERT_TRUE(request.ParseFromArray(message.data(), static_cast<int>(message.size())));
            // Held back until the other 16 replies have been sent, whatever place the request had.
            if (request.category() == si::kEventLogs)
            {
                event_logs = host::createSystemInfo(message);
                continue;
            }
            host_->session->send(host::createSystemInfo(message));
            ++answered;
        }
        host_->session->send(std::move(event_logs));
        ++answered;
    }

    // Runs a task on the network thread and waits for it, so the task may write to the caller's
    // local variables, as port() does. Calling it from the network thread itself would deadlock,
    // since the task could not start while the thread waits.
    void runOn(const std::function<void()>& task)
    {
        std::promise<void> done;
        thread_.taskRunner()->postTask([&]()
        {
            task();
            done.set_value();
        });
        done.get_future().wait();
    }

    base::Thread thread_;
    std::unique_ptr<test::HostDouble> host_;
};

// Where pictures and saved pages go for a person to look at; empty when nobody asked.
QString shotsDir()
{
    const char* dir = std::getenv("ORVEL_SYSINFO_SHOTS");
    return dir ? QString::fromLocal8Bit(dir) : QString();
}

} // namespace

// The steps build on one another: the replies given early decide the row counts that the later
// action checks rely on.
TEST(QtSystemInfoWindowTest, RefreshRoutingAndTheSaveAndPrintActions)
{
    auto window = std::make_unique<QtSystemInfoWindow>();
    std::vector<std::string> emitted;
    QObject::connect(window.get(), &QtSystemInfoWindow::systemInfoRequired,
                     [&](const si::SystemInfoRequest& request) { emitted.push_back(request.category()); });

    // At the start the summary is shown and both actions are on.
    EXPECT_EQ(window->currentPage()->category(), si::kSummary);
    // No reply has arrived and no page was changed, so this is the state the window is constructed
    // with, not one computed from rows.
    EXPECT_TRUE(window->canSave());
    EXPECT_TRUE(window->canPrint());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("System Information"));

    // Started with a control proxy: 17 requests in page order, to the proxy and out as signals.
    RecordingControl control;
    auto ui_runner = static_cast<qt_base::Application*>(QApplication::instance())->uiTaskRunner();
    // The proxy points at the recording control on the stack. The test keeps its own reference so
    // that it can detach the proxy later while the window still holds it.
    auto control_proxy = std::make_shared<SystemInfoControlProxy>(ui_runner, &control);
    window->start(control_proxy);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(control.categories, kPageOrder);
    EXPECT_EQ(emitted, kPageOrder);

    // Every category name (with the icon and the item margins) fits the pane at the window's first
    // size; "Environment Variables" is the longest.
    auto* tree = window->findChild<QTreeWidget*>(QStringLiteral("tree_category"));
    QTreeWidgetItem* longest = categoryItem(window.get(), QStringLiteral("Environment Variables"));
    ASSERT_NE(longest, nullptr);
    // Estimates where the text ends: a row starting at 40 with an icon of 16, a text of 130 and 8
    // for margins ends at 194. The viewport leaves out the frame and any scroll bar, so it is the
    // width the text really has.
    const int text_right = tree->visualItemRect(longest).left() + tree->iconSize().width() +
                           tree->fontMetrics().horizontalAdvance(longest->text(0)) + 8;
    EXPECT_LE(text_right, tree->viewport()->width());

    // An empty summary turns both actions off.
    si::SystemInfo empty_summary;
    // With only the footer filled in, the reply reaches the summary page but gives it no rows.
    empty_summary.mutable_footer()->set_category(si::kSummary);
    window->setSystemInfo(empty_summary);
    EXPECT_FALSE(window->canSave());
    EXPECT_FALSE(window->canPrint());

    // A services reply fills the services page only; the actions keep following the summary.
    window->setSystemInfo(servicesReport());
    // Index 9 is the services page and index 0 the summary. The new row does not enable saving,
    // because the page on screen is still the empty summary.
    EXPECT_EQ(window->pages()[9]->treeWidget()->topLevelItemCount(), 1);
    EXPECT_EQ(window->pages()[0]->treeWidget()->topLevelItemCount(), 0);
    EXPECT_FALSE(window->canSave());

    // A reply whose footer names no page, or a lower-case spelling, reaches nobody.
    si::SystemInfo stray = servicesReport();
    stray.mutable_footer()->set_category("f56d910e-9a08-4459-8f11-f0f42817f0cd");
    window->setSystemInfo(stray);
    EXPECT_EQ(window->pages()[9]->treeWidget()->topLevelItemCount(), 1);

    // A group heading changes nothing; a category shows its page and recomputes the actions.
    clickCategory(window.get(), QStringLiteral("Hardware"));
    // The handler returns before it touches the layout, so the summary stays on screen.
    EXPECT_EQ(window->currentPage()->category(), si::kSummary);
    clickCategory(window.get(), QStringLiteral("Services"));
    EXPECT_EQ(window->currentPage()->category(), si::kServices);
    EXPECT_TRUE(window->currentPage()->isVisible());
    EXPECT_FALSE(window->pages()[0]->isVisible());
    // The services page kept its row while hidden, so switching to it is enough to enable both
    // actions again.
    EXPECT_TRUE(window->canSave());
    EXPECT_TRUE(window->canPrint());

    // A page's own request (the event log turning a page) goes the same two ways.
    control.categories.clear();
    // Both lists still hold the 17 entries of the first refresh and are emptied so that the single
    // new request can be compared exactly.
    emitted.clear();
    emit window->pages()[11]->systemInfoRequest(window->pages()[11]->request());
    EXPECT_EQ(control.categories, (std::vector<std::string>{ si::kEventLogs }));
    EXPECT_EQ(emitted, (std::vector<std::string>{ si::kEventLogs }));

    // After the core has gone, requests are dropped by the detached proxy; the signal still goes.
    control_proxy->dettach();
    window->onRefresh();
    // The one entry is the event-log request from before. The signal list grows by a whole
    // refresh, from 1 to 18.
    EXPECT_EQ(control.categories.size(), 1u);
    EXPECT_EQ(emitted.size(), 18u);
}

// Checks that each category row and action gets the intended built-in image when no icon theme can
// supply one.
TEST(QtSystemInfoWindowTest, CategoriesAndActionsShowTheProgramsOwnPicturesWithoutAnIconTheme)
{
    test::testApplication();
    // Must be in force before the window is created, because the constructor picks the icons.
    common::ScopedIconTheme no_theme;
    auto window = std::make_unique<QtSystemInfoWindow>();

    // The title is the visible text for a tree row but the object name for an action. The image is
    // a bare name without folder or extension.
    struct Case
    {
        const char* title;
        const char* image;
    };
    // Covers all 20 rows of the tree: the summary, three group headings and 16 categories below
    // them.
    const Case categories[] = {
        { "Summary", "computer" }, { "Hardware", "motherboard" }, { "Devices", "graphic-card" },
        { "Video Adapters", "graphic-card" }, { "Monitors", "monitor" }, { "Printers", "printer" },
        { "Power Options", "power-supply" }, { "Software", "operating-system" },
        { "Applications", "applications" }, { "Drivers", "graphic-card" }, { "Services", "gear" },
        { "Environment Variables", "block" }, { "Event Logs", "document-list" },
        { "Licenses", "license-key" }, { "Network", "graphic-card" },
        { "Network Adapters", "graphic-card" }, { "Routes", "servers-network" },
        { "Connections", "servers-network" }, { "Network Shares", "folder-share" },
        { "Open Files", "folder-share" },
    };
    // Turns a bare name into a resource path, so "gear" becomes ":/img/gear.png", and loads it
    // without asking the theme.
    auto own = [](const char* image) {
        return QIcon(common::ownImage(QStringLiteral(":/img/%1.png").arg(QLatin1String(image))));
    };
    for (const Case& test : categories)
    {
        QTreeWidgetItem* item = categoryItem(window.get(), QString::fromLatin1(test.title));
        ASSERT_NE(item, nullptr) << test.title;
        // The icons are compared by what they draw, since QIcon has no equality operator.
        EXPECT_TRUE(common::drawsAlike(item->icon(0), own(test.image))) << test.title;
    }

    const Case actions[] = {
        { "action_save", "disk" }, { "action_print", "printer" },
        { "action_refresh", "arrow-circle-double" },
    };
    for (const Case& test : actions)
    {
        auto* action = window->findChild<QAction*>(QString::fromLatin1(test.title));
        ASSERT_NE(action, nullptr) << test.title;
        EXPECT_TRUE(common::drawsAlike(action->icon(), own(test.image))) << test.title;
    }
}

// The host is declared before the window, so the window and its connection go away first. Needs
// the pdftotext program on the search path.
TEST(QtSystemInfoWindowTest, FullReportOfThisMachineSavedPrintedAndShown)
{
    test::testApplication();
    ReportingHost host;
    auto window = std::make_unique<QtSystemInfoWindow>();

    // A real session: the window connects, the host accepts, the session core starts the window,
    // whose refresh asks for every category.
    Config config;
    config.address_or_id = u"127.0.0.1";
    config.computer_name = u"this-machine";
    // The port is asked from the running host instead of being fixed in the test.
    config.port = host.port();
    config.username = test::HostDouble::kUser;
    config.password = test::HostDouble::kPassword;
    config.session_type = proto::SESSION_TYPE_SYSTEM_INFO;
    ASSERT_TRUE(window->connectToHost(config));

    auto* event_types = window->pages()[11]->findChild<QComboBox*>(QStringLiteral("combobox_type"));
    ASSERT_NE(event_types, nullptr);
    // The counter alone is not enough, because it says only that the replies were sent. The
    // enabled combo box shows that the event-log report, sent last, has reached its page.
    ASSERT_TRUE(test::waitFor([&]() { return host.answered == 17 && event_types->isEnabled(); }));
    EXPECT_TRUE(window->isVisible());

    // The summary names this computer and its processor.
    const QStringList summary = test::treeLines(window->pages()[0]->treeWidget());
    EXPECT_TRUE(summary.contains(QStringLiteral("Computer")));
    EXPECT_TRUE(summary.contains(QStringLiteral("Processor")));
    EXPECT_TRUE(window->canSave());
    // This process's own environment is in its page.
    bool home = false;
    // The reports are built inside the test process, so its own PATH variable must appear among
    // the rows of page 10. The flag turns true at the first matching line and stays so.
    for (const QString& line : test::treeLines(window->pages()[10]->treeWidget()))
        home = home || line.startsWith(QStringLiteral("PATH | "));
    EXPECT_TRUE(home);

    // The saved page and the PDF both live in this directory, so they have to be read or copied
    // before the end of the test.
    base::ScopedTempDir dir;
    const QString html = QString::fromStdString((dir.path() / "summary.html").string());
    QString error;
    ASSERT_TRUE(window->saveReport(html, &error)) << error.toStdString();
    QFile saved(html);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    // The writer's automatic formatting puts a line break before the first element and indents the
    // next level by one tab.
    EXPECT_TRUE(text.startsWith(QStringLiteral("\n<html>\n\t<head>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<th>Parameter</th>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<td style=\"font-weight: bold;\">Computer</td>")));

    // Opening a file does not create missing folders, so this fails at the open and fills in the
    // error text, which the successful save before had left empty.
    EXPECT_FALSE(window->saveReport(QString::fromStdString((dir.path() / "no/such/dir.html").string()),
                                    &error));
    EXPECT_FALSE(error.isEmpty());

    // Printed to PDF, the page carries the same rows.
    const QString pdf = QString::fromStdString((dir.path() / "summary.pdf").string());
    {
        // The inner scope ends the printer's life before the PDF is read.
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        window->printReport(&printer);
    }
    QProcess pdftotext;
    // The dash makes the tool write the text to standard output. If the program cannot be started,
    // the wait returns false and the test stops there.
    pdftotext.start(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") });
    ASSERT_TRUE(pdftotext.waitForFinished(60000));
    const QString printed = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("Computer"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Processor")));

    // A person can look at the window and the saved pages.
    const QString shots = shotsDir();
    // Skipped unless the environment variable names a folder, so a normal run writes only to the
    // temporary directory.
    if (!shots.isEmpty())
    {
        QDir().mkpath(shots);
        window->resize(1100, 700);
        // Runs the event loop for a moment so that the new size is laid out and painted before the
        // picture is taken.
        QTest::qWait(200);
        window->grab().save(shots + QStringLiteral("/summary.png"));
        // QFile::copy() refuses to overwrite, so a copy from an earlier run has to go first.
        QFile::remove(shots + QStringLiteral("/summary.html"));
        QFile::copy(html, shots + QStringLiteral("/summary.html"));
        for (const char* title : { "Services", "Connections", "Event Logs" })
        {
            clickCategory(window.get(), QString::fromLatin1(title));
            QTest::qWait(200);
            // Makes a file name from the title: "Event Logs" becomes "event_logs".
            QString name = QString::fromLatin1(title).toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
            window->grab().save(shots + QLatin1Char('/') + name + QStringLiteral(".png"));
            // Saves the page just clicked. An older file needs no removal here, because
            // saveReport() truncates it.
            window->saveReport(shots + QLatin1Char('/') + name + QStringLiteral(".html"), &error);
        }
    }
}

} // namespace client
