#!/bin/sh
# tools/setup against a stand-in apt-get and dpkg-query that model a machine:
# which packages it has, and which package apt would remove to install
# another (on a PipeWire desktop, pulseaudio takes away pipewire-alsa). For
# each machine: the packages the set-up asks apt for, that it never lets apt
# remove one, and what it says. Then every package of both set-ups is one
# that apt knows.
#   setup_check.sh SOURCE_DIR WORK_DIR
set -u
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin"
fail=0
bad() { echo "setup: FAILED: $*"; fail=1; }

cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
# FAKE_REMOVES: "WANTED:REMOVED ..." - installing WANTED would remove REMOVED.
[ "$1" = update ] && exit 0
simulate=no
keep=no
removes=""
for argument; do
  case "$argument" in -s) simulate=yes ;; --no-remove) keep=yes ;; esac
  for rule in $FAKE_REMOVES; do
    [ "$argument" = "${rule%%:*}" ] && removes="$removes ${rule#*:}"
  done
done
if [ $simulate = yes ]; then
  for package in $removes; do echo "Remv $package [1.0]"; done
  exit 0
fi
echo "$*" >>"$FAKE_WORK/installs"
if [ -n "$removes" ]; then
  [ $keep = yes ] && { echo "E: Packages need to be removed but remove is disabled." >&2; exit 100; }
  echo "$removes" >>"$FAKE_WORK/removed"
fi
EOF
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
# FAKE_INSTALLED: the packages the machine has.
for package in $FAKE_INSTALLED; do
  [ "$package" = "$3" ] && { echo installed; exit 0; }
done
exit 1
EOF
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/apt-get" "$work/bin/dpkg-query" "$work/bin/sudo"

has() { echo " $1 " | grep -q " $2 "; }
# The packages of the show's set-up alone never include these.
heavy="libgtest-dev ffmpeg emscripten chromium firefox-esr nodejs npm weston pulseaudio pipewire wireplumber clang xvfb lintian libxmp-dev libopenmpt-dev"

# machine | installed | would remove (WANTED:REMOVED) | arguments | status | asked for | not asked for
while IFS='|' read -r machine installed removes arguments want_status want absent; do
  [ -n "$machine" ] || continue
  rm -f "$work/installs" "$work/removed"
  PATH="$work/bin:$PATH" FAKE_WORK=$work FAKE_INSTALLED=$installed FAKE_REMOVES=$removes \
    sh "$source_dir/tools/setup" $arguments >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" = "$want_status" ] || bad "$machine: status $status, not $want_status: $(cat "$work/err")"
  [ -s "$work/removed" ] && bad "$machine: apt removed $(cat "$work/removed")"
  asked=$(cat "$work/installs" 2>/dev/null)
  if [ "$want_status" = 0 ]; then
    [ "$(echo "$asked" | grep -c .)" = 1 ] || bad "$machine: $(echo "$asked" | grep -c .) installs"
    has "$asked" --no-remove || bad "$machine: apt-get install without --no-remove"
  else
    [ -z "$asked" ] || bad "$machine: installed although apt would remove a package: $asked"
    [ "$(grep -c . "$work/err")" = 1 ] || bad "$machine: not one line: $(cat "$work/err")"
  fi
  for package in $want; do
    case $package in
      err:*) grep -q "${package#err:}" "$work/err" || bad "$machine: no word of ${package#err:}: $(cat "$work/err")" ;;
      *) has "$asked" "$package" || bad "$machine: $package not installed" ;;
    esac
  done
  [ "$absent" = heavy ] && absent=$heavy
  for package in $absent; do
    has "$asked" "$package" && bad "$machine: $package installed"
  done
done <<EOF
bare machine, the show||||0|cmake libsdl2-dev console-data freedroid-data|heavy
bare machine, the checks|||--checks|0|cmake libgtest-dev ffmpeg emscripten lintian pulseaudio pulseaudio-utils pipewire pipewire-bin wireplumber|
PulseAudio desktop, the checks|pulseaudio pulseaudio-utils||--checks|0|pulseaudio pipewire wireplumber|
PipeWire desktop, the checks|pipewire pipewire-pulse pipewire-alsa wireplumber|pulseaudio:pipewire-alsa|--checks|0|pipewire pipewire-bin wireplumber pulseaudio-utils|pulseaudio
PipeWire that would take PulseAudio's place|pulseaudio|wireplumber:pulseaudio|--checks|0|pulseaudio err:wireplumber|pipewire wireplumber
a package that would go, the show||cmake:pipewire-alsa||1|err:pipewire-alsa|
a package that would go, the checks||weston:pipewire-alsa|--checks|1|err:pipewire-alsa|
EOF

# Both lists name packages apt knows (a misspelt name stops the set-up).
for arguments in --list "--checks --list"; do
  list=$(PATH="$work/bin:$PATH" FAKE_WORK=$work FAKE_INSTALLED="" FAKE_REMOVES="" sh "$source_dir/tools/setup" $arguments)
  [ -n "$list" ] || bad "tools/setup $arguments lists nothing"
  known=$(apt-cache show --no-all-versions $list 2>/dev/null | sed -n 's/^Package: //p')
  for package in $list; do
    has "$(echo $known)" "$package" || bad "tools/setup $arguments: apt knows no $package"
  done
done
show=$(PATH="$work/bin:$PATH" sh "$source_dir/tools/setup" --list)
all=$(PATH="$work/bin:$PATH" sh "$source_dir/tools/setup" --checks --list)
for package in $show; do
  has "$(echo $all)" "$package" || bad "the checks' set-up leaves out the show's $package"
done
[ $fail = 0 ] && echo "setup: $(echo $show | wc -w) packages for the show, $(echo $all | wc -w) with the checks"
exit $fail
