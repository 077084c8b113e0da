// A rig file per test, devices created through the exports, and a recorder
// of what the frame callback receives.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harnet.h"
#include "quenlo.h"
#include "tests/support/test_env.h"

namespace quenlo_test {

struct Frame {
    int32_t format;
    int64_t time;
    std::vector<uint8_t> bytes;
    bool has_data;
    std::thread::id thread;
    int64_t arrival_ms;  // the library's clock when the call arrived
};

inline int64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Collects callback calls; a test waits for a count with a generous time-out.
class Recorder {
public:
    static void callback(int32_t format, int64_t time, const void* data, int32_t length, void* userdata) {
        if (userdata)
            static_cast<Recorder*>(userdata)->add(format, time, data, length);
    }

    void add(int32_t format, int64_t time, const void* data, int32_t length) {
        Frame f{format, time, {}, data != nullptr, std::this_thread::get_id(), monotonic_ms()};
        if (data)
            f.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(f));
        cond_.notify_all();
    }

    // True when at least `n` calls arrived within `seconds`. The bound only
    // ends a test that would hang: a sanitizer build on a busy machine may
    // take seconds for each frame of the rig's moving pattern.
    bool wait_for(size_t n, double seconds = 60) {
        std::unique_lock lock(mutex_);
        return cond_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return frames_.size() >= n; });
    }

    std::vector<Frame> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }

    size_t count() {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }

    // The all-zero loss reports among the calls.
    std::vector<Frame> losses() {
        std::vector<Frame> out;
        for (const Frame& f : frames())
            if (f.format == 0 && f.time == 0 && !f.has_data && f.bytes.empty())
                out.push_back(f);
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<Frame> frames_;
};

class RigTest : public testing::Test {
protected:
    void SetUp() override {
        log_path_ = testenv::home() / "quenlo.log";
        log_ = JUL_Log_Create(testenv::log_path("quenlo.log").c_str(), 0xF, 0);
    }

    void TearDown() override {
        for (device_handle& h : handles_)
            JDL_Delete(&h);
        JUL_Log_Delete(&log_);
        unsetenv("QUENLO_RIG");
    }

    // A recorder that outlives the handles, which TearDown deletes.
    Recorder& recorder() { return recorders_.emplace_back(); }

    // Deletes the handles, then the log, and returns the log's lines with
    // their level letters.
    std::vector<std::string> finish_log() {
        for (device_handle& h : handles_)
            JDL_Delete(&h);
        JUL_Log_Delete(&log_);
        return testenv::log_lines_with_level(log_path_);
    }

    // Replaces the rig file in one step, as a test plugging or unplugging a
    // device would.
    void write_rig(const std::string& json) {
        const auto file = testenv::home() / "rig.json";
        const auto temp = testenv::home() / "rig.json.tmp";
        std::ofstream(temp) << json;
        std::filesystem::rename(temp, file);
        setenv("QUENLO_RIG", file.c_str(), 1);
    }

    // A started handle, deleted at the end of the test.
    device_handle started_device() {
        device_handle h = JDL_Create(log_);
        EXPECT_EQ(JDL_Startup(h), 0);
        handles_.push_back(h);
        return h;
    }

    device_status status(device_handle h) {
        device_status s = STATUS_OPEN;
        EXPECT_EQ(JDL_GetDeviceStatus(h, &s), 0);
        return s;
    }

    JUL_LOG log_ = nullptr;
    std::filesystem::path log_path_;
    std::deque<Recorder> recorders_;
    std::vector<device_handle> handles_;
};

inline device_format video_format(const char16_t* key, int32_t format, int32_t width, int32_t height,
                                  int32_t fps = 0) {
    device_format f{};
    f.kind = DEVICE_VIDEO;
    std::u16string(key).copy(f.name, 127);
    f.format = format;
    f.video.fps = fps;
    f.video.width = width;
    f.video.height = height;
    return f;
}

inline device_format audio_format(const char16_t* key) {
    device_format f{};
    f.kind = DEVICE_AUDIO;
    std::u16string(key).copy(f.name, 127);
    f.format = FORMAT_PCM;
    return f;
}

// One rig camera entry; `extra` adds members such as picture, controls, faults.
inline std::string camera_json(const std::string& name, const std::string& formats, const std::string& extra = "",
                               const std::string& vid = "046d", const std::string& pid = "0825") {
    return R"({"name": ")" + name + R"(", "vid": ")" + vid + R"(", "pid": ")" + pid + R"(", "formats": [)" +
           formats + "]" + (extra.empty() ? "" : ", " + extra) + "}";
}

inline std::string rig_json(const std::vector<std::string>& cameras, const std::vector<std::string>& mics = {}) {
    auto join = [](const std::vector<std::string>& items) {
        std::string out;
        for (const auto& i : items)
            out += (out.empty() ? "" : ",") + i;
        return out;
    };
    return R"({"cameras": [)" + join(cameras) + R"(], "microphones": [)" + join(mics) + "]}";
}

}  // namespace quenlo_test
