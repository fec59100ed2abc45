/*
 * Gives widget tests their surroundings: one QApplication, a loopback HTTP or HTTPS server and a
 * timer that answers modal dialogs. The server collects a request until its header is complete,
 * looks up the reply by path and sends it, or keeps it until release() is called. Server and
 * answerer run on the event loop of the test's thread, so a test has to keep that loop running to
 * get an answer.
 */
#include "common/ui/widget_test_util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QSslSocket>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace common {

namespace {

// One QApplication for the whole test binary. Under an X server the widgets are real X windows.
class QtEnvironment final : public testing::Environment
{
public:
    void SetUp() final
    {
        // The platform plugin is chosen while QApplication is constructed, so the variable has to
        // be set before that.
        if (qEnvironmentVariableIsSet("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "xcb");
        else
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }

    void TearDown() final { app_.reset(); }

private:
    // QApplication keeps references to argc and argv, so they are members declared before app_ and
    // outlive it.
    int argc_ = 1;
    char name_[32] = "common_ui_unittests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Registered during static initialization, so main() needs no code for it. GoogleTest takes
// ownership and deletes the object.
[[maybe_unused]] testing::Environment* const g_qt_environment =
    testing::AddGlobalTestEnvironment(new QtEnvironment());

} // namespace

void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QLatin1String(".png"));
}

TestHttpServer::TestHttpServer(const TestCertificate* certificate)
    : certificate_(certificate)
{
    // Port 0 lets the system pick a free port, so parallel runs do not collide; baseUrl() reports
    // the one chosen.
    listen(QHostAddress::LocalHost, 0);
}

TestHttpServer::~TestHttpServer() = default;

void TestHttpServer::setResponse(const QString& path, const Response& response)
{
    responses_[path] = response;
}

void TestHttpServer::release()
{
    // The loop goes over a copy, because answering closes the socket and the disconnected handler
    // removes entries from held_.
    auto held = held_;
    held_.clear();
    for (auto& [socket, response] : held)
    {
        response.hold = false;
        answer(socket, response);
    }
}

QString TestHttpServer::baseUrl() const
{
    return QString("%1://127.0.0.1:%2").arg(certificate_ ? "https" : "http").arg(serverPort());
}

void TestHttpServer::incomingConnection(qintptr descriptor)
{
    QTcpSocket* socket;
    if (certificate_)
    {
        auto* ssl_socket = new QSslSocket(this);
        ssl_socket->setSocketDescriptor(descriptor);
        ssl_socket->setLocalCertificate(certificate_->certificate);
        ssl_socket->setPrivateKey(certificate_->key);
        ssl_socket->startServerEncryption();
        socket = ssl_socket;
    }
    else
    {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    }

    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
    // Held replies go with their client, or release() would write to a deleted socket. The index
    // runs downwards so that a removal does not shift entries still to be visited.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
        buffers_.remove(socket);
        for (int i = held_.size() - 1; i >= 0; --i)
        {
            if (held_[i].first == socket)
                held_.removeAt(i);
        }
        // Deletion is deferred because this runs inside the socket's own signal.
        socket->deleteLater();
    });
}

void TestHttpServer::onReadyRead(QTcpSocket* socket)
{
    // A header can arrive in several pieces, so the bytes are kept per socket until the empty line
    // is there.
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();

    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;

    const QByteArray request_line = buffer.left(buffer.indexOf("\r\n"));
    buffer.remove(0, end + 4);

    const QList<QByteArray> parts = request_line.split(' ');
    // For "GET /update?a=1 HTTP/1.1" the recorded request is /update?a=1, while the reply is
    // looked up under /update.
    const QString target = parts.size() > 1 ? QString::fromLatin1(parts[1]) : QString();
    requests_.append(target);

    const QString path = target.section(QLatin1Char('?'), 0, 0);
    Response response;
    auto it = responses_.find(path);
    if (it != responses_.end())
        response = *it;
    else
        response.status = 404;

    if (response.hold)
    {
        held_.append({socket, response});
        return;
    }
    answer(socket, response);
}

void TestHttpServer::answer(QTcpSocket* socket, const Response& response)
{
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    if (!response.location.isEmpty())
        reply += "Location: " + response.location + "\r\n";
    reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    reply += "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    reply += response.body;
    socket->write(reply);
    // Qt still sends the queued bytes before it closes the connection.
    socket->disconnectFromHost();
}

ModalAnswerer::ModalAnswerer()
{
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::onTimer);
    // A modal exec() runs its own event loop, so the timer fires even while the test is blocked in
    // it.
    timer_.start(20);
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::setAnswer(const QString& title, int standard_button)
{
    answers_[title] = standard_button;
}

void ModalAnswerer::onTimer()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
        if (!widget->isVisible())
            continue;

        if (auto* box = qobject_cast<QMessageBox*>(widget))
        {
            seen_.push_back(Seen{box->windowTitle(), box->text()});
            // A title without an entry gets Ok; a box that lacks the wanted button is rejected
            // instead, so it cannot block the test.
            const int answer = answers_.value(box->windowTitle(), QMessageBox::Ok);
            if (QAbstractButton* button =
                    box->button(static_cast<QMessageBox::StandardButton>(answer)))
            {
                button->click();
            }
            else
            {
                box->reject();
            }
            // One dialog per tick: closing it may destroy other widgets in the list being walked.
            return;
        }

        if (auto* dialog = qobject_cast<QFileDialog*>(widget))
        {
            seen_.push_back(Seen{dialog->windowTitle(), QString()});
            if (file_name_.isEmpty())
            {
                dialog->reject();
            }
            else
            {
                dialog->selectFile(file_name_);
                // accept() is protected in QFileDialog but public in QDialog; as it is virtual,
                // the call still reaches the file dialog's own version.
                static_cast<QDialog*>(dialog)->accept();
            }
            return;
        }
    }
}

} // namespace common

// Qt's platform plugins keep a few allocations to the end of the process: the offscreen one its
// screens, the X11 one the session bus connection of its theme. Full stacks let the suppressions
// name those libraries instead of generic frames. The sanitizer's own alternate signal stacks
// are left out, so that the tests see the ones the program gives its threads.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0:use_sigaltstack=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:libdbus-1.so\n";
}
