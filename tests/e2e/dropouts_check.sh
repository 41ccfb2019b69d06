#!/bin/sh
# The count of dropouts that the sound-server runs and bench/sound_load rely
# on (e2e_check dropouts), against recordings made from the capture's own
# sound with known faults cut into it: a silence that holds the song back,
# a silence in place of the song, the song cut short, a piece played twice,
# a recording that begins a little into the song, and one that ends early.
#   dropouts_check.sh CAPTURE E2E_CHECK WORK_DIR
set -u
capture=$1
check=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
fail=0
bad() { echo "FAILED: $*"; fail=1; }

"$capture" --out "$work/capture" --max-frames 700 --wav "$work/capture.wav" >/dev/null 2>&1
[ -s "$work/capture.wav" ] || { echo "FAILED: no capture"; exit 1; }
# The capture's frames (4 bytes each) after the WAV's 44-byte header.
tail -c +45 "$work/capture.wav" >"$work/song"
# frames FIRST COUNT: COUNT of the song's frames from FIRST; zeros COUNT:
# COUNT silent frames.
frames() { tail -c +$(($1 * 4 + 1)) "$work/song" | head -c $(($2 * 4)); }
zeros() { head -c $(($1 * 4)) /dev/zero; }
# 3 s in, where the song plays; the silent frames before its first sound.
at=132300
lead=$(head -c 40000 "$work/song" | od -A n -t u4 -v | tr -s ' ' '\n' | grep -v '^$' | grep -n -m 1 -v '^0$' | cut -d: -f1)
lead=$((lead - 1))

# case NAME SECONDS STATUS EXPECTED: the recording in $work/NAME.raw is
# checked over SECONDS; the exit status and the summary line must be these.
case_of() {
  name=$1
  output=$("$check" dropouts "$work/$name.raw" "$work/capture.wav" "$2")
  status=$?
  summary=$(echo "$output" | grep '^dropouts' | sed 's/; the capture.*//')
  if [ "$status" != "$3" ] || [ "$summary" != "$4" ]; then
    echo "$output"
    bad "$name: exit status $status, \"$summary\"; wanted $3, \"$4\""
  fi
  echo "$output" | grep -q "$5" || { echo "$output"; bad "$name: no line \"$5\""; }
}

{ zeros 4410; frames 0 300000; } >"$work/whole.raw"
case_of whole 6 0 "dropouts 0 (0 silent frames, the longest 0), skips 0 (0 frames), repeats 0 (0 frames)" \
  "begins 0 frames into"

{ frames 0 $at; zeros 300; frames $at 200000; } >"$work/held.raw"
case_of held 6 1 "dropouts 1 (300 silent frames, the longest 300), skips 0 (0 frames), repeats 0 (0 frames)" \
  "at 3.000 s: 300 silent frames, then the song forward 0 frames"

{ frames 0 $at; zeros 300; frames $((at + 300)) 200000; } >"$work/replaced.raw"
case_of replaced 6 1 "dropouts 1 (300 silent frames, the longest 300), skips 1 (300 frames), repeats 0 (0 frames)" \
  "then the song forward 300 frames"

{ frames 0 $at; frames $((at + 500)) 200000; } >"$work/cut.raw"
case_of cut 6 1 "dropouts 0 (0 silent frames, the longest 0), skips 1 (500 frames), repeats 0 (0 frames)" \
  "at 3.000 s: 0 silent frames, then the song forward 500 frames"

{ frames 0 $at; frames $((at - 700)) 200000; } >"$work/repeated.raw"
case_of repeated 6 1 "dropouts 0 (0 silent frames, the longest 0), skips 0 (0 frames), repeats 1 (700 frames)" \
  "then the song back 700 frames"

# Two faults one after the other are both counted.
{ frames 0 $at; zeros 128; frames $at 44100; zeros 256; frames $((at + 44100 + 1000)) 100000; } >"$work/two.raw"
case_of two 6 1 "dropouts 2 (384 silent frames, the longest 256), skips 1 (1000 frames), repeats 0 (0 frames)" \
  "then the song forward 1000 frames"

# A single silent frame is a dropout too.
{ frames 0 $at; zeros 1; frames $at 200000; } >"$work/one.raw"
case_of one 6 1 "dropouts 1 (1 silent frames, the longest 1), skips 0 (0 frames), repeats 0 (0 frames)" \
  "at 3.000 s: 1 silent frames"

# Sound that is nowhere in the capture's (here its samples out of step by
# one, left and right mixed up) ends the count where it begins, even after
# a few frames that are the song's from elsewhere, too few to place.
{
  frames 0 $at
  frames $((at + 5000)) 20
  tail -c +$((at * 4 + 3)) "$work/song" | head -c 800000
} >"$work/foreign.raw"
case_of foreign 6 1 "dropouts 0 (0 silent frames, the longest 0), skips 0 (0 frames), repeats 0 (0 frames)" \
  "the capture's sound for 3.000 s"

# A monitor that passes the start of a stream on in part.
{ zeros 4410; frames 1482 300000; } >"$work/late.raw"
case_of late 6 0 "dropouts 0 (0 silent frames, the longest 0), skips 0 (0 frames), repeats 0 (0 frames)" \
  "begins $((1482 - lead)) frames into"

# A recording shorter than the seconds asked for does not hold.
frames 0 88200 >"$work/short.raw"
case_of short 6 1 "dropouts 0 (0 silent frames, the longest 0), skips 0 (0 frames), repeats 0 (0 frames)" \
  "could not all be placed"
exit $fail
