// The capture library's scoped trace: like CFTraceVoid, but the End line is
// written in every case and carries the result variable registered at start.
#pragma once
#include "common/trace.h"

class CFuncCall : public CFTraceVoid {
public:
    CFuncCall(const void* object, const char* name, JUL_LOG log, unsigned level)
        : CFTraceVoid(object, log, name, level) {
        active_ = true;
    }
    ~CFuncCall() override { CFuncCall::end(); }

    void end() override {
        if (result_)
            end_line("<0x%p> %s() End, return: %d", *result_);
        else
            end_line("<0x%p> %s() End");
    }

    template <typename... Args>
    void start_result(int* result, const char* format = nullptr, Args... args) {
        result_ = result;
        start(format, args...);
    }

    template <typename... Args>
    void start_result_w(int* result, const char16_t* format = nullptr, Args... args) {
        result_ = result;
        start_w(format, args...);
    }

private:
    int* result_ = nullptr;
};
