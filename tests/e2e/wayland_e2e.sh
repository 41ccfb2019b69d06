#!/bin/sh
# End-to-end runs of the windowed program on native Wayland, without a GPU
# device (weston draws on the processor; the program uses no /dev/dri):
#  1. under weston in a virtual X display, the show's red sky is on the
#     screen 6 s after the start, and SIGTERM ends it with status 1;
#  2. under weston's headless backend, which has no seat: one line of the
#     program's own and status 1, not SDL's crash.
# Skipped (status 77) where weston is not installed.
#   wayland_e2e.sh INTRO E2E_CHECK WORK_DIR
set -u
intro=$1
check=$2
work=$3
here=$(dirname "$0")
. "$here/timing.sh"
command -v weston >/dev/null 2>&1 || { echo "weston is not installed: skipped"; exit 77; }
rm -rf "$work"
mkdir -p "$work/run"
chmod 700 "$work/run"
fail=0
note() { echo "wayland: $*"; }
bad() { echo "wayland: FAILED: $*"; fail=1; }
# Waits for weston's socket $1.
socket_up() {
  for i in $(seq 400); do
    [ -S "$work/run/$1" ] && return 0
    sleep 0.05
  done
  return 1
}

. "$here/xvfb.sh"
weston_pid=""
trap 'kill ${pid:-} $weston_pid 2>/dev/null; kill ${XVFB_PID:-} 2>/dev/null' EXIT
start_xvfb "$work/xvfb.log" || exit 1
export XDG_RUNTIME_DIR="$work/run"

# ---- 1. The picture on Wayland

weston --backend=x11-backend.so --socket=intro-x11 --idle-time=0 --width=1400 --height=1100 \
  >"$work/weston.log" 2>&1 &
weston_pid=$!
socket_up intro-x11 || { bad "weston did not start (see $work/weston.log)"; exit 1; }
env -u DISPLAY WAYLAND_DISPLAY=intro-x11 SDL_AUDIODRIVER=dummy "$intro" >/dev/null 2>"$work/stderr.txt" &
pid=$!
sleep 6
ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 "$work/sky.png"
"$check" red "$work/sky.png" 200000 || bad "no sky on the screen"
kill -TERM $pid
ends_within $pid 5
note "exit status $status after SIGTERM"
[ "$status" = 1 ] || bad "exit status $status after SIGTERM"
# Nothing of SDL's libraries (libdecor without its plugins) on standard error.
[ -s "$work/stderr.txt" ] && bad "standard error: $(cat "$work/stderr.txt")"
kill $weston_pid
wait $weston_pid 2>/dev/null

# ---- 2. A compositor without a seat

weston --backend=headless-backend.so --socket=intro-headless --idle-time=0 >"$work/weston-headless.log" 2>&1 &
weston_pid=$!
socket_up intro-headless || { bad "weston's headless backend did not start"; exit 1; }
for drivers in wayland ""; do
  if [ -n "$drivers" ]; then
    env -u DISPLAY SDL_VIDEODRIVER=$drivers WAYLAND_DISPLAY=intro-headless "$intro" >/dev/null 2>"$work/stderr-seat.txt" &
  else
    env -u DISPLAY -u SDL_VIDEODRIVER WAYLAND_DISPLAY=intro-headless "$intro" >/dev/null 2>"$work/stderr-seat.txt" &
  fi
  pid=$!
  ends_within $pid 10
  note "no seat, SDL_VIDEODRIVER=${drivers:-unset}: exit status $status: $(cat "$work/stderr-seat.txt")"
  [ "$status" = 1 ] || bad "exit status $status without a seat"
  [ "$(cat "$work/stderr-seat.txt")" = \
    "Error: no window can be shown: the Wayland compositor intro-headless has no seat (no keyboard or pointer)" ] ||
    bad "not the one line on a compositor without a seat"
done
exit $fail
