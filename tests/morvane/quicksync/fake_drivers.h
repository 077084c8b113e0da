// The state of the fake VA-API and Media SDK libraries the Quick Sync tests
// load in place of the real ones: scripted answers, recorded calls, and VA
// surfaces kept in memory with real pixels.
#pragma once
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <mfx/mfxvideo.h>
#include <va/va.h>

namespace fake {

// Answers by call name: queued ones first, then the standing one, else success.
struct Script {
    std::map<std::string, std::deque<int>> queued;
    std::map<std::string, int> standing;
    std::vector<std::string> calls;

    int answer(const std::string& call) {
        calls.push_back(call);
        auto& queue = queued[call];
        if (!queue.empty()) {
            const int status = queue.front();
            queue.pop_front();
            return status;
        }
        const auto found = standing.find(call);
        return found == standing.end() ? 0 : found->second;
    }
    int count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls)
            n += c == call;
        return n;
    }
};

struct VaSurface {
    unsigned fourcc;
    int width;
    int height;
    int pitch;
    int uv_offset;  // NV12
    std::vector<uint8_t> bytes;
};

struct VaState {
    std::recursive_mutex mutex;
    Script script;
    bool offer_video_proc = true;
    std::map<VASurfaceID, VaSurface> surfaces;
    int surfaces_made = 0;
};

struct MfxState {
    std::recursive_mutex mutex;
    Script script;
    mfxVersion version{{35, 1}};
    mfxU16 suggested_surfaces = 5;
    bool refuse_b_pyramid = false;       // Query answers UNSUPPORTED while BRefType is pyramid
    std::vector<mfxVideoParam> encode_queries;  // the parameters each ENCODE_Query was asked with
    std::vector<mfxExtCodingOption2> encode_query_options;
    mfxHandleType handle_type = mfxHandleType(0);
    mfxHDL handle = nullptr;
    mfxU16 vpp_matrix = 0;                // the TransferMatrix VPP_Init was asked for; 0 its default, BT.601
    mfxExtVideoSignalInfo encode_signal{};  // what ENCODE_Init was asked to write into the VUI
};

}  // namespace fake

extern "C" fake::VaState* fake_va_state();
extern "C" void fake_va_reset();
extern "C" fake::MfxState* fake_mfx_state();
extern "C" void fake_mfx_reset();
