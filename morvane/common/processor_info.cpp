/*
 * Takes the processor count from the C++ runtime, whose 0 for unknown becomes 1, and the brand
 * text from CPUID; on other architectures the text stays empty.
 */
#include "morvane/common/processor_info.h"

#include <cstring>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

int get_processor_count() {
    const unsigned count = std::thread::hardware_concurrency();
    return count ? int(count) : 1;
}

void read_processor_brand(char* out) {
    out[0] = 0;
#if defined(__x86_64__) || defined(__i386__)
    // Three leaves of four 4-byte registers make the 48 bytes.
    unsigned regs[12] = {};
    if (__get_cpuid_max(0x80000000, nullptr) < 0x80000004)
        return;
    for (unsigned leaf = 0; leaf < 3; ++leaf)
        __get_cpuid(0x80000002 + leaf, &regs[leaf * 4], &regs[leaf * 4 + 1], &regs[leaf * 4 + 2], &regs[leaf * 4 + 3]);
    std::memcpy(out, regs, 48);
    out[48] = 0;
#endif
}
