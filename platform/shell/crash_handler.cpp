/*
 * Turns a fatal signal into a dump file and then lets that signal end the process. Installation
 * stores the dump path and callback in g_state, sets up the alternate stack and registers
 * on_crash, which reads that state later. The first thread to crash claims g_crashing_thread,
 * writes the dump through DumpWriter, flushes the logs, runs the callback and raises the signal
 * again with its default action. A callback can use start_program_from_signal_handler to launch
 * another program from inside the handler.
 */
#include "platform/shell/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "harnet_log_files.h"

extern char** environ;

namespace platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAltStackSize = 256 * 1024;
constexpr size_t kPathCapacity = 4096;
constexpr int kMaxFrames = 64;

// Filled at install time; the handler only reads it.
struct HandlerState {
    char dump_path[kPathCapacity] = {};
    CrashCallback callback = nullptr;
    void* context = nullptr;
};

HandlerState g_state;
// Kernel thread id of the thread handling a crash, 0 while there is none. It is never reset, since
// the process ends after the first crash.
std::atomic<long> g_crashing_thread{0};

// Text output without stdio or allocation.
class DumpWriter {
public:
    explicit DumpWriter(int fd) : fd_(fd) {}

    void text(const char* s) { write_all(s, strlen(s)); }

    // Fixed width with leading zeros: a 64-bit value gives "0x" and 16 digits. The first digit
    // comes from a shift by 60, the last from a shift by 0.
    void hex(uintptr_t value) {
        char digits[2 + 2 * sizeof(value)];
        digits[0] = '0';
        digits[1] = 'x';
        for (size_t i = 0; i < 2 * sizeof(value); ++i)
            digits[2 + i] = "0123456789abcdef"[(value >> (4 * (2 * sizeof(value) - 1 - i))) & 0xF];
        write_all(digits, sizeof(digits));
    }

    // Fills the buffer from its end, lowest digit first: -42 stores '2', '4', '-' and writes the
    // last 3 of the 24 bytes. The do loop makes 0 print as "0".
    void decimal(long value) {
        char digits[24];
        size_t n = 0;
        const bool negative = value < 0;
        // Negating in unsigned arithmetic keeps the most negative long defined, where -value would
        // overflow.
        unsigned long rest = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            digits[sizeof(digits) - 1 - n++] = char('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (negative)
            digits[sizeof(digits) - 1 - n++] = '-';
        write_all(digits + sizeof(digits) - n, n);
    }

private:
    // A short write continues with the remainder; an error drops the rest of this piece, since a
    // crashing process has nowhere to report it.
    void write_all(const char* data, size_t length) {
        while (length > 0) {
            const ssize_t n = write(fd_, data, length);
            if (n <= 0)
                return;
            data += n;
            length -= size_t(n);
        }
    }

    int fd_;
};

void write_registers(DumpWriter& out, const void* context) {
#if defined(__x86_64__)
    static const struct {
        const char* name;
        int index;
    } kRegisters[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
                      {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
                      {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
                      {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
    const auto* uc = static_cast<const ucontext_t*>(context);
    for (const auto& reg : kRegisters) {
        out.text(reg.name);
        out.text(" ");
        out.hex(uintptr_t(uc->uc_mcontext.gregs[reg.index]));
        out.text("\n");
    }
#elif defined(__aarch64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    for (int i = 0; i < 31; ++i) {
        out.text("x");
        out.decimal(i);
        out.text(" ");
        out.hex(uintptr_t(uc->uc_mcontext.regs[i]));
        out.text("\n");
    }
    out.text("sp ");
    out.hex(uintptr_t(uc->uc_mcontext.sp));
    out.text("\npc ");
    out.hex(uintptr_t(uc->uc_mcontext.pc));
    out.text("\n");
#else
    (void)out, (void)context;
#endif
}

// Each piece goes straight to the descriptor with no buffer, so whatever was written before a
// second fault stays in the file. The backtrace comes last because walking a damaged stack is the
// step likeliest to fault.
void write_dump(int signal_number, const siginfo_t* info, const void* context) {
    const int fd = open(g_state.dump_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    DumpWriter out(fd);
    out.text("signal ");
    out.decimal(signal_number);
    out.text(" code ");
    out.decimal(info ? info->si_code : 0);
    out.text("\nfault address ");
    out.hex(info ? uintptr_t(info->si_addr) : 0);
    out.text("\nthread ");
    out.decimal(syscall(SYS_gettid));
    out.text("\n");
    if (context)
        write_registers(out, context);
    out.text("backtrace\n");
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // Unlike backtrace_symbols, this variant writes to the descriptor and does not call malloc,
    // whose locks or heap may be in a broken state here.
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
}

void on_crash(int signal_number, siginfo_t* info, void* context) {
    const long self = syscall(SYS_gettid);
    long expected = 0;
    // On failure the exchange stores the present owner in expected, which tells a fault inside the
    // handler (our own id) from a crash in a second thread.
    if (!g_crashing_thread.compare_exchange_strong(expected, self)) {
        if (expected == self) {
            // The handler itself faulted: let the default action end the process.
            signal(signal_number, SIG_DFL);
            return;
        }
        // Another thread is writing the dump and will end the process.
        for (;;)
            pause();
    }
    write_dump(signal_number, info, context);
    // Before the callback, which may start a reader of the logs.
    JUL_Log_FlushAllAfterCrash();
    if (g_state.callback)
        g_state.callback(g_state.context);
    // Delivered when the handler returns (the signal is blocked until then),
    // also for a signal that was sent rather than raised by a fault.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

bool install_alternate_stack() {
    // Kept for the life of the process, so a repeated installation reuses the mapping instead of
    // adding another.
    static void* stack = nullptr;
    if (!stack) {
        void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        stack = memory;
    }
    stack_t alt {};
    alt.ss_sp = stack;
    alt.ss_size = kAltStackSize;
    return sigaltstack(&alt, nullptr) == 0;
}

}  // namespace

bool install_crash_handler(const std::string& dump_path, CrashCallback callback, void* context) {
    // The size must stay below the capacity to leave room for the terminating null that memcpy
    // copies below: 4095 bytes fit, 4096 are refused.
    if (dump_path.empty() || dump_path.size() >= kPathCapacity || !install_alternate_stack())
        return false;
    // backtrace() loads the unwinder on its first call, which allocates; do it
    // now rather than inside the handler.
    void* warm_up[1];
    backtrace(warm_up, 1);

    // The state is filled before sigaction, because a signal may arrive as soon as the first
    // handler is registered.
    memcpy(g_state.dump_path, dump_path.c_str(), dump_path.size() + 1);
    g_state.callback = callback;
    g_state.context = context;

    struct sigaction action {};
    action.sa_sigaction = on_crash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // With an empty mask only the signal being handled is blocked. A different one, such as
    // SIGSEGV while handling SIGABRT, enters on_crash again and reaches its own-thread branch.
    sigemptyset(&action.sa_mask);
    bool ok = true;
    // A failure does not stop the loop: the remaining signals still get the handler, and those
    // already registered keep it.
    for (const int signal_number : kSignals)
        ok &= sigaction(signal_number, &action, nullptr) == 0;
    return ok;
}

bool start_program_from_signal_handler(const char* path) {
    // A raw fork: unlike fork(3) it runs no atfork handlers, which could take
    // locks the crashed thread holds.
    const long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (pid < 0)
        return false;
    if (pid == 0) {
        char* const argv[] = {const_cast<char*>(path), nullptr};
        execve(path, argv, environ);
        // _exit skips the exit handlers and stdio flushing copied from the crashed parent.
        _exit(127);
    }
    return true;
}

}  // namespace platform
