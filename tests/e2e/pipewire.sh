# A private PipeWire server speaking PulseAudio's protocol, the sound server
# of current desktops, with one null sink of 44,100 Hz stereo named
# intro_null, whose monitor records what is played into it: the same sink
# as pulse.sh's, so record_sink there records this one too. The server, its
# session manager (WirePlumber, which links the streams to the sink) and a
# message bus for it live in a runtime folder of their own and listen only
# on sockets there. Source it, then:
#   pipewire_missing  says what is not installed, if anything (then true)
#   start_pipewire DIR
#                     starts the server (again, after stop_pipewire); sets
#                     XDG_RUNTIME_DIR, PIPEWIRE_RUNTIME_DIR, HOME,
#                     PULSE_SERVER and PULSE_CLIENTCONFIG for everything
#                     started from here on
#   stop_pipewire     kills the server at once, as a crash would
#   pipewire_realtime true if the server's processing runs at real-time
#                     priority, as on a desktop (root, or rtkit's limits)
pipewire_missing() {
  for command in pipewire wireplumber dbus-daemon pactl parec; do
    if ! command -v $command >/dev/null 2>&1; then
      echo "$command is not installed (tools/setup --checks installs it where it leaves PulseAudio in place)"
      return 0
    fi
  done
  if ! find /usr/lib /usr/lib64 -name libpipewire-module-protocol-pulse.so 2>/dev/null | grep -q .; then
    echo "PipeWire's PulseAudio server module is not installed"
    return 0
  fi
  return 1
}

start_pipewire() {
  pipewire_dir=$1
  mkdir -p "$pipewire_dir"
  chmod 700 "$pipewire_dir"
  cat >"$pipewire_dir/server.conf" <<CONF
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    # The server's threads at real-time priority where the user may have it,
    # as a desktop's are: without it a busy machine starves the server.
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
    { name = libpipewire-module-protocol-pulse
      args = { server.address = [ "unix:$pipewire_dir/native" ] } }
]
context.objects = [
    { factory = spa-node-factory
      args = { factory.name = support.node.driver node.name = Dummy-Driver priority.driver = 8000 } }
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = intro_null media.class = Audio/Sink
               audio.position = [ FL FR ] audio.rate = 44100 object.linger = true
               monitor.channel-volumes = true } }
]
CONF
  echo "autospawn = no" >"$pipewire_dir/client.conf"
  export XDG_RUNTIME_DIR="$pipewire_dir" PIPEWIRE_RUNTIME_DIR="$pipewire_dir" HOME="$pipewire_dir"
  export PULSE_SERVER="unix:$pipewire_dir/native" PULSE_CLIENTCONFIG="$pipewire_dir/client.conf"
  pipewire -c "$pipewire_dir/server.conf" >>"$pipewire_dir/server.log" 2>&1 &
  PIPEWIRE_PID=$!
  # WirePlumber wants a session bus; a private one keeps the desktop's out.
  rm -f "$pipewire_dir/bus"
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$pipewire_dir/bus" >>"$pipewire_dir/bus.log" 2>&1 &
  PIPEWIRE_BUS_PID=$!
  for i in $(seq 200); do
    [ -S "$pipewire_dir/bus" ] && [ -S "$pipewire_dir/pipewire-0" ] && break
    sleep 0.05
  done
  DBUS_SESSION_BUS_ADDRESS="unix:path=$pipewire_dir/bus" wireplumber >>"$pipewire_dir/session.log" 2>&1 &
  PIPEWIRE_SESSION_PID=$!
  # The sink is the default once the session manager keeps the defaults.
  for i in $(seq 400); do
    pactl set-default-sink intro_null >/dev/null 2>&1 &&
      [ "$(pactl get-default-sink 2>/dev/null)" = intro_null ] && return 0
    kill -0 "$PIPEWIRE_PID" 2>/dev/null && kill -0 "$PIPEWIRE_SESSION_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "PipeWire did not start (see $pipewire_dir/server.log and session.log)" >&2
  return 1
}

stop_pipewire() {
  kill -KILL "$PIPEWIRE_PID" "$PIPEWIRE_SESSION_PID" "$PIPEWIRE_BUS_PID" 2>/dev/null
  wait "$PIPEWIRE_PID" "$PIPEWIRE_SESSION_PID" "$PIPEWIRE_BUS_PID" 2>/dev/null
}

pipewire_realtime() {
  for task in /proc/"$PIPEWIRE_PID"/task/*; do
    chrt -p "${task##*/}" 2>/dev/null | grep -q 'SCHED_FIFO\|SCHED_RR' && return 0
  done
  return 1
}
