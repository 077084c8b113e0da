// Packets held back until a container's header can be written, in arrival
// order and within a fixed bound, so a stream that never completes its
// configuration cannot take all memory.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "braidel.h"

enum cache_kind : int32_t {
    CACHE_ALL = 0,
    CACHE_AUDIO = 1,
    CACHE_VIDEO = 2,
};

struct cached_packet {
    int32_t kind;  // cache_kind
    int64_t msec;
    int32_t frame_type;  // h264_frame_type for video, -1 for audio
    std::vector<std::vector<uint8_t>> frames;
};

class PacketCache {
public:
    static constexpr size_t kMaxPackets = 512;
    static constexpr size_t kMaxBytes = 16u << 20;

    // Frames are checked: each has data and a size above 0. False when the
    // packet would pass the bound; the cache keeps what it had.
    bool add(int32_t kind, int64_t msec, int32_t frame_type, const audio_frame* frames, int count);
    // Removes the packets of one kind, or all of them for CACHE_ALL.
    void clear(int32_t kind);
    const std::deque<cached_packet>& packets() const { return packets_; }

private:
    std::deque<cached_packet> packets_;
    size_t bytes_ = 0;
};
