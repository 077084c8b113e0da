// The file a writer's libav output context writes to, with disk space held
// back past the end of what was written, so the index a container writes at
// the end (moov, idx1) and the packets libav still holds still fit when the
// disk fills up: once the held-back space can no longer be kept, the output
// is `full` and the writer stops taking packets, and closing writes the rest
// into the space kept. Closing gives back what was not used; a process that
// dies with the file open leaves it held past the file's end.
//
// A box of the writer's own may go into the file right after the first box
// libav writes, where libav does not know of it: libav's offsets past its
// first box are moved past the placed one, in its writes and its seeks alike,
// while every other member speaks of offsets in the file.
//
// A durable output takes what libav hands over between two flushes as one
// whole part of the file (its head, then each fragment). The head is written
// at once; each part after it is written in turn on a thread of the
// output's own, which never waits for a sync, while syncs run alongside (see
// durable_writer.h): a process that dies loses the part libav had not handed
// over, and where the disk takes the writes more slowly than they come the
// parts waiting behind the write under way too; a power cut loses what was
// written since the last sync that completed, and the thread that writes
// packets never waits for a sync.
//
// A new file's name outlives a power cut only once its folder is synced: the
// first sync of the output syncs the folder first, on whichever thread makes
// it, and no sync succeeds before that one did. A folder sync that fails
// fails every sync of the output, as a failed sync of the file would: the
// name, and with it every byte, may be lost. A folder that cannot be opened,
// or whose file system syncs no folders, is passed over.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "braidel/durable_writer.h"

struct AVIOContext;

class ReservedOutput {
public:
    ReservedOutput() = default;
    ~ReservedOutput();
    ReservedOutput(const ReservedOutput&) = delete;
    ReservedOutput& operator=(const ReservedOutput&) = delete;

    // Creates (or empties) the file, with `after_first_box` (when not empty)
    // to be placed after libav's first box; 0 or a negative AVERROR.
    int open(const char* path, std::vector<uint8_t> after_first_box = {}, bool durable = false);
    // The context to give the format context; owned by this output.
    AVIOContext* context() const { return context_; }
    // Flushes and closes; 0 or a negative AVERROR.
    int close();
    // Closes and removes the file; 0 or a negative AVERROR.
    int remove();

    // Hands what the context holds to the file, which for a durable output
    // ends a part; 0 or a negative AVERROR.
    int flush();
    // The bytes handed over so far.
    int64_t size() const { return end_; }
    // Waits until what was handed over is in the file: a durable output's
    // parts are written on a thread of its own. 0 or a negative AVERROR, the
    // first failure.
    int settle();
    // What was written from `offset`, once flushed and on the file; false
    // unless all of it is there.
    bool read(int64_t offset, uint8_t* data, size_t size);
    // Writes past the context, after its last flush and after every part
    // before: a write that does not complete leaves the file's size as it
    // was. 0 or a negative AVERROR.
    int write_at(int64_t offset, const std::vector<uint8_t>& bytes);
    // Forces what was written to the disk (fdatasync), so that what is
    // written after cannot reach it first: on the calling thread, unless a
    // sync under way or completed covers it all, and every sync under way
    // answers before it returns. 0 or a negative AVERROR, the first failure
    // of any sync.
    int sync();
    // Why a durable output's part could not be written or forced (a negative
    // AVERROR), 0 while nothing failed; nothing after it reaches the file.
    int failure() const { return durable_.failure(); }

    // Test seam: told of each write (`bytes` at `offset`) and each sync
    // (`bytes` null, `offset` the file's size) in the order the disk gets
    // them, on the thread that makes it, before it is made: a sync covers
    // every write told before it, and may cover one told after it that is
    // made before the sync begins. An answer other than 0 (a negative
    // AVERROR) fails that write or sync with it instead.
    using Watch = std::function<int(int64_t offset, const std::vector<uint8_t>* bytes)>;
    static void set_watch(Watch watch);
    // Test seam: told, with the file's folder open as `folder`, before the
    // output's first sync syncs it, on that sync's thread; an answer other
    // than 0 (a negative AVERROR) fails the folder's sync with it instead.
    using FolderWatch = std::function<int(int folder)>;
    static void set_folder_watch(FolderWatch watch);

    // One more sample, of `size` bytes, went to libav: room is kept for it
    // until it is written, and for its index entry.
    void add_sample(int size);
    bool full() const { return full_error_ != 0; }
    // Why the space could not be kept (a negative AVERROR), 0 when it was.
    int full_error() const { return full_error_; }

private:
    // Non-const data: the libavformat this builds against wants it so.
    static int write_callback(void* opaque, uint8_t* data, int size);
    static int64_t seek_callback(void* opaque, int64_t offset, int whence);
    int write(const uint8_t* data, int size);
    // Learns where libav's first box ends from its size field, the first
    // bytes libav writes, and places the box there. 0 or a negative AVERROR.
    int place_after_first_box(const uint8_t* data, int size);
    // Writes libav's bytes from its offset `at`. 0 or a negative AVERROR.
    int write_from_libav(const uint8_t* data, size_t size, int64_t at);
    // libav's bytes at `offset` in the file: written now, or for a durable
    // output past its head added to the part being handed over. 0 or a
    // negative AVERROR.
    int put(const uint8_t* data, size_t size, int64_t offset);
    // Every write and sync of the file, each told to the watch first; 0 or a
    // negative AVERROR.
    int write_all(const uint8_t* data, size_t size, int64_t offset);
    // Forces what was written to the disk, beside a sync another thread may
    // be making.
    int sync_data();
    // Syncs the file's folder the first time; the result of that sync, or
    // why the folder could not be opened, after.
    int sync_folder();
    // Where libav's offset lies in the file, and back.
    int64_t file_offset(int64_t libav) const;
    int64_t libav_offset(int64_t file) const;
    int64_t seek(int64_t offset, int whence);
    // Holds back room for the index past the end; stops trying where the
    // file system cannot hold space back.
    void keep_reserve();
    int64_t reserve_needed() const;

    int fd_ = -1;
    std::string path_;
    std::mutex folder_lock_;  // a sync waits for the folder's sync under way
    int folder_ = -1;         // the file's folder, until it is synced
    int folder_result_ = 0;   // of its sync
    AVIOContext* context_ = nullptr;
    int64_t position_ = 0;  // libav's
    int64_t end_ = 0;  // of what was handed over
    std::mutex order_;  // one write at a time, and a sync after those told before it
    int64_t written_to_ = 0;  // the end of what was written, under `order_`
    std::vector<uint8_t> placed_;  // the box after libav's first one
    int64_t placed_at_ = -1;       // where it went, once it did
    bool head_handed_over_ = false;  // a durable output's first part
    int64_t reserved_to_ = 0;  // space is held up to here
    int64_t size_limit_ = INT64_MAX;  // the process's file size limit
    int64_t samples_ = 0;
    int64_t unwritten_ = 0;  // sample bytes libav holds: taken, not yet in the file
    bool reserving_ = true;
    int full_error_ = 0;
    DurableWriter durable_;
};
