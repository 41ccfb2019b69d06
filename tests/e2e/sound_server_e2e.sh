#!/bin/sh
# End-to-end runs of the windowed program's sound through a real sound server,
# a private PulseAudio (pulse.sh) or PipeWire (pipewire.sh) with a null sink
# whose monitor is recorded, in a virtual X display; skipped (77) where the
# server is not installed.
#  1. while every core runs a busy loop (on PipeWire only where its server
#     has real-time priority), the recording is the capture's sound sample
#     for sample: no dropout, no repeat;
#  2. the server killed in the middle of the show and started again: one line
#     says the output was lost, the sound comes back within 2 s of the
#     server, and it goes on where the show is, sample for sample; one
#     more line says that it is back;
#  3. no server at the start, one started seconds into the show: the line
#     at the start names the missing sound server, the sound arrives within
#     2 s of the server, one line says so, and the song is where the show
#     is, sample for sample.
#   sound_server_e2e.sh pulseaudio|pipewire INTRO CAPTURE E2E_CHECK WORK_DIR
set -u
server=$1
intro=$2
capture=$3
check=$4
work=$5
here=$(dirname "$0")
. "$here/timing.sh"
rm -rf "$work"
mkdir -p "$work"
fail=0
note() { echo "$server: $*"; }
bad() { echo "$server: FAILED: $*"; fail=1; }

. "$here/xvfb.sh"
. "$here/pulse.sh"
. "$here/pipewire.sh"
case "$server" in
  pulseaudio)
    start_server() { start_pulse "$work/server"; }
    stop_server() { stop_pulse; }
    missing=$(pulse_missing) ;;
  pipewire)
    start_server() { start_pipewire "$work/server"; }
    stop_server() { stop_pipewire; }
    missing=$(pipewire_missing) ;;
  *) echo "no such sound server: $server" >&2; exit 2 ;;
esac
[ -n "$missing" ] && { note "skipped: $missing"; exit 77; }
load=""
stop_load() {
  [ -n "$load" ] && kill $load 2>/dev/null
  load=""
}
trap 'stop_load; kill ${RECORD_PID:-} ${pid:-} 2>/dev/null; stop_server; kill $XVFB_PID 2>/dev/null' EXIT
# A test stopped from outside (a timeout, ^C) leaves no busy loop behind.
trap 'exit 1' INT TERM HUP
start_xvfb "$work/xvfb.log" || exit 1
start_server || exit 1


# The show's sound as the capture makes it: 50 s, no key.
"$capture" --out "$work/capture" --max-frames 3500 --wav "$work/capture.wav" >/dev/null 2>&1
[ -s "$work/capture.wav" ] || { bad "no capture"; exit 1; }

# ---- 1. Under load: the recording is the capture's sound

show=20
loops=$(nproc)
# A PipeWire server without real-time priority drops blocks under such load
# for every client alike (pacat too): there the machine's own load is kept.
if [ "$server" = pipewire ] && ! pipewire_realtime; then
  note "the server runs without real-time priority: no busy loops"
  loops=0
fi
for i in $(seq "$loops"); do
  sh -c 'while :; do :; done' &
  load="$load $!"
done
record_sink "$work/loaded.raw" || exit 1
INTRO_CLOSE_AT_END=1 "$intro" >/dev/null 2>"$work/stderr-loaded.txt" &
pid=$!
sleep $show
kill -TERM $pid
ends_within $pid 10
stop_load
sleep 2.5
kill $RECORD_PID
wait $RECORD_PID 2>/dev/null
note "$loops busy loops on $(nproc) cores: exit status $status"
[ "$status" = 1 ] || bad "exit status $status after SIGTERM"
[ -s "$work/stderr-loaded.txt" ] && { cat "$work/stderr-loaded.txt"; bad "lines on standard error"; }
# The recording starts with the capture's first sound. The quit begins an exit fade that the capture does not have: the seconds
# before it are compared.
# Where it is not, the silences and the song's skips in it are counted.
if ! "$check" stretch "$work/loaded.raw" "$work/capture.wav" $((show - 3)) 0 0 2; then
  "$check" dropouts "$work/loaded.raw" "$work/capture.wav" $((show - 3))
  bad "the recording under load is not the capture's"
fi

# ---- 2. The server restarted in the middle of the show

record_sink "$work/before.raw" || exit 1
INTRO_CLOSE_AT_END=1 "$intro" >/dev/null 2>"$work/stderr-restart.txt" &
pid=$!
launch=$(now)
sleep 5
stop_server
wait $RECORD_PID 2>/dev/null
sleep 1.5
start_server || exit 1
back=$(elapsed "$launch")
record_sink "$work/after.raw" || exit 1
sleep 5
kill -TERM $pid
ends_within $pid 10
sleep 2.5
kill $RECORD_PID
wait $RECORD_PID 2>/dev/null
note "restart: the server back $back s after the launch; exit status $status"
[ "$status" = 1 ] || bad "exit status $status after SIGTERM"
cat "$work/stderr-restart.txt"
[ "$(wc -l <"$work/stderr-restart.txt")" = 2 ] && sed -n 1p "$work/stderr-restart.txt" | grep -q '^Sound output lost' &&
  sed -n 2p "$work/stderr-restart.txt" | grep -q '^Sound output back' ||
  bad "not one line on losing the output and one on its return"
"$check" stretch "$work/before.raw" "$work/capture.wav" 2 0 0 2 >"$work/before.txt" ||
  bad "the sound before the restart is not the capture's"
cat "$work/before.txt"
# The song goes on where the show is: as far into the song as the time from
# the song's start to the output's return, which is within 2 s of the
# server's; then sample for sample the capture's. A player held while there
# was no output would be 1.5 s or more behind.
song=$(sed -n "s/^the recording's sound begins \([0-9.]*\) s.*/\1/p" "$work/before.txt")
from=$(echo "$back - ${song:-0} - 0.3" | bc)
to=$(echo "$back - ${song:-0} + 2" | bc)
"$check" stretch "$work/after.raw" "$work/capture.wav" 2 "$from" "$to" 2 || bad "the sound after the restart"

# ---- 3. The server started after the show

stop_server
INTRO_CLOSE_AT_END=1 "$intro" >/dev/null 2>"$work/stderr-late.txt" &
pid=$!
launch=$(now)
sleep 3
start_server || exit 1
up=$(elapsed "$launch")
record_sink "$work/late.raw" || exit 1
recording=$(elapsed "$launch")
sleep 4
kill -TERM $pid
ends_within $pid 10
sleep 2.5
kill $RECORD_PID
wait $RECORD_PID 2>/dev/null
note "late server: up $up s after the launch, recorded from $recording s; exit status $status"
[ "$status" = 1 ] || bad "exit status $status after SIGTERM"
cat "$work/stderr-late.txt"
[ "$(wc -l <"$work/stderr-late.txt")" = 2 ] &&
  sed -n 1p "$work/stderr-late.txt" | grep -q '^No sound output (no sound server is running)' &&
  sed -n 2p "$work/stderr-late.txt" | grep -q '^Sound output found' ||
  bad "not one line on the missing sound server and one on finding it"
# The show kept the song going in silence: it is as far in as the time since
# the launch, less the show's start before the music (under 1.5 s), not at
# its beginning.
# The sound is there within 2 s of the server, which was up before the
# recording started.
from=$(echo "$up - 1.5" | bc)
to=$(echo "$up + 2" | bc)
within=$(echo "2 - ($recording - $up)" | bc)
"$check" stretch "$work/late.raw" "$work/capture.wav" 2 "$from" "$to" "$within" || bad "the sound from the late server"
exit $fail
