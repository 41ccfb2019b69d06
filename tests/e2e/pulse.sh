# A private PulseAudio server with one null sink of 44,100 Hz 16-bit stereo
# named intro_null, whose monitor records what is played into it: for the
# end-to-end runs and the benchmarks. It lives in a runtime folder of its own,
# listens only on a socket there, and runs as any user, root included,
# without a session bus. Source it, then:
#   pulse_missing     says what is not installed, if anything (then true)
#   start_pulse DIR   starts the server (again, after stop_pulse); sets
#                     XDG_RUNTIME_DIR, HOME, PULSE_SERVER and
#                     PULSE_CLIENTCONFIG for everything started from here on,
#                     and PULSE_PID
#   stop_pulse        kills the server at once, as a crash would
#   record_sink FILE  records the sink's monitor as raw frames into FILE in
#                     the background, from the moment it returns; sets
#                     RECORD_PID. The sink passes on what it plays in blocks
#                     of up to 2 s: the last of it reaches the file only if
#                     the recording is stopped that much after the sound
# The sink does not rewind: a sink that rewinds (PulseAudio's default) does
# so whenever a stream runs dry and is filled again, and its monitor then
# loses the span rewound, so the recording would show the song skipping
# forward where the speaker would not. Set before start_pulse, for the
# benchmarks:
#   pulse_rewinds=1   the default null sink, which rewinds
#   pulse_log=debug   the server's log (server.log in DIR) at that level
#   pulse_realtime=no the server's threads at ordinary priority, as a
#                     desktop's without rtkit (the default takes what it may)
pulse_missing() {
  for command in pulseaudio pactl parec; do
    if ! command -v $command >/dev/null 2>&1; then
      echo "$command is not installed (tools/setup installs it)"
      return 0
    fi
  done
  return 1
}

start_pulse() {
  pulse_dir=$1
  mkdir -p "$pulse_dir"
  chmod 700 "$pulse_dir"
  if ! command -v pulseaudio >/dev/null 2>&1 || ! command -v parec >/dev/null 2>&1; then
    echo "pulseaudio or parec is not installed (tools/setup installs them)" >&2
    return 1
  fi
  cat >"$pulse_dir/server.pa" <<PA
load-module module-native-protocol-unix socket=$pulse_dir/native auth-anonymous=1
load-module module-null-sink sink_name=intro_null rate=44100 channels=2 format=s16le $([ "${pulse_rewinds:-0}" = 1 ] || echo norewinds=1)
set-default-sink intro_null
PA
  # No client may start a server of its own when this one is gone.
  echo "autospawn = no" >"$pulse_dir/client.conf"
  export XDG_RUNTIME_DIR="$pulse_dir" HOME="$pulse_dir"
  export PULSE_SERVER="unix:$pulse_dir/native" PULSE_CLIENTCONFIG="$pulse_dir/client.conf"
  pulse_options=""
  [ -n "${pulse_log:-}" ] && pulse_options="--log-level=$pulse_log --log-time=yes"
  [ "${pulse_realtime:-}" = no ] && pulse_options="$pulse_options --realtime=no --high-priority=no"
  pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --use-pid-file=no $pulse_options \
    --log-target=stderr -F "$pulse_dir/server.pa" >>"$pulse_dir/server.log" 2>&1 &
  PULSE_PID=$!
  for i in $(seq 400); do
    pactl info >/dev/null 2>&1 && return 0
    kill -0 "$PULSE_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "PulseAudio did not start (see $pulse_dir/server.log)" >&2
  return 1
}

stop_pulse() {
  kill -KILL "$PULSE_PID" 2>/dev/null
  wait "$PULSE_PID" 2>/dev/null
}

record_sink() {
  parec -d intro_null.monitor --latency-msec=20 --format=s16le --rate=44100 --channels=2 --raw "$1" 2>/dev/null &
  RECORD_PID=$!
  # The monitor sends silence while nothing plays: data in the file means
  # the recording runs.
  for i in $(seq 250); do
    [ -s "$1" ] && return 0
    sleep 0.02
  done
  echo "parec did not start recording" >&2
  return 1
}
