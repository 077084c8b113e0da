/*
 * Keeps deep copies of packets, with bytes_ always the sum of their frame sizes, so the bound is
 * checked without walking the queue.
 */
#include "braidel/packet_cache.h"

bool PacketCache::add(int32_t kind, int64_t msec, int32_t frame_type, const audio_frame* frames, int count) {
    size_t size = 0;
    for (int i = 0; i < count; ++i)
        size += size_t(frames[i].size);
    // A total of exactly kMaxBytes still fits; refusing here precedes any change.
    if (packets_.size() >= kMaxPackets || bytes_ + size > kMaxBytes)
        return false;
    cached_packet packet{kind, msec, frame_type, {}};
    packet.frames.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        packet.frames.emplace_back(frames[i].data, frames[i].data + frames[i].size);
    packets_.push_back(std::move(packet));
    bytes_ += size;
    return true;
}

void PacketCache::clear(int32_t kind) {
    std::erase_if(packets_, [&](const cached_packet& p) {
        if (kind != CACHE_ALL && p.kind != kind)
            return false;
        // The predicate runs once per packet, so its bytes are subtracted once.
        for (auto& frame : p.frames)
            bytes_ -= frame.size();
        return true;
    });
}
