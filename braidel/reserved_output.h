// The file a writer's libav output context writes to, with disk space held
// back past the end of what was written, so the index a container writes at
// the end (moov, idx1) still fits when the disk fills up: once the held-back
// space can no longer be kept, the output is `full` and the writer stops
// taking packets, and closing writes the index into the space kept.
#pragma once
#include <cstdint>

struct AVIOContext;

class ReservedOutput {
public:
    ReservedOutput() = default;
    ~ReservedOutput();
    ReservedOutput(const ReservedOutput&) = delete;
    ReservedOutput& operator=(const ReservedOutput&) = delete;

    // Creates (or empties) the file; 0 or a negative AVERROR.
    int open(const char* path);
    // The context to give the format context; owned by this output.
    AVIOContext* context() const { return context_; }
    // Flushes and closes; 0 or a negative AVERROR.
    int close();

    // One more sample goes in the index the space is held back for.
    void add_sample(int size);
    bool full() const { return full_error_ != 0; }
    // Why the space could not be kept (a negative AVERROR), 0 when it was.
    int full_error() const { return full_error_; }

private:
    // Non-const data: the libavformat this builds against wants it so.
    static int write_callback(void* opaque, uint8_t* data, int size);
    static int64_t seek_callback(void* opaque, int64_t offset, int whence);
    int write(const uint8_t* data, int size);
    int64_t seek(int64_t offset, int whence);
    // Holds back room for the index past the end; stops trying where the
    // file system cannot hold space back.
    void keep_reserve();
    int64_t reserve_needed() const;

    int fd_ = -1;
    AVIOContext* context_ = nullptr;
    int64_t position_ = 0;
    int64_t end_ = 0;
    int64_t reserved_to_ = 0;  // space is held up to here
    int64_t size_limit_ = INT64_MAX;  // the process's file size limit
    int64_t samples_ = 0;
    int largest_sample_ = 0;
    bool reserving_ = true;
    int full_error_ = 0;
};
