#!/usr/bin/env bash
# Opens tolvane.exe under Wine on a virtual X display, on the demo archive whose catalogue
# tolvane-cli.exe built, and keeps a picture of the screen once the window has drawn itself.
set -euo pipefail
demo_tool=$1 cli=$2 window=$3 picture=$4
scratch=$(mktemp -d)
xvfb_pid="" window_pid=""
finish() {
  [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null
  [ -n "$window_pid" ] && wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap finish EXIT
export WINEDEBUG=-all

# The display comes first: a Wine program started without one leaves the prefix's desktop
# without a display driver for the programs after it, for as long as the prefix's Wine runs
# (until the tests before this one, which run without a display, are all done with it).
wineserver -w
# The display's number comes back from Xvfb, which takes the first free one.
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 60 display <"$scratch/display" || { echo "Xvfb did not start" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
export DISPLAY=:$display

# Wine's drive Z: is the Unix root.
windows_path() { echo "Z:${1//\//\\}"; }
home=$(windows_path "$scratch/home/")
rdb=$(windows_path "$scratch/RDB/")
wine "$demo_tool" --home "$home" --rdb "$rdb" >/dev/null
TOLVANE_HOME=$home wine "$cli" scan-index >/dev/null

TOLVANE_HOME=$home wine "$window" >"$scratch/window.log" 2>&1 &
window_pid=$!

# The window is there when X has it mapped under its caption, and drawn when the screen holds
# more than a handful of colours (a bare Xvfb screen is black).
title="Tolvane for Age of Conan"
for _ in $(seq 240); do
  kill -0 "$window_pid" 2>/dev/null || { echo "tolvane.exe ended early:" >&2; cat "$scratch/window.log" >&2; exit 1; }
  if xwininfo -root -tree 2>/dev/null | grep -qF "\"$title"; then
    import -window root "$scratch/screen.png" 2>/dev/null || true
    if [ -s "$scratch/screen.png" ] && [ "$(identify -format %k "$scratch/screen.png")" -gt 64 ]; then
      cp "$scratch/screen.png" "$picture"
      echo "tolvane.exe opened its window under Wine: $picture"
      exit 0
    fi
  fi
  sleep 0.5
done
echo "tolvane.exe showed no window titled \"$title\" within 2 minutes" >&2
xwininfo -root -tree >&2 || true
cat "$scratch/window.log" >&2
exit 1
