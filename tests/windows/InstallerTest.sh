#!/usr/bin/env bash
# Installs Tolvane with its setup program under Wine, silently, in a Wine prefix of its own, runs
# the installed programs as a user would (tolvane-cli.exe, then the window on a virtual X
# display) and uninstalls it again: the programs, the shortcut and the uninstall entry must be
# gone, the user's home folder (%APPDATA%\tolvane) must not.
# Usage: InstallerTest.sh SETUP_EXE MAKE_DEMO_ARCHIVE_EXE VERSION
set -euo pipefail
setup=$(realpath "$1") demo_tool=$(realpath "$2") version=$3
scratch=$(mktemp -d)
# Before anything can fail: the clean-up below stops this prefix's Wine only.
export WINEPREFIX=$scratch/wine WINEDEBUG=-all
xvfb_pid="" window_pid=""
finish() {
  [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap finish EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Shortcuts made under Wine would otherwise become menu entries of this machine's desktop.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
unset TOLVANE_HOME

# The display first, before the prefix is made: its desktop then has a display driver for the
# window later on (see WindowTest.sh).
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 60 display <"$scratch/display" || { cat "$scratch/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=:$display
wineboot --init >/dev/null 2>&1

# A folder of the prefix's Windows, by its variable, and the Unix path of a Windows one.
windows_folder() { wine cmd /c echo "%$1%" | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null; }
windows_path() { echo "Z:${1//\//\\}"; }
program_files=$(windows_folder ProgramFiles)
[ "$program_files" = 'C:\Program Files' ] || fail "the prefix is not 64-bit: ProgramFiles is $program_files"
install_dir="$program_files\\Tolvane"
install=$(unix_path "$install_dir")
appdata=$(unix_path "$(windows_folder APPDATA)")
home=${appdata%/}/tolvane
shortcut=$(unix_path "$(windows_folder ProgramData)\\Microsoft\\Windows\\Start Menu\\Programs\\Tolvane.lnk")
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolvane'

wine "$(windows_path "$setup")" /S || fail "the setup program ended with $?"

# What landed where: the installed layout (bin\ beside share\tolvane\) is what makes the programs
# keep their home in %APPDATA%.
expected="bin/tolvane-cli.exe
bin/tolvane.exe
share/tolvane/changelog.txt
share/tolvane/idents.lst
share/tolvane/readme.txt
uninstall.exe"
installed() { (cd "$install" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
[ -d "$install" ] || fail "nothing in $install_dir"
[ "$(installed)" = "$expected" ] || fail "$install_dir holds: $(installed)"
[ -f "$shortcut" ] || fail "no Start-menu shortcut $shortcut"
grep -aq 'tolvane\.exe' "$shortcut" || fail "the shortcut does not lead to tolvane.exe"

# The uninstall entry of Add/Remove Programs, in the 64-bit registry.
entry=$(wine reg query "$key" 2>/dev/null | tr -d '\r') || fail "no uninstall entry $key"
value() { sed -nE "s/^ +$1 +REG_[A-Z_]+ +//p" <<<"$entry"; }
[ "$(value DisplayName)" = "Tolvane" ] || fail "DisplayName: $(value DisplayName)"
[ "$(value DisplayVersion)" = "$version" ] || fail "DisplayVersion: $(value DisplayVersion)"
[ -n "$(value Publisher)" ] || fail "no Publisher"
[ "$(value InstallLocation)" = "$install_dir" ] || fail "InstallLocation: $(value InstallLocation)"
[ "$(value DisplayIcon)" = "$install_dir\\bin\\tolvane.exe,0" ] || fail "DisplayIcon: $(value DisplayIcon)"
[ "$(value UninstallString)" = "\"$install_dir\\uninstall.exe\"" ] ||
  fail "UninstallString: $(value UninstallString)"
[ "$(value QuietUninstallString)" = "\"$install_dir\\uninstall.exe\" /S" ] ||
  fail "QuietUninstallString: $(value QuietUninstallString)"
for flag in NoModify NoRepair; do
  [ "$(value $flag)" = "0x1" ] || fail "$flag: $(value $flag)"
done
# In KiB, within a tenth of what the folder holds.
estimated=$(($(value EstimatedSize)))
actual=$(du -sk --apparent-size "$install" | cut -f1)
((estimated * 10 >= actual * 9 && estimated * 10 <= actual * 11)) ||
  fail "EstimatedSize $estimated KiB, the folder holds $actual KiB"
if wine reg query 'HKLM\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Tolvane' >/dev/null 2>&1; then
  fail "the uninstall entry went to the 32-bit registry"
fi

cli="$install_dir\\bin\\tolvane-cli.exe"
said=$(wine "$cli" --version | tr -d '\r')
[ "$said" = "tolvane-cli $version" ] || fail "tolvane-cli.exe --version says \"$said\""

# The window, from its installed place, on a user's first start: its home is made in %APPDATA%
# (Program Files is writable under Wine, so only the layout tells it is installed), and Close
# (Alt+Q) writes config.ini there.
[ ! -e "$home" ] || fail "$home is there before the first start"
wine "$install_dir\\bin\\tolvane.exe" >"$scratch/window.log" 2>&1 &
window_pid=$!
title="Tolvane for Age of Conan"
window=""
for _ in $(seq 240); do
  kill -0 "$window_pid" 2>/dev/null || { cat "$scratch/window.log" >&2; fail "tolvane.exe ended early"; }
  window=$(xdotool search --onlyvisible --name "^$title" 2>/dev/null | head -1) || true
  [ -n "$window" ] && break
  sleep 0.5
done
[ -n "$window" ] || { xwininfo -root -tree >&2 || true; fail "no window titled \"$title\" within 2 minutes"; }
echo "the installed tolvane.exe opened \"$(xdotool getwindowname "$window")\""
[ -d "$home" ] || fail "the installed window made no home folder $home"
for _ in $(seq 60); do
  kill -0 "$window_pid" 2>/dev/null || break
  xdotool windowfocus --sync "$window" key alt+q 2>/dev/null || true
  sleep 1
done
if kill -0 "$window_pid" 2>/dev/null; then
  cat "$scratch/window.log" >&2
  fail "tolvane.exe did not close on Alt+Q"
fi
window_pid=""
[ -s "$home/config.ini" ] || fail "the window wrote no config.ini in $home: $(ls -A "$home")"
[ "$(installed)" = "$expected" ] || fail "the window wrote beside itself: $(installed)"

# tolvane-cli.exe keeps its catalogue in the same home and reads the shipped ident names from
# share\tolvane.
wine "$(windows_path "$demo_tool")" --home "$(windows_path "$scratch/demo-home/")" \
  --rdb "$(windows_path "$scratch/RDB/")" >/dev/null
rdb=$(windows_path "$scratch/RDB/")
wine "$cli" --rdb-folder "$rdb" scan-index >"$scratch/scan.txt" 2>&1 ||
  { cat "$scratch/scan.txt" >&2; fail "scan-index"; }
[ -s "$home/chunks.dat" ] || fail "chunks.dat is not in $home: $(ls -A "$home")"
wine "$cli" --rdb-folder "$rdb" idents | tr -d '\r' >"$scratch/idents.txt"
first=$(grep -m1 '^[0-9]*=' "$install/share/tolvane/idents.lst" | tr -d '\r')
grep -q "^${first%%=*}	${first#*=}	" "$scratch/idents.txt" ||
  fail "the shipped name of ${first%%=*} is not used: $(head -3 "$scratch/idents.txt")"
[ "$(installed)" = "$expected" ] || fail "tolvane-cli.exe wrote beside itself: $(installed)"

echo "mine" >"$home/notes.txt"
user_files=$(cd "$home" && ls -A | LC_ALL=C sort)

# The uninstaller runs a copy of itself from the temporary folder and returns at once: wait for
# its work to show.
wine "$install_dir\\uninstall.exe" /S || fail "the uninstaller ended with $?"
for _ in $(seq 120); do
  [ -e "$install" ] || break
  sleep 0.5
done
[ ! -e "$install" ] || fail "$install_dir is still there after uninstalling: $(find "$install")"
wineserver -w
[ ! -e "$shortcut" ] || fail "the Start-menu shortcut is still there"
if wine reg query "$key" >/dev/null 2>&1; then
  fail "the uninstall entry is still there"
fi
[ "$(cd "$home" && ls -A | LC_ALL=C sort)" = "$user_files" ] ||
  fail "uninstalling changed the user's home folder: $(ls -A "$home")"
[ "$(cat "$home/notes.txt")" = "mine" ] || fail "the user's file changed"
echo "installed, ran and uninstalled $(basename "$setup"); %APPDATA%\\tolvane kept"
