#!/bin/sh
# What `cmake --install` puts into a fresh prefix: the programs under their
# own names, byte for byte as built (the song is appended to them), each file
# once, a valid desktop entry naming the program and its icon, the icon at
# every size, modimage, the manual pages and the metainfo, and the README with its pictures and the licence under
# share/doc.
#   install_check.sh BUILD_DIR PROGRAM CAPTURE_PROGRAM WORK_DIR
set -u
build=$1
program=$2
capture=$3
prefix=$4
rm -rf "$prefix"
fail=0
bad() { echo "install: FAILED: $*"; fail=1; }

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; exit 1; }
cat "$prefix.log"
name=$(basename "$program")
[ "$name" = vantorel-intro ] || bad "the windowed program is built as $name"
for file in intro intro-capture; do
  [ -e "$prefix/bin/$file" ] && bad "bin/$file installed: the name of a manual page and of nothing in particular"
done
cmp -s "$program" "$prefix/bin/$name" || bad "bin/$name differs from the program built"
cmp -s "$capture" "$prefix/bin/$(basename "$capture")" || bad "bin/$(basename "$capture") differs from the program built"

# A file installed twice shows as installed, then as up to date.
installed=$(grep -cE '^-- (Installing|Up-to-date): ' "$prefix.log")
distinct=$(sed -nE 's/^-- (Installing|Up-to-date): //p' "$prefix.log" | sort -u | wc -l)
[ "$installed" -gt 0 ] && [ "$installed" = "$distinct" ] || bad "$installed install steps for $distinct files"

entry="$prefix/share/applications/$name.desktop"
if [ -f "$entry" ]; then
  desktop-file-validate "$entry" || bad "desktop entry does not validate"
  grep -qx "Exec=$name" "$entry" || bad "desktop entry does not start $name"
  grep -qx "Icon=$name" "$entry" || bad "desktop entry does not name the icon $name"
  grep -qx "StartupWMClass=$name" "$entry" || bad "desktop entry does not name the window class $name"
else
  bad "no desktop entry"
fi
for size in 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x$size/apps/$name.png"
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  got=$(od -An -tu1 -j16 -N8 "$icon" 2>/dev/null | awk '{print $3 * 256 + $4 "x" $7 * 256 + $8}')
  [ "$got" = "${size}x$size" ] || bad "icon ${size}x$size: ${got:-missing}"
done
for file in bin/modimage share/man/man6/$name.6.gz share/man/man1/$(basename "$capture").1.gz share/man/man1/modimage.1.gz; do
  [ -s "$prefix/$file" ] || bad "no $file"
done
ls "$prefix"/share/metainfo/*.metainfo.xml >/dev/null 2>&1 || bad "no metainfo in share/metainfo"
for doc in README.md LICENSE; do
  [ -s "$prefix/share/doc/$name/$doc" ] || bad "no share/doc/$name/$doc"
done
# Every picture the installed README shows is there, where its link points.
pictures=$(sed -nE 's/.*!\[[^]]*\]\(([^)]+)\).*/\1/p' "$prefix/share/doc/$name/README.md" 2>/dev/null)
[ -n "$pictures" ] || bad "the installed README shows no picture"
for picture in $pictures; do
  [ -s "$prefix/share/doc/$name/$picture" ] || bad "the installed README shows $picture, which is not installed"
done
[ $fail = 0 ] && echo "install: $installed files, each once"
exit $fail
