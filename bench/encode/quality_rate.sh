#!/usr/bin/env bash
# Rate/quality table of the encoder: makes photo sequences with seqgen and
# runs encode_quality_table on them, once per photograph (fine texture in
# Wood, mixed detail in Garden, smooth sky in Storm). Needs cjpeg/djpeg
# (libjpeg-turbo-progs) and the photo package (mate-backgrounds).
# usage: bench/encode/quality_rate.sh BUILD_DIR [PHOTO.jpg ...]
set -euo pipefail
build=${1:-build}
shift || true
photos=("$@")
if [ ${#photos[@]} -eq 0 ]; then
    for name in Garden Storm Wood; do photos+=("/usr/share/backgrounds/mate/nature/$name.jpg"); done
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for photo in "${photos[@]}"; do
    echo "== $(basename "$photo")"
    "$build/tools/seqgen/seqgen" photo-still "$work/photo-still.y4m" --frames 12 --photo "$photo"
    "$build/tools/seqgen/seqgen" photo-pan "$work/photo-pan.y4m" --frames 12 --photo "$photo"
    "$build/bench/encode/encode_quality_table" "$work"
done
