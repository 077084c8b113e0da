// The start's clean-up after a crash: the space that the program's own
// unfinished recordings held past their ends is given back, and nothing else
// in the video folder is opened, shortened or changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/vistrel_program/dialog_helpers.h"
#include "vistrel/camera/recording_note.h"
#include "vistrel/shell/crashed_recordings.h"
#include "vistrel/shell/vistrel_dlg.h"

namespace {

namespace fs = std::filesystem;

constexpr off_t kHeld = 8 << 20;
constexpr int64_t kSlack = 64 * 1024;

class StartDlg : public CVistrelDlg {
protected:
    void InstallCrashHandler(const std::u16string&) override {}
    void ShowPurchaseChannel() override {}
};

std::string Content(const std::string& name) {
    std::string content;
    for (int i = 0; content.size() < 100000; ++i)
        content += name + ":" + std::to_string(i) + ";";
    return content;
}

// A file as a writer leaves it that holds space past its end.
bool WriteHolding(const fs::path& file, const std::string& content) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && write(fd, content.data(), content.size()) == ssize_t(content.size()) &&
                    fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(content.size()), kHeld) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

// A process that was recording these files, each under its note, when it
// died.
void CrashWhileRecording(const fs::path& info, const std::vector<fs::path>& files) {
    const pid_t pid = fork();
    if (pid == 0) {
        bool ok = true;
        for (const fs::path& file : files) {
            auto* note = new RecordingNote;  // never ended: the process dies first
            ok = ok && note->Begin(info.u16string() + u"/", file.u16string()) &&
                 WriteHolding(file, Content(file.filename().string()));
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// What a file, link or FIFO is, as far as anybody could tell it changed.
struct Look {
    std::string content;  // a link's target; nothing for a FIFO
    off_t size = 0;
    blkcnt_t blocks = 0;
    int64_t changed_ns = 0;
    bool operator==(const Look&) const = default;
};

void PrintTo(const Look& look, std::ostream* out) {
    *out << look.size << " bytes, " << look.blocks << " blocks, changed at " << look.changed_ns << " ns, content "
         << std::hash<std::string>()(look.content);
}

Look LookAt(const fs::path& file) {
    struct stat info {};
    lstat(file.c_str(), &info);
    Look look{{}, info.st_size, info.st_blocks, info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec};
    if (S_ISLNK(info.st_mode)) {
        look.content = fs::read_symlink(file).string();
    } else if (S_ISREG(info.st_mode)) {
        std::ifstream in(file, std::ios::binary);
        look.content.assign(std::istreambuf_iterator<char>(in), {});
    }
    return look;
}

int64_t Allocated(const fs::path& file) {
    struct stat info {};
    lstat(file.c_str(), &info);
    return int64_t(info.st_blocks) * 512;
}

// Another program writing its own MP4 all through the start: it holds space
// ahead and appends into it.
class Appender {
public:
    explicit Appender(const fs::path& file) {
        fd_ = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        Append(0);
        EXPECT_EQ(fallocate(fd_, FALLOC_FL_KEEP_SIZE, off_t(written_.size()), kHeld), 0);
    }
    ~Appender() { close(fd_); }
    void Start() {
        thread_ = std::thread([this] {
            // At most a few MB, all inside the space held.
            for (int i = 1; !stop_ && i < 4000; ++i) {
                Append(i);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void Stop() {
        stop_ = true;
        thread_.join();
    }
    const std::string& written() const { return written_; }

private:
    void Append(int i) {
        const std::string block = "block " + std::to_string(i) + std::string(1000, char('a' + i % 26));
        ASSERT_EQ(write(fd_, block.data(), block.size()), ssize_t(block.size()));
        written_ += block;
    }
    int fd_ = -1;
    std::string written_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The names of the files opened in the watched folders.
class OpenWatch {
public:
    explicit OpenWatch(const std::vector<fs::path>& folders) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const fs::path& folder : folders)
            inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    }
    ~OpenWatch() { close(fd_); }
    std::set<std::string> Opened() const {
        std::set<std::string> names;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0)
                    names.insert(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int fd_;
};

}  // namespace

TEST(CrashedRecordings, TheNextStartGivesBackOnlyWhatItsOwnUnfinishedRecordingsHeld) {
    PrepareMainDialogRun();
    const fs::path videos = testenv::home() / "videos";
    const fs::path elsewhere = testenv::home() / "elsewhere";
    const fs::path info = testenv::home() / ".local/share/VistrelInfo";
    for (const fs::path& folder : {videos, elsewhere, info})
        fs::create_directories(folder);
    std::ofstream(info / "config.ini") << "[SettingInfo]\nVideoStoragePath=" << videos.string() << "/\n";

    // Two recordings at once, both cut; three more whose files the user
    // deleted or put something else in place of since.
    const fs::path own[] = {videos / "2026-12-08_09050742.mp4", videos / "2026-12-08_09050743.mp4"};
    const fs::path replaced = videos / "2026-12-08_09050744.mp4";
    const fs::path relinked = videos / "2026-12-08_09050745.mp4";
    const fs::path deleted = videos / "2026-12-08_09050746.mp4";
    CrashWhileRecording(info, {own[0], own[1], replaced, relinked, deleted});
    fs::remove(replaced);
    ASSERT_TRUE(WriteHolding(replaced, "the user's own"));
    fs::remove(relinked);
    ASSERT_TRUE(WriteHolding(elsewhere / "held.mp4", "somebody's"));
    fs::create_symlink(elsewhere / "held.mp4", relinked);
    fs::remove(deleted);
    // Files no recording of the program made.
    ASSERT_TRUE(WriteHolding(videos / "foreign.mp4", Content("foreign")));
    fs::create_symlink(elsewhere / "held.mp4", videos / "link.mp4");
    ASSERT_EQ(mkfifo((videos / "pipe.mp4").c_str(), 0644), 0);
    // With a reader, a writer's open would succeed.
    const int pipe_reader = open((videos / "pipe.mp4").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    Appender appender(videos / "appended.mp4");

    std::map<fs::path, Look> before;
    for (const fs::path& file : {replaced, relinked, videos / "foreign.mp4", videos / "link.mp4", videos / "pipe.mp4",
                                 elsewhere / "held.mp4"})
        before[file] = LookAt(file);
    const Look own_before[] = {LookAt(own[0]), LookAt(own[1])};
    const fs::file_time_type recorded[] = {fs::last_write_time(own[0]), fs::last_write_time(own[1])};
    const int64_t appended_allocation = Allocated(videos / "appended.mp4");
    for (const Look& look : own_before)
        ASSERT_GT(look.blocks * 512, int64_t(look.size) + kHeld - kSlack);

    OpenWatch watch({videos, elsewhere});
    appender.Start();
    StartDlg dlg;
    dlg.Create(nullptr);
    appender.Stop();

    // Only the program's own files were opened, and only they changed.
    EXPECT_EQ(watch.Opened(), (std::set<std::string>{own[0].filename().string(), own[1].filename().string()}));
    for (int i = 0; i < 2; ++i) {
        const Look after = LookAt(own[i]);
        EXPECT_EQ(after.content, own_before[i].content);
        EXPECT_LT(after.blocks * 512, int64_t(after.size) + kSlack) << own[i];
        EXPECT_EQ(fs::last_write_time(own[i]), recorded[i]);
    }
    for (const auto& [file, look] : before)
        EXPECT_EQ(LookAt(file), look) << file;
    EXPECT_FALSE(fs::exists(deleted));
    EXPECT_EQ(LookAt(videos / "appended.mp4").content, appender.written());
    EXPECT_EQ(Allocated(videos / "appended.mp4"), appended_allocation);
    close(pipe_reader);

    // One line for each of the two; the count of bytes depends on the file
    // system's blocks. The notes are gone.
    std::vector<std::string> said;
    for (const std::string& line : testenv::log_lines_numberless(info / "MainAppLog.log"))
        if (line.find("left by a crash") != std::string::npos)
            said.push_back(line.substr(0, line.rfind(", ") + 2));
    std::sort(said.begin(), said.end());
    const std::string prefix = "I [ReleaseCrashedRecordings--#]Recording left by a crash: ";
    EXPECT_EQ(said, (std::vector<std::string>{prefix + own[0].string() + ", ", prefix + own[1].string() + ", "}));
    EXPECT_TRUE(fs::is_empty(info / "UnfinishedRecordings"));
    dlg.PrepareClose(FALSE);
}

// Notes that are not whole, or that name their file wrongly, are dropped; the
// file they seem to name keeps what it holds.
TEST(CrashedRecordings, NotesThatAreNotWholeAreDroppedAndTouchNothing) {
    const fs::path info = testenv::home() / "info";
    const fs::path notes = info / "UnfinishedRecordings";
    const fs::path held = testenv::home() / "held.mp4";
    fs::create_directories(notes / "a folder");
    ASSERT_TRUE(WriteHolding(held, Content("held")));
    FileIdentity id;
    const int fd = open(held.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_TRUE(IdentifyFile(fd, &id));
    close(fd);
    const std::string dev = std::to_string(id.device), ino = std::to_string(id.inode);
    const std::string born = std::to_string(id.born_seconds) + " " + std::to_string(id.born_nanoseconds);
    const std::string right = dev + " " + ino + " " + born + "\n" + held.string();
    const struct {
        const char* name;
        std::string text;
    } bad[] = {
        {"garbage", "\x01\xff not a note"},
        {"three numbers", dev + " " + ino + " " + std::to_string(id.born_seconds) + "\n" + held.string()},
        {"no path", dev + " " + ino + " " + born},
        {"empty path", dev + " " + ino + " " + born + "\n"},
        {"relative path", dev + " " + ino + " " + born + "\nheld.mp4"},
        {"more after the numbers", dev + " " + ino + " " + born + " 7\n" + held.string()},
        {"another inode", dev + " " + std::to_string(id.inode + 1) + " " + born + "\n" + held.string()},
        {"another birth", dev + " " + ino + " " + std::to_string(id.born_seconds + 1) + " 0\n" + held.string()},
        {"another device", std::to_string(id.device + 1) + " " + ino + " " + born + "\n" + held.string()},
        {"too long", right + std::string(10000, 'x')},
        {".cut while written", right},
    };
    for (const auto& note : bad)
        std::ofstream(notes / note.name, std::ios::binary) << note.text;
    const Look before = LookAt(held);

    ReleaseCrashedRecordings(info.u16string() + u"/");
    EXPECT_EQ(LookAt(held), before);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(notes))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"a folder"});

    // The same file under a whole note is given back.
    std::ofstream(notes / "whole", std::ios::binary) << right;
    ReleaseCrashedRecordings(info.u16string() + u"/");
    EXPECT_LT(Allocated(held), int64_t(fs::file_size(held)) + kSlack);
}
