#!/bin/sh
# The manual pages as the build configures them: each renders without a
# warning and has the sections a reader looks for, and every option and
# command a program's --help lists is in the page's OPTIONS or COMMANDS.
#   man_check.sh MAN_DIR WORK_DIR PAGE=PROGRAM... (PROGRAM "-" where the
#   program reads no options)
set -u
man_dir=$1
work=$2
shift 2
rm -rf "$work"
mkdir -p "$work"
fail=0
bad() { echo "man: FAILED: $*"; fail=1; }

# The text of one section of a rendered page, from its heading to the next.
section() { awk -v want="$2" '/^[A-Z][A-Z ]*$/ { on = ($0 == want); next } on' "$1"; }

for pair in "$@"; do
  page=${pair%%=*}
  program=${pair#*=}
  source=$man_dir/$page
  [ -f "$source" ] || { bad "no page $page"; continue; }
  text=$work/$page.txt
  # Wide lines, so that no option is broken across two.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=400 man --warnings -E UTF-8 -l "$source" 2>&1 >"$text")
  [ -z "$warnings" ] || bad "$page: $warnings"
  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
    grep -qx "$heading" "$text" || bad "$page has no $heading"
  done
  [ "$program" = - ] && continue
  help=$("$program" --help) || bad "$program --help failed"
  section "$text" OPTIONS >"$work/$page.options"
  section "$text" COMMANDS >"$work/$page.commands"
  options=$(echo "$help" | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
  [ -n "$options" ] || bad "$program --help lists no option"
  for option in $options; do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" "$work/$page.options" || bad "$page: $option is not in OPTIONS"
  done
  # A program of commands lists them as "  PROGRAM COMMAND ..."
  name=$(basename "$program")
  for command in $(echo "$help" | sed -nE "s/^ +$name ([a-z]+).*/\1/p"); do
    grep -qE "^ +$command( |$)" "$work/$page.commands" || bad "$page: the command $command is not in COMMANDS"
  done
done
[ $fail = 0 ] && echo "man: $# pages"
exit $fail
