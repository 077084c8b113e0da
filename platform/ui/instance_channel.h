// The second half of the single-instance guard: the running copy listens on
// a per-user local socket, and a copy that finds the lock taken connects to
// it to ask for the running copy's window to be shown and raised.
#pragma once
#include <QLocalServer>
#include <QString>
#include <functional>

namespace platform::ui {

class InstanceServer : public QObject {
public:
    // on_show runs on this object's thread for every request. A socket file
    // left by a copy that crashed is replaced; callers hold the lock.
    bool listen(const QString& socket_path, std::function<void()> on_show);

private:
    QLocalServer server_;
    std::function<void()> on_show_;
};

// True when a running copy took the request.
bool AskRunningInstanceToShow(const QString& socket_path);

}  // namespace platform::ui
