// The start's clean-up after a crash: the space that the program's own
// unfinished recordings held past their ends is given back, and nothing else
// is opened for more than a look, shortened or changed: not another file in
// the video folder, not a recording that somebody has open or that is still
// being made, and not what a link in place of the notes folder leads to.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "braidel/mp4_file.h"
#include "harnet.h"
#include "tests/braidel/media_fixtures.h"
#include "tests/support/media_reader.h"
#include "tests/support/test_env.h"
#include "tests/vistrel_program/dialog_helpers.h"
#include "vistrel/camera/recording_note.h"
#include "vistrel/shell/crashed_recordings.h"
#include "vistrel/shared/main_log.h"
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
bool WriteHolding(const fs::path& file, const std::string& content, off_t held = kHeld) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && write(fd, content.data(), content.size()) == ssize_t(content.size()) &&
                    fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(content.size()), held) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

Mp4Mark RandomMark() {
    Mp4Mark mark;
    for (uint8_t& byte : mark)
        byte = uint8_t(std::rand());
    return mark;
}

// The start of an MP4 as the writer makes it: the file type box, then the
// box holding the writer's mark.
std::string Marked(const Mp4Mark& mark, const std::string& rest) {
    const std::vector<uint8_t> placeholder = mp4_placeholder(mark);
    return std::string("\0\0\0\x1c" "ftypisom\0\0\x02\0isomiso2mp41", 28) +
           std::string(placeholder.begin(), placeholder.end()) + rest;
}

// The writer's note given the mark in `file`, when there is one, before the
// writer goes on: the rewrite with it has put the new note in place (or
// failed, and taken its own file away) when this returns.
bool NoteMarkAndAwaitIt(RecordingNote* note, const fs::path& info, const fs::path& file) {
    Mp4Mark mark;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const bool marked = fd >= 0 && read_mp4_mark(mp4_file_reader(fd), &mark) == Mp4MarkRead::kFound;
    if (fd >= 0)
        close(fd);
    if (!marked) {
        note->NoteMark();
        return true;
    }
    const int watch = inotify_init1(IN_CLOEXEC);
    const bool watched =
        watch >= 0 && inotify_add_watch(watch, (info / "UnfinishedRecordings").c_str(), IN_MOVED_TO | IN_DELETE) >= 0;
    note->NoteMark();
    alignas(inotify_event) char event[sizeof(inotify_event) + NAME_MAX + 1];
    const bool renamed = watched && read(watch, event, sizeof event) > 0 &&
                         (reinterpret_cast<const inotify_event*>(event)->mask & IN_MOVED_TO);
    if (watch >= 0)
        close(watch);
    return renamed;
}

struct Recorded {
    fs::path file;
    std::string content;
    bool mark_noted = true;  // false: the writer died before the mark was in its note
    off_t held = kHeld;
};

// A process that was recording these files, each under its note, when it
// died; it named them from `working_folder` when one is given.
void CrashWhileRecording(const fs::path& info, const std::vector<Recorded>& files, const fs::path& working_folder = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        bool ok = working_folder.empty() || chdir(working_folder.c_str()) == 0;
        for (const Recorded& recorded : files) {
            auto* note = new RecordingNote;  // never ended: the process dies first
            ok = ok && note->Begin(info.u16string() + u"/", recorded.file.u16string()) &&
                 WriteHolding(recorded.file, recorded.content, recorded.held);
            if (recorded.mark_noted)
                ok = ok && NoteMarkAndAwaitIt(note, info, recorded.file);
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::vector<Recorded> Recordings(const std::vector<fs::path>& files) {
    std::vector<Recorded> recorded;
    for (const fs::path& file : files)
        recorded.push_back({file, Marked(RandomMark(), Content(file.filename().string()))});
    return recorded;
}

// The clean-up as a start runs it, and the lines it logged.
std::vector<std::string> ReleaseLogged(const fs::path& info) {
    const fs::path log_file = info / "MainAppLog.log";
    JUL_LOG log = JUL_Log_Create(log_file.u16string().c_str(), 15, 0);
    SetMainLog(log);
    ReleaseCrashedRecordings(info.u16string() + u"/");
    SetMainLog(nullptr);
    JUL_Log_Delete(&log);
    std::vector<std::string> lines = testenv::log_lines_numberless(log_file);
    fs::remove(log_file);
    return lines;
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const std::string kGivenBack = "I [ReleaseCrashedRecordings--#]Recording left by a crash: ";
const std::string kLeft = "W [ReleaseCrashedRecordings--#]Recording left by a crash: ";

// The lines without the count of bytes, which depends on the file system's
// blocks.
std::vector<std::string> Uncounted(std::vector<std::string> lines) {
    for (std::string& line : lines)
        line = line.substr(0, line.rfind(", ") + 2);
    return lines;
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

// With and without birth times: where a file system keeps none, a file
// is the program's own only when it carries the mark that its note holds.
class CrashedRecordingsStart : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { KeepBirthTimes(GetParam()); }
    void TearDown() override { KeepBirthTimes(true); }
};

TEST_P(CrashedRecordingsStart, GivesBackOnlyWhatItsOwnUnfinishedRecordingsHeld) {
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
    CrashWhileRecording(info, Recordings({own[0], own[1], replaced, relinked, deleted}));
    struct stat noted {};
    stat(replaced.c_str(), &noted);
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

    // Only the program's own files were opened, and only they changed. A
    // file made in a noted inode again is read where no birth time tells it
    // from the one noted.
    std::set<std::string> opened = {own[0].filename().string(), own[1].filename().string()};
    struct stat now {};
    if (!GetParam() && stat(replaced.c_str(), &now) == 0 && now.st_ino == noted.st_ino)
        opened.insert(replaced.filename().string());
    EXPECT_EQ(watch.Opened(), opened);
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
    EXPECT_EQ(said,
              (std::vector<std::string>{kGivenBack + own[0].string() + ", ", kGivenBack + own[1].string() + ", "}));
    EXPECT_TRUE(fs::is_empty(info / "UnfinishedRecordings"));
    dlg.PrepareClose(FALSE);
}

INSTANTIATE_TEST_SUITE_P(BirthTimes, CrashedRecordingsStart, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& kept) {
                             return kept.param ? "Kept" : "NotKept";
                         });

// Notes that are not whole are left as they are, and so is anything else
// in the notes folder; a whole note whose file is plainly another one goes.
// None of them touches the file it seems to name.
TEST(CrashedRecordings, DamagedNotesAreLeftAndTouchNothing) {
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
    const std::string numbers = dev + " " + ino + " " + born;
    const std::string right = numbers + "\n" + held.string();
    const struct {
        const char* name;
        std::string text;
    } damaged[] = {
        {"garbage", "\x01\xff not a note"},
        {"three numbers", dev + " " + ino + " " + std::to_string(id.born_seconds) + "\n" + held.string()},
        {"no path", numbers},
        {"empty path", numbers + "\n"},
        {"relative path", numbers + "\nheld.mp4"},
        {"more after the numbers", numbers + " 7\n" + held.string()},
        {"short mark", numbers + " " + std::string(30, 'a') + "\n" + held.string()},
        {"mark in capitals", numbers + " " + std::string(32, 'A') + "\n" + held.string()},
        {"too long", right + std::string(10000, 'x')},
    }, elsewhere[] = {
        {"another inode", dev + " " + std::to_string(id.inode + 1) + " " + born + "\n" + held.string()},
        {"another birth", dev + " " + ino + " " + std::to_string(id.born_seconds + 1) + " 0\n" + held.string()},
    };
    std::vector<std::string> left = {"a folder"};
    for (const auto& note : damaged) {
        std::ofstream(notes / note.name, std::ios::binary) << note.text;
        left.push_back(note.name);
    }
    for (const auto& note : elsewhere)
        std::ofstream(notes / note.name, std::ios::binary) << note.text;
    // Its file system may only be not mounted.
    std::ofstream(notes / "another device", std::ios::binary)
        << std::to_string(id.device + 1) + " " + ino + " " + born + "\n" + held.string();
    left.push_back("another device");
    std::sort(left.begin(), left.end());
    const Look before = LookAt(held);

    EXPECT_EQ(ReleaseLogged(info), std::vector<std::string>{});
    EXPECT_EQ(LookAt(held), before);
    EXPECT_EQ(Entries(notes), left);

    // The same file under a whole note is given back: without a mark, its
    // birth time shows it to be the one noted.
    std::ofstream(notes / "whole", std::ios::binary) << right;
    EXPECT_EQ(Uncounted(ReleaseLogged(info)), std::vector<std::string>{kGivenBack + held.string() + ", "});
    EXPECT_LT(Allocated(held), int64_t(fs::file_size(held)) + kSlack);
    EXPECT_EQ(LookAt(held).content, before.content);
    EXPECT_EQ(Entries(notes), left);
}

// The note is on disk before the writer holds any space: Begin syncs it and
// the folders it is made in. It leaves the new recording's folder to the
// writer's syncing thread: on a slow video disk, that sync would hold up
// Record on the thread that runs the window.
TEST(CrashedRecordings, BeginSyncsTheNoteButNotTheRecordingsFolder) {
    const fs::path info = testenv::home() / "info";
    const fs::path videos = testenv::home() / "videos";
    const fs::path file = videos / "new.mp4";
    fs::create_directories(info);
    fs::create_directories(videos);
    std::vector<std::string> synced;
    SetRecordingNoteSync([&](int fd) {
        const fs::path what = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
        if (what == videos)
            synced.push_back(fs::exists(file) ? "video folder, with the file" : "video folder, without the file");
        else if (what == info)
            synced.push_back("information folder");
        else if (what == info / "UnfinishedRecordings")
            synced.push_back("notes folder");
        else
            synced.push_back(what.parent_path() == info / "UnfinishedRecordings" ? "note" : what.string());
        return fsync(fd);
    });
    RecordingNote note;
    const bool begun = note.Begin(info.u16string() + u"/", file.u16string());
    SetRecordingNoteSync(nullptr);
    note.End();
    EXPECT_TRUE(begun);
    EXPECT_EQ(synced, (std::vector<std::string>{"information folder", "note", "notes folder"}));
}

// A kill while the note's rewrite with the mark syncs its new copy leaves
// that copy beside the note, under its name with a leading dot. The start
// removes such a copy unread, whatever it names, and releases the recording
// under the note it was to replace; a copy a live writer holds locked, and
// a link or a folder under such a name, stay as they are.
TEST(CrashedRecordings, ANoteCutShortByACrashIsRemovedUnread) {
    const fs::path info = testenv::home() / "info";
    const fs::path notes = info / "UnfinishedRecordings";
    const fs::path video = testenv::home() / "cut.mp4", other = testenv::home() / "other.mp4";
    fs::create_directories(info);
    const std::string content = Marked(RandomMark(), Content("cut"));
    const pid_t pid = fork();
    if (pid == 0) {
        const std::thread::id begun_on = std::this_thread::get_id();
        SetRecordingNoteSync([&](int fd) {
            const fs::path synced = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
            if (std::this_thread::get_id() != begun_on && synced.filename().string()[0] == '.')
                raise(SIGKILL);
            return fsync(fd);
        });
        auto* note = new RecordingNote;  // never ended: the process dies first
        if (!note->Begin(info.u16string() + u"/", video.u16string()) || !WriteHolding(video, content))
            _exit(1);
        note->NoteMark();
        for (;;)
            pause();
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const std::vector<std::string> left = Entries(notes);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ("." + left[1], left[0]);

    // A whole note, but cut short: the file it names is not touched.
    ASSERT_TRUE(WriteHolding(other, Content("other")));
    FileIdentity id;
    const int fd = open(other.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_TRUE(IdentifyFile(fd, &id));
    close(fd);
    std::ofstream(notes / ".another", std::ios::binary)
        << std::to_string(id.device) + " " + std::to_string(id.inode) + " " + std::to_string(id.born_seconds) + " " +
               std::to_string(id.born_nanoseconds) + "\n" + other.string();
    const int written = open((notes / ".being written").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(written, LOCK_EX), 0);
    fs::create_directory(notes / ".a folder");
    fs::create_symlink(other, notes / ".a link");
    const Look before = LookAt(other);

    EXPECT_EQ(Uncounted(ReleaseLogged(info)), std::vector<std::string>{kGivenBack + video.string() + ", "});
    close(written);
    EXPECT_EQ(Entries(notes), (std::vector<std::string>{".a folder", ".a link", ".being written"}));
    EXPECT_EQ(LookAt(video).content, content);
    EXPECT_LT(Allocated(video), int64_t(fs::file_size(video)) + kSlack);
    EXPECT_EQ(LookAt(other), before);
}

// A notes folder that a link puts elsewhere, that others may write to, or
// that is no folder is not used: nothing in it or behind it is read,
// removed or written, and the start says why.
TEST(CrashedRecordings, ANotesFolderThatIsNotAPlainFolderOfTheUsersOwnIsNotUsed) {
    const fs::path held = testenv::home() / "held.mp4";
    ASSERT_TRUE(WriteHolding(held, Content("held")));
    FileIdentity id;
    const int fd = open(held.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_TRUE(IdentifyFile(fd, &id));
    close(fd);
    const std::string note = std::to_string(id.device) + " " + std::to_string(id.inode) + " " +
                             std::to_string(id.born_seconds) + " " + std::to_string(id.born_nanoseconds) + "\n" +
                             held.string();
    const fs::path users = testenv::home() / "Documents/letters";
    fs::create_directories(users / "drafts");
    std::ofstream(users / "letter.txt") << "Dear";
    std::ofstream(users / "1-2-3", std::ios::binary) << note;
    const struct {
        const char* name;
        std::function<void(const fs::path& notes)> make;
    } cases[] = {
        {"a link to the user's folder", [&](const fs::path& notes) { fs::create_directory_symlink(users, notes); }},
        {"a folder others may write to",
         [&](const fs::path& notes) {
             fs::create_directory(notes);
             std::ofstream(notes / "1-2-3", std::ios::binary) << note;
             fs::permissions(notes, fs::perms::owner_all | fs::perms::others_write);
         }},
        {"a folder its group may write to",
         [&](const fs::path& notes) {
             fs::create_directory(notes);
             std::ofstream(notes / "1-2-3", std::ios::binary) << note;
             fs::permissions(notes, fs::perms::owner_all | fs::perms::group_write);
         }},
        {"a file", [&](const fs::path& notes) { std::ofstream(notes, std::ios::binary) << note; }},
    };
    const std::vector<std::string> refused = {"W [ReleaseCrashedRecordings--#]Unfinished recordings not looked for: "
                                              "their notes folder is not a plain folder of this user's own"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path info = testenv::home() / c.name;
        fs::create_directories(info);
        c.make(info / "UnfinishedRecordings");
        std::map<fs::path, Look> before;
        for (const fs::path& file : {held, users / "letter.txt", users / "1-2-3", info / "UnfinishedRecordings"})
            before[file] = LookAt(file);
        const std::vector<std::string> users_files = Entries(users);

        EXPECT_EQ(ReleaseLogged(info), refused);
        RecordingNote recording;
        EXPECT_FALSE(recording.Begin(info.u16string() + u"/", (testenv::home() / "new.mp4").u16string()));
        recording.End();
        for (const auto& [file, look] : before)
            EXPECT_EQ(LookAt(file), look) << file;
        EXPECT_EQ(Entries(users), users_files);
    }
}

// Where the file system keeps no birth time, a file made later in the same
// inode passes for the one noted by its device and inode: only the mark in
// the file tells the program's own recording from another. A note that the
// writer could not give its mark before it died proves nothing there.
TEST(CrashedRecordings, WithoutBirthTimesOnlyTheFileCarryingTheNotedMarkIsReleased) {
    KeepBirthTimes(false);
    const fs::path info = testenv::home() / "info";
    const fs::path videos = testenv::home() / "videos";
    fs::create_directories(info);
    fs::create_directories(videos);
    const fs::path own = videos / "own.mp4", rewritten = videos / "rewritten.mp4",
                   remarked = videos / "remarked.mp4", unmarked = videos / "unmarked.mp4";
    std::vector<Recorded> recorded = Recordings({own, rewritten, remarked, unmarked});
    recorded.back().mark_noted = false;
    CrashWhileRecording(info, recorded);
    // Another program writes the same inode again: once a file of its own,
    // once an MP4 of the same make with a mark of its own.
    ASSERT_TRUE(WriteHolding(rewritten, Content("somebody's")));
    ASSERT_TRUE(WriteHolding(remarked, Marked(RandomMark(), Content("somebody's"))));
    std::map<fs::path, Look> before;
    for (const fs::path& file : {own, rewritten, remarked, unmarked})
        before[file] = LookAt(file);

    EXPECT_EQ(Uncounted(ReleaseLogged(info)), std::vector<std::string>{kGivenBack + own.string() + ", "});
    for (const fs::path& file : {rewritten, remarked, unmarked})
        EXPECT_EQ(LookAt(file), before[file]) << file;
    EXPECT_EQ(LookAt(own).content, before[own].content);
    EXPECT_LT(Allocated(own), int64_t(fs::file_size(own)) + kSlack);
    EXPECT_TRUE(fs::is_empty(info / "UnfinishedRecordings"));
    KeepBirthTimes(true);
}

// Somebody else writing into the space held past the end.
class OtherWriter {
public:
    explicit OtherWriter(const fs::path& file) {
        int report[2];
        EXPECT_EQ(pipe2(stop_, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(report, O_CLOEXEC), 0);
        for (int i = 0; i < 4000; ++i)
            blocks_.push_back("block " + std::to_string(i) + std::string(1000, char('a' + i % 26)));
        const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        // The child only writes: it allocates nothing.
        pid_ = fork();
        if (pid_ == 0) {
            fcntl(stop_[0], F_SETFL, O_NONBLOCK);
            char byte;
            int blocks = 0;
            for (; blocks < int(blocks_.size()) && read(stop_[0], &byte, 1) < 0; ++blocks) {
                const std::string& block = blocks_[size_t(blocks)];
                if (write(fd, block.data(), block.size()) != ssize_t(block.size()))
                    _exit(1);
                if (blocks == 0 && write(report[1], &blocks, sizeof blocks) != sizeof blocks)
                    _exit(1);
                usleep(200);
            }
            _exit(write(report[1], &blocks, sizeof blocks) == sizeof blocks ? 0 : 1);
        }
        close(fd);
        close(report[1]);
        report_ = report[0];
        int first = -1;
        EXPECT_EQ(read(report_, &first, sizeof first), ssize_t(sizeof first));
    }
    // The bytes it appended, in order.
    std::string Stop() {
        EXPECT_EQ(write(stop_[1], "x", 1), 1);
        int blocks = 0, status = 0;
        EXPECT_EQ(read(report_, &blocks, sizeof blocks), ssize_t(sizeof blocks));
        EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (int fd : {stop_[0], stop_[1], report_})
            close(fd);
        std::string written;
        for (int i = 0; i < blocks; ++i)
            written += blocks_[size_t(i)];
        return written;
    }

private:
    std::vector<std::string> blocks_;
    pid_t pid_ = -1;
    int stop_[2] = {-1, -1};
    int report_ = -1;
};

// A recording that another program has open (a copy, a sync, an editor) is
// left with its note while it is open: nothing it writes past the end meanwhile
// is lost, and the space is given back at a start after it closed the file.
TEST(CrashedRecordings, ARecordingSomebodyHasOpenIsLeftUntilTheyCloseIt) {
    const fs::path info = testenv::home() / "info";
    const fs::path video = testenv::home() / "video.mp4";
    fs::create_directories(info);
    const std::vector<Recorded> recorded = Recordings({video});
    CrashWhileRecording(info, recorded);
    const int64_t held = Allocated(video);

    OtherWriter writer(video);
    EXPECT_EQ(ReleaseLogged(info), std::vector<std::string>{kLeft + video.string() +
                                                            ", left for a later start: another program has it open"});
    const std::string appended = writer.Stop();
    EXPECT_EQ(LookAt(video).content, recorded[0].content + appended);
    EXPECT_EQ(Allocated(video), held);
    EXPECT_EQ(Entries(info / "UnfinishedRecordings").size(), 1u);

    EXPECT_EQ(Uncounted(ReleaseLogged(info)), std::vector<std::string>{kGivenBack + video.string() + ", "});
    EXPECT_EQ(LookAt(video).content, recorded[0].content + appended);
    EXPECT_LT(Allocated(video), int64_t(fs::file_size(video)) + kSlack);
    EXPECT_TRUE(fs::is_empty(info / "UnfinishedRecordings"));
}

// The start stalls, holding its lease, past the time the kernel gives an
// opener: the opener gets the file, and the start must then leave it as it
// is. The opener's open is held until the lease is let go, or its break
// time runs out; either way the start sees the break begun.
TEST(CrashedRecordings, AnOpenerThatBreaksTheLeaseDuringAStallKeepsTheFileAndEveryByteItWrites) {
    const fs::path info = testenv::home() / "info";
    const fs::path video = testenv::home() / "video.mp4";
    fs::create_directories(info);
    const std::vector<Recorded> recorded = Recordings({video});
    CrashWhileRecording(info, recorded);
    const int64_t held = Allocated(video);
    const std::string appended(52000, 'o');
    pid_t opener = -1;
    SetCrashedRecordingStall([&](int fd, CrashedRecordingStep step) {
        if (step != CrashedRecordingStep::kLooking)
            return;
        opener = fork();
        if (opener == 0) {
            const int file = open(video.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            _exit(file >= 0 && write(file, appended.data(), appended.size()) == ssize_t(appended.size()) ? 0 : 1);
        }
        for (int i = 0; i < 10000 && fcntl(fd, F_GETLEASE) == F_WRLCK; ++i)
            usleep(1000);
        EXPECT_NE(fcntl(fd, F_GETLEASE), F_WRLCK) << "the opener never reached the lease";
    });
    const std::vector<std::string> logged = ReleaseLogged(info);
    SetCrashedRecordingStall(nullptr);
    int status = 0;
    ASSERT_EQ(waitpid(opener, &status, 0), opener);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(logged, std::vector<std::string>{kLeft + video.string() +
                                               ", left for a later start: another program opened it"});
    EXPECT_EQ(LookAt(video).content, recorded[0].content + appended);
    EXPECT_EQ(Allocated(video), held);
    EXPECT_EQ(Entries(info / "UnfinishedRecordings").size(), 1u);
}

// The lease checked unbroken right before the truncation runs out before it:
// an opener that broke it is let in once the kernel's break time is over
// and writes, and the truncation then cuts what it wrote. Nothing can close
// that window; the start says so, with the sizes, and keeps the note. The
// break time running out is played here by letting the lease go.
TEST(CrashedRecordings, AnOpenerLetInRightBeforeTheTruncationIsLogged) {
    const fs::path info = testenv::home() / "info";
    const fs::path video = testenv::home() / "video.mp4";
    fs::create_directories(info);
    const std::vector<Recorded> recorded = Recordings({video});
    CrashWhileRecording(info, recorded);
    const std::string appended(52000, 'o');
    SetCrashedRecordingStall([&](int fd, CrashedRecordingStep step) {
        if (step != CrashedRecordingStep::kTruncating)
            return;
        // A non-blocking open is refused but starts the break.
        EXPECT_LT(open(video.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), 0);
        EXPECT_NE(fcntl(fd, F_GETLEASE), F_WRLCK);
        EXPECT_EQ(fcntl(fd, F_SETLEASE, F_UNLCK), 0);
        const int file = open(video.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        EXPECT_EQ(write(file, appended.data(), appended.size()), ssize_t(appended.size()));
        close(file);
    });
    const std::vector<std::string> logged = ReleaseLogged(info);
    SetCrashedRecordingStall(nullptr);

    const std::string size = std::to_string(recorded[0].content.size());
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(Uncounted({logged[0]}), std::vector<std::string>{kGivenBack + video.string() + ", "});
    EXPECT_EQ(logged[1], kLeft + video.string() + ", another program opened it as it was cut to " + size +
                             " bytes (" + size + " when looked at): bytes it wrote past that may be lost");
    EXPECT_EQ(LookAt(video).content, recorded[0].content);
    EXPECT_EQ(Entries(info / "UnfinishedRecordings").size(), 1u);
}

// A video folder named from the working directory: a later start from
// another one still finds the recording.
TEST(CrashedRecordings, ARecordingNamedFromTheWorkingDirectoryIsReleasedFromAnother) {
    const fs::path info = testenv::home() / "info";
    const fs::path working = testenv::home() / "working";
    fs::create_directories(info);
    fs::create_directories(working / "videos");
    std::vector<Recorded> recorded = Recordings({"videos/cut.mp4"});
    CrashWhileRecording(info, recorded, working);
    const fs::path video = working / "videos/cut.mp4";
    ASSERT_NE(fs::current_path(), working);

    EXPECT_EQ(Uncounted(ReleaseLogged(info)), std::vector<std::string>{kGivenBack + video.string() + ", "});
    EXPECT_EQ(LookAt(video).content, recorded[0].content);
    EXPECT_LT(Allocated(video), int64_t(fs::file_size(video)) + kSlack);
    EXPECT_TRUE(fs::is_empty(info / "UnfinishedRecordings"));
}

// A recording under way in another process on the same information
// folder: a second copy of the program with another runtime folder does not
// know of it but leaves it and its note alone; once its writer is gone, the
// space it held is given back.
TEST(CrashedRecordings, ALiveRecordingInAnotherProcessIsLeftAlone) {
    const fs::path info = testenv::home() / "info";
    const fs::path video = testenv::home() / "live.mp4";
    fs::create_directories(info);
    const std::vector<Recorded> recorded = Recordings({video});
    int go_on[2], ready[2];
    ASSERT_EQ(pipe2(go_on, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        RecordingNote note;
        char byte = note.Begin(info.u16string() + u"/", video.u16string()) &&
                    WriteHolding(video, recorded[0].content);
        byte = byte && NoteMarkAndAwaitIt(&note, info, video);
        if (write(ready[1], &byte, 1) != 1 || read(go_on[0], &byte, 1) != 1)
            _exit(1);
        _exit(0);  // dies with the note in place
    }
    char recording = 0;
    ASSERT_EQ(read(ready[0], &recording, 1), 1);
    ASSERT_TRUE(recording);
    const Look live = LookAt(video);

    EXPECT_EQ(ReleaseLogged(info), std::vector<std::string>{});
    EXPECT_EQ(LookAt(video), live);
    EXPECT_EQ(Entries(info / "UnfinishedRecordings").size(), 1u);
    // Not even handed on: its note's lock is held.
    int handed = 0;
    EXPECT_TRUE(TakeRecordingNotes(info.u16string() + u"/", [&](const NotedRecording&) {
        ++handed;
        return false;
    }));
    EXPECT_EQ(handed, 0);

    ASSERT_EQ(write(go_on[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    for (int fd : {go_on[0], go_on[1], ready[0], ready[1]})
        close(fd);
    EXPECT_EQ(Uncounted(ReleaseLogged(info)), std::vector<std::string>{kGivenBack + video.string() + ", "});
    EXPECT_EQ(LookAt(video).content, recorded[0].content);
    EXPECT_LT(Allocated(video), int64_t(fs::file_size(video)) + kSlack);
    EXPECT_TRUE(fs::is_empty(info / "UnfinishedRecordings"));
}

// The video folder on a disk that is not mounted at the start: the path
// leads to a bare mount point, on the file system it is mounted on, or to
// nothing. The note stays until the disk is back.
TEST(CrashedRecordings, ANoteStaysWhileItsDiskIsNotMounted) {
    const fs::path disk = fs::path("/dev/shm") / ("vistrel-disk-" + std::to_string(getpid()));
    const fs::path info = testenv::home() / "info";
    const fs::path bare = testenv::home() / "bare";
    const fs::path mounted = testenv::home() / "media";  // the link stands for the mount
    std::error_code error;
    fs::create_directories(disk / "videos", error);
    fs::create_directories(bare / "videos");
    fs::create_directories(info);
    struct stat disk_info {}, home_info {};
    stat(testenv::home().c_str(), &home_info);
    if (error || stat(disk.c_str(), &disk_info) != 0 || disk_info.st_dev == home_info.st_dev) {
        fs::remove_all(disk, error);
        GTEST_SKIP() << "no second file system at " << disk;
    }
    fs::create_directory_symlink(disk, mounted);
    const fs::path video = mounted / "videos/cut.mp4";
    const std::vector<Recorded> recorded = Recordings({video});
    CrashWhileRecording(info, recorded);
    const std::vector<std::string> notes = Entries(info / "UnfinishedRecordings");

    for (const fs::path& away : {bare, testenv::home() / "nowhere"}) {
        fs::remove(mounted);
        fs::create_directory_symlink(away, mounted);
        EXPECT_EQ(ReleaseLogged(info), std::vector<std::string>{}) << away;
        EXPECT_EQ(Entries(info / "UnfinishedRecordings"), notes) << away;
    }
    EXPECT_TRUE(fs::is_empty(bare / "videos"));

    fs::remove(mounted);
    fs::create_directory_symlink(disk, mounted);
    EXPECT_EQ(Uncounted(ReleaseLogged(info)), std::vector<std::string>{kGivenBack + video.string() + ", "});
    EXPECT_EQ(LookAt(disk / "videos/cut.mp4").content, recorded[0].content);
    EXPECT_LT(Allocated(disk / "videos/cut.mp4"), int64_t(recorded[0].content.size()) + kSlack);
    EXPECT_TRUE(fs::is_empty(info / "UnfinishedRecordings"));
    fs::remove_all(disk);
}

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int64_t kSector = 512;

// A recording as the program's writer makes it and closes it, its index
// written: pictures 40 ms apart with their sound, in three runs from a key
// picture each, so that its last fragment holds the third run's two
// pictures.
Bytes WriterRecording() {
    const fs::path file = testenv::home() / "writer.mp4";
    JUL_LOG log = JUL_Log_Create(testenv::log_path("writer.log").c_str(), 15, 0);
    muxer_handle muxer = MUXER_Create(MUXER_TYPE_MP4, log);
    fixtures::AudioStream sound = fixtures::aac_stream(160);
    const video_format picture{MUXER_VIDEO_H264, 64, 48, 25};
    const audio_format audio{MUXER_AUDIO_AAC, uint16_t(sound.channels), 16, sound.samplerate};
    EXPECT_EQ(MUXER_Startup(muxer, file.u16string().c_str(), &picture, &audio), 0);
    std::vector<fixtures::AccessUnit> pictures;
    for (int count : {75, 2, 2}) {
        std::vector<fixtures::AccessUnit> run = fixtures::h264_stream(count);
        pictures.insert(pictures.end(), run.begin(), run.end());
    }
    size_t frames = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        h264_packet packet = pictures[i].packet();
        EXPECT_EQ(MUXER_WriteVideo(muxer, int64_t(i) * 40, &packet), 0);
        for (const size_t due = (i + 1) * 40 * size_t(sound.samplerate) / 1000 / 1024; frames < due; ++frames) {
            fixtures::AudioPacket sound_packet = fixtures::audio_packet(sound, frames, 1);
            EXPECT_EQ(MUXER_WriteAudio(muxer, 0, &sound_packet.aac), 0);
        }
    }
    EXPECT_EQ(MUXER_Cleanup(muxer), 0);
    const Bytes bytes = fixtures::file_bytes(file);
    MUXER_Delete(&muxer);
    JUL_Log_Delete(&log);
    fs::remove(file);
    return bytes;
}

// A top-level box, or a fragment: a moof and the mdat after it, whose
// structure lies before its media.
struct Span {
    int64_t begin = 0, media = 0, end = 0;
};

uint64_t BigEndian(const Bytes& bytes, size_t at, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[at + size_t(i)];
    return value;
}

// The fragments of a whole file, and the boxes after them.
std::vector<Span> Fragments(const Bytes& bytes, std::vector<Span>* after) {
    std::vector<Span> fragments;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        const bool wide = BigEndian(bytes, at, 4) == 1;
        const size_t size = wide ? BigEndian(bytes, at + 8, 8) : BigEndian(bytes, at, 4);
        const std::string type(bytes.begin() + long(at) + 4, bytes.begin() + long(at) + 8);
        if (type == "mdat" && !fragments.empty() && fragments.back().end == int64_t(at))
            fragments.back() = {fragments.back().begin, int64_t(at) + (wide ? 16 : 8), int64_t(at + size)};
        else if (type == "moof")
            fragments.push_back({int64_t(at), 0, int64_t(at + size)});
        else if (!fragments.empty())
            after->push_back({int64_t(at), int64_t(at), int64_t(at + size)});
        at += size;
    }
    return fragments;
}

struct TornState {
    std::string name;
    Bytes bytes;
    std::vector<std::pair<int64_t, int64_t>> zeroed;
};

// The state with the bytes of [begin, end) zero, as sectors that never
// reached the disk leave them.
void Zero(TornState& state, int64_t begin, int64_t end) {
    std::fill(state.bytes.begin() + begin, state.bytes.begin() + end, 0);
    state.zeroed.push_back({begin, end});
}

// The end of the last fragment before the first one whose boxes were hit
// or that runs past the file's end: players read all of those.
int64_t WholeEnd(const std::vector<Span>& fragments, const TornState& state) {
    for (const Span& fragment : fragments) {
        const bool hit = std::any_of(state.zeroed.begin(), state.zeroed.end(), [&](const auto& zero) {
            return zero.first < fragment.media && zero.second > fragment.begin;
        });
        if (hit || fragment.end > int64_t(state.bytes.size()))
            return fragment.begin;
    }
    return fragments.back().end;
}

// Every subset of the sectors of `fragment` that did not reach the disk,
// with the file's size intact, or ending at one of those sectors.
void TearEverySector(const Bytes& whole, const Span& fragment, const std::string& name,
                     std::vector<TornState>* states) {
    const int64_t first = fragment.begin / kSector, sectors = (fragment.end + kSector - 1) / kSector - first;
    ASSERT_LE(sectors, 8) << "a fragment this long has too many torn states to try";
    for (int64_t cut = sectors; cut >= 0; --cut)
        for (uint32_t lost = 0; lost < 1u << cut; ++lost) {
            const int64_t end = cut == sectors ? int64_t(whole.size()) : std::max(fragment.begin, (first + cut) * kSector);
            TornState state{name + (cut == sectors ? "" : ", ending at sector " + std::to_string(cut)) + ", lost " +
                                std::to_string(lost),
                            Bytes(whole.begin(), whole.begin() + end), {}};
            for (int64_t sector = 0; sector < cut; ++sector)
                if (lost & 1u << sector)
                    Zero(state, std::max(fragment.begin, (first + sector) * kSector),
                         std::min(fragment.end, (first + sector + 1) * kSector));
            states->push_back(std::move(state));
        }
}

// What FFmpeg reads whole from a file, as a player would: its packets of
// each kind, without one cut short at the file's end. Nothing when it
// cannot open the file.
struct Played {
    size_t pictures = 0, sounds = 0;
    // The byte ranges of the packets, for where a cut may fall.
    std::vector<std::pair<int64_t, int64_t>> spans;
    bool operator==(const Played& other) const { return pictures == other.pictures && sounds == other.sounds; }
};

void PrintTo(const Played& played, std::ostream* out) {
    *out << played.pictures << " pictures, " << played.sounds << " sounds";
}

Played Play(const fs::path& file) {
    Played played;
    const media_test::InputPtr input = media_test::open_input(file, true);
    if (!input)
        return played;
    const media_test::PacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const AVMediaType kind = input->streams[packet->stream_index]->codecpar->codec_type;
        if (!(packet->flags & AV_PKT_FLAG_CORRUPT)) {
            played.pictures += kind == AVMEDIA_TYPE_VIDEO;
            played.sounds += kind == AVMEDIA_TYPE_AUDIO;
            played.spans.push_back({packet->pos, packet->pos + packet->size});
        }
        av_packet_unref(packet.get());
    }
    return played;
}

Played Play(const Bytes& bytes) {
    const fs::path file = testenv::home() / "played.mp4";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    return Play(file);
}

// The end of the last packet of `whole` that lies before `end`.
int64_t LastWholePacketEnd(const Played& whole, int64_t end) {
    int64_t last = 0;
    for (const auto& [begin, packet_end] : whole.spans)
        if (packet_end <= end)
            last = std::max(last, packet_end);
    return last;
}

Bytes Joined(Bytes bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

Bytes Zeroed(Bytes bytes, int64_t begin, int64_t end) {
    std::fill(bytes.begin() + begin, bytes.begin() + end, 0);
    return bytes;
}

// The boxes of `type` inside the box at `at`, each with where its payload
// begins; a moof's trafs come in the writer's order, the video's first.
std::vector<Span> Inside(const Bytes& bytes, int64_t at, const std::string& type) {
    std::vector<Span> boxes;
    const int64_t end = at + int64_t(BigEndian(bytes, size_t(at), 4));
    for (at += 8; at < end; at += int64_t(BigEndian(bytes, size_t(at), 4)))
        if (std::string(bytes.begin() + at + 4, bytes.begin() + at + 8) == type)
            boxes.push_back({at, at + 8, at + int64_t(BigEndian(bytes, size_t(at), 4))});
    return boxes;
}

}  // namespace

// A crash or a power cut leaves the writer's last fragment torn: sectors of
// zeros where the file's size reached the disk, or the file cut short inside
// it. The next start cuts off only a tail that can be the writer's own torn
// fragment, and then only what players stop at or read as damaged: after
// it, FFmpeg reads every picture and sound it read before, and at least
// those of the fragments before the torn one. Bytes that another program
// appended after the crash stay, and so does a stop's index whose header
// never reached the disk. Each tail below is named by what it is; the torn
// states of every sector of the last fragment, of a page of a middle one and
// of a stop are checked the same way.
TEST(CrashedRecordings, TheStartCutsOnlyTheWritersTornTailAndKeepsWhatPlayersRead) {
    // The stop's index went to disk but not the header that makes it the
    // file's: the writer's placeholder is still there.
    Bytes stopped = WriterRecording();
    const size_t placeholder = BigEndian(stopped, 0, 4);
    Mp4Mark mark;
    std::copy(stopped.begin() + long(placeholder + kMp4PlaceholderSize - mark.size()),
              stopped.begin() + long(placeholder + kMp4PlaceholderSize), mark.begin());
    const Bytes unfinished = mp4_placeholder(mark);
    std::copy(unfinished.begin(), unfinished.end(), stopped.begin() + long(placeholder));
    std::vector<Span> after_cut, after_stop;
    const std::vector<Span> stop_fragments = Fragments(stopped, &after_stop);
    ASSERT_EQ(after_stop.size(), 1u);
    // Without that index, the file as a crash leaves it once the writer has
    // put every fragment in it (it writes them on a thread of its own, so the
    // file of a recording under way may still lack the last ones).
    const Bytes cut(stopped.begin(), stopped.begin() + after_stop[0].begin);
    const std::vector<Span> cut_fragments = Fragments(cut, &after_cut);
    ASSERT_GE(cut_fragments.size(), 4u);
    ASSERT_TRUE(after_cut.empty());
    const Span last = cut_fragments.back();
    const int64_t size = int64_t(cut.size());
    const Played whole = Play(cut);
    ASSERT_GT(whole.pictures, 0u);
    ASSERT_GT(whole.sounds, 0u);
    const Bytes appended(52000, 'o');
    Bytes huge = cut;
    for (int i = 0; i < 4; ++i)
        huge[size_t(last.media) - 8 + size_t(i)] = i == 0 ? 0x7f : 0xff;
    const int64_t half = (last.media + last.end) / 2;
    const Span& middle_fragment = cut_fragments[cut_fragments.size() - 3];
    const Span last_sound = Inside(cut, last.begin, "traf").back();
    const Span middle_sound = Inside(cut, middle_fragment.begin, "traf").back();
    const Span middle_sound_run = Inside(cut, middle_sound.begin, "trun").at(0);
    const Span last_sound_run = Inside(cut, last_sound.begin, "trun").at(0);
    const Span last_video_time = Inside(cut, Inside(cut, last.begin, "traf").at(0).begin, "tfdt").at(0);
    // Each named tail and the size the start keeps of it.
    const struct {
        const char* name;
        Bytes bytes;
        int64_t kept;
    } tails[] = {
        {"zeros after the last fragment", Joined(cut, Bytes(8192, 0)), size},
        {"a torn moof", Bytes(cut.begin(), cut.begin() + last.begin + 100), last.begin},
        {"an mdat short by 100 bytes", Bytes(cut.begin(), cut.end() - 100), LastWholePacketEnd(whole, size - 100)},
        {"an mdat short by half", Bytes(cut.begin(), cut.begin() + half), LastWholePacketEnd(whole, half)},
        {"an mdat with a huge size field", huge, size},
        {"bytes appended after whole fragments", Joined(cut, appended), size + int64_t(appended.size())},
        {"bytes appended after a torn fragment", Joined(Bytes(cut.begin(), cut.end() - 100), appended),
         size - 100 + int64_t(appended.size())},
        // Players find the samples by their offsets in the moof, which also
        // says where the mdat ends.
        {"bytes appended after a last fragment whose mdat header is lost",
         Joined(Zeroed(cut, last.media - 8, last.media), appended), size + int64_t(appended.size())},
        // Both players read the pictures of the video traf before it, and of
        // the fragments after it.
        {"the sound traf and the mdat header of the last fragment lost", Zeroed(cut, last_sound.begin, last.media),
         size},
        {"the sound traf of a middle fragment lost", Zeroed(cut, middle_sound.begin, middle_fragment.media - 8), size},
        // Times that do not follow on are no reason for players to stop.
        {"the sound sample count of a middle fragment lost",
         Zeroed(cut, middle_sound_run.media + 4, middle_sound_run.media + 8), size},
        {"the time of the last fragment's pictures lost", Zeroed(cut, last_video_time.media + 4, last_video_time.end),
         size},
    };
    std::vector<TornState> states;
    for (const auto& tail : tails)
        states.push_back({tail.name, tail.bytes, {}});
    TearEverySector(cut, last, "last fragment", &states);
    TornState middle{"a page of a middle fragment", cut, {}};
    const int64_t page = cut_fragments[cut_fragments.size() - 3].begin / 4096 * 4096;
    Zero(middle, page, page + 4096);
    states.push_back(middle);
    // Fragments written since the last sync may lose any of their sectors:
    // one inside a middle fragment's moof, the later fragments whole.
    TornState middle_moof{"a sector inside a middle fragment's moof", cut, {}};
    Zero(middle_moof, middle_fragment.begin + 100,
         std::min(middle_fragment.begin + 100 + kSector, middle_fragment.media - 8));
    states.push_back(middle_moof);
    // A sample of no size makes FFmpeg read nothing at all of the file, even
    // where the mdat's header is lost and nothing follows.
    TornState sizes{"sample sizes and the mdat header of the last fragment lost", cut, {}};
    Zero(sizes, last_sound_run.media + 12, last.media);
    states.push_back(sizes);
    const size_t cut_states = states.size();
    TearEverySector(stopped, stop_fragments.back(), "the stop's trailing fragment", &states);
    states.push_back({"the stop's index cut short", Bytes(stopped.begin(), stopped.end() - 100), {}});
    states.push_back({"the stop's index", stopped, {}});

    const fs::path info = testenv::home() / "info";
    fs::create_directories(info);
    std::vector<Recorded> recorded;
    std::vector<Played> before;
    for (size_t i = 0; i < states.size(); ++i) {
        recorded.push_back({testenv::home() / ("torn-" + std::to_string(i) + ".mp4"),
                            std::string(states[i].bytes.begin(), states[i].bytes.end()), true, 256 << 10});
        before.push_back(Play(states[i].bytes));
    }
    CrashWhileRecording(info, recorded);
    std::vector<std::string> said;
    for (const std::string& line : ReleaseLogged(info))
        if (line.find(" bytes kept for its index given back") == std::string::npos)
            said.push_back(line);

    std::vector<std::string> cuts;
    for (size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE(states[i].name);
        const Bytes after = fixtures::file_bytes(recorded[i].file);
        const int64_t torn_size = int64_t(states[i].bytes.size());
        ASSERT_TRUE(after.size() <= states[i].bytes.size() &&
                    std::equal(after.begin(), after.end(), states[i].bytes.begin()))
            << "the bytes kept changed";
        if (i < std::size(tails)) {
            EXPECT_EQ(int64_t(after.size()), tails[i].kept) << "of " << torn_size;
        }
        const Played played = Play(recorded[i].file);
        EXPECT_GE(played.pictures, before[i].pictures) << "before the start: " << testing::PrintToString(before[i]);
        EXPECT_GE(played.sounds, before[i].sounds) << "before the start: " << testing::PrintToString(before[i]);
        const std::vector<Span>& fragments = i < cut_states ? cut_fragments : stop_fragments;
        const Bytes& whole_file = i < cut_states ? cut : stopped;
        const Played promised = Play(Bytes(whole_file.begin(), whole_file.begin() + WholeEnd(fragments, states[i])));
        EXPECT_GE(played.pictures, promised.pictures);
        if (int64_t(after.size()) < torn_size)
            cuts.push_back(kGivenBack + recorded[i].file.string() + ", its torn tail cut off: " +
                           std::to_string(after.size()) + " of " + std::to_string(torn_size) + " bytes kept");
    }
    std::sort(said.begin(), said.end());
    std::sort(cuts.begin(), cuts.end());
    EXPECT_EQ(said, cuts);
    EXPECT_TRUE(fs::is_empty(info / "UnfinishedRecordings"));
}
