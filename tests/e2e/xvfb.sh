# A virtual X display of 1920x1080 for whatever needs a window: the
# end-to-end tests and the benchmarks. Source it, then call start_xvfb:
#   . tests/e2e/xvfb.sh && start_xvfb [LOG]
# Xvfb itself picks a free display number and reports it once it accepts
# connections; INTRO_XVFB_DISPLAY=N (a number) has it take display :N
# instead, for machines where displays are shared out. The server does not
# reset when its last client leaves: a program started during the reset, as
# the tests start one after another, would find no display (which a loaded
# machine, the reset taking longer, shows now and then). Sets DISPLAY and
# XVFB_PID; the caller stops the server with kill "$XVFB_PID".
start_xvfb() {
  xvfb_log=${1:-/dev/null}
  xvfb_number=$(mktemp)
  xvfb_display=""
  if [ -n "${INTRO_XVFB_DISPLAY:-}" ]; then
    xvfb_display=":${INTRO_XVFB_DISPLAY#:}"
    case "$xvfb_display" in
      :*[!0-9]* | :) echo "INTRO_XVFB_DISPLAY=$INTRO_XVFB_DISPLAY is not a display number" >&2; return 1 ;;
    esac
  fi
  Xvfb $xvfb_display -displayfd 3 -screen 0 1920x1080x24 -noreset -nolisten tcp 3>"$xvfb_number" >"$xvfb_log" 2>&1 &
  XVFB_PID=$!
  for i in $(seq 400); do
    [ -s "$xvfb_number" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  number=$(cat "$xvfb_number")
  rm -f "$xvfb_number"
  if [ -z "$number" ]; then
    echo "Xvfb did not start (see $xvfb_log)" >&2
    return 1
  fi
  export DISPLAY=":$number"
}
