// A program that is nothing but the client's application object, for the tests of the
// single-instance link and the language choice. Modes:
//   first    holds the instance and prints "ready", "activated" and "message:<text>" lines
//            until its standard input closes;
//   second   asks the running instance to come forward ("running" or "alone" first);
//   send <t> sends the text <t> to the running instance;
//   locale   prints the language chosen at start and a text translated with it.

#include "client/ui/application.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

void printLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    const QByteArray mode = argv[1];
    const QByteArray text = argc > 2 ? QByteArray(argv[2]) : QByteArray();

    client::Application application(argc, argv);

    if (mode == "locale")
    {
        printLine(application.settings()->locale().toUtf8());
        printLine(QCoreApplication::translate("LocaleLoaderTest", "Hello").toUtf8());
        return 0;
    }

    const bool running = application.isRunning();

    if (mode == "first")
    {
        if (running)
            return 3;

        QObject::connect(&application, &client::Application::activated,
                         []() { printLine("activated"); });
        QObject::connect(&application, &qt_base::Application::messageReceived,
                         [](const QByteArray& message) { printLine("message:" + message); });

        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&]()
        {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0)
                QCoreApplication::quit();
        });

        printLine("ready");
        return application.exec();
    }

    printLine(running ? "running" : "alone");
    if (!running)
        return 4;

    if (mode == "second")
        application.activate();
    else if (mode == "send")
        application.sendMessage(text);
    else
        return 2;
    return 0;
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:libfontconfig\nleak:libdbus-1.so\n";
}
