#!/usr/bin/env bash
# Rate/quality table of the encoder: makes photo sequences with seqgen and
# runs encode_quality_table on them. Needs cjpeg/djpeg (libjpeg-turbo-progs)
# and the photo package (mate-backgrounds).
# usage: bench/encode/quality_rate.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/seqgen/seqgen" photo-still "$work/photo-still.y4m" --frames 12
"$build/tools/seqgen/seqgen" photo-pan "$work/photo-pan.y4m" --frames 12
"$build/bench/encode/encode_quality_table" "$work"
