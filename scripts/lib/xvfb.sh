# Sourced by scripts that need an X server: start_private_xvfb FIRST LAST SIZE
# starts Xvfb on the first free display number in FIRST..LAST with a screen of
# SIZE (WxH), exports DISPLAY and sets xvfb_pid, then waits until it answers.
# Nothing happens when DISPLAY is already set. stop_private_xvfb ends it.
xvfb_pid=""
start_private_xvfb() {
  [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null || return 0
  local n
  for n in $(seq "$1" "$2"); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      Xvfb ":$n" -screen 0 "$3x24" -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      break
    fi
  done
  for _ in $(seq 100); do
    xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break
    sleep 0.05
  done
}
stop_private_xvfb() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
