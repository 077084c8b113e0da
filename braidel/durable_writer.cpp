#include "braidel/durable_writer.h"

#include <algorithm>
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

int DurableWriter::drain() {
    settle();
    std::unique_lock lock(mutex_);
    if (failure_ != 0 || synced_ >= written_)
        return failure_;
    const uint64_t writes = written_;
    lock.unlock();
    const int code = sync_();
    lock.lock();
    return synced(writes, code);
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
    written_ = sync_began_at_ = synced_ = 0;
    return std::exchange(failure_, 0);
}

int DurableWriter::synced(uint64_t writes, int code) {
    if (code != 0 && failure_ == 0)
        failure_ = code;
    synced_ = std::max(synced_, writes);
    changed_.notify_all();
    return failure_;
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
// sync covers every write made while the one before it ran.
void DurableWriter::sync_writes() {
    for (;;) {
        uint64_t writes;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] {
                return (written_ > sync_began_at_ && failure_ == 0) || syncer_.Cancelled();
            });
            if (syncer_.Cancelled())
                return;
            writes = sync_began_at_ = written_;
        }
        const int code = sync_();
        std::lock_guard lock(mutex_);
        synced(writes, code);
    }
}

int DurableWriter::put(const Unit& unit) const {
    for (const Piece& piece : unit.pieces)
        if (int code = write_(piece.offset, piece.bytes))
            return code;
    return 0;
}
