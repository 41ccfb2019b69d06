#!/bin/sh
# End-to-end runs of the windowed program in a virtual X display without a
# window manager:
#  1. the show: screenshots at chosen moments, Space by xdotool, the end
#     screen held in the window until a key, then exit status 1; the sound
#     that SDL's file audio driver recorded;
#  2. INTRO_CLOSE_AT_END=1: the window closes as the exit sequence ends;
#     without it, a mouse click leaves the held end screen as a key does;
#  3. fullscreen (F11) on the bare X server: the whole picture, 4:3, centred;
#     F11 again gives the window back as it was; then SIGTERM ends the
#     program within a second with status 1;
#  4. on a terminal (script(1) gives it one): after a typed Ctrl+C the end
#     screen starts on a fresh line; after SIGHUP nothing is printed;
#  5. the window destroyed by another program (xdotool windowclose): one
#     line of the program's own, within a second, and exit status 1.
#   window_e2e.sh INTRO E2E_CHECK WORK_DIR
set -u
intro=$1
check=$2
work=$3
here=$(dirname "$0")
. "$here/timing.sh"
rm -rf "$work"
mkdir -p "$work/start"
fail=0
note() { echo "e2e: $*"; }
bad() { echo "e2e: FAILED: $*"; fail=1; }

. "$here/xvfb.sh"
start_xvfb "$work/xvfb.log" || exit 1
trap 'kill $XVFB_PID 2>/dev/null; [ -n "${grab:-}" ] && kill $grab 2>/dev/null' EXIT
title='^Vantorel intro$'

shoot() { ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 "$1"; }
find_window() {
  window=""
  for i in $(seq 400); do
    window=$(xdotool search --name "$title" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.05
  done
}

# ---- 1. The show, and the end screen held until a key

# The text screen scrolls away within half a second of the window opening:
# record the screen from before the start.
ffmpeg -loglevel error -y -f x11grab -framerate 25 -video_size 1920x1080 -i "$DISPLAY" -t 3 \
  "$work/start/%03d.png" &
grab=$!
sleep 0.5

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" "$intro" >"$work/stdout.txt" 2>"$work/stderr.txt" &
pid=$!
start=$(now)
find_window
[ -n "$window" ] || { bad "no window"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
note "window $WIDTH x $HEIGHT at $X,$Y"
[ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 960 ] || bad "window is ${WIDTH}x$HEIGHT, expected 1280x960 on a 1920x1080 desktop"
class=$(xprop -id "$window" WM_CLASS 2>/dev/null)
case "$class" in *'"vantorel-intro"'*) note "$class" ;; *) bad "window class: $class" ;; esac
xprop -id "$window" _NET_WM_ICON 2>/dev/null | grep -q 'Icon (64 x 64)' || bad "no 64x64 window icon"
# The icon is the one drawn from the logo: transparent corners, the opaque
# sky in the middle, the first O's left line at (16, 32); ARGB cardinals
# after the width and height.
icon=$(xprop -id "$window" -notype -f _NET_WM_ICON 32c _NET_WM_ICON 2>/dev/null | cut -d= -f2 | tr -d ' ' | tr ',' '\n')
icon_pixel() { echo "$icon" | sed -n "$((3 + $2 * 64 + $1))p"; }
[ "$(icon_pixel 0 0)" -lt 16777216 ] && [ "$(icon_pixel 63 63)" -lt 16777216 ] &&
  [ "$(icon_pixel 32 32)" -ge 4278190080 ] && [ "$(icon_pixel 16 32)" = 4292263679 ] ||
  bad "window icon is not the logo's: corner $(icon_pixel 0 0), middle $(icon_pixel 32 32), line $(icon_pixel 16 32)"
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
sequence=$(echo "343 / 70.086" | bc -l)
show=$(echo "$(elapsed "$start") + $sequence" | bc)
sleep 4.4
shoot "$work/end.png"
"$check" picture end "$work/end.png" "$X" "$Y" "$WIDTH" "$HEIGHT" || bad "end screen"
# Seven seconds after Space the show is over, and the window still there.
sleep 2.6
if kill -0 $pid 2>/dev/null && [ -n "$(xdotool search --name "$title" 2>/dev/null)" ]; then
  shoot "$work/held.png"
  "$check" picture end "$work/held.png" "$X" "$Y" "$WIDTH" "$HEIGHT" || bad "held window does not show the end screen"
else
  bad "no window 7 s after Space"
fi
key=$(now)
xdotool key --window "$window" a 2>/dev/null
ends_within $pid 5
took=$(elapsed "$key")
note "exit status $status, $took s after the key"
[ "$status" = 1 ] || bad "exit status $status after a key"
[ "$(echo "$took < 1" | bc)" = 1 ] || bad "exit $took s after the key"

# Looked for only now, so that decoding the recording does not hold up the
# timed screenshots.
shown=""
for shot in "$work"/start/*.png; do
  if "$check" picture text "$shot" "$X" "$Y" "$WIDTH" "$HEIGHT" >/dev/null; then shown=$shot; break; fi
done
[ -n "$shown" ] && note "text screen in $(basename "$shown")" || bad "no screenshot shows the text screen"

"$check" sound "$work/sound.raw" "$show" || bad "sound"
[ -s "$work/stderr.txt" ] && grep -v 'disk i/o audio\|Writing to file' "$work/stderr.txt"

# ---- 2. INTRO_CLOSE_AT_END: the window closes as the exit sequence ends

INTRO_CLOSE_AT_END=1 SDL_AUDIODRIVER=dummy "$intro" >/dev/null 2>"$work/stderr-close.txt" &
pid=$!
find_window
[ -n "$window" ] || bad "no window with INTRO_CLOSE_AT_END"
sleep 1
space=$(now)
xdotool keydown --window "$window" space
sleep 0.1
xdotool keyup --window "$window" space
ends_within $pid 15
took=$(elapsed "$space")
note "INTRO_CLOSE_AT_END=1: exit status $status, $took s after Space (exit sequence $sequence s)"
[ "$status" = 1 ] || bad "exit status $status with INTRO_CLOSE_AT_END"
[ "$(echo "$took > $sequence - 0.15 && $took < $sequence + 0.35" | bc)" = 1 ] || bad "exit after $took s"

# ---- 2b. A mouse click leaves the held end screen too

SDL_AUDIODRIVER=dummy "$intro" >/dev/null 2>"$work/stderr-click.txt" &
pid=$!
find_window
[ -n "$window" ] || bad "no window for the click"
sleep 0.5
xdotool keydown --window "$window" space
sleep 0.1
xdotool keyup --window "$window" space
sleep "$(echo "$sequence + 1" | bc)"
if kill -0 $pid 2>/dev/null; then
  xdotool mousemove --window "$window" 100 100 click 1 2>/dev/null
  click=$(now)
  ends_within $pid 5
  took=$(elapsed "$click")
  note "click: exit status $status, $took s after the click"
  [ "$status" = 1 ] || bad "exit status $status after a click"
  [ "$(echo "$took < 1" | bc)" = 1 ] || bad "exit $took s after the click"
else
  bad "the window was not held for the click"
fi

# ---- 3. Fullscreen without a window manager, then SIGTERM

INTRO_CLOSE_AT_END=1 SDL_AUDIODRIVER=dummy "$intro" >/dev/null 2>"$work/stderr-full.txt" &
pid=$!
start=$(now)
find_window
[ -n "$window" ] || bad "no window for fullscreen"
sleep 0.5
xdotool key --window "$window" F11
at 6.5
eval "$(xdotool getwindowgeometry --shell "$window")"
note "fullscreen: window $WIDTH x $HEIGHT at $X,$Y"
shoot "$work/fullscreen.png"
# The largest 4:3 picture on a 1920x1080 display: 1440x1080, 240 px in.
"$check" bars "$work/fullscreen.png" 240 0 1440 1080 || bad "fullscreen picture is not whole, 4:3 and centred"
"$check" picture sky "$work/fullscreen.png" 240 0 1440 1080 || bad "fullscreen picture"
# F11 again: back to the window as it was.
xdotool key --window "$window" F11
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
note "fullscreen off: window $WIDTH x $HEIGHT at $X,$Y"
[ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 960 ] || bad "after a second F11 the window is ${WIDTH}x$HEIGHT, not 1280x960"
term=$(now)
kill -TERM $pid
ends_within $pid 5
took=$(elapsed "$term")
note "SIGTERM: exit status $status, $took s after the signal"
[ "$status" = 1 ] || bad "exit status $status after SIGTERM"
[ "$(echo "$took < 1" | bc)" = 1 ] || bad "exit $took s after SIGTERM"

# ---- 4. On a terminal: Ctrl+C typed, and SIGHUP

# The program runs on the pseudo-terminal of script(1), which passes what
# is piped into it to the terminal: \003 is a Ctrl+C typed there.
# script(1) starts it through $SHELL; exec leaves no shell between them, so
# the status is the program's own (dash, on a Ctrl+C, would die of it).
( sleep 2; printf '\003'; sleep 4 ) |
  INTRO_CLOSE_AT_END=1 SDL_AUDIODRIVER=dummy script -qfec "exec '$intro'" "$work/ctrl-c.log" >/dev/null 2>&1
status=$?
[ "$status" = 1 ] || bad "exit status $status after Ctrl+C on a terminal"
# The echoed ^C ends its line before the end screen's first colour code.
if LC_ALL=C grep -q "$(printf '\\^C\033')" "$work/ctrl-c.log"; then
  bad "end screen starts on the line of the echoed ^C"
elif ! LC_ALL=C grep -q 'Coded by' "$work/ctrl-c.log"; then
  bad "no end screen on the terminal after Ctrl+C"
else
  note "Ctrl+C on a terminal: the end screen starts on a line of its own"
fi

( sleep 6 ) |
  INTRO_CLOSE_AT_END=1 SDL_AUDIODRIVER=dummy script -qfec "echo \$\$ >'$work/hup.pid'; exec '$intro'" \
    "$work/hup.log" >/dev/null 2>&1 &
runner=$!
sleep 2
hup=$(cat "$work/hup.pid" 2>/dev/null)
[ -n "$hup" ] && kill -HUP "$hup"
ends_within $runner 8
[ "$status" = 1 ] || bad "exit status $status after SIGHUP"
if LC_ALL=C grep -q 'Coded by' "$work/hup.log"; then
  bad "printed to the terminal after SIGHUP"
else
  note "SIGHUP: exit status $status, nothing printed"
fi

# ---- 5. The window destroyed under the program

for when in 0.5 3; do
  SDL_AUDIODRIVER=dummy "$intro" >/dev/null 2>"$work/stderr-destroyed.txt" &
  pid=$!
  find_window
  [ -n "$window" ] || bad "no window to destroy"
  sleep $when
  destroyed=$(now)
  xdotool windowclose "$window"
  ends_within $pid 5
  took=$(elapsed "$destroyed")
  note "window destroyed $when s after it opened: exit status $status, $took s after"
  [ "$status" = 1 ] || bad "exit status $status after the window was destroyed"
  [ "$(echo "$took < 1" | bc)" = 1 ] || bad "exit $took s after the window was destroyed"
  cat "$work/stderr-destroyed.txt"
  [ "$(cat "$work/stderr-destroyed.txt")" = "Error: the window was destroyed by another program" ] ||
    bad "not the one line of our own on standard error"
done
exit $fail
