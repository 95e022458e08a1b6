#!/usr/bin/env bash
# The portable zip as others read it: Python's zipfile checks every entry and lists them (one
# folder Tolvane-<version>/ with the two programs and their three files), unzip unpacks it, and
# the unpacked tolvane-cli.exe runs under Wine with its own folder as its home.
# Usage: ZipTest.sh ZIP MAKE_DEMO_ARCHIVE_EXE VERSION
set -euo pipefail
zip=$(realpath "$1") demo_tool=$(realpath "$2") version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
export WINEDEBUG=-all
# The build tree's prefix, which ctest names: a console program needs nothing of its own.
: "${WINEPREFIX:?the Wine prefix to run in}"
unset TOLVANE_HOME

folder=Tolvane-$version
names=$(python3 - "$zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    broken = archive.testzip()
    if broken:
        sys.exit(f"{broken} is damaged")
    for name in sorted(archive.namelist()):
        print(name)
PY
) || fail "zipfile cannot read $zip"
# A folder may have an entry of its own or not.
files=$(grep -v '/$' <<<"$names" || true)
expected="$folder/changelog.txt
$folder/idents.lst
$folder/readme.txt
$folder/tolvane-cli.exe
$folder/tolvane.exe"
[ "$files" = "$expected" ] || fail "the zip holds: $names"
grep -v "^$folder/" <<<"$names" && fail "entries outside $folder/"

unzip -q "$zip" -d "$scratch/unpacked" || fail "unzip"
portable=$scratch/unpacked/$folder
windows_path() { echo "Z:${1//\//\\}"; }
cli=$(windows_path "$portable/tolvane-cli.exe")
said=$(wine "$cli" --version | tr -d '\r')
[ "$said" = "tolvane-cli $version" ] || fail "tolvane-cli.exe --version says \"$said\""

# A portable copy is its own home: the catalogue lands beside the program.
rdb=$(windows_path "$scratch/RDB/")
wine "$(windows_path "$demo_tool")" --home "$(windows_path "$scratch/demo-home/")" --rdb "$rdb" >/dev/null
wine "$cli" --rdb-folder "$rdb" scan-index >"$scratch/scan.txt" 2>&1 ||
  { cat "$scratch/scan.txt" >&2; fail "scan-index"; }
[ -s "$portable/chunks.dat" ] || fail "chunks.dat is not beside the unpacked program: $(ls -A "$portable")"
echo "$(basename "$zip"): $(wc -l <<<"$files") files in $folder/, tolvane-cli.exe runs from it"
