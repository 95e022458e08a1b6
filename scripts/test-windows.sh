#!/usr/bin/env bash
# The Windows cross build (mingw-w64) of the core and tolvane-cli, whose tests run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-windows-deps.sh
jobs=$(nproc)

echo "=== Windows cross build (mingw-w64), tests under Wine ==="
bash scripts/windows-sources.sh
cmake --preset windows
cmake --build --preset windows -j "$jobs"
# The Wine prefix is made once, before the tests start, not by the first test that runs.
WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all wineboot --init
# Tests that fail on Windows today, each for a reason named here; they run and pass on Linux.
# Windows removes no folder while a file in it is open or the dump holds it:
# DataScanTest.ADamagedLength..., DumpCommandsTest.FoldersRemoved.... Windows drops a name's
# trailing dots: ChunkDumpTest.DotNames..., SpecialExtractionsTest.ImageThatCannot....
# Counting open descriptors: RdbFilesTest.TheFirstMissing.... Wine shows a link to the
# program's check as the file it leads to: QeFileTest.LinksInAHeldFolderAreRefused.
windows_failing=(
  QeFileTest.LinksInAHeldFolderAreRefused
  RdbFilesTest.TheFirstMissingOrForeignFileEndsTheSet
  DataScanTest.ADamagedLengthEndsTheFileInsteadOfWrapping
  SpecialExtractionsTest.ImageThatCannotBeCreatedEndsTheSplit
  DumpCommandsTest.FoldersRemovedDuringDumpAllAreMadeAgain
  ChunkDumpTest.DotNamesAreDumpedInsideTheirFolder
)
excluded=$(IFS='|'; echo "^(${windows_failing[*]})\$")
ctest --preset windows -j "$jobs" -E "$excluded"
