#include "braidel/reserved_output.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "braidel/mp4_file.h"
#include "common/locked_setting.h"

namespace {

constexpr int kBufferSize = 64 * 1024;
// An index entry costs a container at most this much per sample (sizes,
// times, offsets, key flags, chunk table).
constexpr int64_t kIndexBytesPerSample = 64;
// Room for the fixed boxes and the bytes still in libav's buffers; these are
// written at the end too.
constexpr int64_t kFixedMargin = 256 * 1024;
// The reserve is topped up when it has shrunk by this much, so a write
// rarely costs a second system call.
constexpr int64_t kTopUpStep = 128 * 1024;

// Set by a test while a durable output's thread may be telling it.
std::mutex& watch_mutex() {
    static std::mutex mutex;
    return mutex;
}

ReservedOutput::Watch& watch_slot() {
    static ReservedOutput::Watch watch;
    return watch;
}

ReservedOutput::Watch watch() {
    std::lock_guard lock(watch_mutex());
    return watch_slot();
}

LockedSetting<ReservedOutput::FolderWatch>& folder_watch() {
    static LockedSetting<ReservedOutput::FolderWatch> watch{nullptr};
    return watch;
}

// Opened with the file, so that the folder synced is the one the file was
// made in, whatever its path names by the first sync.
int open_folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int64_t file_size_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return INT64_MAX;
    return int64_t(std::min<rlim_t>(limit.rlim_cur, INT64_MAX));
}

}  // namespace

ReservedOutput::~ReservedOutput() { close(); }

void ReservedOutput::set_watch(Watch w) {
    std::lock_guard lock(watch_mutex());
    watch_slot() = std::move(w);
}

void ReservedOutput::set_folder_watch(FolderWatch watch) { folder_watch().set(std::move(watch)); }

int ReservedOutput::open(const char* path, std::vector<uint8_t> after_first_box, bool durable) {
    close();
    placed_ = std::move(after_first_box);
    fd_ = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        return AVERROR(errno);
    path_ = path;
    folder_ = open_folder_of(path_);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    context_ = buffer ? avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &write_callback, &seek_callback)
                      : nullptr;
    if (!context_) {
        av_free(buffer);
        close();
        return AVERROR(ENOMEM);
    }
    size_limit_ = file_size_limit();
    if (!durable)
        return 0;
    const int started = durable_.start(
        [this](int64_t offset, const std::vector<uint8_t>& bytes) { return write_all(bytes.data(), bytes.size(), offset); },
        [this] { return sync_data(); });
    if (started != 0)
        close();
    return started;
}

int ReservedOutput::close() {
    int code = 0;
    if (context_) {
        avio_flush(context_);
        code = context_->error;
        av_freep(&context_->buffer);
        avio_context_free(&context_);
    }
    // Closing writes what was handed over, in its order.
    if (const int failed = durable_.stop(); failed && code == 0)
        code = failed;
    // The file ends where what was written ends: space held back past it is
    // given back (truncating frees it where punching a hole past the end
    // would not), and what was handed over but never written, after a
    // failure, leaves no zeros in its place.
    if (fd_ >= 0 && (reserved_to_ > written_to_ || end_ != written_to_) && ftruncate(fd_, written_to_) != 0 &&
        code == 0)
        code = AVERROR(errno);
    if (fd_ >= 0 && ::close(fd_) != 0 && code == 0)
        code = AVERROR(errno);
    fd_ = -1;
    if (folder_ >= 0)
        ::close(folder_);
    folder_ = -1;
    folder_result_ = 0;
    path_.clear();
    position_ = end_ = written_to_ = reserved_to_ = samples_ = unwritten_ = 0;
    placed_.clear();
    placed_at_ = -1;
    head_handed_over_ = false;
    reserving_ = true;
    full_error_ = 0;
    return code;
}

int ReservedOutput::remove() {
    const std::string path = path_;
    int code = close();
    if (!path.empty() && ::unlink(path.c_str()) != 0 && code == 0)
        code = AVERROR(errno);
    return code;
}

int ReservedOutput::flush() {
    if (!context_)
        return 0;
    avio_flush(context_);
    if (context_->error)
        return context_->error;
    if (!durable_.running() || end_ == 0)
        return 0;
    // The head went to the file at once; it only needs a sync.
    if (head_handed_over_)
        durable_.seal();
    else
        durable_.written_directly();
    head_handed_over_ = true;
    return durable_.failure();
}

int ReservedOutput::settle() { return durable_.running() ? durable_.settle() : 0; }

bool ReservedOutput::read(int64_t offset, uint8_t* data, size_t size) {
    if (fd_ < 0 || offset < 0 || offset > end_ || int64_t(size) > end_ - offset)
        return false;
    if (settle() != 0)
        return false;
    return read_file_at(fd_, offset, data, size);
}

int ReservedOutput::write_at(int64_t offset, const std::vector<uint8_t>& bytes) {
    if (fd_ < 0)
        return AVERROR(EBADF);
    if (int code = settle())
        return code;
    const int64_t to = offset + int64_t(bytes.size());
    if (int code = write_all(bytes.data(), bytes.size(), offset)) {
        // What got written past the end is cut off again; the space kept
        // goes with it.
        if (to > end_ && ftruncate(fd_, end_) == 0)
            reserved_to_ = end_;
        return code;
    }
    end_ = std::max(end_, to);
    if (durable_.running())
        durable_.written_directly();
    return 0;
}

int ReservedOutput::sync() {
    if (fd_ < 0)
        return AVERROR(EBADF);
    return durable_.running() ? durable_.drain() : sync_data();
}

int ReservedOutput::sync_data() {
    if (int code = sync_folder())
        return code;
    struct stat file {};
    if (const Watch told = watch(); told && fstat(fd_, &file) == 0)
        if (int code = told(file.st_size, nullptr))
            return code;
    // A write told before this sync is made before the sync begins; waiting
    // for it here, rather than holding the lock through the sync, lets the
    // writes go on meanwhile.
    { const std::lock_guard written(order_); }
    return fdatasync(fd_) == 0 ? 0 : AVERROR(errno);
}

// Once, on the first sync's thread, never on the one that opened the file:
// a slow disk holds up no one who did not wait for a sync before. A folder
// that could not be opened, or whose file system answers that it syncs no
// folders, is passed over, as it was when Record synced it: only a failure
// of the disk itself fails the recording.
int ReservedOutput::sync_folder() {
    const std::lock_guard lock(folder_lock_);
    if (folder_ < 0)
        return folder_result_;
    const FolderWatch told = folder_watch().get();
    int code = told ? told(folder_) : 0;
    if (code == 0 && fsync(folder_) != 0)
        code = AVERROR(errno);
    const bool syncs_no_folders = code == AVERROR(EINVAL) || code == AVERROR(EROFS) || code == AVERROR(ENOTSUP);
    folder_result_ = syncs_no_folders ? 0 : code;
    ::close(folder_);
    folder_ = -1;
    return folder_result_;
}

void ReservedOutput::add_sample(int size) {
    ++samples_;
    unwritten_ += size;
    keep_reserve();
}

int ReservedOutput::write_all(const uint8_t* data, size_t size, int64_t offset) {
    const std::lock_guard lock(order_);
    if (const Watch told = watch()) {
        const std::vector<uint8_t> bytes(data, data + size);
        if (int code = told(offset, &bytes))
            return code;
    }
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return AVERROR(n < 0 ? errno : EIO);
        data += n;
        size -= size_t(n);
        offset += n;
    }
    written_to_ = std::max(written_to_, offset);
    return 0;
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
    if (int code = failure())
        return code;
    if (!placed_.empty() && placed_at_ < 0)
        if (int code = place_after_first_box(data, size))
            return code;
    if (int code = write_from_libav(data, size_t(size), position_))
        return code;
    position_ += size;
    const int64_t end = file_offset(position_);
    if (end > end_) {
        unwritten_ = std::max<int64_t>(0, unwritten_ - (end - end_));
        end_ = end;
        keep_reserve();
    }
    return size;
}

// libav writes its first box whole before it hands anything over, and
// nothing past it is in the file yet: the placed box goes in before any
// space is held past the end.
int ReservedOutput::place_after_first_box(const uint8_t* data, int size) {
    if (position_ != 0 || size < 4)
        return AVERROR(EINVAL);
    const int64_t first_box = int64_t(data[0]) << 24 | int64_t(data[1]) << 16 | int64_t(data[2]) << 8 | data[3];
    if (first_box < 8)
        return AVERROR_INVALIDDATA;
    if (int code = put(placed_.data(), placed_.size(), first_box))
        return code;
    placed_at_ = first_box;
    end_ = std::max(end_, first_box + int64_t(placed_.size()));
    return 0;
}

int ReservedOutput::write_from_libav(const uint8_t* data, size_t size, int64_t at) {
    if (placed_at_ >= 0 && at < placed_at_ && at + int64_t(size) > placed_at_) {
        const size_t before = size_t(placed_at_ - at);
        if (int code = put(data, before, at))
            return code;
        data += before;
        size -= before;
        at = placed_at_;
    }
    return put(data, size, file_offset(at));
}

// A durable output's head, the first part, is written at once: nothing
// comes before it, a failing disk fails the header, and a reader finds the
// placed box as soon as the header is out.
int ReservedOutput::put(const uint8_t* data, size_t size, int64_t offset) {
    if (!durable_.running() || !head_handed_over_)
        return write_all(data, size, offset);
    durable_.add(offset, data, size);
    return 0;
}

int64_t ReservedOutput::file_offset(int64_t libav) const {
    return placed_at_ >= 0 && libav >= placed_at_ ? libav + int64_t(placed_.size()) : libav;
}

int64_t ReservedOutput::libav_offset(int64_t file) const {
    return placed_at_ >= 0 && file > placed_at_ ? std::max(placed_at_, file - int64_t(placed_.size())) : file;
}

int64_t ReservedOutput::seek(int64_t offset, int whence) {
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return libav_offset(end_);
    case SEEK_SET: break;
    case SEEK_CUR: offset += position_; break;
    case SEEK_END: offset += libav_offset(end_); break;
    default: return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    return position_ = offset;
}

int64_t ReservedOutput::reserve_needed() const {
    return samples_ * kIndexBytesPerSample + kFixedMargin + unwritten_;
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
