// The conversion kernels' pixel arithmetic on the processor, the PTX text the
// codec builds for a device, and the names of driver status codes.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "morvane.h"
#include "morvane/kernels/color_kernels.h"
#include "morvane/nvidia/driver_error_names.h"
#include "morvane/nvidia/nv_codec.h"
#include "tests/morvane/codec_fixtures.h"
#include "tests/morvane/nvidia_fixtures.h"
#include "tests/support/test_env.h"

namespace {

// Blue comes first, matching the byte order of a BGRA pixel in memory.
struct Colour {
    uint8_t b, g, r;
};

// 2x2 patches of colours that span the gamut, skin and greys included.
constexpr Colour kPatches[] = {{0, 0, 0},       {255, 255, 255}, {0, 0, 255},     {0, 255, 0},
                               {255, 0, 0},     {0, 255, 255},   {255, 0, 255},   {255, 255, 0},
                               {128, 128, 128}, {90, 140, 210},  {40, 60, 80},    {200, 180, 20}};
// Two columns for each of the 12 patches, so 24 pixels across.
constexpr int kWidth = 2 * int(std::size(kPatches));
constexpr int kHeight = 4;

std::vector<uint8_t> patch_picture() {
    std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Each patch is two columns wide and runs the full height, so every 2x2 chroma block
            // holds a single colour. Subsampling then loses nothing, and what differs after a
            // round trip is arithmetic alone.
            const Colour& c = kPatches[x / 2];
            uint8_t* pixel = &bgra[(size_t(y) * kWidth + x) * 4];
            pixel[0] = c.b;
            pixel[1] = c.g;
            pixel[2] = c.r;
            pixel[3] = 255;
        }
    return bgra;
}

// An independent conversion to measure the kernel against. Point sampling keeps swscale from
// blending neighbouring chroma, and its default matrix is BT.601, the one the kernels use. The
// chroma plane starts right after the width * height luma bytes.
std::vector<uint8_t> swscale_nv12_to_bgra(const std::vector<uint8_t>& nv12, int width, int height) {
    std::vector<uint8_t> bgra(size_t(width) * height * 4);
    SwsContext* context = sws_getContext(width, height, AV_PIX_FMT_NV12, width, height, AV_PIX_FMT_BGRA,
                                         SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    const uint8_t* source[] = {nv12.data(), nv12.data() + size_t(width) * height};
    const int source_strides[] = {width, width};
    uint8_t* target[] = {bgra.data()};
    const int target_strides[] = {width * 4};
    sws_scale(context, source, source_strides, 0, height, target, target_strides);
    sws_freeContext(context);
    return bgra;
}

// The largest difference in a single byte, so one bad channel is not averaged away.
int max_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

TEST(ConversionKernels, ColourPatchesSurviveTheRoundTrip) {
    const auto original = patch_picture();
    std::vector<uint8_t> nv12(size_t(kWidth) * kHeight * 3 / 2);
    color_kernels::bgra_to_nv12_picture(original.data(), nv12.data(), kWidth, kHeight);
    std::vector<uint8_t> back(original.size());
    color_kernels::nv12_to_bgra_picture(nv12.data(), kWidth, back.data(), kWidth * 4, kWidth, kHeight);
    EXPECT_LE(max_difference(original, back), 2);
    // The round trip alone would pass if both kernels shared the same mistake, such as a wrong
    // matrix. Comparing with swscale rules that out.
    EXPECT_LE(max_difference(swscale_nv12_to_bgra(nv12, kWidth, kHeight), back), 3);
    for (size_t i = 3; i < back.size(); i += 4)
        ASSERT_EQ(back[i], 255);
}

// Luma 235 and 16 are the ends of video range and must give full white and black. Luma 0 lies
// below the range and must be clamped to black instead of wrapping round. Read as a little-endian
// integer, alpha is the top byte of each pixel.
TEST(ConversionKernels, VideoRangeEndsGiveBlackAndWhite) {
    struct Case {
        uint8_t y;
        uint32_t bgra;
    };
    for (const Case& c : {Case{235, 0xFFFFFFFFu}, Case{16, 0xFF000000u}, Case{0, 0xFF000000u}}) {
        const auto nv12 = nvidia_test::solid_nv12(4, 2, 4, c.y, 128, 128);
        uint32_t out[8] = {};
        color_kernels::nv12_to_bgra_picture(nv12.data(), 4, reinterpret_cast<uint8_t*>(out), 16, 4, 2);
        for (uint32_t pixel : out)
            EXPECT_EQ(pixel, c.bgra) << "Y " << int(c.y);
    }
}

// Odd rows take the mean of their chroma row and the next; the last chroma
// row has no next one.
TEST(ConversionKernels, OddRowsAverageTheirChromaWithTheNextRow) {
    // The smallest picture with two chroma rows, which is what it takes to see both the averaging
    // and the last row's exception.
    constexpr int width = 2;
    constexpr int height = 4;
    std::vector<uint8_t> nv12(width * height * 3 / 2, 128);
    const uint8_t chroma[2][2] = {{100, 200}, {151, 51}};
    for (int row = 0; row < 2; ++row) {
        nv12[(height + row) * width] = chroma[row][0];
        nv12[(height + row) * width + 1] = chroma[row][1];
    }
    uint32_t out[width * height] = {};
    color_kernels::nv12_to_bgra_picture(nv12.data(), width, reinterpret_cast<uint8_t*>(out), width * 4, width, height);
    const auto expected = [](int u, int v) {
        // The kernel's arithmetic takes ten-bit samples, so values are multiplied by 4 and chroma
        // is centred by taking off 512; a neutral 128 becomes 0.
        return color_kernels::bgra_from_yuv10(128 * 4, u * 4 - 512, v * 4 - 512);
    };
    EXPECT_EQ(out[0 * width], expected(100, 200));
    // The mean is rounded up at 8 bits before it is scaled: (100 + 151 + 1) / 2 and (200 + 51 + 1)
    // / 2 both give 126.
    EXPECT_EQ(out[1 * width], expected((100 + 151 + 1) / 2, (200 + 51 + 1) / 2));
    EXPECT_EQ(out[2 * width], expected(151, 51));
    EXPECT_EQ(out[3 * width], expected(151, 51));
}

TEST(ConversionKernels, ChromaComesFromTheTopLeftPixelOfEachBlock) {
    std::vector<uint8_t> bgra = nvidia_test::solid_bgra(2, 2, 0, 0, 0);
    bgra[0] = 255;  // top-left pixel blue, the rest black
    std::vector<uint8_t> nv12(6);
    color_kernels::bgra_to_nv12_picture(bgra.data(), nv12.data(), 2, 2);
    // Luma is kept for each pixel: 41 for the blue one and 16 for the three black ones.
    EXPECT_EQ(std::vector<uint8_t>(nv12.begin(), nv12.begin() + 4), (std::vector<uint8_t>{41, 16, 16, 16}));
    // Averaging the block would dilute the blue to a quarter and give a U of about 156, so 240
    // shows that the top-left pixel alone was sampled.
    EXPECT_EQ(nv12[4], 240);
    EXPECT_EQ(nv12[5], 110);
}

// A code missing from its table is printed as a number, so a log line never loses it. The cases
// include 26, just past the last known NVENC code tested, a negative code, and a table number that
// does not exist, where even 2 stays a number.
TEST(DriverErrorNames, NamesKnownCodesAndNumbersOthers) {
    struct Case {
        int code;
        int table;
        const char* name;
    };
    const Case cases[] = {{2, kCudaTable, "OUT_OF_MEMORY"}, {0, kCudaTable, "SUCCESS"},
                          {910, kCudaTable, "GRAPH_EXEC_UPDATE_FAILURE"}, {999, kCudaTable, "UNKNOWN"},
                          {12345, kCudaTable, "12345"}, {18, kNvencTable, "ENCODER_BUSY"},
                          {25, kNvencTable, "RESOURCE_NOT_MAPPED"}, {26, kNvencTable, "26"},
                          {-1, kNvencTable, "-1"}, {2, 7, "2"}};
    for (const Case& c : cases) {
        char name[128];
        driver_error_name(c.code, c.table, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.code << " in table " << c.table;
    }
}

// A device's compute capability and the exact PTX header the codec should write for it.
struct PtxCase {
    int major;
    int minor;
    const char* header;
};

// A capability without an entry of its own takes the nearest known one below it: 8.9 and 9.0 both
// get sm_86, and 3.6 gets sm_35. A value under the lowest, such as 0.9, gets sm_10.
constexpr PtxCase kPtxCases[] = {
    {6, 1, ".version 5.0\r\n.target sm_61\r\n.address_size 64\r\n"},
    {8, 0, ".version 7.0\r\n.target sm_80\r\n.address_size 64\r\n"},
    {8, 9, ".version 7.1\r\n.target sm_86\r\n.address_size 64\r\n"},
    {7, 5, ".version 6.3\r\n.target sm_75\r\n.address_size 64\r\n"},
    {3, 6, ".version 3.1\r\n.target sm_35\r\n.address_size 64\r\n"},
    {9, 0, ".version 7.1\r\n.target sm_86\r\n.address_size 64\r\n"},
    {0, 9, ".version 1.0\r\n.target sm_10\r\n.address_size 64\r\n"},
};

// The PTX text of a kernel for a device of the given capability, as the
// codec builds it through the (fake) driver.
std::string kernel_ptx(int major, int minor, const char* resource) {
    // The doubles must be in place before load_cuda, and the capability must be set before it is
    // queried. The steps then run in the order a codec needs: load, initialize, bind the entry
    // points, read the capability, build the text.
    nvidia_test::FakeDrivers drivers;
    drivers.state().caps_major = major;
    drivers.state().caps_minor = minor;
    CNVCodec codec(nullptr, nullptr);
    EXPECT_EQ(codec.load_cuda(), CODEC_OK);
    EXPECT_EQ(codec.init_cuda(), CODEC_OK);
    EXPECT_EQ(codec.get_compatible_api(), CODEC_OK);
    codec.query_compute_capability();
    codec.save_ptx_module_data(0, resource);
    // The text is copied before free_ptx releases it. A null pointer, as for an unknown resource,
    // becomes an empty string.
    std::string text = codec.ptx_text() ? codec.ptx_text() : "";
    codec.free_ptx();
    codec.unload_cuda();
    return text;
}

TEST(KernelPtx, HeaderFollowsTheDeviceCapability) {
    for (const PtxCase& c : kPtxCases)
        for (const char* resource : {"CUDA_NV12TOBGRA", "CUDA_BGRATONV12"}) {
            const std::string text = kernel_ptx(c.major, c.minor, resource);
            EXPECT_EQ(text.substr(0, std::strlen(c.header)), c.header) << c.major << "." << c.minor;
            EXPECT_NE(text.find(".entry"), std::string::npos);
            // The search starts at 1 to pass over the header at position 0, so a hit would mean
            // the kernel body still carried a header of its own.
            EXPECT_EQ(text.find(".version", 1), std::string::npos) << "a second header";
        }
    EXPECT_EQ(kernel_ptx(8, 6, "CUDA_NOSUCHKERNEL"), "");
}

// A CUDA toolkit program on the PATH or in the toolkit's usual place; empty
// when there is none (as on CI).
std::filesystem::path find_cuda_tool(const std::string& name) {
    // Directories on the PATH are tried in order, as a shell would, and the toolkit's usual place
    // comes last.
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string dir; std::getline(path, dir, ':');)
        if (std::filesystem::exists(std::filesystem::path(dir) / name))
            return std::filesystem::path(dir) / name;
    const std::filesystem::path usual = std::filesystem::path("/usr/local/cuda/bin") / name;
    return std::filesystem::exists(usual) ? usual : std::filesystem::path();
}

// Binary mode keeps line endings as they are, which matters because the files are compared byte
// for byte. A file that can't be opened reads as empty.
std::string file_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The committed PTX is what the CUDA sources compile to, so a change to the
// kernels' arithmetic cannot be left out of them.
TEST(KernelPtx, CommittedBodiesMatchTheSources) {
    const auto nvcc = find_cuda_tool("nvcc");
    if (nvcc.empty())
        GTEST_SKIP() << "no nvcc on this machine";
    const std::filesystem::path kernels = MORVANE_KERNELS_DIR;
    // The script gets the compiler through the NVCC variable and writes into the test's own
    // directory, so the committed files stay untouched. Its output is kept in a file to be shown
    // if it fails.
    const std::string command = "NVCC=" + nvcc.string() + " " + (kernels / "make_ptx.sh").string() + " " +
                                testenv::home().string() + " > " + (testenv::home() / "nvcc.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << file_text(testenv::home() / "nvcc.txt");
    for (const char* body : {"nv12_to_bgra.ptx", "bgra_to_nv12.ptx"})
        EXPECT_EQ(file_text(testenv::home() / body), file_text(kernels / body)) << body << ": run make_ptx.sh";
}

// ptxas assembles each kernel under each header whose target it still knows.
TEST(KernelPtx, PtxasAssemblesEachKernelUnderTheHeaders) {
    const auto ptxas = find_cuda_tool("ptxas");
    if (ptxas.empty())
        GTEST_SKIP() << "no ptxas on this machine";
    int assembled = 0;
    // Takes the first three cases, sm_61, sm_80 and sm_86, with both kernels, which makes six runs
    // at most.
    for (const PtxCase& c : {kPtxCases[0], kPtxCases[1], kPtxCases[2]})
        for (const char* resource : {"CUDA_NV12TOBGRA", "CUDA_BGRATONV12"}) {
            const auto file = testenv::home() / (std::string(resource) + ".ptx");
            const std::string text = kernel_ptx(c.major, c.minor, resource);
            // The stream is a temporary that closes at the end of this statement, so the file is
            // complete before ptxas reads it.
            std::ofstream(file, std::ios::binary) << text;
            // The target is cut out of the generated text as five characters, such as sm_86, so
            // that ptxas is asked for the very GPU the header names.
            const std::string target = text.substr(text.find("sm_"), 5);
            const auto output = testenv::home() / "ptxas.txt";
            const std::string command = ptxas.string() + " -arch=" + target + " " + file.string() + " -o " +
                                        (testenv::home() / "out.cubin").string() + " > " + output.string() + " 2>&1";
            const int status = std::system(command.c_str());
            const std::string said = file_text(output);
            if (status != 0 && said.find("is not defined for option 'gpu-name'") != std::string::npos)
                continue;  // this ptxas no longer assembles for that GPU
            EXPECT_EQ(status, 0) << resource << " " << target << ": " << said;
            ++assembled;
        }
    // Keeps the test from passing when ptxas has turned down every target and nothing was
    // assembled.
    EXPECT_GT(assembled, 0);
}

}  // namespace
