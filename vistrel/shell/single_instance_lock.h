// The single-instance lock, "Vistrel.lock" in the runtime folder, and the
// socket beside it on which later copies ask the running one to show. The
// application takes it at start; the main dialog and the crash handler give
// it up before another copy may start, without reading the application.
#pragma once
#include <QString>

// Takes the lock; false only when another copy holds it. Without a runtime
// folder there is no lock and the program runs as the only copy.
bool TakeSingleInstanceLock();
bool SingleInstanceLockHeld();
// Where later copies knock; empty without a runtime folder.
QString SingleInstanceSocketPath();

// Releases the single-instance lock, so that a new copy can start at once:
// before a crash hand-off, an upgrade start, a restart or the normal end.
// Async-signal-safe.
void ReleaseSingleInstance();
// Takes the lock again after a hand-off that did not happen.
void RetakeSingleInstance();
