// Runs the test copy of the program as its own process, from a folder of its
// own so that stand-ins for the crash reporter and the upgrade installer can
// lie beside it.
#pragma once
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <filesystem>
#include <string>
#include <vector>

namespace programtest {

class ProgramFolder {
public:
    // A copy of the program, with its skin, language files and default
    // settings, in a new folder under the test's HOME.
    ProgramFolder();

    const std::filesystem::path& path() const { return folder_; }
    // An executable shell script beside the program.
    void AddScript(const char* name, const std::string& body) const;

    // The environment every run gets: the test's HOME and runtime folder,
    // no web service, libraries from the build.
    QProcessEnvironment Environment() const;
    // Starts the program; the caller waits for it. Its output goes to the
    // test's own unless the caller keeps it.
    void Start(QProcess* process, const QProcessEnvironment& environment,
               QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels) const;

private:
    std::filesystem::path folder_;
};

// The test's information folder and the files in it.
std::filesystem::path InfoFolder();
// The first recording under the test's HOME; empty while there is none.
std::filesystem::path FirstRecording();
// The lines of a run's standard error that its test hooks wrote: Qt's
// platform plugins add warnings of their own there.
std::vector<std::string> HookLines(const std::string& errors);

}  // namespace programtest
