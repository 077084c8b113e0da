/*
 * Lets a second copy of the program ask the first to show itself. The server calls on_show for a
 * connection whose data holds the request, then hangs up; the asking side connects, writes the
 * request and waits for that hang-up.
 */
#include "platform/ui/instance_channel.h"

#include <QLocalSocket>

namespace platform::ui {

namespace {

// Applies to each of the three waits in turn, so asking can block for about 3 x 2000 = 6000 ms.
constexpr int kTimeoutMs = 2000;
const QByteArray kShowRequest = QByteArrayLiteral("show\n");

}  // namespace

bool InstanceServer::listen(const QString& socket_path, std::function<void()> on_show) {
    on_show_ = std::move(on_show);
    QLocalServer::removeServer(socket_path);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&server_, &QLocalServer::newConnection, this, [this] {
        // Drains the queue, as several connections may be pending.
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains(kShowRequest) && on_show_)
                    on_show_();
                socket->disconnectFromServer();
            });
        }
    });
    return server_.listen(socket_path);
}

bool AskRunningInstanceToShow(const QString& socket_path) {
    QLocalSocket socket;
    socket.connectToServer(socket_path);
    if (!socket.waitForConnected(kTimeoutMs))
        return false;
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(kTimeoutMs))
        return false;
    // The running copy hangs up once it has read the request.
    socket.waitForDisconnected(kTimeoutMs);
    // The request is already written, so a late hang-up still counts as success.
    return true;
}

}  // namespace platform::ui
