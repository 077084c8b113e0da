// The main program's log ("MainAppLog.log"), which the shell's free functions
// write to. The main dialog creates it and hands it over here; until then the
// lines go nowhere.
#pragma once
#include "harnet.h"

void SetMainLog(JUL_LOG log);
JUL_LOG MainLog();

// Ends the process at once, as TerminateProcess does, once every line
// printed so far is in its log file.
[[noreturn]] void TerminateSelf(int exit_code);

// The shell's lines begin with "[function--line]".
#define SHELL_LOG(level, function, format, ...) \
    JUL_Log_PrintA(MainLog(), (level), "[%s--%d]" format, (function), __LINE__ __VA_OPT__(, ) __VA_ARGS__)
