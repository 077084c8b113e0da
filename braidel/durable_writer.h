// Writes a file in units, on a thread of its own: each unit is written and
// forced to the disk (fdatasync) before the first byte of the next one is
// written, so a power cut can tear the unit under way but never one before
// it, while the kernel would otherwise write dirty pages back in any order.
// The thread that hands the units over does not wait for the disk: what comes
// while a unit is being forced waits in memory, up to kMaxHeld bytes; past
// that the disk has fallen far behind and the hand-over waits for room, as a
// kernel that throttles writes would make it wait.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "common/job_thread.h"

class DurableWriter {
public:
    static constexpr size_t kMaxHeld = 32 << 20;

    // Each answers 0 or a negative AVERROR.
    using Write = std::function<int(int64_t offset, const std::vector<uint8_t>& bytes)>;
    using Sync = std::function<int()>;

    DurableWriter() = default;
    ~DurableWriter() { stop(); }
    DurableWriter(const DurableWriter&) = delete;
    DurableWriter& operator=(const DurableWriter&) = delete;

    // Starts the thread that writes and syncs through `write` and `sync`;
    // 0, or AVERROR(EAGAIN) when no thread could be made.
    int start(Write write, Sync sync);
    bool running() const { return thread_.Running(); }
    // Adds bytes for `offset` to the unit being gathered.
    void add(int64_t offset, const uint8_t* data, size_t size);
    // The unit gathered is whole: it goes to the thread.
    void seal();
    // What was written to the file directly is forced to the disk in turn,
    // before the units after it.
    void sync_in_turn();
    // Seals, then waits until every unit is on the disk; the first failure.
    // Only while running.
    int drain();
    // The first failure of a write or a sync, 0 while there is none. Nothing
    // after a failure is written: it would follow a unit that is not whole.
    int failure() const;
    // Drains and ends the thread; the first failure, which is then
    // forgotten.
    int stop();

private:
    struct Piece {
        int64_t offset;
        std::vector<uint8_t> bytes;
    };
    struct Unit {
        std::vector<Piece> pieces;
        size_t size = 0;
    };

    void queue(Unit unit);
    void run();
    int put(const Unit& unit) const;

    Write write_;
    Sync sync_;
    Unit gathering_;  // the handing-over thread's alone
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Unit> queue_;
    size_t held_ = 0;  // bytes queued or being written
    bool writing_ = false;
    int failure_ = 0;
    JobThread thread_;
};
