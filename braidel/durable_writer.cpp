#include "braidel/durable_writer.h"

#include <cerrno>
#include <system_error>
#include <utility>

extern "C" {
#include <libavutil/error.h>
}

int DurableWriter::start(Write write, Sync sync) {
    stop();
    write_ = std::move(write);
    sync_ = std::move(sync);
    try {
        writer_.Start([this] { write_units(); });
        syncer_.Start([this] { sync_writes(); });
    } catch (const std::system_error&) {
        stop();
        return AVERROR(EAGAIN);
    }
    return 0;
}

void DurableWriter::add(int64_t offset, const uint8_t* data, size_t size) {
    if (size == 0)
        return;
    std::vector<Piece>& pieces = gathering_.pieces;
    // libav hands a burst over in buffer-sized parts: one write for them all.
    if (pieces.empty() || pieces.back().offset + int64_t(pieces.back().bytes.size()) != offset)
        pieces.push_back({offset, {}});
    pieces.back().bytes.insert(pieces.back().bytes.end(), data, data + size);
    gathering_.size += size;
}

void DurableWriter::seal() {
    if (!gathering_.pieces.empty())
        queue(std::exchange(gathering_, {}));
}

void DurableWriter::written_directly() {
    {
        std::lock_guard lock(mutex_);
        ++written_;
    }
    changed_.notify_all();
}

void DurableWriter::queue(Unit unit) {
    std::unique_lock lock(mutex_);
    held_ += unit.size;
    queue_.push_back(std::move(unit));
    changed_.notify_all();
    changed_.wait(lock, [this] { return held_ <= kMaxHeld || failure_ != 0; });
}

int DurableWriter::settle() {
    seal();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !writing_; });
    return failure_;
}

// Linux tells only one of the syncs of a file under way at once of a
// write-back that failed: a sync the syncing thread has under way may take
// this one's failure, so its answer counts too.
int DurableWriter::drain() {
    settle();
    std::unique_lock lock(mutex_);
    if (!sync_failed_ && sync_began_at_ < written_) {
        // The syncing thread leaves these writes to this sync.
        sync_began_at_ = written_;
        lock.unlock();
        const int code = sync_();
        lock.lock();
        synced(code);
    }
    const uint64_t round = syncs_begun_;
    changed_.wait(lock, [&] { return !syncing_ || syncs_begun_ != round; });
    return failure_;
}

int DurableWriter::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

int DurableWriter::stop() {
    if (writer_.Running())
        drain();
    {
        std::lock_guard lock(mutex_);
        writer_.Cancel();
        syncer_.Cancel();
    }
    changed_.notify_all();
    writer_.Join();
    syncer_.Join();
    written_ = sync_began_at_ = syncs_begun_ = 0;
    sync_failed_ = false;
    return std::exchange(failure_, 0);
}

void DurableWriter::synced(int code) {
    if (code != 0) {
        sync_failed_ = true;
        if (failure_ == 0)
            failure_ = code;
    }
    changed_.notify_all();
}

void DurableWriter::write_units() {
    for (;;) {
        Unit unit;
        bool skip;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty() || writer_.Cancelled(); });
            if (queue_.empty())
                return;
            unit = std::move(queue_.front());
            queue_.pop_front();
            writing_ = true;
            skip = failure_ != 0;
        }
        const int code = skip ? 0 : put(unit);
        {
            std::lock_guard lock(mutex_);
            if (code != 0 && failure_ == 0)
                failure_ = code;
            written_ += skip || code != 0 ? 0 : 1;
            held_ -= unit.size;
            writing_ = false;
        }
        changed_.notify_all();
    }
}

// Syncs as long as there are writes no sync began after: on a slow disk one
// sync covers every write made while the one before it ran. A failed write
// ends the writes, not the syncs: what was written before it still gets its
// sync. A failed sync ends them: what it covered cannot be known to be on the
// disk, whatever a sync after it answered.
void DurableWriter::sync_writes() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] {
                return (written_ > sync_began_at_ && !sync_failed_) || syncer_.Cancelled();
            });
            if (syncer_.Cancelled())
                return;
            sync_began_at_ = written_;
            syncing_ = true;
            ++syncs_begun_;
        }
        const int code = sync_();
        std::lock_guard lock(mutex_);
        syncing_ = false;
        synced(code);
    }
}

int DurableWriter::put(const Unit& unit) const {
    for (const Piece& piece : unit.pieces)
        if (int code = write_(piece.offset, piece.bytes))
            return code;
    return 0;
}
