#include "client/ui/sys_info_test_util.h"

#include "qt_base/application.h"

#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace client::test {

namespace {

int g_argc = 1;
char g_argv0[] = "client_ui_unittests";
char* g_argv[] = { g_argv0, nullptr };

// One application object for the whole test binary. With an X server at hand the windows are
// real X windows; without one they are drawn off screen.
class ApplicationEnvironment final : public testing::Environment
{
public:
    void SetUp() final
    {
        const char* display = std::getenv("DISPLAY");
        if (display && *display)
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        else
            setenv("QT_QPA_PLATFORM", "offscreen", 1);

        runtime_dir_ = std::make_unique<QTemporaryDir>();
        QFile::setPermissions(runtime_dir_->path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("XDG_RUNTIME_DIR", runtime_dir_->path().toLocal8Bit().constData(), 1);

        app_ = std::make_unique<qt_base::Application>(g_argc, g_argv);
    }

    void TearDown() final
    {
        app_.reset();
        runtime_dir_.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> runtime_dir_;
    std::unique_ptr<qt_base::Application> app_;
};

[[maybe_unused]] const testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new ApplicationEnvironment());

void addLines(QTreeWidgetItem* item, int level, QStringList* lines)
{
    int last = item->columnCount() - 1;
    while (last > 0 && item->text(last).isEmpty())
        --last;

    QStringList texts;
    for (int column = 0; column <= last; ++column)
        texts.append(item->text(column));
    lines->append(QString(level * 2, QLatin1Char(' ')) + texts.join(QStringLiteral(" | ")));

    for (int i = 0; i < item->childCount(); ++i)
        addLines(item->child(i), level + 1, lines);
}

} // namespace

QStringList treeLines(QTreeWidget* tree)
{
    QStringList lines;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        addLines(tree->topLevelItem(i), 0, &lines);
    return lines;
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

} // namespace client::test

// Qt's offscreen platform plugin never frees its screens, and the X platform's bus thread keeps
// a read buffer of the session bus library. Full stacks let the suppressions name the libraries.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:libdbus-1.so\n";
}
