#include "braidel/reserved_output.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

constexpr int kBufferSize = 64 * 1024;
// An index entry costs a container at most this much per sample (sizes,
// times, offsets, key flags, chunk table).
constexpr int64_t kIndexBytesPerSample = 64;
// Room for the fixed boxes, the bytes still in libav's buffers and the packets
// its interleaving holds back; these are written at the end too.
constexpr int64_t kFixedMargin = 256 * 1024;
constexpr int kHeldBackSamples = 8;
// The reserve is topped up when it has shrunk by this much, so a write
// rarely costs a second system call.
constexpr int64_t kTopUpStep = 128 * 1024;

int64_t file_size_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return INT64_MAX;
    return int64_t(std::min<rlim_t>(limit.rlim_cur, INT64_MAX));
}

}  // namespace

ReservedOutput::~ReservedOutput() { close(); }

int ReservedOutput::open(const char* path) {
    close();
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        return AVERROR(errno);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    context_ = buffer ? avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &write_callback, &seek_callback)
                      : nullptr;
    if (!context_) {
        av_free(buffer);
        close();
        return AVERROR(ENOMEM);
    }
    size_limit_ = file_size_limit();
    return 0;
}

int ReservedOutput::close() {
    int code = 0;
    if (context_) {
        avio_flush(context_);
        code = context_->error;
        av_freep(&context_->buffer);
        avio_context_free(&context_);
    }
    // Space held back past what the file became is given back.
    if (fd_ >= 0 && reserved_to_ > end_)
        fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, end_, reserved_to_ - end_);
    if (fd_ >= 0 && ::close(fd_) != 0 && code == 0)
        code = AVERROR(errno);
    fd_ = -1;
    position_ = end_ = reserved_to_ = samples_ = 0;
    largest_sample_ = 0;
    reserving_ = true;
    full_error_ = 0;
    return code;
}

void ReservedOutput::add_sample(int size) {
    ++samples_;
    largest_sample_ = std::max(largest_sample_, size);
}

int ReservedOutput::write_callback(void* opaque, uint8_t* data, int size) {
    return static_cast<ReservedOutput*>(opaque)->write(data, size);
}

int64_t ReservedOutput::seek_callback(void* opaque, int64_t offset, int whence) {
    return static_cast<ReservedOutput*>(opaque)->seek(offset, whence);
}

// Every byte libav hands over is written, also once full: the index it
// writes at the end points at them.
int ReservedOutput::write(const uint8_t* data, int size) {
    int done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, data + done, size_t(size - done), position_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return AVERROR(n < 0 ? errno : EIO);
        done += int(n);
        position_ += n;
    }
    if (position_ > end_) {
        end_ = position_;
        keep_reserve();
    }
    return size;
}

int64_t ReservedOutput::seek(int64_t offset, int whence) {
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return end_;
    case SEEK_SET: break;
    case SEEK_CUR: offset += position_; break;
    case SEEK_END: offset += end_; break;
    default: return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    return position_ = offset;
}

int64_t ReservedOutput::reserve_needed() const {
    return samples_ * kIndexBytesPerSample + kFixedMargin + int64_t(largest_sample_) * kHeldBackSamples;
}

void ReservedOutput::keep_reserve() {
    if (!reserving_ || full())
        return;
    const int64_t needed = reserve_needed();
    if (reserved_to_ >= end_ + needed - kTopUpStep)
        return;
    const int64_t target = end_ + needed;
    // Space held back beyond the size limit could never be written.
    if (target > size_limit_) {
        full_error_ = AVERROR(EFBIG);
        return;
    }
    const int64_t from = std::max(reserved_to_, end_);
    if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, from, target - from) == 0) {
        reserved_to_ = target;
        return;
    }
    if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)
        full_error_ = AVERROR(errno);
    else
        reserving_ = false;  // not supported here: the file grows as it can
}
