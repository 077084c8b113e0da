// How Harnet's logs reach their files, for the programs that own the logs,
// their crash handler and their tests; the libraries of the family need only
// harnet.h.
//
// Lines are buffered: error lines reach the file at once, the others within
// about a second while lines keep coming, and all of them when the log is
// deleted, when the process exits, and when JUL_Log_FlushAllAfterCrash runs.
#pragma once
#include "harnet.h"

// A log file that would pass max_file_bytes turns over: "x.log" becomes
// "x.log.1", "x.log.1" becomes "x.log.2" and so on, kept_files of them kept.
// The default is 4 MB and 2 files; 0 bytes means no limit.
HARNET_API void JUL_Log_SetRotation(JUL_LOG log, unsigned long long max_file_bytes, unsigned kept_files);

// Writes out the buffered lines of every open log.
HARNET_API void JUL_Log_FlushAll();

// The same for a crash handler: async-signal-safe and without a lock, so a
// thread that died while printing cannot stop it.
HARNET_API void JUL_Log_FlushAllAfterCrash();
