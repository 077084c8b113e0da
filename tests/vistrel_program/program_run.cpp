/*
 * Lays out a private folder under the test's HOME holding the program, and reads back what a run
 * leaves there. A test builds the folder, adds any scripts, takes the environment and changes it
 * if needed, then starts the process with it. The search for recordings and the filter for hook
 * lines keep no state, so they can be called again while the program runs.
 */
#include "tests/vistrel_program/program_run.h"

#include <QCoreApplication>
#include <fstream>
#include <sstream>

#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace programtest {

ProgramFolder::ProgramFolder() : folder_(testenv::home() / "program") {
    const fs::path build(QCoreApplication::applicationDirPath().toStdString());
    fs::create_directories(folder_);
    // A copy, because Linux resolves a link to the real file and a linked program would find
    // itself in the build folder. An existing target makes this throw, so one HOME takes one
    // ProgramFolder.
    fs::copy_file(build / "vistrel_test_program", folder_ / "vistrel_test_program");
    for (const char* shared : {"skin", "lang", "config.ini"})
        fs::create_symlink(build / shared, folder_ / shared);
}

void ProgramFolder::AddScript(const char* name, const std::string& body) const {
    const fs::path script = folder_ / name;
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it becomes executable.
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
}

QProcessEnvironment ProgramFolder::Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(testenv::home().string()));
    environment.insert("VISTREL_SERVICE_URL", "https://127.0.0.1:1");
    environment.insert("LD_LIBRARY_PATH", QCoreApplication::applicationDirPath());
    return environment;
}

void ProgramFolder::Start(QProcess* process, const QProcessEnvironment& environment,
                          QProcess::ProcessChannelMode channels) const {
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(channels);
    process->start(QString::fromStdString((folder_ / "vistrel_test_program").string()), {});
}

fs::path InfoFolder() { return testenv::home() / ".local/share/VistrelInfo"; }

fs::path FirstRecording() {
    std::error_code error;
    // Errors end the walk instead of throwing, so a folder that vanishes meanwhile reads as no
    // recording. The order is the file system's, not by age.
    for (auto it = fs::recursive_directory_iterator(testenv::home(), error); !error && it != fs::end(it);
         it.increment(error))
        if (it->path().extension() == ".mp4")
            return it->path();
    return {};
}

std::vector<std::string> HookLines(const std::string& errors) {
    std::vector<std::string> lines;
    std::istringstream in(errors);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("vistrel test hook", 0) == 0)
            lines.push_back(line);
    return lines;
}

}  // namespace programtest
