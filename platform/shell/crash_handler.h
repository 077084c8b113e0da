// The process's crash handler: SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT run
// a handler on an alternate stack that writes a dump file (signal, fault
// address, registers, backtrace) at exactly the path given, writes out what
// the Harnet logs still buffer, then calls the caller's callback and ends the process with the signal's default action.
//
// Everything the handler needs is prepared at install time; the handler and
// anything the callback does must be async-signal-safe.
#pragma once
#include <string>

namespace platform {

// Runs after the dump was written, on the crashing thread, inside the signal
// handler.
using CrashCallback = void (*)(void* context);

// Replaces an earlier installation. False when the alternate stack or a
// handler could not be set up.
bool install_crash_handler(const std::string& dump_path, CrashCallback callback, void* context);

// Starts the program at path (built before any crash) with no arguments and
// the process's environment, with nothing but async-signal-safe calls; false
// when the new process could not be made. The exec itself is not waited for.
bool start_program_from_signal_handler(const char* path);

}  // namespace platform
