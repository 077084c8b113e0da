// The order in which a recording reaches the disk. What libav hands over is
// written at once, in file order, from a thread of the output's own, while
// syncs run alongside on another, each covering everything written before it
// began: a process that dies loses only what was not handed over yet, and a
// power cut what was written since the last sync that completed. The stop
// forces the fragments, then its index, then the header switch to the disk,
// each before the next step. The output's seam shows every write and sync as
// the disk gets them, and stalls or fails them where a test wants.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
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
    bool output_thread;          // told on a thread of the output's own
};

// Everything the seam is told, from any thread, in order.
class Recorder {
public:
    std::vector<Event> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    const std::thread::id test_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::vector<Event> events_;
    Watching watching_{[this](int64_t offset, const Bytes* bytes) {
        std::lock_guard lock(mutex_);
        events_.push_back({offset, bytes ? std::optional<Bytes>(*bytes) : std::nullopt,
                           std::this_thread::get_id() != test_});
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

// The span of the file that `writes` fill together, from the first offset
// one of them starts at, and its bytes; `one_span` false where they leave a
// gap or overlap.
struct Span {
    int64_t from = 0, to = 0;
    Bytes bytes;
    bool one_span = true;
};

Span span_of(const std::vector<const Event*>& writes) {
    Span span;
    if (writes.empty())
        return span;
    span.from = writes.front()->offset;
    for (const Event* w : writes)
        span.from = std::min(span.from, w->offset);
    span.to = span.from;
    for (const Event* w : writes)
        span.to = std::max(span.to, w->offset + int64_t(w->bytes->size()));
    span.bytes.assign(size_t(span.to - span.from), 0);
    int64_t covered = 0;
    for (const Event* w : writes) {
        std::copy(w->bytes->begin(), w->bytes->end(), span.bytes.begin() + (w->offset - span.from));
        covered += int64_t(w->bytes->size());
    }
    span.one_span = covered == span.to - span.from;
    return span;
}

// The packets' thread writes the head (ftyp, the placeholder, the first
// moov); the output's thread then writes each fragment whole, as one write
// where the one before it ended. The stop writes its index after the last
// fragment and then switches the header once a sync has covered the
// fragments and the index, and syncs the switch too.
TEST(DurableFragments, TheFileIsWrittenInOrderAndEachStepOfTheStopFollowsASync) {
    constexpr int kPictures = 70;  // the first picture, two seconds, and a rest
    Recorder recorder;
    Recording recording("ordered.mp4", kPictures);
    ASSERT_EQ(recording.start(), 0);
    for (int i = 0; i < kPictures; ++i)
        ASSERT_EQ(recording.write(i), 0) << i;
    ASSERT_EQ(recording.stop(), 0);

    const std::vector<Event> events = recorder.events();
    std::vector<const Event*> head;
    std::vector<size_t> fragments, index;  // where their writes are among the events
    for (size_t i = 0; i < events.size(); ++i) {
        if (!events[i].bytes)
            continue;
        if (events[i].output_thread)
            fragments.push_back(i);
        else if (fragments.empty())
            head.push_back(&events[i]);
        else
            index.push_back(i);
    }
    const Span first = span_of(head);
    EXPECT_TRUE(first.one_span);
    EXPECT_EQ(first.from, 0);
    EXPECT_EQ(box_types(first.bytes), (std::vector<std::string>{"ftyp", "free", "moov"}));
    ASSERT_EQ(fragments.size(), 4u);
    int64_t end = first.to;
    for (size_t at : fragments) {
        EXPECT_EQ(events[at].offset, end) << at;
        EXPECT_EQ(box_types(*events[at].bytes), (std::vector<std::string>{"moof", "mdat"})) << at;
        end = events[at].offset + int64_t(events[at].bytes->size());
    }
    ASSERT_EQ(index.size(), 2u);
    const Event& moov = events[index[0]];
    const Event& header = events[index[1]];
    EXPECT_EQ(moov.offset, end);
    EXPECT_EQ(box_types(*moov.bytes), std::vector<std::string>{"moov"});
    // The switch: one mdat from the placeholder to the end of the fragments.
    const int64_t ftyp = int64_t(big_endian(first.bytes.data(), 4));
    EXPECT_EQ(header.offset, ftyp);
    ASSERT_EQ(header.bytes->size(), 16u);
    EXPECT_EQ(Bytes(header.bytes->begin(), header.bytes->begin() + 8), (Bytes{0, 0, 0, 1, 'm', 'd', 'a', 't'}));
    EXPECT_EQ(int64_t(big_endian(&(*header.bytes)[8], 8)), end - ftyp);

    const auto synced_between = [&](size_t from, size_t to) {
        return std::any_of(events.begin() + long(from), events.begin() + long(to), [](const Event& e) { return !e.bytes; });
    };
    EXPECT_TRUE(synced_between(index[0], index[1])) << "the header was switched before the index was synced";
    // One sync: the syncing thread makes none of its own of what the stop's
    // sync covers, so the stop waits for no more than that one.
    EXPECT_EQ(std::count_if(events.begin() + long(index[1]), events.end(), [](const Event& e) { return !e.bytes; }), 1)
        << "the switch was not synced exactly once";
}

// The sync of the folder a recording is made in, stalled on any thread but
// the packets' own until released (within the patience) with `answer`; one
// there is counted and let through, so that a fault shows as a count rather
// than a hang. Made before the recording, so that it outlives a stall.
class FolderSyncs {
public:
    explicit FolderSyncs(int answer) : answer_(answer) {
        ReservedOutput::set_folder_watch([this](int folder) { return Told(folder); });
    }
    ~FolderSyncs() {
        Release();
        ReservedOutput::set_folder_watch(nullptr);
    }
    // Until a folder's sync waits, within the patience.
    bool AwaitStalled() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return stalled_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Each folder's sync as "folder <its path>", and each sync of the file
    // as "file", in the order they were told.
    std::vector<std::string> Told() {
        std::lock_guard lock(mutex_);
        return told_;
    }
    int OnPacketThread() {
        std::lock_guard lock(mutex_);
        return on_packet_thread_;
    }

private:
    int Told(int folder) {
        std::unique_lock lock(mutex_);
        told_.push_back("folder " + fs::read_symlink("/proc/self/fd/" + std::to_string(folder)).string());
        if (std::this_thread::get_id() == packets_) {
            ++on_packet_thread_;
            return 0;
        }
        stalled_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, kPatience, [&] { return released_; });
        return answer_;
    }

    const int answer_;
    const std::thread::id packets_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stalled_ = false, released_ = false;
    int on_packet_thread_ = 0;
    std::vector<std::string> told_;
    Watching watching_{[this](int64_t, const Bytes* bytes) {
        std::lock_guard lock(mutex_);
        if (!bytes)
            told_.push_back("file");
        return 0;
    }};
};

// A new file's name outlives a power cut once its folder is synced. The
// writer syncs it once, on its syncing thread, before any sync of the file:
// a slow video disk holds up neither the start nor the packets, no sync
// counts before the name is durable, and a folder whose disk fails its
// sync fails the recording, the stop's header switch with it, as a failed
// sync of the file would. A file system that syncs no folders (EINVAL)
// records as any other.
TEST(DurableFragments, TheFilesFolderIsSyncedOffThePacketsThreadBeforeAnySyncOfTheFileCounts) {
    constexpr int kPictures = 70;
    for (const int answer : {0, AVERROR(EINVAL), AVERROR(EIO)}) {
        SCOPED_TRACE(answer);
        const bool fails = answer == AVERROR(EIO);
        const std::string name = answer == 0 ? "folder_synced.mp4" : fails ? "folder_failed.mp4" : "no_folder_syncs.mp4";
        FolderSyncs syncs(answer);
        Recording recording(name, kPictures);
        ASSERT_EQ(recording.start(), 0);
        ASSERT_EQ(recording.write(0), 0);  // the header goes out with the first picture
        ASSERT_TRUE(syncs.AwaitStalled()) << "the folder was not synced on the output's thread";
        for (int i = 1; i < kPictures; ++i)
            ASSERT_EQ(recording.write(i), 0) << i;
        const std::string folder = "folder " + fs::canonical(testenv::home()).string();
        EXPECT_EQ(syncs.Told(), std::vector<std::string>{folder});
        EXPECT_EQ(syncs.OnPacketThread(), 0);
        syncs.Release();

        if (!fails) {
            EXPECT_EQ(recording.stop(), 0);
            const std::vector<std::string> told = syncs.Told();
            ASSERT_GE(told.size(), 3u);  // the folder's, then the index's and the header's at the least
            EXPECT_EQ(told[0], folder);
            EXPECT_EQ(std::count(told.begin(), told.end(), "file"), long(told.size()) - 1);
            EXPECT_EQ(fixtures::read_file(recording.file()).of(0).size(), size_t(kPictures));
            continue;
        }
        EXPECT_EQ(recording.stop(), MUXER_ERR_FF_WRITE_PACKET);
        // The failure may reach the writer before the stop or while the stop
        // reads the fragments back for the index: which step tells of it
        // first depends on how busy the machine is.
        const auto lines = recording.problems();
        const auto says_why = [](const std::string& line) {
            return line.find("Input/output error") != std::string::npos;
        };
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), says_why)) << testing::PrintToString(lines);
        const std::vector<std::string> told = syncs.Told();
        EXPECT_EQ(std::count(told.begin(), told.end(), folder), 1);
        const std::vector<std::string> kept = box_types(fixtures::file_bytes(recording.file()));
        ASSERT_GE(kept.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(kept.begin(), kept.begin() + 3),
                  (std::vector<std::string>{"ftyp", "free", "moov"}))
            << "the header was switched";
    }
}

// Set on the thread that stops a recording.
thread_local bool stopping_thread = false;

// A disk that takes its time over a sync holds up neither the packets nor
// the writes nor the stop's own sync: while the head's sync is stalled, every
// fragment libav hands over reaches the file, and the stop writes its index
// and forces it to the disk beside the stalled sync. The header switch waits
// for the stalled sync's answer, though: Linux tells only one of two syncs of
// a file under way at once of a write-back that failed, so the stop's own may
// answer 0 while the other fails. A stalled sync that fails leaves the file
// its fragments and the stop the write failure, with the system's reason in
// the log.
TEST(DurableFragments, AStalledSyncHoldsUpOnlyTheHeaderSwitch) {
    constexpr int kPictures = 130;
    // A stop that switched the header without waiting for the stalled sync
    // would have done so within this, once its own sync was told; a stop that
    // waits for it just waits this out.
    constexpr auto kGrace = 300ms;
    for (const int answer : {0, AVERROR(EIO)}) {
        SCOPED_TRACE(answer);
        const std::string name = answer ? "stalled_failed.mp4" : "stalled.mp4";
        const fs::path file = testenv::home() / name;
        const std::thread::id packets = std::this_thread::get_id();
        std::promise<void> stalled;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<void> stop_synced;
        std::promise<void> header_written;
        std::atomic<bool> stopping = false;
        std::mutex mutex;
        bool stalling = false;
        std::vector<Event> stop;  // the stop's writes, and every sync told since it began
        Bytes found;              // the file as the stop first touched the disk
        bool found_while_stalled = false;
        const Watching watching([&](int64_t offset, const Bytes* bytes) {
            if (stopping_thread || (stopping && !bytes)) {
                std::lock_guard lock(mutex);
                if (stop.empty()) {
                    found = fixtures::file_bytes(file);
                    found_while_stalled = released.wait_for(0s) != std::future_status::ready;
                }
                stop.push_back({offset, bytes ? std::optional<Bytes>(*bytes) : std::nullopt, true});
                if (stop.size() == 2 && !bytes)
                    stop_synced.set_value();
                if (stop.size() == 3 && bytes)
                    header_written.set_value();
                return 0;
            }
            if (bytes || std::this_thread::get_id() == packets)
                return 0;
            {
                std::lock_guard lock(mutex);
                if (std::exchange(stalling, true))
                    return 0;
            }
            stalled.set_value();
            released.wait();
            return answer;
        });
        Recording recording(name, kPictures);
        ASSERT_EQ(recording.start(), 0);
        ASSERT_EQ(recording.write(0), 0);  // the header goes out with the first picture
        const bool stall_reached = stalled.get_future().wait_for(kPatience) == std::future_status::ready;
        int failure = 0;
        for (int i = 1; i < kPictures && failure == 0; ++i)
            failure = recording.write(i);
        stopping = true;
        std::promise<int> stopped;
        std::thread stopper([&] {
            stopping_thread = true;
            stopped.set_value(recording.stop());
        });
        const bool stop_went_on = stop_synced.get_future().wait_for(kPatience) == std::future_status::ready;
        const bool switched_while_stalled =
            stop_went_on && header_written.get_future().wait_for(kGrace) == std::future_status::ready;
        release.set_value();
        stopper.join();
        ASSERT_TRUE(stall_reached) << "the head's sync was not made on the output's thread";
        EXPECT_EQ(failure, 0);
        EXPECT_TRUE(stop_went_on) << "the stop did not sync its index beside the stalled sync";
        EXPECT_FALSE(switched_while_stalled) << "the header was switched before the stalled sync answered";

        EXPECT_TRUE(found_while_stalled);
        std::ofstream(testenv::home() / "found.mp4", std::ios::binary)
            .write(reinterpret_cast<const char*>(found.data()), std::streamsize(found.size()));
        EXPECT_EQ(fixtures::read_file(testenv::home() / "found.mp4").of(0).size(), size_t(kPictures))
            << "fragments handed over were not in the file";
        ASSERT_EQ(stop.size(), answer ? 2u : 4u);
        for (size_t i = 0; i < stop.size(); ++i)
            EXPECT_EQ(stop[i].bytes.has_value(), i % 2 == 0) << i;  // index, sync, header, sync
        EXPECT_EQ(stop[0].offset, int64_t(found.size()));

        const auto boxes = box_types(fixtures::file_bytes(file));
        if (answer) {
            EXPECT_EQ(stopped.get_future().get(), MUXER_ERR_FF_WRITE_PACKET);
            const auto lines = recording.problems();
            ASSERT_FALSE(lines.empty());
            EXPECT_NE(lines[0].find("Input/output error"), std::string::npos) << lines[0];
            ASSERT_GE(boxes.size(), 4u);
            EXPECT_EQ(std::vector<std::string>(boxes.begin(), boxes.begin() + 4),
                      (std::vector<std::string>{"ftyp", "free", "moov", "moof"}));
        } else {
            EXPECT_EQ(stopped.get_future().get(), 0);
            EXPECT_EQ(boxes, (std::vector<std::string>{"ftyp", "mdat", "moov"}));
        }
        EXPECT_EQ(fixtures::read_file(file).of(0).size(), size_t(kPictures));
        EXPECT_EQ(fixtures::ffmpeg_decode_errors(file), "");
    }
}

// A write or a sync of a fragment that fails on the output's threads ends
// the recording with the writer's write failure at the next packet, for
// every packet after it and at the stop, with the system's reason in the
// log. The failing write or sync takes its time, while two more fragments
// are handed over behind it: the file still ends where the last write that
// was made ended, and a sync that failed is not tried again.
TEST(DurableFragments, AFailedWriteOrSyncReachesTheResults) {
    struct Case {
        bool sync;  // else the fragment's write fails
        int error;
        const char* reason;
    };
    for (const Case& c : {Case{true, EIO, "Input/output error"}, Case{false, ENOSPC, "No space left on device"}}) {
        SCOPED_TRACE(c.reason);
        constexpr int kPictures = 130;
        constexpr int kWentOn = 80;  // pictures, past the fourth fragment
        const std::thread::id packets = std::this_thread::get_id();
        std::promise<void> went_on;
        std::shared_future<void> gone_on = went_on.get_future().share();
        std::promise<void> failed;
        std::mutex mutex;
        int fragments = 0;  // written by the output's thread
        bool failing = false;
        int64_t written_to = 0;
        int syncs_after = 0;  // told once one failed, which claims nothing
        // The second fragment's write, or the first sync after it began.
        const Watching watching([&](int64_t offset, const Bytes* bytes) {
            bool fail;
            {
                std::lock_guard lock(mutex);
                const bool output_thread = std::this_thread::get_id() != packets;
                syncs_after += failing && !bytes;
                fragments += output_thread && bytes;
                fail = output_thread && !failing && fragments >= 2 && (bytes == nullptr) == c.sync;
                failing = failing || fail;
                if (bytes && !fail)
                    written_to = std::max(written_to, offset + int64_t(bytes->size()));
            }
            if (!fail)
                return 0;
            gone_on.wait();
            failed.set_value();
            return AVERROR(c.error);
        });
        Recording recording(std::string(c.sync ? "sync" : "write") + "_failed.mp4", kPictures);
        ASSERT_EQ(recording.start(), 0);
        std::vector<int> results;
        for (int i = 0; i < kPictures; ++i) {
            results.push_back(recording.write(i));
            if (i == kWentOn) {
                went_on.set_value();
                ASSERT_EQ(failed.get_future().wait_for(kPatience), std::future_status::ready);
            }
        }
        // The packets learn of the failure once the output's thread has
        // taken it in, which on a busy machine may come after the last one.
        const auto refused = std::find_if(results.begin(), results.end(), [](int r) { return r != 0; });
        EXPECT_GT(refused - results.begin(), kWentOn);
        EXPECT_TRUE(std::all_of(refused, results.end(), [](int r) { return r == MUXER_ERR_FF_WRITE_PACKET; }));
        EXPECT_EQ(recording.stop(), MUXER_ERR_FF_WRITE_PACKET);
        const auto lines = recording.problems();
        ASSERT_FALSE(lines.empty());
        if (refused != results.end()) {
            EXPECT_NE(lines[0].find("av_interleaved_write_frame"), std::string::npos) << lines[0];
        }
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
        std::lock_guard lock(mutex);
        const Bytes file = fixtures::file_bytes(recording.file());
        EXPECT_EQ(int64_t(file.size()), written_to) << "the file does not end where its last write did";
        EXPECT_NE(file.back(), 0) << "the file ends in zeros";  // an mdat's last byte, of an H.264 slice
        if (c.sync) {
            EXPECT_EQ(syncs_after, 0) << "a sync was tried again after one failed";
        }
    }
}

// A write that fails leaves every fragment written whole before it to be
// forced to the disk all the same, by one sync, also where the syncs had
// fallen behind: here the first sync takes its time from before the second
// fragment's write until the third one's write has failed.
TEST(DurableFragments, AFailedWriteLeavesTheFragmentsBeforeItToASync) {
    constexpr int kPictures = 90;
    const std::thread::id packets = std::this_thread::get_id();
    std::promise<void> stalling_sync;
    std::shared_future<void> sync_stalled = stalling_sync.get_future().share();
    std::promise<void> failing;
    std::shared_future<void> failed = failing.get_future().share();
    std::mutex mutex;
    std::vector<Event> events;
    int fragments = 0;  // written by the output's thread
    size_t failed_at = SIZE_MAX;  // the failing write among the events
    bool stalling = false;
    const Watching watching([&](int64_t offset, const Bytes* bytes) {
        bool fail = false, stall = false;
        {
            std::lock_guard lock(mutex);
            const bool output_thread = std::this_thread::get_id() != packets;
            events.push_back({offset, bytes ? std::optional<Bytes>(*bytes) : std::nullopt, output_thread});
            if (output_thread && bytes) {
                fail = ++fragments == 3;
                failed_at = fail ? events.size() - 1 : failed_at;
            } else if (output_thread) {
                stall = !std::exchange(stalling, true);
            }
        }
        if (fail) {
            failing.set_value();
            return AVERROR(ENOSPC);
        }
        if (stall) {
            stalling_sync.set_value();
            failed.wait_for(kPatience);
        } else if (bytes && fragments == 2) {
            sync_stalled.wait_for(kPatience);
        }
        return 0;
    });
    Recording recording("written_before_failure.mp4", kPictures);
    ASSERT_EQ(recording.start(), 0);
    for (int i = 0; i < kPictures && recording.write(i) == 0; ++i) {
    }
    EXPECT_EQ(recording.stop(), MUXER_ERR_FF_WRITE_PACKET);

    std::lock_guard lock(mutex);
    ASSERT_LT(failed_at, events.size()) << "the third fragment's write was not made";
    EXPECT_EQ(std::count_if(events.begin() + long(failed_at), events.end(), [](const Event& e) { return !e.bytes; }), 1)
        << "the fragments written before the failure were not synced once";
}

// A process that dies, in a crash or by kill -9, leaves a file that plays to
// the last fragment its writer put in it; the space kept for the index stays
// held past the file's end until the program's next start gives it back.
// Here the process dies on the output's thread as that is about to write
// fragment `killed_at` (1 the first picture's own, then a second each):
// every fragment before it is in the file, none after it. Or, with every
// sync of the output's own stalled, it dies as the stop first syncs: every
// fragment libav handed over is in the file, though none was synced.
TEST(DurableFragments, AKilledRecordingPlaysToItsLastFragmentInTheFile) {
    constexpr int kPictures = 140;
    constexpr int kSyncsStalled = 0;
    for (const auto& [killed_at, pictures] : {std::pair{2, 1}, {3, 26}, {5, 76}, {kSyncsStalled, kPictures}}) {
        SCOPED_TRACE(killed_at);
        Recording recording("killed" + std::to_string(killed_at) + ".mp4", kPictures);
        const pid_t child = fork();
        if (child == 0) {
            const std::thread::id packets = std::this_thread::get_id();
            std::atomic<int> fragments = 0;  // written by the output's thread
            ReservedOutput::set_watch([&](int64_t, const Bytes* bytes) {
                if (std::this_thread::get_id() == packets) {
                    if (!bytes && killed_at == kSyncsStalled)
                        raise(SIGKILL);
                    return 0;
                }
                if (bytes && ++fragments == killed_at)
                    raise(SIGKILL);
                if (!bytes && killed_at == kSyncsStalled) {
                    // Only a writer that waits for this sync gets to the end.
                    std::this_thread::sleep_for(kPatience);
                    raise(SIGKILL);
                }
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
