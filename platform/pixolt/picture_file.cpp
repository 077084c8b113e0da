/*
 * Moves whole files between disk and memory and picks the decoder for their bytes. read_file and
 * write_file first turn the UTF-16 path into UTF-8, and report a failed conversion, open or
 * transfer as JIL_ERR_FILE_ACCESS. decode_picture goes by the leading bytes alone, not by the
 * file's name, and passes the decoder's result on unchanged.
 */
#include "platform/pixolt/picture_file.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "pixolt.h"

namespace pixolt {

namespace {

struct JulText {
    void operator()(char* text) const { JUL_Free(text); }
};
using utf8_path = std::unique_ptr<char, JulText>;

struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};

// The size test comes first, so a file shorter than the signature is a mismatch and is not read
// past its end.
bool starts_with(const bytes& file, const char* signature, size_t length) {
    return file.size() >= length && std::memcmp(file.data(), signature, length) == 0;
}

}  // namespace

int32_t read_file(const char16_t* path, bytes* data) {
    utf8_path name(JUL_Utf16_To_Utf8(path));
    if (!name)
        return JIL_ERR_FILE_ACCESS;
    std::unique_ptr<FILE, FileClose> file(std::fopen(name.get(), "rb"));
    if (!file)
        return JIL_ERR_FILE_ACCESS;
    struct stat status {};
    if (fstat(fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode))
        return JIL_ERR_FILE_ACCESS;  // a folder opens, but is no picture file
    // The size is fixed here: a file that shrinks before the read fails as a short read. An empty
    // file succeeds with no bytes, and decode_picture then calls it unsupported.
    data->resize(static_cast<size_t>(status.st_size));
    if (std::fread(data->data(), 1, data->size(), file.get()) != data->size())
        return JIL_ERR_FILE_ACCESS;
    return JIL_OK;
}

int32_t write_file(const char16_t* path, const bytes& data) {
    utf8_path name(JUL_Utf16_To_Utf8(path));
    if (!name)
        return JIL_ERR_FILE_ACCESS;
    FILE* file = std::fopen(name.get(), "wb");
    if (!file)
        return JIL_ERR_FILE_ACCESS;
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // fclose stands first so that it runs even after a failed write; it also flushes buffered
    // bytes, so a full disk may show only here.
    if (std::fclose(file) != 0 || !written) {
        std::remove(name.get());  // a cut-short photo is worse than none
        return JIL_ERR_FILE_ACCESS;
    }
    return JIL_OK;
}

int32_t decode_picture(const bytes& file, picture* out) {
    if (starts_with(file, "\x89PNG\r\n\x1a\n", 8))
        return decode_png(file, out);
    if (starts_with(file, "\xFF\xD8\xFF", 3))
        return decode_jpeg(file, out);
    if (starts_with(file, "BM", 2))
        return decode_bmp(file, out);
    return JIL_ERR_UNSUPPORTED_FORMAT;
}

}  // namespace pixolt
