// One log file: whole lines gathered in a fixed buffer and written out in
// blocks, the file turned over at a size with a few earlier files kept.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace harnet {

class LogFile {
public:
    // Defaults that hold an hour of 1080p recording, traces included, in a
    // few tens of megabytes per log.
    static constexpr uint64_t kDefaultMaxFileBytes = 4u << 20;
    static constexpr unsigned kDefaultKeptFiles = 2;

    // Null when the file cannot be opened.
    static std::unique_ptr<LogFile> open(const std::string& path, unsigned mask, bool append);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    unsigned mask() const { return mask_; }

    // Prefix and message make one line. Error lines reach the file at once,
    // others within about a second while lines keep coming, at the latest
    // when the log ends or the process crashes or exits.
    void write_line(const char* prefix, size_t prefix_length, const char* message, bool urgent,
                    const timespec& now);
    void flush();
    // Files of more than max_bytes turn over to path.1 (path.1 to path.2 ...),
    // keeping `kept` earlier files; 0 bytes means no limit.
    void set_rotation(uint64_t max_bytes, unsigned kept);

    // Async-signal-safe: writes what is buffered without taking the lock, so a
    // thread that crashed while holding it cannot stop the others' lines.
    void flush_after_crash();

private:
    LogFile(const std::string& path, int fd, uint64_t size, unsigned mask);
    void append(const char* data, size_t length);
    void write_out();
    void turn_over();
    bool due(const timespec& now) const;

    static constexpr size_t kBufferBytes = 64 * 1024;

    std::mutex mutex_;
    const std::string path_;
    const unsigned mask_;
    std::atomic<int> fd_;
    uint64_t file_bytes_;
    uint64_t max_file_bytes_ = kDefaultMaxFileBytes;
    unsigned kept_files_ = kDefaultKeptFiles;
    // Read by the crash flush, so neither is ever replaced while the log lives.
    const std::unique_ptr<char[]> buffer_;
    std::atomic<size_t> used_{0};
    timespec oldest_buffered_ {};
    bool covered_by_crash_flush_ = false;
};

// Every open log, for the flushes at crash and at exit.
void flush_all_logs();
void flush_all_logs_after_crash();

}  // namespace harnet
