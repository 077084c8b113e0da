// Scoped trace of a library operation: a Start line on entry, an End line with
// the result when the scope ends, and error/warning/info lines in between.
#pragma once
#include <cstdint>
#include <type_traits>

#include "harnet.h"

// Holds what the lines of one traced operation share. The order is construct, start, any messages,
// then end() or destruction. `active_` is a plain flag without a lock, so threads must not start
// or end the same trace at once.
class CFTraceVoid {
public:
    CFTraceVoid(const void* object, JUL_LOG log, const char* name, unsigned level);
    virtual ~CFTraceVoid();
    CFTraceVoid(const CFTraceVoid&) = delete;
    CFTraceVoid& operator=(const CFTraceVoid&) = delete;

    // May be called before the scope ends to write the End line early; the destructor then adds
    // nothing.
    virtual void end();

    // The hidden `this` counts as argument 1, so the format is 2 and its values begin at 3.
    void start(const char* format = nullptr, ...) __attribute__((format(printf, 2, 3)));
    void start_w(const char16_t* format, ...);

    void error(const char* sub_name, const char* format, ...);
    void warning(const char* sub_name, const char* format, ...);
    void info(const char* format, ...);
    void trace(const char* format, ...);
    void error_w(const char16_t* sub_name, const char16_t* format, ...);
    void info_w(const char16_t* format, ...);

    // For callers that are variadic themselves: they keep ownership of `args` and call va_end on
    // it afterwards.
    void print(const char* sub_name, const char* format, va_list args, unsigned level);
    void print_w(const char16_t* sub_name, const char16_t* format, va_list args, unsigned level);

protected:
    bool records(unsigned level) const;
    void widen_name(char16_t (&wide)[128]) const;

    // Writes the End line once; later calls do nothing.
    template <typename... Args>
    void end_line(const char* format, Args... args) {
        // Without a start call there is no End line.
        if (!active_)
            return;
        active_ = false;
        // Object and name always go first, so each format must begin with a %p and a %s before the
        // conversions for `args`.
        JUL_Log_PrintA(log_, level_, format, object_, name_, args...);
    }

    JUL_LOG log_;
    unsigned level_;
    // Printed as an address and not read through.
    const void* object_;
    bool active_ = false;
    // widen_name's buffer has the same length; change the two together.
    char name_[128];
};

// Adds the operation's result to the End line. The result is read through the pointer when end()
// runs, not at construction, so a variable set to 5 after the trace was made logs "return: 5".
// Declare that variable before the trace, so that it is still alive when the trace is destroyed.
template <typename T>
class CFTrace : public CFTraceVoid {
public:
    CFTrace(const void* object, JUL_LOG log, const char* name, T* result, unsigned level)
        : CFTraceVoid(object, log, name, level), result_(result) {}
    // Must end the trace here: once the base destructor runs, only the base end() is left, which
    // prints no result.
    ~CFTrace() override { CFTrace::end(); }

    void end() override {
        // Reached even when the End line was already written, so `result_` must stay valid and
        // non-null until destruction.
        const T& r = *result_;
        // Each branch pairs a type with its own conversion, and `long` is widened to 64 bits to
        // match %I64d. A type with no branch, such as an enum, gets an End line without a value.
        if constexpr (std::is_same_v<T, bool>)
            end_line("<0x%p> %s() End, return: %s", r ? "true" : "false");
        else if constexpr (std::is_same_v<T, char*> || std::is_same_v<T, const char*>)
            end_line("<0x%p> %s() End, return: %s", r);
        else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, unsigned char>)
            end_line("<0x%p> %s() End, return: %c", int(r));
        else if constexpr (std::is_same_v<T, short>)
            end_line("<0x%p> %s() End, return: %hd", int(r));
        else if constexpr (std::is_same_v<T, unsigned short>)
            end_line("<0x%p> %s() End, return: %hu", unsigned(r));
        else if constexpr (std::is_same_v<T, int>)
            end_line("<0x%p> %s() End, return: %d", r);
        else if constexpr (std::is_same_v<T, unsigned int>)
            end_line("<0x%p> %s() End, return: %u", r);
        else if constexpr (std::is_same_v<T, long>)
            end_line("<0x%p> %s() End, return: %I64d", (long long)r);
        else if constexpr (std::is_same_v<T, unsigned long>)
            end_line("<0x%p> %s() End, return: %I64u", (unsigned long long)r);
        else if constexpr (std::is_same_v<T, long long>)
            end_line("<0x%p> %s() End, return: %I64d", r);
        else if constexpr (std::is_same_v<T, unsigned long long>)
            end_line("<0x%p> %s() End, return: %I64u", r);
        else if constexpr (std::is_same_v<T, float>)
            end_line("<0x%p> %s() End, return: %f", double(r));
        else if constexpr (std::is_same_v<T, double>)
            end_line("<0x%p> %s() End, return: %lf", r);
        else
            end_line("<0x%p> %s() End");
    }

private:
    T* result_;
};
