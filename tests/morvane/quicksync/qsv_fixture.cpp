/*
 * Builds the machine the Quick Sync tests run on: a sysfs and dev tree with one Intel adapter,
 * fake VA and Media SDK libraries in place of the drivers, and a clock that moves on when the code
 * sleeps, without real delay. SetUp opens both libraries, fetches and resets their state, then
 * points the driver names, clock and roots at the fakes, so a codec must be started after it.
 * TearDown undoes those settings before it closes the libraries.
 */
#include "tests/morvane/quicksync/qsv_fixture.h"

#include <dlfcn.h>

#include <fstream>

#include "morvane/quicksync/qsv_codec.h"
#include "platform/gpu/adapters.h"
#include "platform/gpu/driver_names.h"
#include "platform/gpu/render_node.h"
#include "tests/support/test_env.h"

namespace qsv_test {

int64_t FakeClock::now = 0;
int FakeClock::sleeps = 0;

namespace {

const qsv_clock kFakeClock{[] { return FakeClock::now; },
                           [](int ms) {
                               FakeClock::now += ms;
                               ++FakeClock::sleeps;
                           }};

template <typename T>
T* state_of(void* library, const char* name) {
    auto* entry = reinterpret_cast<T* (*)()>(dlsym(library, name));
    return entry ? entry() : nullptr;
}

}  // namespace

void use_intel_machine(bool render_node) {
    const auto sys = testenv::home() / "sys";
    const auto device = sys / "class/drm/card0/device";
    std::filesystem::create_directories(device);
    std::ofstream(device / "vendor") << "0x8086\n";
    std::ofstream(device / "device") << "0x3e92\n";
    const auto dev = testenv::home() / "dev";
    std::filesystem::create_directories(dev / "dri");
    // Without it the adapter is still listed, but has no render node to open.
    if (render_node) {
        std::filesystem::create_directories(device / "drm/renderD128");
        std::ofstream(dev / "dri/renderD128") << "";
    }
    platform::gpu::set_sysfs_root(sys);
    platform::gpu::set_dev_root(dev);
}

void QsvTest::SetUp() {
    // dlopen of an already loaded file returns the same library, so the state fetched here is the
    // one the codec under test works on.
    va_library_ = dlopen(FAKE_VA_PATH, RTLD_NOW | RTLD_LOCAL);
    mfx_library_ = dlopen(FAKE_MFX_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(va_library_, nullptr) << dlerror();
    ASSERT_NE(mfx_library_, nullptr) << dlerror();
    va_ = state_of<fake::VaState>(va_library_, "fake_va_state");
    mfx_ = state_of<fake::MfxState>(mfx_library_, "fake_mfx_state");
    reinterpret_cast<void (*)()>(dlsym(va_library_, "fake_va_reset"))();
    reinterpret_cast<void (*)()>(dlsym(mfx_library_, "fake_mfx_reset"))();
    platform::gpu::set_driver_file("libva.so.2", FAKE_VA_PATH);
    platform::gpu::set_driver_file("libva-drm.so.2", FAKE_VA_PATH);
    platform::gpu::set_driver_file("libmfx.so.1", FAKE_MFX_PATH);
    FakeClock::now = 0;
    FakeClock::sleeps = 0;
    set_qsv_clock(&kFakeClock);
    use_intel_machine(true);
}

void QsvTest::TearDown() {
    set_qsv_clock(nullptr);
    for (const char* name : {"libva.so.2", "libva-drm.so.2", "libmfx.so.1"})
        platform::gpu::set_driver_file(name, "");
    platform::gpu::set_sysfs_root("/sys");
    platform::gpu::set_dev_root("/dev");
    // A failed ASSERT in SetUp still leads here, so either handle may be null.
    if (va_library_)
        dlclose(va_library_);
    if (mfx_library_)
        dlclose(mfx_library_);
}

bool QsvTest::logged(const std::string& line) const {
    for (const auto& l : log_.lines_with_level())
        if (l == line)
            return true;
    return false;
}

int QsvTest::lines_containing(const std::string& text) const {
    int count = 0;
    // Counts lines, not matches: a line with the text twice adds 1.
    for (const auto& l : log_.lines_with_level())
        count += l.find(text) != std::string::npos;
    return count;
}

}  // namespace qsv_test
