#!/bin/sh
# Every way out of the windowed program ends it promptly with exit status 1
# and at most one line of its own, in a virtual X display:
#  1. the X server killed under the show, with each sound output (SDL's
#     dummy and file drivers, a private PulseAudio server): one line, within
#     two seconds;
#  2. each standard stream closed (as a launcher or `2>&-` leaves it): the
#     window opens, and SIGTERM ends the show within a second; with
#     standard output closed Space too ends it, after the exit sequence;
#  3. after SIGTERM nothing is written to a standard output that is a file;
#  4. a copy of the program cut short (its song damaged): the show's message
#     stands in the window until a key, and standard error names the file.
#   exit_paths_e2e.sh INTRO WORK_DIR
set -u
intro=$1
work=$2
here=$(dirname "$0")
. "$here/timing.sh"
rm -rf "$work"
mkdir -p "$work"
fail=0
note() { echo "e2e: $*"; }
bad() { echo "e2e: FAILED: $*"; fail=1; }

. "$here/xvfb.sh"
. "$here/pulse.sh"
XVFB_PID=""
PULSE_PID=""
trap 'kill $XVFB_PID 2>/dev/null; [ -n "$PULSE_PID" ] && stop_pulse' EXIT
title='^Vantorel intro$'

# Waits up to 20 s (a loaded machine) for the window of process $1.
find_window() {
  window=""
  for i in $(seq 400); do
    window=$(xdotool search --pid "$1" --name "$title" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
}
# The lines of standard error that are the program's own: SDL's file
# driver names its file.
own_lines() { grep -v 'disk i/o audio\|Writing to file' "$1"; }

# ---- 1. The display lost under each sound output

for output in dummy disk pulseaudio; do
  if [ "$output" = pulseaudio ]; then
    start_pulse "$work/pulse" || { bad "no PulseAudio server"; continue; }
  fi
  start_xvfb "$work/xvfb.log" || exit 1
  SDL_AUDIODRIVER=$output SDL_DISKAUDIOFILE=/dev/null "$intro" >/dev/null 2>"$work/stderr-lost-$output.txt" &
  pid=$!
  find_window $pid
  [ -n "$window" ] || bad "$output: no window"
  # Well into the show, the sound playing.
  sleep 1
  lost=$(now)
  kill -KILL "$XVFB_PID"
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
  ends_within $pid 10
  took=$(elapsed "$lost")
  note "display lost, sound on $output: exit status $status, $took s after"
  [ "$status" = 1 ] || bad "$output: exit status $status after the display was lost"
  [ "$(echo "$took < 2" | bc)" = 1 ] || bad "$output: exit $took s after the display was lost"
  [ "$(own_lines "$work/stderr-lost-$output.txt")" = "Error: the connection to the display was lost" ] ||
    bad "$output: not the one line of our own: $(cat "$work/stderr-lost-$output.txt")"
  if [ "$output" = pulseaudio ]; then
    stop_pulse
    PULSE_PID=""
  fi
done

# ---- 2. and 3. Each standard stream closed; SIGTERM and Space

start_xvfb "$work/xvfb.log" || exit 1
# Runs the program with descriptor $1 closed, the others on files.
run_closed() {
  case $1 in
    0) INTRO_CLOSE_AT_END=1 SDL_AUDIODRIVER=dummy "$intro" <&- >"$work/stdout-$1.txt" 2>"$work/stderr-$1.txt" & ;;
    1) INTRO_CLOSE_AT_END=1 SDL_AUDIODRIVER=dummy "$intro" </dev/null >&- 2>"$work/stderr-$1.txt" & ;;
    2) INTRO_CLOSE_AT_END=1 SDL_AUDIODRIVER=dummy "$intro" </dev/null >"$work/stdout-$1.txt" 2>&- & ;;
  esac
  pid=$!
}
for closed in 0 1 2; do
  : >"$work/stdout-$closed.txt"
  : >"$work/stderr-$closed.txt"
  run_closed $closed
  find_window $pid
  [ -n "$window" ] || bad "descriptor $closed closed: no window"
  sleep 0.5
  term=$(now)
  kill -TERM $pid
  ends_within $pid 10
  took=$(elapsed "$term")
  note "descriptor $closed closed, SIGTERM: exit status $status, $took s after"
  [ "$status" = 1 ] || bad "descriptor $closed closed: exit status $status after SIGTERM"
  [ "$(echo "$took < 1" | bc)" = 1 ] || bad "descriptor $closed closed: exit $took s after SIGTERM"
  [ -s "$work/stdout-$closed.txt" ] && bad "descriptor $closed closed: written to standard output after SIGTERM"
  [ -s "$work/stderr-$closed.txt" ] && bad "descriptor $closed closed: $(cat "$work/stderr-$closed.txt")"
done

# Space ends the show through the exit sequence (melt 200, wipe-in 80, fade
# 63 frames: 4.9 s), which writes its line break to a redirected output.
for closed in 1 2; do
  run_closed $closed
  find_window $pid
  [ -n "$window" ] || bad "descriptor $closed closed: no window"
  sleep 0.5
  xdotool keydown --window "$window" space
  sleep 0.1
  xdotool keyup --window "$window" space
  space=$(now)
  ends_within $pid 15
  took=$(elapsed "$space")
  note "descriptor $closed closed, Space: exit status $status, $took s after"
  [ "$status" = 1 ] || bad "descriptor $closed closed: exit status $status after Space"
  [ "$(echo "$took < 7" | bc)" = 1 ] || bad "descriptor $closed closed: exit $took s after Space"
done

# ---- 4. The song damaged

cp "$intro" "$work/cut-short"
truncate -s -1000 "$work/cut-short"
SDL_AUDIODRIVER=dummy "$work/cut-short" >/dev/null 2>"$work/stderr-cut.txt" &
pid=$!
find_window $pid
[ -n "$window" ] || bad "damaged song: no window for the message"
sleep 1.5
kill -0 $pid 2>/dev/null || bad "damaged song: the message was not held"
key=$(now)
xdotool key --window "$window" a 2>/dev/null
ends_within $pid 5
took=$(elapsed "$key")
note "damaged song: exit status $status, $took s after the key: $(head -n 1 "$work/stderr-cut.txt")"
[ "$status" = 1 ] || bad "damaged song: exit status $status"
[ "$(echo "$took < 1" | bc)" = 1 ] || bad "damaged song: exit $took s after the key"
[ "$(wc -l <"$work/stderr-cut.txt")" = 2 ] && head -n 1 "$work/stderr-cut.txt" | grep -q "^$work/cut-short: .*truncated" &&
  tail -n 1 "$work/stderr-cut.txt" | grep -q '^MIDAS Error: ' ||
  bad "damaged song: standard error is not the file's line and the show's: $(cat "$work/stderr-cut.txt")"
exit $fail
