#!/usr/bin/env bash
# Builds the Debian package from the build tree, checks it with lintian, unpacks it into a
# temporary root and runs tolvane-cli from there on a demo archive, as an installed program
# runs: its home must land in the user's data folder, never beside the program.
# Usage: PackageTest.sh BUILD_DIR MAKE_DEMO_ARCHIVE VERSION
set -euo pipefail

build=$1
make_demo=$2
version=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(echo "$work"/pkg/tolvane_*.deb)
[ -f "$deb" ] || fail "no package in $work/pkg"

# Errors fail the test; warnings are listed for whoever reads the log, except those about the
# manual pages, which the package has.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 ||
  { cat "$work/lintian.txt" >&2; fail "lintian found errors"; }
cat "$work/lintian.txt"
if grep -E 'no-manual-page|manpage-' "$work/lintian.txt"; then
  fail "lintian finds fault with the manual pages"
fi

dpkg-deb -I "$deb" control >"$work/control"
for field in Maintainer Description Section Depends; do
  grep -q "^$field: ." "$work/control" || fail "control has no $field"
done
grep -q '^Depends:.*libqt6widgets6' "$work/control" || fail "Depends misses the Qt libraries"

root=$work/root
dpkg-deb -x "$deb" "$root"
for path in usr/bin/tolvane usr/bin/tolvane-cli usr/share/tolvane/idents.lst \
  usr/share/tolvane/readme.txt usr/share/tolvane/changelog.txt \
  usr/share/applications/tolvane.desktop usr/share/icons/hicolor/64x64/apps/tolvane.png \
  usr/share/doc/tolvane/copyright usr/share/man/man1/tolvane.1.gz \
  usr/share/man/man1/tolvane-cli.1.gz; do
  [ -e "$root/$path" ] || fail "$path is not in the package"
done
ls "$root"/usr/share/metainfo/*.metainfo.xml >/dev/null || fail "no metainfo"
# Each page renders without a complaint of man's and names the version it documents.
for page in tolvane tolvane-cli; do
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>"$work/man.txt") ||
    fail "man $page"
  [ ! -s "$work/man.txt" ] || fail "man $page: $(cat "$work/man.txt")"
  grep -q "Tolvane $version" <<<"$text" || fail "the page of $page names no version $version"
done
[ "$(ls "$root/usr/bin")" = "$(printf 'tolvane\ntolvane-cli')" ] ||
  fail "usr/bin holds more than the two programs: $(ls "$root/usr/bin")"

cli=$root/usr/bin/tolvane-cli
[ "$("$cli" --version)" = "tolvane-cli $version" ] || fail "--version: $("$cli" --version)"

# A user whose data folder does not exist yet.
export HOME=$work/user XDG_DATA_HOME=$work/user/data
unset TOLVANE_HOME
mkdir -p "$HOME"
"$make_demo" --home "$work/demo-home" --rdb "$work/demo/RDB" >/dev/null
"$cli" --rdb-folder "$work/demo/RDB" scan-index >"$work/scan.txt" 2>&1 ||
  { cat "$work/scan.txt" >&2; fail "scan-index"; }
"$cli" --rdb-folder "$work/demo/RDB" info >"$work/info.txt" 2>&1 ||
  { cat "$work/info.txt" >&2; fail "info"; }
grep -q '^Number of RDB Files Found: [1-9]' "$work/info.txt" || fail "info: $(cat "$work/info.txt")"
grep -q '^Catalogue: up to date' "$work/info.txt" || fail "info: $(cat "$work/info.txt")"

home=$XDG_DATA_HOME/tolvane
[ -s "$home/chunks.dat" ] || fail "chunks.dat is not in the user's data folder $home"
[ "$(ls "$root/usr/bin")" = "$(printf 'tolvane\ntolvane-cli')" ] ||
  fail "the program wrote beside itself: $(ls "$root/usr/bin")"
# The shipped ident names are read from share/tolvane.
"$cli" --rdb-folder "$work/demo/RDB" idents >"$work/idents.txt"
first=$(grep -m1 '^[0-9]*=' "$root/usr/share/tolvane/idents.lst" | tr -d '\r')
grep -q "^${first%%=*}	${first#*=}	" "$work/idents.txt" ||
  fail "the shipped name of ${first%%=*} is not used: $(head -3 "$work/idents.txt")"
echo "package ok: $(basename "$deb")"
