/*
 * Keeps one worker thread together with the queue it reads: start makes the queue before the
 * thread, and stop ends the thread before closing the queue.
 */
#include "morvane/common/codec_worker.h"

#include <cerrno>
#include <new>
#include <system_error>

#include "morvane.h"

int CCodecWorker::start(CFTraceVoid& trace, std::function<void()> proc) {
    port_.reset(new (std::nothrow) platform::CompletionQueue);
    if (!port_) {
        trace.error("CreateIoCompletionPort", "%d", ENOMEM);
        return CODEC_ERR_CREATE_PORT;
    }
    try {
        thread_ = std::thread(std::move(proc));
    } catch (const std::system_error& e) {
        trace.error("CreateThread", "%d", e.code().value());
        // A failed start leaves neither queue nor thread, so stop then has nothing to end.
        port_.reset();
        return CODEC_ERR_CREATE_THREAD;
    }
    return CODEC_OK;
}

void CCodecWorker::stop() {
    if (thread_.joinable()) {
        port_->post(0, nullptr);
        thread_.join();
    }
    port_.reset();
}
