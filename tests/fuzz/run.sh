#!/usr/bin/env bash
# Bounded fuzz runs of the readers of outside data under AddressSanitizer and
# UndefinedBehaviorSanitizer: each target replays its past crash inputs, then
# mutates its seeds for SECONDS (default 60). An input that crashes a target
# is kept in tests/fuzz/regressions/<target>/, which the test suite replays.
#
#   tests/fuzz/run.sh [target ...]        (targets: picture mjpeg json profile sps mp4index mp4file)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
seconds=${SECONDS_PER_TARGET:-60}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(picture mjpeg json profile sps mp4index mp4file)
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_SANITIZE=address,undefined \
  -DVISTREL_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j "$jobs" --target "${targets[@]/#/fuzz_}"

# A picture may take 64 M pixels at most: anything far larger is a fault.
export ASAN_OPTIONS=detect_leaks=1:max_allocation_size_mb=512:allocator_may_return_null=0
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=0
for target in "${targets[@]}"; do
  out=build-fuzz/fuzz-out/$target
  mkdir -p "$out"
  echo "== $target: ${seconds}s"
  if ! build-fuzz/bin/fuzz_"$target" "$seconds" tests/fuzz/seeds/"$target" tests/fuzz/regressions/"$target" "$out" \
      2>"$out/report.txt"; then
    keep=tests/fuzz/regressions/$target/crash-$(sha1sum "$out/last-input" | cut -c1-12)
    cp "$out/last-input" "$keep"
    echo "$target crashed; the input is kept as $keep; the report is in $out/report.txt"
    grep -m3 -E "ERROR|runtime error" "$out/report.txt" || true
    failed=1
  fi
done
exit $failed
