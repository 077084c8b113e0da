#include "morvane/gpu_codecs.h"

#include <new>
#include <string>
#include <vector>

#include "common/trace.h"
#include "morvane/quicksync/qsv_decode.h"
#include "morvane/quicksync/qsv_encode.h"
#include "platform/gpu/driver_library.h"

namespace {

struct driver {
    const char* library;
    std::vector<const char*> entries;
};

const driver kCuda{"libcuda.so.1", {"cuInit", "cuDeviceGet", "cuCtxCreate_v2"}};
const driver kNvdec{"libnvcuvid.so.1", {"cuvidCreateDecoder", "cuvidDecodePicture", "cuvidMapVideoFrame64"}};
const driver kNvenc{"libnvidia-encode.so.1", {"NvEncodeAPIGetMaxSupportedVersion", "NvEncodeAPICreateInstance"}};

// Loads each driver and resolves its entries: 26 for a missing library, 27
// for a missing entry, 5 once everything is there.
int load_drivers(const void* owner, JUL_LOG log, const char* name, const std::vector<driver>& drivers) {
    int result = CODEC_OK;
    CFTrace<int> trace(owner, log, name, &result, LOG_LEVEL_TRACE);
    trace.start();
    for (const driver& d : drivers) {
        platform::gpu::DriverLibrary library;
        if (!library.load(d.library)) {
            trace.error("LoadLibrary", "%s", library.error().c_str());
            return result = CODEC_ERR_LOAD_LIBRARY;
        }
        for (const char* entry : d.entries)
            if (!library.entry(entry)) {
                trace.error("GetProcAddress", "%s", library.error().c_str());
                return result = CODEC_ERR_GET_PROC_ADDRESS;
            }
    }
    trace.error("initialize", "%s", "no GPU picture pipeline in this build");
    return result = CODEC_ERR_UNSUPPORTED;
}

template <typename Base>
class CGpuCodec : public Base {
public:
    CGpuCodec(JUL_LOG log, const void* owner, const char* name, int type, std::vector<driver> drivers)
        : Base(log, owner), name_(name), type_(type), drivers_(std::move(drivers)) {}
    const char* class_name() const override { return name_; }
    int codec_type() const override { return type_; }

protected:
    int load() {
        const std::string trace_name = std::string(name_) + "::initialize";
        return load_drivers(this->owner_, this->log_, trace_name.c_str(), drivers_);
    }

private:
    const char* name_;
    int type_;
    std::vector<driver> drivers_;
};

class CGpuDecode : public CGpuCodec<CVideoDecode> {
public:
    using CGpuCodec::CGpuCodec;
    int initialize(int, int, int, int, decode_callback, void*, d3d9_shared_surface**) override {
        return started() ? CODEC_ERR_ALREADY_STARTED : load();
    }
};

class CGpuEncode : public CGpuCodec<CVideoEncode> {
public:
    using CGpuCodec::CGpuCodec;
    int initialize(int, int, int, int rc_mode, int rc_value, encode_callback, void*, d3d9_shared_surface**) override {
        if (started())
            return CODEC_ERR_ALREADY_STARTED;
        if (const int result = check_rate_control(rc_mode, rc_value))
            return result;
        return load();
    }
};

}  // namespace

CVideoDecode* make_video_codec(int type, JUL_LOG log, const void* owner, CVideoDecode*) {
    switch (type) {
    case VIDEO_CODEC_TYPE_AUTO:
    case VIDEO_CODEC_TYPE_SOFTWARE: return new (std::nothrow) CVideoDecode(log, owner);
    case VIDEO_CODEC_TYPE_QSV: return new (std::nothrow) CQSVDecode(log, owner);
    case VIDEO_CODEC_TYPE_NVIDIA:
        return new (std::nothrow) CGpuDecode(log, owner, "CNVDecode", type, {kCuda, kNvdec});
    default: return nullptr;
    }
}

CVideoEncode* make_video_codec(int type, JUL_LOG log, const void* owner, CVideoEncode*) {
    switch (type) {
    case VIDEO_CODEC_TYPE_AUTO:
    case VIDEO_CODEC_TYPE_SOFTWARE: return new (std::nothrow) CVideoEncode(log, owner);
    case VIDEO_CODEC_TYPE_QSV: return new (std::nothrow) CQSVEncode(log, owner);
    case VIDEO_CODEC_TYPE_NVIDIA:
        return new (std::nothrow) CGpuEncode(log, owner, "CNVEncode", type, {kCuda, kNvenc});
    default: return nullptr;
    }
}
