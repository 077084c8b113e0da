// A bounded mutation run: replays the regression inputs, then mutates the
// seeds until the time is up. Before each run the input is written to
// <out>/last-input, so that a crash leaves behind what caused it.
//
//   fuzz_<target> <seconds> <seed folder> <regression folder> <out folder>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_target.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

fs::path g_scratch;

std::vector<Bytes> read_folder(const fs::path& folder) {
    std::vector<Bytes> inputs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return inputs;
}

// Values that size fields and counts tend to break on.
constexpr uint32_t kEdgeValues[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000,
                                    0xFFFFFFFF, 2000000000};

void mutate(Bytes* input, const std::vector<Bytes>& seeds, std::mt19937& random) {
    auto pick = [&](size_t n) { return n ? size_t(random() % n) : 0; };
    const int steps = 1 + int(random() % 6);
    for (int step = 0; step < steps; ++step) {
        Bytes& b = *input;
        switch (random() % 8) {
        case 0:  // flip a bit
            if (!b.empty())
                b[pick(b.size())] ^= uint8_t(1u << (random() % 8));
            break;
        case 1:  // a random byte
            if (!b.empty())
                b[pick(b.size())] = uint8_t(random());
            break;
        case 2:  // cut short
            b.resize(pick(b.size() + 1));
            break;
        case 3: {  // drop a range
            const size_t at = pick(b.size() + 1), n = std::min(b.size() - at, pick(64) + 1);
            b.erase(b.begin() + at, b.begin() + at + n);
            break;
        }
        case 4: {  // repeat a short range many times: deep nesting, long runs
            if (b.empty())
                break;
            const size_t at = pick(b.size()), n = std::min(b.size() - at, pick(4) + 1);
            const Bytes piece(b.begin() + at, b.begin() + at + n);
            const size_t times = size_t(1) << (random() % 17);
            Bytes run;
            for (size_t i = 0; i < times && run.size() < (1u << 20); ++i)
                run.insert(run.end(), piece.begin(), piece.end());
            b.insert(b.begin() + at, run.begin(), run.end());
            break;
        }
        case 5: {  // an edge value, big- or little-endian, as a size field would hold it
            if (b.size() < 4)
                break;
            const uint32_t v = kEdgeValues[pick(std::size(kEdgeValues))];
            const size_t at = pick(b.size() - 3);
            const bool big = random() % 2;
            for (int i = 0; i < 4; ++i)
                b[at + i] = uint8_t(v >> (big ? 24 - 8 * i : 8 * i));
            break;
        }
        case 6: {  // splice in part of another seed
            const Bytes& other = seeds[pick(seeds.size())];
            if (other.empty())
                break;
            const size_t from = pick(other.size()), n = std::min(other.size() - from, pick(256) + 1);
            b.insert(b.begin() + pick(b.size() + 1), other.begin() + from, other.begin() + from + n);
            break;
        }
        default:  // random bytes in
            for (size_t i = 0, n = pick(16) + 1; i < n; ++i)
                b.insert(b.begin() + pick(b.size() + 1), uint8_t(random()));
        }
    }
}

void run_saved(const Bytes& input, const fs::path& out) {
    std::ofstream(out / "last-input", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
    fuzz::run_one(input.data(), input.size());
}

}  // namespace

const fs::path& fuzz::scratch_folder() { return g_scratch; }

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <seconds> <seed folder> <regression folder> <out folder>\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const fs::path out = argv[4];
    g_scratch = out / "scratch";
    fs::create_directories(g_scratch);
    for (const Bytes& input : read_folder(argv[3]))
        run_saved(input, out);
    const std::vector<Bytes> seeds = read_folder(argv[2]);
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds in %s\n", argv[2]);
        return 2;
    }
    std::mt19937 random(std::random_device{}());
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long runs = 0;
    for (; std::chrono::steady_clock::now() < end; ++runs) {
        Bytes input = seeds[random() % seeds.size()];
        mutate(&input, seeds, random);
        run_saved(input, out);
    }
    std::printf("%ld runs, no crash\n", runs);
    return 0;
}
