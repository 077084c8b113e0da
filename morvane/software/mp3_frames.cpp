/*
 * Finds where MP3 frames end by computing each length from its four header bytes. Mp3Frames
 * appends incoming runs to held_ and moves start_ forward as frames are handed out; the bytes
 * before start_ are dropped at the next add.
 */
#include "morvane/software/mp3_frames.h"

namespace {

// kbit/s by bit-rate index, for MPEG-1 and for MPEG-2 and 2.5.
constexpr int kMpeg1Rates[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kMpeg2Rates[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// Hz by sample-rate index, for MPEG-1; MPEG-2 halves them and 2.5 quarters.
constexpr int kMpeg1SampleRates[3] = {44100, 48000, 32000};

constexpr int kMpeg1 = 3, kMpeg2 = 2, kMpeg25 = 0;
constexpr int kLayer3 = 1;

}  // namespace

// For example FF FB 90 00 is MPEG-1 Layer III, 128 kbit/s, 44100 Hz: 144 * 128000 / 44100 rounds
// down to 417 bytes. With the padding bit set (FF FB 92 00) it is 418.
size_t mp3_frame_length(const uint8_t header[4]) {
    const int version = header[1] >> 3 & 3;
    const int layer = header[1] >> 1 & 3;
    const int rate_index = header[2] >> 4;
    const int sample_rate_index = header[2] >> 2 & 3;
    const bool sync = header[0] == 0xFF && (header[1] & 0xE0) == 0xE0;
    // Besides rejecting reserved values, this keeps both indexes inside the tables, which have 15
    // and 3 entries.
    if (!sync || layer != kLayer3 || (version != kMpeg1 && version != kMpeg2 && version != kMpeg25) ||
        rate_index == 0 || rate_index == 15 || sample_rate_index == 3)
        return 0;
    const int shift = version == kMpeg1 ? 0 : version == kMpeg2 ? 1 : 2;
    const int sample_rate = kMpeg1SampleRates[sample_rate_index] >> shift;
    const int kbits = (version == kMpeg1 ? kMpeg1Rates : kMpeg2Rates)[rate_index];
    // 1152 samples a frame for MPEG-1, 576 for the others: bytes = samples / 8 * bit rate / sample rate.
    const int samples_per_8 = version == kMpeg1 ? 144 : 72;
    return size_t(samples_per_8 * kbits * 1000 / sample_rate + (header[2] >> 1 & 1));
}

void Mp3Frames::add(const uint8_t* data, size_t size) {
    // Erasing moves the bytes, so pointers from next or rest end here.
    held_.erase(held_.begin(), held_.begin() + long(start_));
    start_ = 0;
    held_.insert(held_.end(), data, data + size);
}

bool Mp3Frames::next(const uint8_t** data, size_t* size) {
    const size_t left = held_.size() - start_;
    if (left < 4)
        return false;
    size_t length = mp3_frame_length(&held_[start_]);
    // Without a header there is no length to step by, so everything left goes out at once and the
    // caller's loop still ends.
    if (length == 0)
        length = left;
    else if (length > left)
        return false;
    *data = &held_[start_];
    *size = length;
    start_ += length;
    return true;
}

bool Mp3Frames::rest(const uint8_t** data, size_t* size) {
    if (start_ == held_.size())
        return false;
    *data = &held_[start_];
    *size = held_.size() - start_;
    start_ = held_.size();
    return true;
}

void Mp3Frames::clear() {
    held_.clear();
    start_ = 0;
}
