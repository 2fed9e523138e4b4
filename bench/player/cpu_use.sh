#!/usr/bin/env bash
# CPU use of DoreDode playing a 30 fps movie with stereo sound (1280x720 unless
# a size is given), once
# through each sound back-end (/Z0 ring buffer, /Z1 wave-out, /Z2 voices):
# CPU time over wall time of the whole run (start, 10 s of movie, the logo),
# frames shown, blits skipped and sound skips from the player's summary. The
# peer in the same run is decoding the same movie alone (vexotool decode):
# the player's CPU time is also given as a ratio to it.
#   bench/player/cpu_use.sh [BUILD_DIR] [WIDTHxHEIGHT]
#   e.g. bench/player/cpu_use.sh build 3840x2160
# Targets: every frame shown, at most 1 % of blits skipped, at most 15 % of
# one core at 1280x720. Runs under $DISPLAY, or under a private Xvfb (at least
# 1920x1080, and as large as the movie) when there is none;
# sound goes to SDL's disk device in a temporary folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
size=${2:-1280x720}
[[ $size =~ ^([0-9]+)x([0-9]+)$ ]] || { echo "cpu_use: size '$size' is not WIDTHxHEIGHT" >&2; exit 1; }
width=${BASH_REMATCH[1]} height=${BASH_REMATCH[2]}
screen_w=$(( width > 1920 ? width : 1920 )) screen_h=$(( height > 1080 ? height : 1080 ))
player=$build/tools/doredode/doredode
seqgen=$build/tools/seqgen/seqgen
vexotool=$build/tools/vexotool/vexotool
for f in "$player" "$seqgen" "$vexotool"; do
  [ -x "$f" ] || { echo "cpu_use: $f is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vexo_player_bench.XXXXXX")
. "$(dirname "$0")/../../scripts/lib/xvfb.sh"
cleanup() {
  stop_private_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

start_private_xvfb 150 199 "${screen_w}x${screen_h}"

echo "Making the movie ($size, 300 frames at 30 fps, stereo 44.1 kHz)..."
"$seqgen" demo "$work/movie.y4m" --size "$size" --frames 300 --wav "$work/movie.wav" >/dev/null
"$vexotool" encode "$work/movie.y4m" --wav "$work/movie.wav" --rate 30/1 -o "$work/movie.vxo" >/dev/null
rm -f "$work/movie.y4m"

# CPU seconds (user + system) of the command's children, and its wall time.
measure() {
  local out=$1; shift
  local start end
  start=$(date +%s.%N)
  ( "$@" >"$out.out" 2>"$out.err"; times >"$out.times" )
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'NR == 2 {
      split($1, u, "m"); split($2, k, "m")
      cpu = u[1] * 60 + u[2] + k[1] * 60 + k[2]
      printf "%.3f %.3f\n", cpu, e - s }' "$out.times"
}

# The peer decodes on two threads, as the player does, and its planes are
# counted and dropped by a pipe.
peer_decode() { "$vexotool" decode "$work/movie.vxo" --split --planes - | wc -c; }
read -r peer_cpu peer_wall < <(measure "$work/peer" peer_decode)
printf "peer: vexotool decode --split alone: %.2f s CPU in %.2f s\n\n" "$peer_cpu" "$peer_wall"

printf "%-12s %8s %8s %10s %8s %8s %8s %12s\n" back-end "wall s" "CPU s" "% of core" shown skipped "sound" "CPU / peer"
for z in 0 1 2; do
  export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound$z.raw" VEXO_MESSAGE_BOX=no
  export XDG_CONFIG_HOME="$work/config"
  read -r cpu wall < <(measure "$work/z$z" "$player" "$work/movie.vxo" /S "/Z$z")
  err="$work/z$z.err"
  shown=$(sed -n 's/^Total frames played: //p' "$err")
  skipped=$(sed -n 's/^Skipped blits: //p' "$err")
  sound=$(sed -n 's/^Sound skips: //p' "$err")
  name=$(case $z in 0) echo "/Z0 ring";; 1) echo "/Z1 waveout";; 2) echo "/Z2 voices";; esac)
  awk -v n="$name" -v c="$cpu" -v w="$wall" -v f="${shown:-?}" -v s="${skipped:-?}" \
      -v a="${sound:-?}" -v p="$peer_cpu" 'BEGIN {
      printf "%-12s %8.2f %8.2f %9.1f%% %8s %8s %8s %11.2fx\n", n, w, c, 100 * c / w, f, s, a, c / p }'
  rm -f "$work/sound$z.raw"
done
echo
echo "Wall time includes start-up and the 2.25 s closing logo; 300 frames is 10 s of movie."
