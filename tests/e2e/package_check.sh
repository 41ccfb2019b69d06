#!/bin/sh
# The Debian package as `cpack -G DEB` makes it from the build folder:
#  1. its fields: the name, the dependencies that dpkg-shlibdeps found
#     (SDL2 among them), nothing a sanitizer build would add;
#  2. its contents: every file below /usr, each expected file there, the two
#     programs byte for byte as built (their song appended), modimage
#     stripped;
#  3. unpacked with dpkg-deb -x: its manual pages render without a warning,
#     its metainfo and desktop entry validate, the metainfo launches the
#     desktop entry that is in the package;
#  4. lintian reports no error and no warning;
#  5. the unpacked programs start: --version, a short capture that reads
#     the song from the capture program's own file, and the show's window
#     in a virtual X display, ended by SIGTERM with status 1 and no error;
#  6. installed into a private dpkg database and purged again, it leaves
#     nothing behind.
#   package_check.sh BUILD_DIR PROGRAM CAPTURE_PROGRAM MODIMAGE WORK_DIR
set -u
build=$1
program=$2
capture=$3
modimage=$4
work=$5
here=$(dirname "$0")
rm -rf "$work"
mkdir -p "$work"
fail=0
bad() { echo "package: FAILED: $*"; fail=1; }
name=$(basename "$program")
capture_name=$(basename "$capture")

# cpack's staging and its package go below the work folder, not the build's.
if ! (cd "$build" && cpack -G DEB -B "$work/cpack") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "package: FAILED: cpack -G DEB"
  exit 1
fi
set -- "$work"/cpack/*.deb
[ $# = 1 ] && [ -f "$1" ] || { echo "package: FAILED: cpack made $# packages: $*"; exit 1; }
deb=$1
echo "package: $(basename "$deb"), $(wc -c <"$deb") bytes"

# ---- 1. Fields
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$name" ] || bad "Package: $(field Package)"
depends=$(field Depends)
echo "package: Depends: $depends"
# The package names alone, without their versions.
echo "$depends" | tr ',' '\n' | sed -E 's/^ *//; s/ .*//' >"$work/depends"
for library in libsdl2-2.0-0 libc6 libstdc++6 libpng16-16; do
  grep -qxF "$library" "$work/depends" || bad "Depends does not name $library"
done
grep -E '^lib(asan|ubsan|tsan)' "$work/depends" && bad "Depends names a sanitizer's library"

# ---- 2. Contents
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
grep -v '^\./usr/' "$work/contents" | grep -vx '\./' >"$work/outside"
[ -s "$work/outside" ] && bad "files outside /usr: $(tr '\n' ' ' <"$work/outside")"
for path in \
  usr/bin/$name usr/bin/$capture_name usr/bin/modimage \
  usr/share/man/man6/$name.6.gz usr/share/man/man1/$capture_name.1.gz usr/share/man/man1/modimage.1.gz \
  usr/share/applications/$name.desktop \
  usr/share/icons/hicolor/48x48/apps/$name.png usr/share/icons/hicolor/256x256/apps/$name.png \
  usr/share/doc/$name/copyright usr/share/doc/$name/changelog.gz usr/share/doc/$name/README.md \
  usr/share/lintian/overrides/$name; do
  grep -qx "\./$path" "$work/contents" || bad "no /$path in the package"
done
grep -qE '^\./usr/share/metainfo/[^/]+\.metainfo\.xml$' "$work/contents" || bad "no metainfo in the package"

root=$work/root
dpkg-deb -x "$deb" "$root" || { echo "package: FAILED: dpkg-deb -x"; exit 1; }
cmp -s "$program" "$root/usr/bin/$name" || bad "/usr/bin/$name differs from the program built"
cmp -s "$capture" "$root/usr/bin/$capture_name" || bad "/usr/bin/$capture_name differs from the program built"
readelf -S "$root/usr/bin/modimage" | grep -q '\.symtab' && bad "/usr/bin/modimage is not stripped"

# ---- 3. Manual pages, metainfo, desktop entry
pages=0
for page in "$root"/usr/share/man/man*/*; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || bad "$(basename "$page"): $warnings"
  pages=$((pages + 1))
done
[ $pages = 3 ] || bad "$pages manual pages in the package"
for metainfo in "$root"/usr/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --pedantic --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
    bad "$(basename "$metainfo") does not validate: $(cat "$work/appstream.log")"
  launchable=$(sed -nE 's|.*<launchable type="desktop-id">([^<]+)</launchable>.*|\1|p' "$metainfo")
  [ -f "$root/usr/share/applications/$launchable" ] || bad "the metainfo launches ${launchable:-nothing}, not in the package"
done
desktop-file-validate "$root/usr/share/applications/$name.desktop" || bad "the desktop entry does not validate"

# ---- 4. lintian
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1
lintian_status=$?
grep -E '^[EW]: ' "$work/lintian.log"
[ $lintian_status = 0 ] && ! grep -qE '^[EW]: ' "$work/lintian.log" || bad "lintian (status $lintian_status)"

# ---- 5. The unpacked programs start
version=$("$root/usr/bin/$capture_name" --version)
[ "$version" = "$capture_name $(field Version)" ] || bad "$capture_name --version: $version"
version=$("$root/usr/bin/modimage" --version)
[ "$version" = "modimage $(field Version)" ] || bad "modimage --version: $version"
"$root/usr/bin/$capture_name" --max-frames 10 --wav "$work/start.wav" >"$work/capture.log" 2>&1
status=$?
[ $status = 3 ] && [ -s "$work/start.wav" ] || bad "the unpacked capture program ended with status $status: $(cat "$work/capture.log")"

. "$here/xvfb.sh"
if start_xvfb "$work/xvfb.log"; then
  SDL_AUDIODRIVER=dummy "$root/usr/bin/$name" >"$work/show.out" 2>"$work/show.err" &
  show=$!
  window=""
  for i in $(seq 400); do
    window=$(xdotool search --pid "$show" --name '.' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$show" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$window" ] || bad "the unpacked show opened no window: $(cat "$work/show.err")"
  sleep 0.5
  kill -TERM "$show" 2>/dev/null
  wait "$show"
  status=$?
  [ $status = 1 ] || bad "the unpacked show ended with status $status"
  grep -q 'Error' "$work/show.err" && bad "the unpacked show: $(cat "$work/show.err")"
  kill "$XVFB_PID" 2>/dev/null
else
  bad "no virtual display for the show"
fi

# ---- 6. Installed and purged in a private dpkg database
dpkg_root=$work/dpkg-root
mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates"
: >"$dpkg_root/var/lib/dpkg/status"
dpkg_in_root() { dpkg --root="$dpkg_root" --log=/dev/null --force-not-root --force-depends "$@" >>"$work/dpkg.log" 2>&1; }
dpkg_in_root -i "$deb" || bad "dpkg -i: $(cat "$work/dpkg.log")"
[ -x "$dpkg_root/usr/bin/$name" ] || bad "dpkg -i installed no /usr/bin/$name"
dpkg_in_root --purge "$name" || bad "dpkg --purge: $(cat "$work/dpkg.log")"
left=$(cd "$dpkg_root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*')
[ -z "$left" ] || bad "left after the purge: $(echo $left)"

[ $fail = 0 ] && echo "package: $(wc -l <"$work/contents") entries, $pages manual pages, lintian clean"
exit $fail
