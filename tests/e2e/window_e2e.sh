#!/bin/sh
# End-to-end run of the windowed intro in a virtual X display: screenshots at
# chosen moments, Space by xdotool, the time to exit and the exit status, and
# the sound that SDL's file audio driver recorded.
#   window_e2e.sh INTRO E2E_CHECK WORK_DIR
set -u
intro=$1
check=$2
work=$3
rm -rf "$work"
mkdir -p "$work/start"
fail=0
note() { echo "e2e: $*"; }
bad() { echo "e2e: FAILED: $*"; fail=1; }

display=$(( 100 + $$ % 400 ))
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; [ -n "${grab:-}" ] && kill $grab 2>/dev/null' EXIT
for i in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"

now() { date +%s.%N; }
elapsed() { echo "$(now) - $1" | bc; }
shoot() { ffmpeg -loglevel error -y -f x11grab -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 "$1"; }

# The text screen scrolls away within half a second of the window opening:
# record the screen from before the start.
ffmpeg -loglevel error -y -f x11grab -framerate 25 -video_size 1920x1080 -i "$DISPLAY" -t 3 \
  "$work/start/%03d.png" &
grab=$!
sleep 0.5

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" "$intro" >"$work/stdout.txt" 2>"$work/stderr.txt" &
pid=$!
start=$(now)
window=""
for i in $(seq 100); do
  window=$(xdotool search --name '^intro$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || { bad "no window"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
note "window $WIDTH x $HEIGHT at $X,$Y"
[ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 960 ] || bad "window is ${WIDTH}x$HEIGHT, expected 1280x960 on a 1920x1080 desktop"
wait $grab
grab=""

at() { while [ "$(echo "$(elapsed "$start") < $1" | bc)" = 1 ]; do sleep 0.02; done; }
picture() {
  at "$2"
  shoot "$work/$1.png"
  "$check" picture "$1" "$work/$1.png" "$X" "$Y" "$WIDTH" "$HEIGHT" || bad "$1 at $2 s"
}
picture fade 2.5
picture sky 6
picture logo 12.5
picture scrollers 15

space=$(now)
# Held for a tenth of a second as a hand would: the show looks at the last
# keyboard byte once per frame, so a release within the same frame would hide
# the press.
xdotool keydown --window "$window" space
sleep 0.1
xdotool keyup --window "$window" space
# Melt 200, wipe-in 80, fade 63 frames.
expected=$(echo "343 / 70.086" | bc -l)
sleep 4.4
shoot "$work/end.png"
"$check" picture end "$work/end.png" "$X" "$Y" "$WIDTH" "$HEIGHT" || bad "end screen"
( sleep 15; kill $pid 2>/dev/null ) &
watchdog=$!
wait $pid
status=$?
kill $watchdog 2>/dev/null
took=$(elapsed "$space")
show=$(elapsed "$start")
note "exit status $status, $took s after Space (expected $expected s)"
[ "$status" = 1 ] || bad "exit status $status"
[ "$(echo "$took > $expected - 0.15 && $took < $expected + 0.35" | bc)" = 1 ] || bad "exit after $took s"

# Looked for only now, so that decoding the recording does not hold up the
# timed screenshots.
shown=""
for shot in "$work"/start/*.png; do
  if "$check" picture text "$shot" "$X" "$Y" "$WIDTH" "$HEIGHT" >/dev/null; then shown=$shot; break; fi
done
[ -n "$shown" ] && note "text screen in $(basename "$shown")" || bad "no screenshot shows the text screen"

"$check" sound "$work/sound.raw" "$show" || bad "sound"
[ -s "$work/stderr.txt" ] && grep -v 'disk i/o audio\|Writing to file' "$work/stderr.txt"
exit $fail
