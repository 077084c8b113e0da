/*
 * Gathers log lines in a 64 KB buffer per log and writes them to the file in blocks. write_line
 * works under the log's mutex: it turns the file over when the line would pass the limit, makes
 * room, appends, then writes out if the line is urgent or the buffer is old. Open logs also sit in
 * a table of slots, where the exit and crash flushes find them. flush_all_logs locks the table and
 * then each log, so code holding a log's mutex must not lock the table; the crash flush relies on
 * atomics alone.
 */
#include "log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace harnet {

namespace {

// Lines wait in the buffer no longer than this while others follow.
constexpr long kMaxBufferedNanoseconds = 1000000000L;

// The crash flush walks these slots without a lock; the mutex orders the
// other uses against a log's end.
constexpr size_t kMaxCoveredLogs = 256;
std::atomic<LogFile*> g_logs[kMaxCoveredLogs];
std::mutex g_logs_mutex;

// Takes the first empty slot, false when all 256 are in use. The release store lets a flush that
// loads the pointer see a fully constructed log.
bool cover(LogFile* log) {
    std::lock_guard lock(g_logs_mutex);
    for (auto& slot : g_logs) {
        if (!slot.load(std::memory_order_relaxed)) {
            slot.store(log, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void uncover(LogFile* log) {
    std::lock_guard lock(g_logs_mutex);
    for (auto& slot : g_logs)
        if (slot.load(std::memory_order_relaxed) == log)
            slot.store(nullptr, std::memory_order_release);
}

// Lines still buffered when the process ends normally reach their files.
struct FlushAtExit {
    // Defined after the table and its mutex, so it is destroyed before them and can still use
    // both.
    ~FlushAtExit() { flush_all_logs(); }
} g_flush_at_exit;

// write may take only part of the data, so the loop goes on from there. Errors other than an
// interruption drop the rest silently.
void write_all(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        length -= size_t(n);
    }
}

int open_log(const std::string& path, bool append) {
    // A log is its user's alone.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND | (append ? 0 : O_TRUNC), 0600);
}

}  // namespace

std::unique_ptr<LogFile> LogFile::open(const std::string& path, unsigned mask, bool append) {
    const int fd = open_log(path, append);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    const uint64_t size = fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    std::unique_ptr<LogFile> log(new (std::nothrow) LogFile(path, fd, size, mask));
    if (!log) {
        ::close(fd);
        return nullptr;
    }
    // A log the crash flush cannot reach writes every line at once instead.
    log->covered_by_crash_flush_ = cover(log.get());
    return log;
}

LogFile::LogFile(const std::string& path, int fd, uint64_t size, unsigned mask)
    : path_(path), mask_(mask), fd_(fd), file_bytes_(size), buffer_(new char[kBufferBytes]) {}

LogFile::~LogFile() {
    // Leaving the table comes first: it waits for a running flush_all_logs, and later ones no
    // longer find this log.
    uncover(this);
    flush();
    ::close(fd_.load());
}

void LogFile::write_line(const char* prefix, size_t prefix_length, const char* message, bool urgent,
                         const timespec& now) {
    const size_t message_length = std::strlen(message);
    const size_t length = prefix_length + message_length + 1;
    std::lock_guard lock(mutex_);
    // Buffered bytes count as written. With a limit of 100, 60 in the file, 30 buffered and a line
    // of 20, 110 is too much: the 30 go to the old file and the line starts the new one. An empty
    // log takes even an oversized line without turning over.
    const uint64_t pending = file_bytes_ + used_.load(std::memory_order_relaxed);
    if (max_file_bytes_ && pending > 0 && pending + length > max_file_bytes_) {
        write_out();
        turn_over();
    }
    if (used_.load(std::memory_order_relaxed) + length > kBufferBytes)
        write_out();
    // The buffer was emptied just above, so writing directly keeps the lines in order.
    if (length > kBufferBytes) {
        iovec parts[] = {{const_cast<char*>(prefix), prefix_length},
                         {const_cast<char*>(message), message_length},
                         {const_cast<char*>("\n"), 1}};
        if (::writev(fd_.load(), parts, 3) > 0)
            file_bytes_ += length;
        return;
    }
    if (used_.load(std::memory_order_relaxed) == 0)
        oldest_buffered_ = now;
    append(prefix, prefix_length);
    append(message, message_length);
    append("\n", 1);
    if (urgent || !covered_by_crash_flush_ || due(now))
        write_out();
}

void LogFile::flush() {
    std::lock_guard lock(mutex_);
    write_out();
}

void LogFile::set_rotation(uint64_t max_bytes, unsigned kept) {
    std::lock_guard lock(mutex_);
    max_file_bytes_ = max_bytes;
    kept_files_ = kept;
}

void LogFile::flush_after_crash() {
    // The exchange claims the bytes, so a second crash flush does not write them again.
    const size_t used = used_.exchange(0, std::memory_order_acquire);
    const int fd = fd_.load(std::memory_order_relaxed);
    if (fd >= 0)
        write_all(fd, buffer_.get(), used);
}

void LogFile::append(const char* data, size_t length) {
    const size_t used = used_.load(std::memory_order_relaxed);
    std::memcpy(buffer_.get() + used, data, length);
    // Raised only after the copy, so the crash flush never writes bytes that are not there yet.
    used_.store(used + length, std::memory_order_release);
}

void LogFile::write_out() {
    const size_t used = used_.load(std::memory_order_relaxed);
    if (used == 0)
        return;
    write_all(fd_.load(std::memory_order_relaxed), buffer_.get(), used);
    file_bytes_ += used;
    used_.store(0, std::memory_order_relaxed);
}

void LogFile::turn_over() {
    ::close(fd_.exchange(-1));
    if (kept_files_ == 0) {
        ::unlink(path_.c_str());
    } else {
        // Highest number first, so no file is overwritten before it has moved: with 2 kept, .1
        // replaces .2, then the log becomes .1.
        for (unsigned k = kept_files_ - 1; k >= 1; --k)
            ::rename((path_ + "." + std::to_string(k)).c_str(), (path_ + "." + std::to_string(k + 1)).c_str());
        ::rename(path_.c_str(), (path_ + ".1").c_str());
    }
    fd_.store(open_log(path_, false));
    file_bytes_ = 0;
}

bool LogFile::due(const timespec& now) const {
    const long long waited =
        (now.tv_sec - oldest_buffered_.tv_sec) * 1000000000LL + (now.tv_nsec - oldest_buffered_.tv_nsec);
    // A clock set back must not hold the lines until the buffer fills.
    return waited >= kMaxBufferedNanoseconds || waited < 0;
}

void flush_all_logs() {
    std::lock_guard lock(g_logs_mutex);
    for (auto& slot : g_logs)
        if (LogFile* log = slot.load(std::memory_order_acquire))
            log->flush();
}

void flush_all_logs_after_crash() {
    for (auto& slot : g_logs)
        if (LogFile* log = slot.load(std::memory_order_acquire))
            log->flush_after_crash();
}

}  // namespace harnet
