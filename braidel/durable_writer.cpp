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
        thread_.Start([this] { run(); });
    } catch (const std::system_error&) {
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

void DurableWriter::sync_in_turn() {
    seal();
    queue({});
}

void DurableWriter::queue(Unit unit) {
    std::unique_lock lock(mutex_);
    held_ += unit.size;
    queue_.push_back(std::move(unit));
    changed_.notify_all();
    changed_.wait(lock, [this] { return held_ <= kMaxHeld || failure_ != 0; });
}

int DurableWriter::drain() {
    seal();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !writing_; });
    return failure_;
}

int DurableWriter::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

int DurableWriter::stop() {
    if (!thread_.Running())
        return 0;
    drain();
    {
        std::lock_guard lock(mutex_);
        thread_.Cancel();
    }
    changed_.notify_all();
    thread_.Join();
    return std::exchange(failure_, 0);
}

void DurableWriter::run() {
    for (;;) {
        Unit unit;
        bool skip;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty() || thread_.Cancelled(); });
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
            held_ -= unit.size;
            writing_ = false;
        }
        changed_.notify_all();
    }
}

int DurableWriter::put(const Unit& unit) const {
    for (const Piece& piece : unit.pieces)
        if (int code = write_(piece.offset, piece.bytes))
            return code;
    return sync_();
}
