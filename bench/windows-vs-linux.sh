#!/usr/bin/env bash
# The window's start-up to its first frame on a full-size home folder (353,016 entries, the
# first ident of 100,000 named entries listed sorted by "Filename"), and the window's fill of
# that ident: the Linux build and the Windows build under Wine, in the same run, on Qt's
# offscreen platform both; then the start-ups once more on a virtual X display (Xvfb), where
# the Linux build draws through xcb and the Windows one through Qt's Windows platform and
# Wine's X driver, as a user's. Wine's own start is shown by tolvane-cli --version under each.
#
#   bench/windows-vs-linux.sh [runs]     (3 unless told; the default and windows presets
#                                         configured: it builds what it runs)
#
# Start-up is timed twice: from the process's creation as the system records it (the program's
# own first-frame timer, bench/startup/FirstFrameTimer.cpp) and from the launch to that frame,
# as a user waits (under Wine this holds Wine's loader).
set -euo pipefail
runs=${1:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
linux=$root/build/default/bin windows=$root/build/windows/bin
for preset in default windows; do
  (cd "$root" && cmake --build --preset $preset --target tolvane-startup-probe window-fill-probe \
                       tolvane-cli >/dev/null)
done
for program in "$linux/tolvane-startup-probe" "$linux/window-fill-probe" "$linux/tolvane-cli" \
               "$windows/tolvane-startup-probe.exe" "$windows/window-fill-probe.exe" \
               "$windows/tolvane-cli.exe"; do
  [ -x "$program" ] || { echo "$program is missing: configure the default and windows presets" >&2; exit 1; }
done
scratch=$(mktemp -d)
xvfb_pid=""
trap 'wineserver -k 2>/dev/null || true; [ -n "$xvfb_pid" ] && kill "$xvfb_pid"; rm -rf "$scratch"' EXIT
export WINEPREFIX=${WINEPREFIX:-$root/build/windows/wine} WINEDEBUG=-all
export QT_QPA_PLATFORM=offscreen WINEQT_QPA_PLATFORM=offscreen
export 'WINEQT_QPA_FONTDIR=Z:\usr\share\fonts\truetype\dejavu'
windows_path() { echo "Z:${1//\//\\}"; }

mkdir -p "$scratch/RDB" "$scratch/empty-linux" "$scratch/empty-wine"
"$linux/window-fill-probe" --write-home "$scratch/home-linux/" "$scratch/RDB/"
"$linux/window-fill-probe" --write-home "$scratch/home-wine/" "$(windows_path "$scratch/RDB/")"
# The Wine server stays up between the runs, as it does while any Wine program runs.
wineserver -p 2>/dev/null || true # already up is as good
wine "$windows/tolvane-cli.exe" --version >/dev/null

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Prints "<first-frame-ms> <wall-ms>" of one start-up: the program and its home folder. The
# wall time runs from the launch to the first-frame line's arrival (not to the exit, which
# under Wine on a display takes two seconds more).
start_up() {
  local begin line
  begin=$(now_ms)
  TOLVANE_HOME=$2 timeout 120 "${@:3}" "$1" 2>"$scratch/start-up.log" | while read -r line; do
    [[ $line == first-frame-ms* ]] && echo "${line#first-frame-ms } $(($(now_ms) - begin))"
  done
}
wall_of() {
  local begin end
  begin=$(now_ms)
  "$@" >/dev/null 2>&1
  end=$(now_ms)
  echo $((end - begin))
}
# The median of the fills one program prints.
fill_median() { "$@" 2>/dev/null | sed -n 's/^fill-ms //p' | sort -n | sed -n 3p; }

declare -A results
record() { results[$1]="${results[$1]:-} $2"; }
for run in $(seq "$runs"); do
  read -r frame wall < <(start_up "$linux/tolvane-startup-probe" "$scratch/home-linux/")
  record linux-full-frame "$frame"; record linux-full-wall "$wall"
  read -r frame wall < <(start_up "$windows/tolvane-startup-probe.exe" \
                         "$(windows_path "$scratch/home-wine/")" wine)
  record wine-full-frame "$frame"; record wine-full-wall "$wall"
  read -r frame wall < <(start_up "$linux/tolvane-startup-probe" "$scratch/empty-linux/")
  record linux-empty-frame "$frame"; record linux-empty-wall "$wall"
  read -r frame wall < <(start_up "$windows/tolvane-startup-probe.exe" \
                         "$(windows_path "$scratch/empty-wine/")" wine)
  record wine-empty-frame "$frame"; record wine-empty-wall "$wall"
  record linux-cli "$(wall_of "$linux/tolvane-cli" --version)"
  record wine-cli "$(wall_of wine "$windows/tolvane-cli.exe" --version)"
  record linux-fill "$(fill_median "$linux/window-fill-probe")"
  record wine-fill "$(fill_median wine "$windows/window-fill-probe.exe")"
  echo "run $run of $runs done" >&2
done

# On screen: the Wine server starts again once the display is there (a Wine started without
# one keeps its desktop without a display driver for as long as it runs).
wineserver -k 2>/dev/null || true
wineserver -w
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 60 display <"$scratch/display"
export DISPLAY=:$display
unset QT_QPA_PLATFORM WINEQT_QPA_PLATFORM WINEQT_QPA_FONTDIR
wineserver -p 2>/dev/null || true # already up is as good
wine "$windows/tolvane-cli.exe" --version >/dev/null
for run in $(seq "$runs"); do
  read -r frame wall < <(QT_QPA_PLATFORM=xcb start_up "$linux/tolvane-startup-probe" "$scratch/home-linux/")
  record linux-screen-frame "$frame"; record linux-screen-wall "$wall"
  read -r frame wall < <(start_up "$windows/tolvane-startup-probe.exe" \
                         "$(windows_path "$scratch/home-wine/")" wine)
  record wine-screen-frame "$frame"; record wine-screen-wall "$wall"
  echo "run $run of $runs on screen done" >&2
done

range() { tr ' ' '\n' <<<"${results[$1]}" | sed '/^$/d' | sort -n | sed -n '1p;$p' | paste -sd' ' | awk '{ printf "%8s .. %-8s", $1, $2 }'; }
echo "ranges over $runs runs, milliseconds           Linux               Wine"
printf '%-44s %s %s\n' "start-up, full home: first frame" "$(range linux-full-frame)" "$(range wine-full-frame)"
printf '%-44s %s %s\n' "start-up, full home: launch to frame" "$(range linux-full-wall)" "$(range wine-full-wall)"
printf '%-44s %s %s\n' "start-up, empty home: first frame" "$(range linux-empty-frame)" "$(range wine-empty-frame)"
printf '%-44s %s %s\n' "start-up, empty home: launch to frame" "$(range linux-empty-wall)" "$(range wine-empty-wall)"
printf '%-44s %s %s\n' "on Xvfb, full home: first frame" "$(range linux-screen-frame)" "$(range wine-screen-frame)"
printf '%-44s %s %s\n' "on Xvfb, full home: launch to frame" "$(range linux-screen-wall)" "$(range wine-screen-wall)"
printf '%-44s %s %s\n' "tolvane-cli --version: launch to exit" "$(range linux-cli)" "$(range wine-cli)"
printf '%-44s %s %s\n' "fill of the 100,000-row ident (median of 5)" "$(range linux-fill)" "$(range wine-fill)"
