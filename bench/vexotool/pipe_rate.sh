#!/usr/bin/env bash
# How fast `vexotool decode` fills a pipe, against its two limits measured in
# the same run: the engine decoding the same movie with no output (a), and a
# program that only writes the same bytes per frame into the same kind of
# pipe (b). The tool writing Y4M and planes into a pipe is (c); the figure
# that matters is c / min(a, b). Runs interleave a, b, c so that a drift of
# the machine's speed touches all of them; each rate is the median of the runs.
# usage: bench/vexotool/pipe_rate.sh BUILD_DIR [--size WxH] [--frames N]
#            [--runs N] [--tool VEXOTOOL] [--split]
set -euo pipefail
build=${1:-build}
shift || true
size=1920x1080 frames=180 runs=9 tool="$build/tools/vexotool/vexotool" split=
while [ $# -gt 0 ]; do
    case "$1" in
        --size) size=$2; shift 2 ;;
        --frames) frames=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --tool) tool=$2; shift 2 ;;
        --split) split=--split; shift ;;
        *) echo "pipe_rate.sh: unknown argument '$1'" >&2; exit 2 ;;
    esac
done
peers="$build/bench/vexotool/pipe_peers"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/tools/seqgen/seqgen" photo-pan "$work/in.y4m" --size "$size" --frames "$frames" >/dev/null
"$build/tools/vexotool/vexotool" encode "$work/in.y4m" -o "$work/movie.vxo" >/dev/null 2>&1
rm "$work/in.y4m"
movie="$work/movie.vxo"

# Bytes per frame of each output, from the tool's own output of one frame.
"$tool" decode "$movie" --count 1 --y4m "$work/one.y4m" --planes "$work/one.raw"
y4m_frame=$(( $(wc -c <"$work/one.y4m") - $(head -n 1 "$work/one.y4m" | wc -c) ))
planes_frame=$(wc -c <"$work/one.raw")
rm "$work/one.y4m" "$work/one.raw"

# Frames per second of one run of a command line (through sh, for its pipe).
rate() {
    local start=$EPOCHREALTIME
    sh -c "$1"
    local end=$EPOCHREALTIME
    awk -v f="$frames" -v s="$start" -v e="$end" 'BEGIN { printf "%.1f\n", f / (e - s) }'
}
# The medians of b and c, then c / min(a, b) taken run by run: its median,
# lowest and highest. Pairing a run's rates keeps the ratio meaningful when
# the machine's speed drifts.
summary() {
    awk -v A="$1" -v B="$2" -v C="$3" '
        function median(s,   v, n, i, j, t) {
            n = split(s, v, " ")
            for (i = 1; i <= n; ++i)
                for (j = i + 1; j <= n; ++j)
                    if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
            return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        BEGIN {
            n = split(A, a, " "); split(B, b, " "); split(C, c, " ")
            lo = 1e9; hi = 0; ratios = ""
            for (i = 1; i <= n; ++i) {
                q = c[i] / (a[i] + 0 < b[i] + 0 ? a[i] : b[i])
                ratios = ratios " " q
                if (q < lo) lo = q
                if (q > hi) hi = q
            }
            printf "%s %s %.3f %.3f %.3f\n", median(B), median(C), median(ratios), lo, hi
        }'
}

reader="dd of=/dev/null bs=1M status=none"
declare -A runs_of
for ((r = 0; r < runs; ++r)); do
    runs_of[a]+="$(rate "'$peers' decode '$movie' $split") "
    runs_of[b_y4m]+="$(rate "'$peers' write $y4m_frame $frames | $reader") "
    runs_of[c_y4m]+="$(rate "'$tool' decode '$movie' $split --y4m - | $reader") "
    runs_of[b_planes]+="$(rate "'$peers' write $planes_frame $frames | $reader") "
    runs_of[c_planes]+="$(rate "'$tool' decode '$movie' $split --planes - | $reader") "
done

echo "movie: $size, $frames frames, $(wc -c <"$movie") bytes; $runs runs each, medians"
printf '%-34s %9s\n' "" "fps"
printf '%-34s %9s\n' "(a) engine decode only" "$(summary "${runs_of[a]}" "${runs_of[a]}" "${runs_of[a]}" | cut -d' ' -f1)"
for out in y4m planes; do
    read -r b c ratio lo hi <<<"$(summary "${runs_of[a]}" "${runs_of[b_$out]}" "${runs_of[c_$out]}")"
    frame_bytes=$([ $out = y4m ] && echo "$y4m_frame" || echo "$planes_frame")
    printf '%-34s %9s\n' "(b) writer only, $frame_bytes B/frame" "$b"
    printf '%-34s %9s   c / min(a, b) = %s (runs %s to %s)\n' "(c) vexotool decode --$out -" "$c" \
        "$ratio" "$lo" "$hi"
done
