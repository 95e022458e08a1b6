#!/usr/bin/env bash
# Checks tolvane.exe and tolvane-cli.exe with binutils' objdump and icoutils' wrestool/icotool.
set -euo pipefail
objdump=$1 wrestool=$2 icotool=$3 version=$4 window=$5 cli=$6
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Wine's own builds of Windows' system DLLs: what a bare Windows has.
wine_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
[ -d "$wine_dlls" ] || { echo "Wine's DLL folder $wine_dlls is missing" >&2; exit 1; }

# program, the subsystem objdump names
for row in "$window:(Windows GUI)" "$cli:(Windows CUI)"; do
  program=${row%%:*} subsystem=${row#*:}
  headers=$("$objdump" -p "$program")
  grep '^Subsystem' <<<"$headers" | grep -qF "$subsystem" ||
    fail "$(basename "$program") is not a $subsystem program: $(grep '^Subsystem' <<<"$headers")"
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
  [ -n "$dlls" ] || fail "objdump lists no DLL that $(basename "$program") imports"
  while IFS= read -r dll; do
    # api-ms-win-*: API sets, names that Windows (8 and later) and Wine resolve to their own DLLs.
    [[ ${dll,,} == api-ms-win-* ]] && continue
    [ -e "$wine_dlls/${dll,,}" ] || fail "$(basename "$program") needs $dll, which Windows does not have"
  done <<<"$dlls"
done

# The window's version resource names the program and its version.
"$wrestool" -x --raw --type=version "$window" >"$scratch/version.res" 2>/dev/null || true
if [ ! -s "$scratch/version.res" ]; then
  fail "tolvane.exe has no version resource"
else
  strings=$(strings -el "$scratch/version.res")
  for expected in "ProductName" "Tolvane" "FileVersion" "$version"; do
    grep -qxF "$expected" <<<"$strings" || fail "the version resource lacks \"$expected\": $strings"
  done
fi

# Its icon holds the sizes Explorer shows, made from the program's picture.
"$wrestool" -x --type=group_icon -o "$scratch" "$window" 2>/dev/null || true
icon=$(find "$scratch" -name '*.ico' | head -1)
if [ -z "$icon" ]; then
  fail "tolvane.exe has no icon"
else
  sizes=$("$icotool" -l "$icon" | sed -nE 's/.*--width=([0-9]+) --height=([0-9]+).*/\1x\2/p' | sort -n | tr '\n' ' ')
  [ "$sizes" = "16x16 32x32 48x48 64x64 " ] || fail "the icon's sizes are \"$sizes\""
fi

[ "$failures" -eq 0 ] && echo "tolvane.exe and tolvane-cli.exe: as Windows needs them"
exit $((failures > 0))
