// The order in which a recording reaches the disk. The kernel writes dirty
// pages back in any order, so a power cut may leave any mix of what was
// written since the last sync: the writer forces its head and then each
// fragment to the disk before the first byte of the next one is written,
// from a thread of its own that the packets never wait for. The output's
// seam shows every write and sync as the disk gets them, and stalls or fails
// them where a test wants.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

extern "C" {
#include <libavutil/error.h>
}

#include "braidel/mp4.h"
#include "braidel/reserved_output.h"
#include "tests/braidel/media_fixtures.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Long enough for any thread to get going on a loaded machine; a passing
// test never waits it out.
constexpr auto kPatience = 20s;

// The seam's watch for a scope; made before the recording, so that the
// recording's last writes are still watched.
class Watching {
public:
    explicit Watching(ReservedOutput::Watch watch) { ReservedOutput::set_watch(std::move(watch)); }
    ~Watching() { ReservedOutput::set_watch(nullptr); }
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;
};

struct Event {
    int64_t offset;
    std::optional<Bytes> bytes;  // none: a sync
};

// Everything the seam is told, from any thread, in order.
class Recorder {
public:
    std::vector<Event> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::vector<Event> events_;
    Watching watching_{[this](int64_t offset, const Bytes* bytes) {
        std::lock_guard lock(mutex_);
        events_.push_back({offset, bytes ? std::optional<Bytes>(*bytes) : std::nullopt});
        return 0;
    }};
};

// A recording of `pictures` pictures at 25 a second with AAC sound, through
// the MP4 writer.
class Recording {
public:
    Recording(const std::string& name, int pictures)
        : file_(testenv::home() / name), video_(fixtures::h264_stream(pictures)), aac_(fixtures::aac_stream(pictures * 2)) {
        log_ = JUL_Log_Create(testenv::log_path(name + ".log").c_str(), 15, 0);
        mp4_ = std::make_unique<CMP4>(log_);
    }
    ~Recording() {
        mp4_.reset();
        JUL_Log_Delete(&log_);
    }
    const fs::path& file() const { return file_; }
    int start() {
        const video_format pictures = {MUXER_VIDEO_H264, 64, 48, 25};
        const audio_format sound = {MUXER_AUDIO_AAC, 1, 16, 48000};
        return mp4_->initialize(fixtures::u16(file_).c_str(), &pictures, &sound);
    }
    // Picture `i` and the sound up to its end; the first failure.
    int write(int i) {
        h264_packet picture = video_[size_t(i)].packet();
        if (int result = mp4_->write_video_packet(i * 40, &picture))
            return result;
        for (; next_audio_ * 1024 < size_t(i + 1) * 40 * 48; ++next_audio_) {
            auto packet = fixtures::audio_packet(aac_, next_audio_, 1);
            if (int result = mp4_->write_audio_packet(0, &packet.aac))
                return result;
        }
        return 0;
    }
    int stop() { return mp4_->deinitialize(); }
    std::vector<std::string> problems() {
        mp4_.reset();
        JUL_Log_Delete(&log_);
        return fixtures::log_problems(testenv::log_path(file_.filename().string() + ".log"));
    }

private:
    fs::path file_;
    std::vector<fixtures::AccessUnit> video_;
    fixtures::AudioStream aac_;
    JUL_LOG log_ = nullptr;
    std::unique_ptr<CMP4> mp4_;
    size_t next_audio_ = 0;
};

uint64_t big_endian(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

// The types of the boxes that fill `bytes` exactly; "?" for a box that runs
// past their end.
std::vector<std::string> box_types(const Bytes& bytes) {
    std::vector<std::string> types;
    for (size_t at = 0; at < bytes.size();) {
        if (bytes.size() - at < 8)
            return types.push_back("?"), types;
        uint64_t size = big_endian(&bytes[at], 4);
        if (size == 1 && bytes.size() - at >= 16)
            size = big_endian(&bytes[at + 8], 8);
        types.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        if (size < 8 || size > bytes.size() - at)
            return types.push_back("?"), types;
        at += size_t(size);
    }
    return types;
}

// What the disk got between two syncs: the span it covers and its bytes.
// Writes that leave a gap or overlap do not make one span.
struct SyncedPart {
    int64_t from = 0, to = 0;
    Bytes bytes;
    bool one_span = true;
};

std::vector<SyncedPart> parts_between_syncs(const std::vector<Event>& events) {
    std::vector<SyncedPart> parts;
    std::vector<Event> writes;
    for (const Event& event : events) {
        if (event.bytes) {
            writes.push_back(event);
            continue;
        }
        SyncedPart part;
        part.from = writes.empty() ? 0 : writes.front().offset;
        for (const Event& w : writes)
            part.from = std::min(part.from, w.offset);
        part.to = part.from;
        for (const Event& w : writes)
            part.to = std::max(part.to, w.offset + int64_t(w.bytes->size()));
        part.bytes.assign(size_t(part.to - part.from), 0);
        int64_t covered = 0;
        for (const Event& w : writes) {
            std::copy(w.bytes->begin(), w.bytes->end(), part.bytes.begin() + (w.offset - part.from));
            covered += int64_t(w.bytes->size());
        }
        part.one_span = covered == part.to - part.from;
        parts.push_back(std::move(part));
        writes.clear();
    }
    EXPECT_TRUE(writes.empty()) << "writes after the last sync";
    return parts;
}

// The head (ftyp, the placeholder, the first moov) and then every fragment
// reach the disk each in a sync of its own, in file order, before the next
// one's first byte; the last fragment is synced before the stop writes its
// index after it, and then the header switch.
TEST(DurableFragments, EachFragmentIsOnTheDiskBeforeTheNextOneIsWritten) {
    constexpr int kPictures = 70;  // the first picture, two seconds, and a rest
    Recorder recorder;
    Recording recording("ordered.mp4", kPictures);
    ASSERT_EQ(recording.start(), 0);
    for (int i = 0; i < kPictures; ++i)
        ASSERT_EQ(recording.write(i), 0) << i;
    ASSERT_EQ(recording.stop(), 0);

    const std::vector<SyncedPart> parts = parts_between_syncs(recorder.events());
    ASSERT_EQ(parts.size(), 7u);  // the head, four fragments, the index, the switch
    for (const SyncedPart& part : parts)
        EXPECT_TRUE(part.one_span) << part.from;
    EXPECT_EQ(parts[0].from, 0);
    EXPECT_EQ(box_types(parts[0].bytes), (std::vector<std::string>{"ftyp", "free", "moov"}));
    for (size_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(parts[i].from, parts[i - 1].to) << i;
        EXPECT_EQ(box_types(parts[i].bytes), (std::vector<std::string>{"moof", "mdat"})) << i;
    }
    EXPECT_EQ(parts[5].from, parts[4].to);
    EXPECT_EQ(box_types(parts[5].bytes), std::vector<std::string>{"moov"});
    const int64_t ftyp = int64_t(big_endian(parts[0].bytes.data(), 4));
    // The switch: one mdat from the placeholder to the end of the fragments.
    EXPECT_EQ(parts[6].from, ftyp);
    ASSERT_EQ(parts[6].bytes.size(), 16u);
    EXPECT_EQ(Bytes(parts[6].bytes.begin(), parts[6].bytes.begin() + 8), (Bytes{0, 0, 0, 1, 'm', 'd', 'a', 't'}));
    EXPECT_EQ(int64_t(big_endian(&parts[6].bytes[8], 8)), parts[4].to - ftyp);
}


// A disk that takes its time over a sync holds up no packet: while the
// head's sync is stalled, seconds of packets are taken and their fragments
// wait in memory, none of them in the file; released, the file gets them
// all in order.
TEST(DurableFragments, AStalledSyncHoldsUpNoPacket) {
    constexpr int kPictures = 130;
    const std::thread::id packets = std::this_thread::get_id();
    std::promise<void> stalled;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int64_t head = -1;  // the file's size at the stalled sync
    const Watching watching([&](int64_t offset, const Bytes* bytes) {
        if (!bytes && std::this_thread::get_id() != packets && head < 0) {
            head = offset;
            stalled.set_value();
            released.wait();
        }
        return 0;
    });
    Recording recording("stalled.mp4", kPictures);
    ASSERT_EQ(recording.start(), 0);
    ASSERT_EQ(recording.write(0), 0);  // the header goes out with the first picture
    const bool stall_reached = stalled.get_future().wait_for(kPatience) == std::future_status::ready;
    // On a thread of its own, so that a writer that waited for the disk
    // would be found out rather than hang the test.
    std::promise<int> written;
    std::thread writer([&] {
        int failure = 0;
        for (int i = 1; i < kPictures && !failure; ++i)
            failure = recording.write(i);
        written.set_value(failure);
    });
    std::future<int> result = written.get_future();
    const bool taken = result.wait_for(kPatience) == std::future_status::ready;
    const auto size_while_stalled = int64_t(fs::file_size(recording.file()));
    release.set_value();
    writer.join();
    ASSERT_TRUE(stall_reached) << "the head's sync was not made on the output's thread";
    EXPECT_EQ(size_while_stalled, head) << "fragments reached the file before the head's sync";
    ASSERT_TRUE(taken) << "the packets waited for the stalled sync";
    EXPECT_EQ(result.get(), 0);
    ASSERT_EQ(recording.stop(), 0);

    const auto types = box_types(fixtures::file_bytes(recording.file()));
    EXPECT_EQ(types, (std::vector<std::string>{"ftyp", "mdat", "moov"}));
    const auto read = fixtures::read_file(recording.file());
    EXPECT_EQ(read.of(0).size(), size_t(kPictures));
    EXPECT_EQ(fixtures::ffmpeg_decode_errors(recording.file()), "");
}

// A write or a sync of a fragment that fails on the output's thread ends the
// recording with the writer's write failure at the next packet, for every
// packet after it and at the stop, with the system's reason in the log.
TEST(DurableFragments, AFailedWriteOrSyncReachesTheResults) {
    struct Case {
        bool sync;  // else the fragment's write fails
        int error;
        const char* reason;
    };
    for (const Case& c : {Case{true, EIO, "Input/output error"}, Case{false, ENOSPC, "No space left on device"}}) {
        SCOPED_TRACE(c.reason);
        const std::thread::id packets = std::this_thread::get_id();
        std::promise<void> failed;
        int syncs = 0;  // the output's thread's alone
        const Watching watching([&](int64_t, const Bytes* bytes) {
            if (std::this_thread::get_id() == packets || syncs > 2)
                return 0;
            // The third part: the fragment after the first picture's own.
            if (syncs == 2 && (bytes == nullptr) == c.sync) {
                syncs = 3;
                failed.set_value();
                return AVERROR(c.error);
            }
            syncs += bytes ? 0 : 1;
            return 0;
        });
        Recording recording(std::string(c.sync ? "sync" : "write") + "_failed.mp4", 130);
        ASSERT_EQ(recording.start(), 0);
        std::vector<int> results;
        for (int i = 0; i < 130; ++i) {
            results.push_back(recording.write(i));
            if (i == 30) {  // the second fragment has gone over
                ASSERT_EQ(failed.get_future().wait_for(kPatience), std::future_status::ready);
            }
        }
        const auto refused = std::find_if(results.begin(), results.end(), [](int r) { return r != 0; });
        ASSERT_NE(refused, results.end());
        EXPECT_GT(refused - results.begin(), 20);  // the first second was taken
        EXPECT_TRUE(std::all_of(refused, results.end(), [](int r) { return r == MUXER_ERR_FF_WRITE_PACKET; }));
        EXPECT_EQ(recording.stop(), MUXER_ERR_FF_WRITE_PACKET);
        const auto lines = recording.problems();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find("av_interleaved_write_frame"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    }
}

// A process that dies, in a crash or by kill -9, leaves a file that plays to
// the last fragment its writer put in it; the space kept for the index stays
// held past the file's end until the program's next start gives it back.
// Here the packets run far ahead of the disk and the process dies on its
// output's thread as that is about to write part `killed_at` (0 the head,
// which only needs its sync there, 1 the first picture's own fragment, then
// a second each): every part before it is in the file, none after it.
TEST(DurableFragments, AKilledRecordingPlaysToItsLastFragmentInTheFile) {
    constexpr int kPictures = 140;
    for (const auto& [killed_at, pictures] : {std::pair{2, 1}, {3, 26}, {5, 76}}) {
        SCOPED_TRACE(killed_at);
        Recording recording("killed" + std::to_string(killed_at) + ".mp4", kPictures);
        const pid_t child = fork();
        if (child == 0) {
            const std::thread::id packets = std::this_thread::get_id();
            int syncs = 0;  // the output's thread's alone
            ReservedOutput::set_watch([&](int64_t, const Bytes* bytes) {
                if (std::this_thread::get_id() == packets)
                    return 0;
                if (syncs == killed_at)
                    raise(SIGKILL);
                syncs += bytes ? 0 : 1;
                return 0;
            });
            if (recording.start() == 0)
                for (int i = 0; i < kPictures && recording.write(i) == 0; ++i) {
                }
            recording.stop();
            _exit(1);  // the output's thread never got that far
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        const auto read = fixtures::read_file(recording.file());
        ASSERT_TRUE(read.opened);
        const auto video = read.of(0);
        EXPECT_EQ(int(video.size()), pictures);
        for (size_t i = 0; i < video.size(); ++i) {
            EXPECT_EQ(video[i].pts, int64_t(i) * 3600) << i;
            EXPECT_EQ(video[i].key, i == 0) << i;
        }
        const auto sound = read.of(1);
        for (size_t i = 0; i < sound.size(); ++i)
            EXPECT_EQ(sound[i].pts, int64_t(i) * 1024) << i;
        if (!video.empty()) {
            ASSERT_EQ(read.streams.size(), 2u);
            EXPECT_NEAR(double(sound.size() * 1024) / 48000, double(video.size()) * 0.04, 1.0);
        }
        EXPECT_EQ(fixtures::ffmpeg_decode_errors(recording.file()), "");
        EXPECT_GT(fixtures::allocated_bytes(recording.file()), fixtures::whole_blocks(recording.file()) + 64 * 1024);
    }
}

}  // namespace
