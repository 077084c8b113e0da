// The note of a recording under way, as the thread that writes the
// recording's packets sees it: the rewrite with the writer's mark, and its
// syncs, happen elsewhere, and the note neither loses the mark nor outlives
// the recording.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "braidel/mp4_file.h"
#include "tests/support/test_env.h"
#include "vistrel/camera/recording_note.h"

namespace {

namespace fs = std::filesystem;

// The notes' syncs, held while stalled on any thread but the packets' own
// (the test's); a sync there is counted and let through, so that a fault
// shows as a count rather than a hang.
class NoteSyncs {
public:
    NoteSyncs() {
        SetRecordingNoteSync([this](int fd) { return Sync(fd); });
    }
    ~NoteSyncs() {
        Release();
        SetRecordingNoteSync(nullptr);
    }

    void Stall() {
        std::lock_guard lock(mutex_);
        stalled_ = true;
        held_ = 0;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        stalled_ = false;
        changed_.notify_all();
    }
    // Until a sync waits for Release.
    void AwaitHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_ > 0; });
    }
    // Until the syncs have reached `count` in all.
    void AwaitSyncs(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return syncs_ >= count; });
    }
    int Syncs() {
        std::lock_guard lock(mutex_);
        return syncs_;
    }
    int OnPacketThread() {
        std::lock_guard lock(mutex_);
        return on_packet_thread_;
    }

private:
    int Sync(int fd) {
        std::unique_lock lock(mutex_);
        if (stalled_ && std::this_thread::get_id() == packets_) {
            ++on_packet_thread_;
        } else if (stalled_) {
            ++held_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !stalled_; });
        }
        ++syncs_;
        changed_.notify_all();
        return fsync(fd);
    }

    const std::thread::id packets_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stalled_ = false;
    int held_ = 0, syncs_ = 0, on_packet_thread_ = 0;
};

// What the MP4 writer puts first: the file type box, then its mark.
void WriteHead(const fs::path& file, const Mp4Mark& mark) {
    const std::vector<uint8_t> placeholder = mp4_placeholder(mark);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write("\0\0\0\x1c" "ftypisom\0\0\x02\0isomiso2mp41", 28);
    out.write(reinterpret_cast<const char*>(placeholder.data()), std::streamsize(placeholder.size()));
}

void WritePacket(const fs::path& file) {
    std::ofstream(file, std::ios::binary | std::ios::app) << std::string(4096, 'p');
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// The first line of the one note in the folder that is not a note being
// written (those start with a dot).
std::string NotedLine(const fs::path& notes) {
    std::string line;
    for (const std::string& name : Entries(notes))
        if (name[0] != '.') {
            std::ifstream in(notes / name);
            std::getline(in, line);
        }
    return line;
}

std::string Hex(const Mp4Mark& mark) {
    std::string text;
    for (uint8_t byte : mark) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

TEST(RecordingNote, TheMarksRewriteNeverHoldsUpThePacketsAndEndWaitsForIt) {
    const fs::path info = testenv::home() / "note-info", video = testenv::home() / "note.mp4";
    const fs::path notes = info / "UnfinishedRecordings";
    fs::create_directories(info);
    const Mp4Mark mark{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    NoteSyncs syncs;
    RecordingNote note;

    // The packets go on while the rewrite waits for its sync; the note keeps
    // its old text until the new one, with the mark, takes its place.
    ASSERT_TRUE(note.Begin(info.u16string() + u"/", video.u16string()));
    syncs.Stall();
    const int begun = syncs.Syncs();
    WriteHead(video, mark);
    note.NoteMark();
    ASSERT_EQ(syncs.OnPacketThread(), 0) << "the packets' thread synced the note";
    syncs.AwaitHeld();
    for (int i = 0; i < 3; ++i) {
        WritePacket(video);
        note.NoteMark();
    }
    EXPECT_FALSE(NotedLine(notes).ends_with(Hex(mark)));
    syncs.Release();
    syncs.AwaitSyncs(begun + 2);  // the new note, then the folder it was renamed in
    EXPECT_TRUE(NotedLine(notes).ends_with(" " + Hex(mark))) << NotedLine(notes);

    // A new recording waits for nothing left of the last; its end waits for
    // its rewrite, which then puts no note back.
    ASSERT_TRUE(note.Begin(info.u16string() + u"/", (testenv::home() / "next.mp4").u16string()));
    EXPECT_EQ(Entries(notes).size(), 1u);
    syncs.Stall();
    WriteHead(testenv::home() / "next.mp4", mark);
    note.NoteMark();
    syncs.AwaitHeld();
    std::thread ending([&] { note.End(); });
    syncs.Release();
    ending.join();
    EXPECT_EQ(Entries(notes), std::vector<std::string>{});
    EXPECT_EQ(syncs.OnPacketThread(), 0);
}

}  // namespace
