// Writes a file in units, in the order they are handed over, on a thread of
// its own, and forces what was written to the disk (fdatasync) on another,
// each sync covering everything written before it began. A write never waits
// for a sync: a process that dies loses what was not written yet, which is
// the unit being gathered while the disk keeps up with the writes, and the
// units waiting behind a slow write too (up to kMaxHeld bytes) where it does
// not; a power cut loses what was written since the last sync that
// completed, any of it torn.
// The thread that hands the units over waits for neither: units wait in
// memory while a write is under way, up to kMaxHeld bytes; past that the disk
// has fallen far behind and the hand-over waits for room, as a kernel that
// throttles writes would make it wait.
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

    // Starts the threads that write and sync through `write` and `sync`; 0,
    // or AVERROR(EAGAIN) when no thread could be made.
    int start(Write write, Sync sync);
    bool running() const { return writer_.Running(); }
    // Adds bytes for `offset` to the unit being gathered.
    void add(int64_t offset, const uint8_t* data, size_t size);
    // The unit gathered is whole: it goes to the writing thread.
    void seal();
    // Bytes were written to the file directly, after every unit before:
    // the next sync covers them.
    void written_directly();
    // Seals and waits until every unit is written, not synced; the first
    // failure. Only while running.
    int settle();
    // Settles and, unless a sync began after every write, forces them to the
    // disk on the calling thread, beside a sync under way rather than after
    // it; then waits for the sync under way too. The first failure, of a sync
    // too: what a sync covered counts as on the disk only when no sync failed.
    // Only while running.
    int drain();
    // The first failure of a write or a sync, 0 while there is none. Nothing
    // after a failure is written: it would follow a unit that is not whole.
    // A failed write still leaves one sync to cover the writes before it; a
    // failed sync is never tried again.
    int failure() const;
    // Drains and ends the threads, a sync under way too; the first failure,
    // which is then forgotten.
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
    void write_units();
    void sync_writes();
    int put(const Unit& unit) const;
    // Records a sync's answer. Called with the lock held.
    void synced(int code);

    Write write_;
    Sync sync_;
    Unit gathering_;  // the handing-over thread's alone
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Unit> queue_;
    size_t held_ = 0;  // bytes queued or being written
    bool writing_ = false;
    uint64_t written_ = 0;        // writes made, each a unit or a direct one
    uint64_t sync_began_at_ = 0;  // writes the last sync begun covers, on either thread
    bool syncing_ = false;        // the syncing thread has a sync under way
    uint64_t syncs_begun_ = 0;    // by the syncing thread
    bool sync_failed_ = false;
    int failure_ = 0;
    JobThread writer_;
    JobThread syncer_;
};
