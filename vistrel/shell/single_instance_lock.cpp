/*
 * Guards against a second running instance with a lock file in the runtime folder, and names the
 * socket path beside it.
 */
#include "vistrel/shell/single_instance_lock.h"

#include "platform/shell/single_instance.h"

namespace {

platform::SingleInstance g_instance;

QString InstancePath(const char* suffix) {
    const std::string folder = platform::runtime_folder("vistrel");
    return folder.empty() ? QString() : QString::fromStdString(folder + "/Vistrel" + suffix);
}

}  // namespace

// Returns false only when another instance holds the lock. Without a runtime folder, or on another
// locking failure, the program may start.
bool TakeSingleInstanceLock() {
    const QString lock = InstancePath(".lock");
    if (lock.isEmpty())
        return true;
    return g_instance.acquire(lock.toStdString()) != platform::SingleInstance::Result::already_running;
}

bool SingleInstanceLockHeld() { return g_instance.held(); }

QString SingleInstanceSocketPath() { return InstancePath(".socket"); }

void ReleaseSingleInstance() { g_instance.release(); }

void RetakeSingleInstance() {
    const QString lock = InstancePath(".lock");
    if (!lock.isEmpty())
        g_instance.acquire(lock.toStdString());
}
