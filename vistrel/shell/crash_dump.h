// The hand-off of a crash to the crash reporter: one dump file per start in
// the information folder, named by the local time of that start; after a
// crash the single-instance lock is released and "ruckmon" is started from
// the executable's folder with no arguments.
#pragma once
#include <ctime>
#include <string>

// "%04d%02d%02d_%02d%02d%02d%02d.dmp" of the local time; the milliseconds
// take three digits when above 99.
std::string DumpFileName(const std::tm& local, int milliseconds);

// Deletes the "*.dmp" files of earlier runs from info_folder (ending in "/"),
// then installs the crash handler with the dump named from now.
void InitCrashHandler(const std::u16string& info_folder);
