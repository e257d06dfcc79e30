# Sourced by the scripts that draw (tests, fuzzing, screenshots): starts an
# Xvfb server of their own on the first free display number from 90 and stops
# it at exit. A display the caller already has is not used, so that no window
# opens on a desktop and every run draws with Mesa's software renderer.
xvfb_pid=""
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  xvfb_pid=""
}
# start_xvfb FIRST LAST: on the first free display number of that range.
start_xvfb() {
  [ -z "$xvfb_pid" ] || return 0
  local n
  for n in $(seq "$1" "$2"); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
  done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  # Not one of the script's jobs: a script that waits for its own jobs does
  # not wait for the server.
  disown "$xvfb_pid"
  trap stop_xvfb EXIT
  for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.1
  done
  export DISPLAY=":$n"
  unset WAYLAND_DISPLAY XAUTHORITY
}
start_xvfb 90 160
export LIBGL_ALWAYS_SOFTWARE=1
