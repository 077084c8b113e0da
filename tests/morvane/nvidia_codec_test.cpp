// The NVIDIA decoder and encoder through their handles, over test doubles of
// the driver libraries: the entry points chosen by driver version, pictures
// through a consumer's OpenGL buffer, start-up failures with their unwinding
// and the fallback to software, and the encoder's parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "morvane/kernels/color_kernels.h"
#include "morvane/video_decode_impl.h"
#include "morvane/video_encode_impl.h"
#include "platform/gpu/adapters.h"
#include "platform/gpu/driver_library.h"
#include "tests/morvane/codec_fixtures.h"
#include "tests/morvane/nvidia_fixtures.h"

namespace {

using codec_test::DecodeRecorder;
using codec_test::EncodeRecorder;
using nvidia_test::ConsumerBuffer;
using nvidia_test::FakeDrivers;

// The picture that reaches the consumer is smaller than the 64x48 source these tests start the
// decoder with, so the decoder's scaling is always exercised. In BGRA it takes 32 * 4 * 16 = 2048
// bytes.
constexpr int kTargetWidth = 32;
constexpr int kTargetHeight = 16;
constexpr size_t kTargetBytes = size_t(kTargetWidth) * 4 * kTargetHeight;

// Runs the kernel's own arithmetic on the processor, so a test can demand byte equality with what
// the device path wrote instead of a tolerance. The pitch belongs to the NV12 side; the BGRA rows
// come out packed at width * 4 bytes.
std::vector<uint8_t> expected_bgra(const std::vector<uint8_t>& nv12, int width, int height, int pitch) {
    std::vector<uint8_t> bgra(size_t(width) * 4 * height);
    color_kernels::nv12_to_bgra_picture(nv12.data(), pitch, bgra.data(), width * 4, width, height);
    return bgra;
}

class NvidiaDecoder : public testing::Test {
protected:
    // A started NVIDIA decoder whose shared record names `buffer`.
    std::unique_ptr<CVideoDecodeImpl> start(ConsumerBuffer& buffer, bool name_buffer = true,
                                            int type = VIDEO_CODEC_TYPE_NVIDIA, int* result = nullptr) {
        // The decoder keeps writing to log_ and recorder_, which belong to the fixture and so
        // outlive the decoder a test holds as a local.
        std::unique_ptr<CVideoDecodeImpl> decoder(CVideoDecodeImpl::create(type, log_.handle()));
        d3d9_shared_surface* shared = nullptr;
        const int started = decoder->initialize(64, 48, kTargetWidth, kTargetHeight, DecodeRecorder::callback,
                                                &recorder_, &shared);
        if (result)
            *result = started;
        if (started == CODEC_OK) {
            // On this path no pixels are handed over in memory, hence the null data. The picture
            // goes into the GL buffer that the consumer names through the shared record's device
            // and share fields.
            EXPECT_EQ(shared->source_kind, 2);
            EXPECT_EQ(shared->frame->data, nullptr);
            // Leaving the buffer unnamed is a case of its own: the start succeeds, and the first
            // picture has to report that there is nothing to register.
            if (name_buffer) {
                shared->device = buffer.context();
                shared->share = buffer.name();
            }
        }
        return decoder;
    }

    // Posts one packet and waits for its answer. The number of earlier calls is taken before
    // posting, so a callback that runs at once is still counted, and because one packet is
    // outstanding at a time the last recorded call is this packet's. A post that is accepted says
    // nothing about the decode; that result comes back in the call.
    DecodeRecorder::Call decode_one(CVideoDecodeImpl& decoder, int format, const std::vector<uint8_t>& packet) {
        const size_t before = recorder_.calls().size();
        EXPECT_EQ(codec_test::post_when_free([&] {
                      return decoder.post_frame(7, format, int(packet.size()), packet.data());
                  }),
                  CODEC_OK);
        EXPECT_TRUE(recorder_.wait_for(before + 1));
        return recorder_.calls().back();
    }

    codec_test::TestLog log_;
    DecodeRecorder recorder_;
};

// Checks that the codec binds to the interface the driver's version offers. CUDA writes a version
// as major * 1000 + minor * 10, so the cases are 11.2, 3.2 and 2.3. Between 2.3 and 3.2 both the
// launch and the GL registration change, and the device attribute query replaces the capability
// call somewhere between 3.2 and 11.2.
TEST_F(NvidiaDecoder, DriverVersionChoosesTheEntryPoints) {
    struct Case {
        int version;
        std::vector<std::string> used;
        std::vector<std::string> unused;
    };
    // Each case lists calls that must appear and calls that must not, so a codec that reached for
    // both the old and the new interface would fail too.
    const Case cases[] = {
        {11020, {"cuLaunchKernel", "cuDeviceGetAttribute", "cuGraphicsGLRegisterBuffer", "cuGraphicsUnmapResources"},
         {"cuLaunchGridAsync", "cuDeviceComputeCapability", "cuGLRegisterBufferObject"}},
        {3020, {"cuLaunchKernel", "cuDeviceComputeCapability", "cuGraphicsGLRegisterBuffer",
                "cuGraphicsResourceGetMappedPointer"},
         {"cuLaunchGridAsync", "cuDeviceGetAttribute", "cuGLRegisterBufferObject"}},
        {2030, {"cuFuncSetBlockShape", "cuParamSetv", "cuParamSeti", "cuParamSetSize", "cuLaunchGridAsync",
                "cuDeviceComputeCapability", "cuGLRegisterBufferObject", "cuGLMapBufferObject",
                "cuGLUnmapBufferObject", "cuGLUnregisterBufferObject"},
         {"cuLaunchKernel", "cuDeviceGetAttribute", "cuGraphicsGLRegisterBuffer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // A new FakeDrivers clears the record of the case before, which keeps the call counts
        // below to this case alone.
        FakeDrivers drivers;
        drivers.state().driver_version = c.version;
        // The pitch is twice the 32 byte rows, and the gap is filled with zeros. A kernel that
        // took the width for the pitch would read that padding, and the comparison below would
        // show it.
        drivers.state().decoded_pitch = 64;
        drivers.state().decoded_nv12 = nvidia_test::solid_nv12(kTargetWidth, kTargetHeight, 64, 81, 90, 240);
        // The order of these locals matters at the end of the loop body: the decoder is destroyed
        // first, then the consumer's context and buffer, and the doubles are withdrawn last.
        ConsumerBuffer buffer(log_.handle(), kTargetBytes);
        auto decoder = start(buffer);
        const auto call = decode_one(*decoder, DECODE_INPUT_MJPEG, codec_test::solid_jpeg(64, 48, 255, 0, 0));
        EXPECT_EQ(call.result, CODEC_OK);
        // The expected picture is worked out from the NV12 the double was told to deliver, not
        // from the JPEG, so the JPEG's own rounding plays no part.
        EXPECT_EQ(buffer.read(), expected_bgra(drivers.state().decoded_nv12, kTargetWidth, kTargetHeight, 64));
        EXPECT_TRUE(drivers.state().gl_buffer_visible);
        for (const auto& name : c.used)
            EXPECT_GT(drivers.count(name), 0u) << name;
        for (const auto& name : c.unused)
            EXPECT_EQ(drivers.count(name), 0u) << name;
        // The decoder is still alive here, so this shows that it leaves no CUDA context current
        // between pictures, not merely after it has been torn down.
        EXPECT_TRUE(drivers.contexts_balanced());
    }
}

// Follows one decoder through its creation parameters, a JPEG picture, a YUYV picture and its end,
// with the same consumer buffer throughout.
TEST_F(NvidiaDecoder, DecodesIntoTheConsumersBufferAtTheTargetSize) {
    FakeDrivers drivers;
    drivers.state().decoded_pitch = 64;
    drivers.state().decoded_nv12 = nvidia_test::solid_nv12(kTargetWidth, kTargetHeight, 64, 145, 54, 34);
    ConsumerBuffer buffer(log_.handle(), kTargetBytes);
    auto decoder = start(buffer);
    // This refers to the double's live state, filled in when the decoder was created. The source
    // size and the target size are passed separately, so the scaling from 64x48 to 32x16 is the
    // driver's work and the kernel sees a picture already at the target size.
    const CUVIDDECODECREATEINFO& info = drivers.state().decoder_info;
    EXPECT_EQ(info.ulWidth, 64u);
    EXPECT_EQ(info.ulHeight, 48u);
    EXPECT_EQ(info.ulTargetWidth, unsigned(kTargetWidth));
    EXPECT_EQ(info.ulTargetHeight, unsigned(kTargetHeight));
    EXPECT_EQ(info.CodecType, cudaVideoCodec_JPEG);
    EXPECT_EQ(info.OutputFormat, cudaVideoSurfaceFormat_NV12);

    const auto jpeg = codec_test::solid_jpeg(64, 48, 0, 255, 0);
    const auto call = decode_one(*decoder, DECODE_INPUT_MJPEG, jpeg);
    ASSERT_EQ(call.result, CODEC_OK);
    // Just the low byte of new_frame is compared; the test makes no demand on the other bits.
    EXPECT_EQ(call.frame->new_frame & 0xff, 1);
    // The vector holds one element, so the JPEG must have gone to the driver as one whole packet,
    // neither split nor padded.
    EXPECT_EQ(drivers.state().bitstream_lengths, std::vector<uint32_t>{uint32_t(jpeg.size())});
    // Y 145, U 54, V 34 is green in BT.601 video range, but the 8-bit values do not convert back
    // to exactly 0, 255, 0. The tolerance of 2 covers that rounding.
    EXPECT_TRUE(codec_test::all_pixels_near(buffer.read(), 0, 255, 0, 2));

    // YUYV goes through the processor and one copy into the same buffer.
    const auto yuyv_call = decode_one(*decoder, DECODE_INPUT_YUYV422, codec_test::solid_yuyv(64, 48, 41, 240, 110));
    ASSERT_EQ(yuyv_call.result, CODEC_OK);
    // The count runs from the start of the test, so a total of one also proves that the JPEG
    // before it needed no copy from host memory.
    EXPECT_EQ(drivers.count("cuMemcpyHtoD"), 1u);
    // Y 41, U 240, V 110 is blue, and the expected values are given in the order blue, green, red.
    // Since the buffer held green until now, this also shows that the second picture replaced the
    // first.
    EXPECT_TRUE(codec_test::all_pixels_near(buffer.read(), 255, 0, 0, 3));
    EXPECT_EQ(decoder->deinitialize(), CODEC_OK);
    // Checked while the decoder object still exists, so deinitialize itself must have destroyed
    // the driver's decoder rather than left it to the destructor.
    EXPECT_EQ(drivers.count("cuvidDestroyDecoder"), 1u);
}

// Breaks the path from decoded picture to consumer buffer at one step per case. The packet is
// still accepted, and the failure arrives through the callback with its own code and a null frame.
TEST_F(NvidiaDecoder, MappingFailuresReachTheCallbackWithoutAFrame) {
    struct Case {
        const char* what;
        size_t buffer_bytes;
        bool name_buffer;
        const char* fail_call;
        int result;
    };
    // The buffer that is too small has 2044 bytes against the 2048 needed, one pixel short, which
    // pins the size check to the exact limit.
    const Case cases[] = {
        {"no buffer named yet", kTargetBytes, false, "", CODEC_ERR_CUGRAPHICSGLREGISTERBUFFER},
        {"a buffer smaller than the picture", kTargetBytes - 4, true, "", CODEC_ERR_INVALID_SIZE},
        {"the map fails", kTargetBytes, true, "cuGraphicsMapResources", CODEC_ERR_CUGRAPHICSMAPRESOURCES},
        {"the launch fails", kTargetBytes, true, "cuLaunchKernel", CODEC_ERR_CULAUNCHKERNEL},
        {"the frame map fails", kTargetBytes, true, "cuvidMapVideoFrame", CODEC_ERR_CUVIDMAPVIDEOFRAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDrivers drivers;
        drivers.state().decoded_pitch = kTargetWidth;
        drivers.state().decoded_nv12 = nvidia_test::solid_nv12(kTargetWidth, kTargetHeight, kTargetWidth, 16, 128, 128);
        ConsumerBuffer buffer(log_.handle(), c.buffer_bytes);
        auto decoder = start(buffer, c.name_buffer);
        // Set after the start on purpose, so the scripted failure meets the picture and not the
        // initialization.
        drivers.state().fail_call = c.fail_call;
        // These four bytes are the JPEG start and end markers with nothing between them. That is
        // enough, because the double supplies the picture from its script.
        const auto call = decode_one(*decoder, DECODE_INPUT_MJPEG, {0xff, 0xd8, 0xff, 0xd9});
        EXPECT_EQ(call.result, c.result);
        EXPECT_EQ(call.frame, nullptr);
        // A failed step must still undo the ones before it: no context left current, and nothing
        // left mapped that the consumer would need back.
        EXPECT_TRUE(drivers.contexts_balanced());
        EXPECT_EQ(drivers.state().live_mappings, 0);
    }
}

}  // namespace

namespace {

// The index of the first line holding `text`, or -1.
long line_index(const std::vector<std::string>& lines, const std::string& text) {
    // Matches anywhere in a line, so callers can leave out the level and other text around the
    // message. When several lines match, the first one counts.
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.find(text) != std::string::npos; });
    return found == lines.end() ? -1 : long(found - lines.begin());
}

// Passes no callback, callback object or shared record, as the start-up tests look at the start's
// result and not at pictures.
int start_decoder(CVideoDecodeImpl& decoder) {
    return decoder.initialize(64, 48, kTargetWidth, kTargetHeight, nullptr, nullptr, nullptr);
}

// Mode 1 with 2000 is constant bit rate at 2000 kbit/s. Tests that need another size, such as one
// over the encoder's limit, pass their own.
int start_encoder(CVideoEncodeImpl& encoder, int width = kTargetWidth, int height = kTargetHeight) {
    return encoder.initialize(width, height, 30, 1, 2000, nullptr, nullptr, nullptr);
}

// Runs without the doubles, against a machine that reports an NVIDIA adapter but has no driver
// library. The named type must answer the load failure, while the automatic type must try NVIDIA,
// record why it failed and end on software.
TEST(NvidiaStartup, WithoutTheDriverAutomaticChoiceLogsTheLoadFailureThenRunsSoftware) {
    // A real driver would let the start succeed, so the test has no meaning on such a machine. The
    // probe's library object goes out of scope with the if statement.
    if (platform::gpu::DriverLibrary cuda; cuda.load("libcuda.so.1"))
        GTEST_SKIP() << "a CUDA driver is installed here";
    // 0x10de is NVIDIA's PCI vendor number. This adapter listing is what gives the automatic
    // choice a reason to try NVIDIA first.
    platform::gpu::set_sysfs_root(codec_test::fake_sysfs({{"card0", "0x10de", "0x1c82"}}));
    codec_test::TestLog log;
    std::unique_ptr<CVideoDecodeImpl> decoder(CVideoDecodeImpl::create(VIDEO_CODEC_TYPE_NVIDIA, log.handle()));
    EXPECT_EQ(start_decoder(*decoder), CODEC_ERR_LOAD_LIBRARY);
    std::unique_ptr<CVideoDecodeImpl> automatic(CVideoDecodeImpl::create(VIDEO_CODEC_TYPE_AUTO, log.handle()));
    EXPECT_EQ(start_decoder(*automatic), CODEC_OK);
    EXPECT_EQ(automatic->codec_type(), VIDEO_CODEC_TYPE_SOFTWARE);
    std::unique_ptr<CVideoEncodeImpl> encoder(CVideoEncodeImpl::create(VIDEO_CODEC_TYPE_AUTO, log.handle()));
    EXPECT_EQ(start_encoder(*encoder), CODEC_OK);
    EXPECT_EQ(encoder->codec_type(), VIDEO_CODEC_TYPE_SOFTWARE);
    // The sysfs root is global to the process, so it is put back before the first ASSERT below,
    // which could leave the test early.
    platform::gpu::set_sysfs_root("/sys");

    const auto lines = log.lines_with_level();
    const long load = line_index(lines, "CNVCodec::load_cuda::LoadLibrary(): libcuda.so.1");
    ASSERT_GE(load, 0);
    // If the text is missing the index is -1, which can't exceed a load index already known to be
    // 0 or more. The comparisons therefore check presence and order in one step.
    const long software = line_index(lines, "Software Decoder: ");
    EXPECT_GT(software, load);
    EXPECT_GT(line_index(lines, "Software Encoder: "), software);
}

// One start-up failure: the script prepares the doubles before the codec is created, and log_text
// is a fragment the log must contain. The last two fields have defaults, so a row names a
// different cuvid library or width just when it needs one. The scripts capture nothing, which lets
// them be plain function pointers.
struct StartupCase {
    const char* what;
    bool decoder;  // else the encoder
    int result;
    const char* log_text;
    void (*script)(FakeNvidia&);
    const char* cuvid_library = FAKE_NVCUVID_LIBRARY;
    int width = kTargetWidth;
};

// A status number is read in its own library's terms: 2 is OUT_OF_MEMORY from cuInit but
// UNSUPPORTED_DEVICE from NVENC. The NVENC version keeps its minor part in the low four bits, so
// 11 << 4 is 176, version 11.0, just under the 11.1 required. A session that refuses the device
// answers CODEC_ERR_UNSUPPORTED, and other session failures answer CODEC_ERR_NVENC_OPEN_SESSION.
const StartupCase kStartupCases[] = {
    {"no CUDA device", true, CODEC_ERR_UNSUPPORTED, "CNVCodec::init_cuda::cuDeviceGetCount(): SUCCESS, count: 0",
     [](FakeNvidia& s) { s.device_count = 0; }},
    {"no CUDA device", false, CODEC_ERR_UNSUPPORTED, "cuDeviceGetCount", [](FakeNvidia& s) { s.device_count = 0; }},
    {"cuInit fails", true, CODEC_ERR_CUINIT, "CNVCodec::init_cuda::cuInit(): OUT_OF_MEMORY",
     [](FakeNvidia& s) { s.fail_call = "cuInit", s.fail_status = 2; }},
    {"no 64-bit frame map", true, CODEC_ERR_GET_PROC_ADDRESS,
     "CNVDecode::load_cuvid::GetProcAddress[cuvidMapVideoFrame]()", [](FakeNvidia&) {},
     FAKE_NVCUVID_WITHOUT_MAP64_LIBRARY},
    {"the decoder cannot be made", true, CODEC_ERR_CUVIDCREATEDECODER, "cuvidCreateDecoder",
     [](FakeNvidia& s) { s.fail_call = "cuvidCreateDecoder"; }},
    {"the kernel is missing", false, CODEC_ERR_CUMODULEGETFUNCTION, "cuModuleGetFunction(): NOT_FOUND(BGRAToNV12)",
     [](FakeNvidia& s) { s.fail_call = "cuModuleGetFunction", s.fail_status = 500; }},
    {"NVENC 11.0", false, CODEC_ERR_NVENC_VERSION, "Driver NVENC version(11.0) < SDK version(11.1)",
     [](FakeNvidia& s) { s.nvenc_version = 11 << 4; }},
    {"the session refuses the device", false, CODEC_ERR_UNSUPPORTED,
     "CNVEncode::create_nvenc_session::NvEncOpenEncodeSessionEx(): UNSUPPORTED_DEVICE",
     [](FakeNvidia& s) { s.fail_call = "NvEncOpenEncodeSessionEx", s.fail_status = 2; }},
    {"the session fails otherwise", false, CODEC_ERR_NVENC_OPEN_SESSION, "NvEncOpenEncodeSessionEx(): OUT_OF_MEMORY",
     [](FakeNvidia& s) { s.fail_call = "NvEncOpenEncodeSessionEx", s.fail_status = 10; }},
    {"no H.264", false, CODEC_ERR_UNSUPPORTED, "codecGUID: {6bc82762-4e63-4ca4-aa851e50f321f6bf}",
     [](FakeNvidia& s) { s.offers_h264 = false; }},
    {"the codec list cannot be read", false, CODEC_ERR_UNSUPPORTED, "NvEncGetEncodeGUIDs(): GENERIC(98)",
     [](FakeNvidia& s) { s.fail_call = "NvEncGetEncodeGUIDs", s.fail_status = 20; }},
    {"a 3840x2160 maximum", false, CODEC_ERR_SIZE_TOO_LARGE,
     "CurrentEncodeSize: (4096, 2160), MaximumSupportEncodeSize: (3840, 2160)",
     [](FakeNvidia& s) { s.max_width = 3840, s.max_height = 2160; }, FAKE_NVCUVID_LIBRARY, 4096},
    {"the bitstream buffer cannot be made", false, CODEC_ERR_NVENC_BITSTREAM_BUFFER, "NvEncCreateBitstreamBuffer",
     [](FakeNvidia& s) { s.fail_call = "NvEncCreateBitstreamBuffer"; }},
};

// Each failure is the start's answer for the NVIDIA type, names its call in
// the log, leaves nothing allocated, and ends on software when automatic.
TEST(NvidiaStartup, FailuresAnswerTheirCodeAndFallBackWhenAutomatic) {
    for (const StartupCase& c : kStartupCases) {
        SCOPED_TRACE(std::string(c.what) + (c.decoder ? " (decoder)" : " (encoder)"));
        // 4096x2160 exceeds the scripted maximum of 3840x2160 in width alone, so one side over the
        // limit is enough to be refused.
        const int height = c.width == 4096 ? 2160 : kTargetHeight;
        for (int type : {VIDEO_CODEC_TYPE_NVIDIA, VIDEO_CODEC_TYPE_AUTO}) {
            // Both types meet the same failure on freshly reset doubles, so the counts at the end
            // belong to one start.
            FakeDrivers drivers(c.cuvid_library);
            c.script(drivers.state());
            codec_test::TestLog log;
            // Both owners are declared outside the branches so that the codec is still alive at
            // the checks below. What is counted there must have been released by the failed start,
            // not by a destructor.
            std::unique_ptr<CVideoDecodeImpl> decoder;
            std::unique_ptr<CVideoEncodeImpl> encoder;
            int result;
            if (c.decoder) {
                decoder.reset(CVideoDecodeImpl::create(type, log.handle()));
                result = start_decoder(*decoder);
            } else {
                encoder.reset(CVideoEncodeImpl::create(type, log.handle()));
                result = start_encoder(*encoder, c.width, height);
            }
            const int codec = c.decoder ? decoder->codec_type() : encoder->codec_type();
            EXPECT_EQ(result, type == VIDEO_CODEC_TYPE_AUTO ? CODEC_OK : c.result);
            // The named type goes on reporting NVIDIA after it has failed; the switch to software
            // belongs to the automatic type.
            EXPECT_EQ(codec, type == VIDEO_CODEC_TYPE_AUTO ? VIDEO_CODEC_TYPE_SOFTWARE : VIDEO_CODEC_TYPE_NVIDIA);
            // Required for the automatic type as well. Its start returns CODEC_OK, so the log is
            // where the reason for running in software can be found.
            EXPECT_GE(line_index(log.lines_with_level(), c.log_text), 0) << c.log_text;
            EXPECT_EQ(drivers.state().live_allocations, 0);
            // The two counts are compared with each other and not with a fixed number, because a
            // start that fails in cuInit has made no context and has none to destroy.
            EXPECT_EQ(drivers.count("cuCtxCreate"), drivers.count("cuCtxDestroy"));
        }
    }
}

// A failing step unwinds what the earlier ones made, in reverse order.
TEST(NvidiaStartup, AFailedModuleLoadUnwindsInReverse) {
    // The decoder and the encoder share the module load but reach it with different things already
    // made, so each has its own expected sequence.
    for (bool decoding : {true, false}) {
        SCOPED_TRACE(decoding ? "decoder" : "encoder");
        FakeDrivers drivers;
        drivers.state().fail_call = "cuModuleLoadData";
        // Status 218 is the one the log must name as INVALID_PTX below.
        drivers.state().fail_status = 218;
        codec_test::TestLog log;
        int result;
        // The codec lives just inside its branch, so the record read afterwards holds the failed
        // start's clean-up and the destructor's. A step undone by both would show up twice.
        if (decoding) {
            std::unique_ptr<CVideoDecodeImpl> decoder(CVideoDecodeImpl::create(VIDEO_CODEC_TYPE_NVIDIA, log.handle()));
            result = start_decoder(*decoder);
        } else {
            std::unique_ptr<CVideoEncodeImpl> encoder(CVideoEncodeImpl::create(VIDEO_CODEC_TYPE_NVIDIA, log.handle()));
            result = start_encoder(*encoder);
        }
        EXPECT_EQ(result, CODEC_ERR_CUMODULELOADDATA);
        // The context is popped first, as it is still current after the failure. The encoder has
        // already opened its session by now, so the session and its library go before the context
        // they were opened on. libcuda is unloaded last because destroying the context still needs
        // it.
        const std::vector<std::string> expected =
            decoding ? std::vector<std::string>{"cuModuleLoadData", "cuCtxPopCurrent", "cuCtxDestroy", "unload libcuda"}
                     : std::vector<std::string>{"cuModuleLoadData", "cuCtxPopCurrent", "NvEncDestroyEncoder",
                                                "unload libnvidia-encode", "cuCtxDestroy", "unload libcuda"};
        // The list runs from the failing call to the end of the record, and the comparison is
        // exact, so an extra, missing or reordered call fails the test.
        EXPECT_EQ(drivers.calls("cuModuleLoadData"), expected);
        EXPECT_GE(line_index(log.lines_with_level(), "CNVCodec::load_module::cuModuleLoadData(): INVALID_PTX"), 0);
    }
}

}  // namespace

namespace {

// One start of the encoder and the parameters NVENC should receive. Mode 1 is constant bit rate, 2
// is variable and 3 is constant QP. The value is in kbit/s for the first two, so 2000 becomes
// 2000000 bit/s, and is the QP itself in mode 3.
struct EncoderParamsCase {
    int width, height, fps, mode, value;
    // The refused rows cover an unknown mode, a QP of 52 where H.264 ends at 51, a bit rate of
    // zero or less, and an odd width or height. They stop at this field, since nothing after it is
    // compared for them.
    int result;
    NV_ENC_PARAMS_RC_MODE rc_mode = NV_ENC_PARAMS_RC_CONSTQP;
    // Constant bit rate gets a VBV buffer of one second's worth, 2000000 bits at 2000000 bit/s.
    // Variable bit rate treats the value as the ceiling and aims at four fifths of it: 1000 gives
    // a maximum of 1000000 and an average of 800000.
    uint32_t average = 0, max = 0, vbv = 0, qp = 0;
    // 1080p at 30 frames a second is held to level 5.0, written as 50, with 4 reference frames. At
    // 60 frames a second, or at 3840x2160, the level is 0, which leaves the choice to NVENC, and 8
    // references are allowed.
    uint32_t level = 0, refs = 0;
};

// The preset's maximum bit rate (7777777) stays unless the mode sets one.
const EncoderParamsCase kEncoderParams[] = {
    {1920, 1080, 30, 1, 2000, CODEC_OK, NV_ENC_PARAMS_RC_CBR, 2000000, 7777777, 2000000, 0, 50, 4},
    {1920, 1080, 30, 2, 1000, CODEC_OK, NV_ENC_PARAMS_RC_VBR, 800000, 1000000, 0, 0, 50, 4},
    {1920, 1080, 30, 3, 28, CODEC_OK, NV_ENC_PARAMS_RC_CONSTQP, 0, 7777777, 0, 28, 50, 4},
    {1920, 1080, 60, 1, 3500, CODEC_OK, NV_ENC_PARAMS_RC_CBR, 3500000, 7777777, 3500000, 0, 0, 8},
    {3840, 2160, 30, 2, 3500, CODEC_OK, NV_ENC_PARAMS_RC_VBR, 2800000, 3500000, 0, 0, 0, 8},
    {1920, 1080, 30, 4, 10, CODEC_ERR_RC_MODE},
    {1920, 1080, 30, 3, 52, CODEC_ERR_RC_CQP_VALUE},
    {1920, 1080, 30, 1, 0, CODEC_ERR_RC_CBR_VALUE},
    {1920, 1080, 30, 2, -5, CODEC_ERR_RC_VBR_VALUE},
    {1921, 1080, 30, 1, 2000, CODEC_ERR_INVALID_SIZE},
    {1920, 1079, 30, 1, 2000, CODEC_ERR_INVALID_SIZE},
};

TEST(NvidiaEncoder, RateControlLevelAndReferencesFollowTheStart) {
    for (const EncoderParamsCase& c : kEncoderParams) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.fps << " {" << c.mode << ", "
                                        << c.value << "}");
        FakeDrivers drivers;
        codec_test::TestLog log;
        std::unique_ptr<CVideoEncodeImpl> encoder(CVideoEncodeImpl::create(VIDEO_CODEC_TYPE_NVIDIA, log.handle()));
        // An ASSERT, because the parameters below mean nothing if the start went another way than
        // the row expects.
        ASSERT_EQ(encoder->initialize(c.width, c.height, c.fps, c.mode, c.value, nullptr, nullptr, nullptr), c.result);
        if (c.result != CODEC_OK) {
            EXPECT_EQ(drivers.count("cuInit"), 0u) << "refused before the driver is touched";
            continue;
        }
        const NV_ENC_INITIALIZE_PARAMS& init = drivers.state().init_params;
        EXPECT_EQ(init.encodeWidth, uint32_t(c.width));
        EXPECT_EQ(init.maxEncodeHeight, uint32_t(c.height));
        EXPECT_EQ(init.frameRateNum, uint32_t(c.fps));
        EXPECT_EQ(init.frameRateDen, 1u);
        EXPECT_EQ(init.enablePTD, 1u);
        EXPECT_EQ(init.enableEncodeAsync, 0u);
        const NV_ENC_CONFIG& config = drivers.state().config;
        // The group of pictures is as long as the frame rate, one second of video, and idrPeriod
        // below has the same length, so a viewer who joins late waits about a second at most for a
        // picture to start from.
        EXPECT_EQ(config.gopLength, uint32_t(c.fps));
        // An interval of 1 means no B pictures, so no picture has to wait for a later one before
        // it can be encoded.
        EXPECT_EQ(config.frameIntervalP, 1);
        EXPECT_EQ(config.rcParams.rateControlMode, c.rc_mode);
        EXPECT_EQ(config.rcParams.averageBitRate, c.average);
        EXPECT_EQ(config.rcParams.maxBitRate, c.max);
        EXPECT_EQ(config.rcParams.vbvBufferSize, c.vbv);
        // Both QPs follow the row's value in constant QP mode and stay 0 in the bit rate modes.
        EXPECT_EQ(config.rcParams.constQP.qpInterP, c.qp);
        EXPECT_EQ(config.rcParams.constQP.qpIntra, c.qp);
        // Lookahead holds pictures back to study them, which would delay every packet of a live
        // stream.
        EXPECT_EQ(config.rcParams.enableLookahead, 0u);
        EXPECT_EQ(config.rcParams.lookaheadDepth, 0u);
        const NV_ENC_CONFIG_H264& h264 = config.encodeCodecConfig.h264Config;
        EXPECT_EQ(h264.level, c.level);
        EXPECT_EQ(h264.maxNumRefFrames, c.refs);
        EXPECT_EQ(h264.idrPeriod, uint32_t(c.fps));
        EXPECT_EQ(h264.outputPictureTimingSEI, 1u);
        // Its kernel converts with BT.601 weights at every size, and the stream says so.
        const NV_ENC_CONFIG_H264_VUI_PARAMETERS& vui = h264.h264VUIParameters;
        // In H.264 the range flag and the colour description are written just when this flag is
        // set; without it, a player has to guess the matrix.
        EXPECT_EQ(vui.videoSignalTypePresentFlag, 1u);
        EXPECT_EQ(vui.videoFullRangeFlag, 0u);
        EXPECT_EQ(vui.colourDescriptionPresentFlag, 1u);
        EXPECT_EQ(vui.colourPrimaries, 1u);          // BT.709, the sRGB picture's
        EXPECT_EQ(vui.transferCharacteristics, 1u);  // BT.709
        EXPECT_EQ(vui.colourMatrix, 6u);             // SMPTE 170M, BT.601's matrix
        const auto lines = log.lines_with_level();
        EXPECT_GE(line_index(lines, "DeviceName: Fake GPU, VER_CUDA: 11.2, VER_ComputeCaps: 8.6, VER_NVENC: 11.1, "
                                    "NVENC_CAPS_MAX_SISE: 4096 * 4096"),
                  0);
    }
}

// Starts a 32x16 encoder on the doubles and gives its tests a way to encode one picture and look
// at the NV12 that reached the driver.
class NvidiaEncoderPictures : public testing::Test {
protected:
    static constexpr int kWidth = 32;
    static constexpr int kHeight = 16;

    // The checks are ASSERTs, so a failed start ends here and gtest skips the test body, which
    // would otherwise use a null shared_.
    void SetUp() override {
        encoder_.reset(CVideoEncodeImpl::create(VIDEO_CODEC_TYPE_NVIDIA, log_.handle()));
        ASSERT_EQ(encoder_->initialize(kWidth, kHeight, 30, 1, 2000, EncodeRecorder::callback, &recorder_, &shared_),
                  CODEC_OK);
        ASSERT_EQ(shared_->source_kind, 2);
    }

    // The number of calls is read before posting, so the wait is for this picture's packet, and
    // the last call is its answer. Returning after the callback also means the caller's pixels
    // need to live no longer than this call.
    EncodeRecorder::Call encode(video_frame* frame, unsigned char force_key) {
        const size_t before = recorder_.calls().size();
        EXPECT_EQ(codec_test::post_when_free([&] { return encoder_->post_frame(40, frame, force_key); }), CODEC_OK);
        EXPECT_TRUE(recorder_.wait_for(before + 1));
        return recorder_.calls().back();
    }

    // Whether the encoder's last input is the NV12 picture of one colour.
    testing::AssertionResult last_input_is(uint8_t y, uint8_t u, uint8_t v) {
        const auto& inputs = drivers_.state().encoded_nv12;
        if (inputs.empty())
            return testing::AssertionFailure() << "nothing encoded";
        // The comparison covers all 32 * 16 * 3 / 2 = 768 bytes with rows packed at the width, so
        // one wrong pixel or a padded row fails it.
        const auto expected = nvidia_test::solid_nv12(kWidth, kHeight, kWidth, y, u, v);
        // The message shows the first luma byte and the first U and V pair, which start at offset
        // 32 * 16 = 512. For a picture of one colour that is usually enough to tell which
        // conversion went wrong.
        if (inputs.back() != expected)
            return testing::AssertionFailure()
                   << "Y " << int(inputs.back()[0]) << ", U " << int(inputs.back()[kWidth * kHeight]) << ", V "
                   << int(inputs.back()[kWidth * kHeight + 1]);
        return testing::AssertionSuccess();
    }

    // Members are built from top to bottom and destroyed from bottom to top. The doubles are thus
    // in place before SetUp loads any driver, and the encoder goes before the recorder and log it
    // points to.
    FakeDrivers drivers_;
    codec_test::TestLog log_;
    EncodeRecorder recorder_;
    std::unique_ptr<CVideoEncodeImpl> encoder_;
    d3d9_shared_surface* shared_ = nullptr;
};

// The renderer composes into its buffer and posts the encoder's own frame,
// which carries no pixels.
TEST_F(NvidiaEncoderPictures, ReadsTheConsumersBuffer) {
    const auto blue = nvidia_test::solid_bgra(kWidth, kHeight, 255, 0, 0);
    ConsumerBuffer buffer(log_.handle(), blue.size(), blue);
    // The buffer is named after the start, so the encoder has to take it up when the first picture
    // is posted.
    shared_->device = buffer.context();
    shared_->share = buffer.name();
    const auto first = encode(shared_->frame, 0);
    ASSERT_EQ(first.result, CODEC_OK);
    // The first picture is an IDR although no key frame was asked for, since a stream can't begin
    // with anything else.
    EXPECT_EQ(first.frame_type, H264_FRAME_IDR);
    // The first four bytes are the Annex B start code, and 0x65 is the NAL header of an IDR slice,
    // whose low five bits give type 5.
    EXPECT_EQ(first.data, (std::vector<uint8_t>{0, 0, 0, 1, 0x65, 1, 0x80}));
    EXPECT_EQ(first.msec, 40);
    // Blue in BT.601 video range: Y is 16 + 0.098 * 255 = 41, U is 128 + 0.439 * 255 = 240 and V
    // is 128 - 0.071 * 255 = 110.
    EXPECT_TRUE(last_input_is(41, 240, 110));

    const auto second = encode(shared_->frame, 1);
    ASSERT_EQ(second.result, CODEC_OK);
    EXPECT_EQ(second.frame_type, H264_FRAME_I);
    const auto& pictures = drivers_.state().pictures;
    ASSERT_EQ(pictures.size(), 2u);
    // The first picture is posted as P, though its packet came back as an IDR. The forced one is
    // requested as I, and its packet is reported as H264_FRAME_I, not as an IDR.
    EXPECT_EQ(pictures[0].pictureType, NV_ENC_PIC_TYPE_P);
    EXPECT_EQ(pictures[1].pictureType, NV_ENC_PIC_TYPE_I);
    EXPECT_EQ(pictures[1].frameIdx, 1u);
    // The time stamp given to NVENC counts pictures from 0, like frameIdx. The caller's 40 ms does
    // not pass through it and still comes back in the callback.
    EXPECT_EQ(pictures[1].inputTimeStamp, 1u);
    EXPECT_EQ(pictures[1].inputPitch, uint32_t(kWidth));
    EXPECT_EQ(drivers_.state().live_mappings, 0);
    EXPECT_TRUE(drivers_.contexts_balanced());
}

// Frames that carry pixels are read in their own layout, BGRA included.
TEST_F(NvidiaEncoderPictures, ReadsFramesThatCarryPixels) {
    // No consumer buffer is named in this test, so the input the encoder sees must come from the
    // bytes the frames carry.
    video_frame* filled = nullptr;
    std::vector<uint8_t> rgb(size_t(kWidth) * 3 * kHeight);
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgb[i] = 255;  // red as RGB24, blue as BGR24
    ASSERT_EQ(encoder_->fill_frame(kWidth, kHeight, kWidth * 3, FRAME_PIXEL_RGB24, rgb.data(), &filled), CODEC_OK);
    EXPECT_EQ(encode(filled, 0).result, CODEC_OK);
    EXPECT_TRUE(last_input_is(82, 90, 240));
    // The same bytes posted as BGR24 must turn from red into blue, which shows that the frame's
    // pixel_format decides the order and not a fixed assumption.
    ASSERT_EQ(encoder_->fill_frame(kWidth, kHeight, kWidth * 3, FRAME_PIXEL_BGR24, rgb.data(), &filled), CODEC_OK);
    EXPECT_EQ(encode(filled, 0).result, CODEC_OK);
    EXPECT_TRUE(last_input_is(41, 240, 110));

    auto green = nvidia_test::solid_bgra(kWidth, kHeight, 0, 255, 0);
    video_frame bgra{};
    // This frame is filled in by hand instead of by fill_frame, so it borrows the flag of the
    // encoder's own frame. Its stride is 32 * 4 = 128 bytes and its size 128 * 16 = 2048.
    bgra.frame_flag = shared_->frame->frame_flag;
    bgra.width = kWidth;
    bgra.height = kHeight;
    bgra.pixel_format = FRAME_PIXEL_BGRA;
    bgra.stride = kWidth * 4;
    bgra.size = bgra.stride * kHeight;
    bgra.data = green.data();
    EXPECT_EQ(encode(&bgra, 0).result, CODEC_OK);
    EXPECT_TRUE(last_input_is(144, 54, 34));
    EXPECT_EQ(drivers_.count("cuMemAlloc"), 2u) << "the input and one device copy, made once";
}

TEST_F(NvidiaEncoderPictures, EncodeFailuresGiveAnEmptyPacketAndReleaseTheInput) {
    struct Case {
        const char* fail_call;
        int result;
    };
    ConsumerBuffer buffer(log_.handle(), size_t(kWidth) * 4 * kHeight);
    shared_->device = buffer.context();
    shared_->share = buffer.name();
    // The cases run one after another on the same encoder without a restart, so each failure must
    // also leave it fit for the next picture.
    for (const Case& c : {Case{"NvEncEncodePicture", CODEC_ERR_NVENC_ENCODE_PICTURE},
                          Case{"NvEncLockBitstream", CODEC_ERR_NVENC_LOCK_BITSTREAM},
                          Case{"NvEncMapInputResource", CODEC_ERR_NVENC_MAP_INPUT},
                          Case{"cuCtxSynchronize", CODEC_ERR_CUCTXSYNCHRONIZE},
                          Case{"cuCtxPushCurrent", CODEC_ERR_CUCTXPUSHCURRENT}}) {
        SCOPED_TRACE(c.fail_call);
        drivers_.state().fail_call = c.fail_call;
        const auto call = encode(shared_->frame, 0);
        EXPECT_EQ(call.result, c.result);
        EXPECT_TRUE(call.data.empty());
        // When the encode or the bitstream lock fails, the input has already been mapped and must
        // be unmapped on the way out; when the mapping itself fails there must be nothing to
        // count.
        EXPECT_EQ(drivers_.state().live_mappings, 0);
        EXPECT_TRUE(drivers_.contexts_balanced());
    }
    // With the script cleared, the same encoder must deliver a good picture again, so none of the
    // failures was allowed to stick.
    drivers_.state().fail_call.clear();
    EXPECT_EQ(encode(shared_->frame, 0).result, CODEC_OK);
    encoder_->deinitialize();
    // Read while encoder_ still exists, so deinitialize has to free the device memory itself.
    EXPECT_EQ(drivers_.state().live_allocations, 0);
}

}  // namespace
