#!/usr/bin/env bash
# Picture and sound in step: DoreDode plays a 22 s movie whose pictures and
# sound carry the same frame numbers, through the automatic blit style and
# each sound back-end (/Z0 ring buffer, /Z1 wave-out, /Z2 voices), with a
# recording sound device and timed window updates (av_sync). Printed: the
# offset of each frame's sound against its picture (first, mean, largest
# after the first second, largest overall), then the same with ten pauses
# and resumes (drift per cycle), then with the window resized, moved,
# minimised and restored while playing. The device pulls 1024 frames at a
# time, as SDL's does; one pause run is repeated with 256-frame pulls.
#   bench/player/av_sync.sh [BUILD_DIR] [--smoke]
# Targets: within 20 ms after the first second, never beyond 45 ms, no drift
# from pausing. --smoke plays a 3 s movie once. Runs under $DISPLAY, or under
# a private Xvfb when there is none. Exits 0 unless a run itself failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build
smoke=0
for a in "$@"; do
  case $a in
    --smoke) smoke=1 ;;
    *) build=$a ;;
  esac
done
harness=$build/bench/player/av_sync
maker=$build/bench/player/av_sync_movie
for f in "$harness" "$maker"; do
  [ -x "$f" ] || { echo "av_sync: $f is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vexo_av_sync.XXXXXX")
. "$(dirname "$0")/../../scripts/lib/xvfb.sh"
cleanup() {
  stop_private_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

start_private_xvfb 200 249 1280x1024
export VEXO_MESSAGE_BOX=no XDG_CONFIG_HOME="$work/config" HOME="$work"

seconds=22
[ $smoke = 1 ] && seconds=3
"$maker" "$work/sync.vxo" "$seconds"

status=0
play() {
  echo "== $*"
  timeout -k 5 $((seconds + 60)) "$harness" "$work/sync.vxo" "$seconds" "$@" 2>"$work/err" || {
    status=1
    echo "(failed)"
    tail -n 5 "$work/err"
  }
  echo
}

if [ $smoke = 1 ]; then
  play --pauses 1 /Z1
  exit $status
fi
for z in /Z0 /Z1 /Z2; do play "$z"; done
# A renderer style (YV12 texture) for comparison.
play /B6 /Z0
for z in /Z0 /Z1 /Z2; do play --pauses 10 "$z"; done
# The same device pulling quarter blocks: how much of the wander is its block.
play --pauses 10 --block 256 /Z0
play --window-ops /Z0
exit $status
