#!/usr/bin/env bash
# Regenerates the committed PTX bodies from the CUDA sources (into this folder,
# or into the folder given). The build never runs this: it embeds the .ptx
# files as they are, so it needs no nvcc. Run it after changing a .cu file or
# color_kernels.h, and commit the result.
#
# The bodies carry no .version/.target/.address_size lines: the codec writes
# those at run time for the device it finds. Contraction into fused
# multiply-adds is off so that the GPU rounds as the CPU copy of the
# arithmetic does.
set -euo pipefail
out=$(realpath "${1:-$(dirname "$0")}")
cd "$(dirname "$0")"
nvcc=${NVCC:-nvcc}
for kernel in nv12_to_bgra bgra_to_nv12; do
  "$nvcc" -ptx -m64 -arch=compute_75 --fmad=false -o "$out/$kernel.full.ptx" "$kernel.cu"
  grep -v -e '^//' -e '^\.version' -e '^\.target' -e '^\.address_size' "$out/$kernel.full.ptx" \
    | sed -e '/./,$!d' > "$out/$kernel.ptx"
  rm "$out/$kernel.full.ptx"
done
