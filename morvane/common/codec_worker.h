// A codec object's worker thread and the completion port that feeds it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "common/trace.h"
#include "platform/win/completion_queue.h"

class CCodecWorker {
public:
    CCodecWorker() = default;
    ~CCodecWorker() { stop(); }
    CCodecWorker(const CCodecWorker&) = delete;
    CCodecWorker& operator=(const CCodecWorker&) = delete;

    // Makes the port and starts `proc` on a new thread: CODEC_ERR_CREATE_PORT
    // or CODEC_ERR_CREATE_THREAD when either could not be made (written
    // through `trace`).
    int start(CFTraceVoid& trace, std::function<void()> proc);
    // Posts the stop request (key 0, no value), waits for the thread to end
    // and closes the port; nothing when nothing runs.
    void stop();

    bool post(uintptr_t key, void* value) { return port_ && port_->post(key, value); }
    // The next item; false once the port is closed.
    bool get(platform::Completion* item) { return port_->get(item); }

private:
    std::unique_ptr<platform::CompletionQueue> port_;
    std::thread thread_;
};
