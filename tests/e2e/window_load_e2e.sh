#!/bin/sh
# The window's picture keeps its place on the show's clock while every core
# is busy: a recording of the window in a virtual X display, grabbed ten
# times a second with the grabs' own time stamps, is matched picture for
# picture against the capture's frames of the same seed. Before the load and
# under it (eight busy loops a core, each ended after a few seconds whatever
# happens to this script), the frame shown less the retraces gone by must
# stay within two frames, and the frames must go on at the retrace rate (a
# window that stands still fails). A frame loop that drops the passes of the
# retraces it missed loses tens of frames here. Skipped (77) where Xvfb,
# xdotool, ffmpeg or PulseAudio is missing.
#
# The sound plays into a private PulseAudio null sink: the show's clock is
# the sound's played position, and the null sink plays at the rate of the
# machine's clock however busy the machine is, so the picture is held to
# the wall clock the grabs are stamped with, less the silences the sink
# recorded where the sound itself broke up. (SDL's file driver, which
# sleeps a block's length between blocks, would itself fall behind under
# the load, unrecorded, and take the picture with it.)
#   window_load_e2e.sh INTRO CAPTURE E2E_CHECK WORK_DIR
set -u
intro=$1
capture=$2
check=$3
work=$4
here=$(dirname "$0")
. "$here/timing.sh"
. "$here/xvfb.sh"
. "$here/pulse.sh"
rm -rf "$work"
mkdir -p "$work"
note() { echo "load: $*"; }
for command in Xvfb xdotool ffmpeg bc; do
  command -v $command >/dev/null 2>&1 || { note "skipped: $command is not installed"; exit 77; }
done
missing=$(pulse_missing) && { note "skipped: $missing"; exit 77; }

# Seconds of the recording before the load, under it, and how often it grabs.
before=3
loaded=5
grabs_a_second=10
load=""
stop_load() {
  [ -n "$load" ] && kill $load 2>/dev/null
  load=""
}
XVFB_PID=""
PULSE_PID=""
trap 'stop_load; kill ${grab:-} ${pid:-} ${RECORD_PID:-} 2>/dev/null; [ -n "$PULSE_PID" ] && stop_pulse; kill $XVFB_PID 2>/dev/null' EXIT
trap 'exit 1' INT TERM HUP
start_xvfb "$work/xvfb.log" || exit 1
start_pulse "$work/server" || exit 1
# What measures (the X server the grabs read and the grabber) runs ahead of
# the busy loops where the system allows it, so that the lateness measured
# is the program's own; where it may not, it runs as the loops do.
renice -n -5 -p $XVFB_PID >/dev/null 2>&1

# What the sink plays is recorded too: where the sound itself broke up under
# the load (a dropout: silence, then the song where it was), the show's
# clock fell behind the wall clock with it, and the picture is measured
# against the sound. The recording's first frame was played as much before
# it is found as the file holds.
record_sink "$work/sink.raw" || exit 1
sink_start=$(echo "$(now) - $(stat -c %s "$work/sink.raw") / 176400" | bc -l)
# The show seeds its stars and the logo's colours with the calendar second
# it starts in, before its window opens: the seed is one of the seconds
# from the program's start to its window's, each of which gets a capture
# once the measuring is over.
first_second=$(date +%s)
launched=$(now)
INTRO_CLOSE_AT_END=1 "$intro" >/dev/null 2>"$work/stderr.txt" &
pid=$!
window=""
for i in $(seq 400); do
  window=$(xdotool search --pid $pid --name '^Vantorel intro$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.05
done
[ -n "$window" ] || { note "FAILED: no window"; cat "$work/stderr.txt"; exit 1; }
last_second=$(date +%s)
note "window after $(elapsed "$launched") s"
started=$(now)
eval "$(xdotool getwindowgeometry --shell "$window")"
# The picture is the largest 4:3 rectangle in the window, centred.
if [ $((WIDTH * 3)) -gt $((HEIGHT * 4)) ]; then
  w=$((HEIGHT * 4 / 3)) h=$HEIGHT
else
  w=$WIDTH h=$((WIDTH * 3 / 4))
fi
x=$((X + (WIDTH - w) / 2)) y=$((Y + (HEIGHT - h) / 2))
note "window ${WIDTH}x$HEIGHT at $X,$Y, its picture ${w}x$h at $x,$y"

# The text screen scrolls away first: the recording starts in the scene.
while [ "$(echo "$(elapsed "$started") < 2.5" | bc)" = 1 ]; do sleep 0.02; done
# x11grab stamps each grab with the wall clock in microseconds (-copyts
# keeps them); showinfo prints them. Each grab is reduced to the show's
# 320x200 at the middle of each block, as the matcher reads a window. Under
# load it grabs less often than asked: the recording is stopped by time.
nice -n -5 ffmpeg -nostdin -nostats -loglevel info -f x11grab -draw_mouse 0 -framerate $grabs_a_second -video_size ${w}x$h \
  -i "$DISPLAY+$x,$y" -copyts -fps_mode passthrough -enc_time_base -1 -frames:v $(((before + loaded) * grabs_a_second)) \
  -vf "showinfo,scale=320:200:flags=neighbor" -f rawvideo -pix_fmt rgb24 "$work/recording.rgb" 2>"$work/ffmpeg.log" &
grab=$!
recording=$(now)
at() { while [ "$(echo "$(elapsed "$recording") < $1" | bc)" = 1 ]; do sleep 0.02; done; }
at $before
# Eight busy loops a core, each bounded by timeout(1) even if this script is
# killed outright: fewer, and a sleeping program is woken on time nearly
# always, so the frame loop is hardly tried.
loops=$(($(nproc) * 8))
load_from=$(now)
for i in $(seq $loops); do
  timeout $((loaded + 5)) sh -c 'while :; do :; done' &
  load="$load $!"
done
note "$loops busy loops from $(echo "$load_from - $recording" | bc) s into the recording"
at $((before + loaded))
load_to=$(now)
kill -INT $grab 2>/dev/null
ends_within $grab 10
grab=""
stop_load
kill -TERM $pid 2>/dev/null
ends_within $pid 5
pid=""
kill $RECORD_PID 2>/dev/null
RECORD_PID=""
grep -o 'pts:[0-9]*' "$work/ffmpeg.log" | cut -d: -f2 | awk '{ printf "%.6f\n", $1 / 1e6 }' >"$work/times.txt"
note "$(wc -l <"$work/times.txt") grabs"

# The frames the recording can show, with a second's margin, for each seed.
shown=$(echo "($(elapsed "$first_second") + 1) * 70.086 / 1" | bc)
# A capture that reaches its last frame ends with status 3.
captures=""
for second in $(seq $first_second $last_second); do
  ( "$capture" --out "$work/capture-$second" --clock $second --dump "1-$shown" --png --max-frames $shown \
      --wav "$work/capture-$second.wav" >"$work/capture-$second.txt" 2>&1
    echo $? >"$work/capture-$second.status" ) &
  captures="$captures $!"
done
wait $captures
# The seed is the one whose frames a grab a second into the recording shows
# for sure.
probe=$(awk -v at="$(echo "$recording + 1" | bc)" '$1 >= at { print NR; exit }' "$work/times.txt")
[ -n "$probe" ] || { note "FAILED: the recording holds no grab after its first second"; exit 1; }
tail -c +$(((probe - 1) * 320 * 200 * 3 + 1)) "$work/recording.rgb" | head -c $((320 * 200 * 3)) >"$work/probe.rgb"
ffmpeg -nostdin -loglevel error -f rawvideo -pix_fmt rgb24 -video_size 320x200 -i "$work/probe.rgb" "$work/probe.png"
pictures=""
for second in $(seq $first_second $last_second); do
  [ "$(cat "$work/capture-$second.status")" = 3 ] || { note "FAILED: no capture for $second"; exit 1; }
  if [ -z "$pictures" ] && "$check" frame "$work/capture-$second" 1 $shown "$work/probe.png" >"$work/probe-$second.txt"; then
    pictures=$work/capture-$second
    note "seeded with $second: grab $probe shows $(cat "$work/probe-$second.txt")"
  fi
done
[ -n "$pictures" ] || { note "FAILED: grab $probe shows a frame of no seed from $first_second to $last_second"; exit 1; }

# The matcher itself: a capture's picture scaled up by a filtering scaler
# and letterboxed in a larger screenshot is still found, frame for frame.
set -- "$pictures"/*.png
shift $(($# / 2))
known=$(basename "$1" | tr -cd 0-9 | sed 's/^0*//')
ffmpeg -nostdin -loglevel error -i "$1" \
  -vf "scale=1280:960:flags=bicubic,pad=1440:1080:80:60" "$work/scaled.png"
"$check" frame "$pictures" 1 $shown "$work/scaled.png" 80 60 1280 960 >"$work/scaled.txt"
grep -q "^frame $known: .*(sure)" "$work/scaled.txt" ||
  { note "FAILED: frame $known scaled up is taken for $(cat "$work/scaled.txt")"; exit 1; }
"$check" lags "$work/sink.raw" "$pictures.wav" "$sink_start" >"$work/lags.txt"
"$check" follows "$pictures" 1 "$shown" "$work/recording.rgb" 320 200 "$work/times.txt" "$load_from" "$load_to" \
  "$work/lags.txt" >"$work/follows.txt"
status=$?
grep -v '^[0-9.]* s: ' "$work/follows.txt"
"$check" dropouts "$work/sink.raw" "$pictures.wav" | sed 's/^/load: the sound: /'
if [ $status != 0 ]; then
  note "FAILED: the picture did not keep its place (each grab in $work/follows.txt)"
  exit 1
fi
exit 0
