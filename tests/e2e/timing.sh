# Clocks and waits for the end-to-end runs. Source it:
#   now                 the time, in seconds with nanoseconds
#   elapsed START       seconds since START (a time from now)
#   ends_within PID S   waits up to S seconds for process PID to end, killing
#                       it after that; its status in $status
now() { date +%s.%N; }
elapsed() { echo "$(now) - $1" | bc; }
ends_within() {
  ( sleep "$2"; kill -KILL "$1" 2>/dev/null ) &
  watchdog=$!
  wait "$1"
  status=$?
  kill $watchdog 2>/dev/null
}
