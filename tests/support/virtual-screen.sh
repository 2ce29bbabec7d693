#!/usr/bin/env bash
# Runs a program on a virtual X screen of its own and ends with the program's own status.
#
#   virtual-screen.sh PROGRAM [ARGS...]
#
# Xvfb picks a free display number itself (-displayfd), so many of these side by side never race
# for one, as `xvfb-run -a` can; nothing is left in /tmp to clean up afterwards, so a clean-up that
# fails cannot turn a passing program into a failed test. The screen is 1400x1000 at 24 bits.
set -u
if [ $# -eq 0 ]; then
  echo "usage: virtual-screen.sh PROGRAM [ARGS...]" >&2
  exit 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/virtual-screen.XXXXXX") || exit 2
xvfb=
finish() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

mkfifo "$dir/display" || exit 2
Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
# Xvfb writes the display's number once it takes clients; if it ends first, the read sees the
# pipe close with nothing in it.
display=
read -r display <"$dir/display"
if ! [[ "$display" =~ ^[0-9]+$ ]]; then
  echo "virtual-screen.sh: Xvfb did not start a screen:" >&2
  cat "$dir/xvfb.log" >&2
  exit 2
fi

DISPLAY=":$display" env -u XAUTHORITY "$@"
status=$?
exit "$status"
