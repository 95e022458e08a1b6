#!/usr/bin/env bash
# Builds Qt for Windows once per machine: qtbase, qtshadertools and qtmultimedia from Debian's
# source packages of the host's Qt version, static, with mingw-w64 and the project's toolchain
# file, mended by scripts/qt-windows/*.patch. The host's moc, rcc, uic and qsb are the build's
# tools. Installs into ${TOLVANE_CACHE:-~/.cache/tolvane}/qt-<version>-mingw and prints that
# folder last. Does nothing when the folder is complete and its stamp says it was built from
# the same sources, patches, compiler and flags; anything else is built again from the start.
#
# The first build takes about 28 minutes on 2 cores (56 minutes of CPU time, 21 of the 28 for
# qtbase) and installs 142 MB; a later run that finds it built takes a fraction of a second.
# TOLVANE_JOBS sets the number of compile jobs (the processors, unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
jobs=${TOLVANE_JOBS:-$(nproc)}

# The host's Qt, whose tools build the Windows Qt: the sources must be of the same version.
# A binary package's version, less its epoch and its binary-only rebuild mark: that of its source.
host_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null | sed -E 's/^[0-9]+://; s/\+b[0-9]+$//' || true; }
upstream() { sed -E 's/-[^-]*$//; s/\+dfsg.*$//' <<<"$1"; }
declare -A tool_package=([qt6-base]=qt6-base-dev-tools [qt6-shadertools]=qt6-shadertools-dev
                         [qt6-multimedia]=qt6-multimedia-dev)
sources=(qt6-base qt6-shadertools qt6-multimedia)
version=""
for s in "${sources[@]}"; do
  v=$(upstream "$(host_version "${tool_package[$s]}")")
  if [ -z "$v" ]; then
    echo "${tool_package[$s]} is not installed: run scripts/install-windows-deps.sh" >&2
    exit 1
  fi
  [ -z "$version" ] && version=$v
  if [ "$v" != "$version" ]; then
    echo "The host's Qt packages differ in version ($version, $v for ${tool_package[$s]})" >&2
    exit 1
  fi
done

cache=${TOLVANE_CACHE:-$HOME/.cache/tolvane}
prefix=$cache/qt-$version-mingw
work=$cache/qt-$version-mingw.build
stamp_name=tolvane-qt.stamp

# Everything that shapes the result goes into the stamp. Paths of this checkout stay out of it
# (the toolchain file is copied into the prefix and named by its hash), so every checkout on the
# machine shares one build.
common_flags=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
qtbase_flags=(
  # Debian's qtbase leaves out the Wintab header that tablet input needs.
  -DFEATURE_tabletevent=OFF
  # The Direct2D plugin does not build without tablet input, and the Windows plugin's DirectWrite
  # font database is built only with Direct2D: GDI's fonts serve.
  -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
  # Not used by the program.
  -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF
  # Qt's own copies of the libraries it needs, so a program links nothing else for them.
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF)
qtshadertools_flags=()
# Spatial audio is not used by the program.
qtmultimedia_flags=(-DFEATURE_spatialaudio=OFF -DFEATURE_ffmpeg=OFF)

patches=("$repo"/scripts/qt-windows/*.patch)
patch_hash=$(cat "${patches[@]}" | sha256sum | cut -d' ' -f1)
toolchain_hash=$(sha256sum <"$repo/cmake/mingw-w64-x86_64.cmake" | cut -d' ' -f1)
compiler="$(host_version g++-mingw-w64-x86-64-posix) headers $(host_version mingw-w64-x86-64-dev)"

source_versions=()
for s in "${sources[@]}"; do
  source_versions+=("$s $(host_version "${tool_package[$s]}")")
done
wanted_stamp=$(
  printf 'source %s\n' "${source_versions[@]}"
  echo "compiler $compiler"
  echo "toolchain $toolchain_hash"
  echo "patches $patch_hash"
  echo "flags ${common_flags[*]}"
  echo "qtbase ${qtbase_flags[*]}"
  echo "qtshadertools ${qtshadertools_flags[*]}"
  echo "qtmultimedia ${qtmultimedia_flags[*]}")

# The files a complete install has: the stamp is written only after them, but a cache emptied
# by hand must not pass on the stamp alone.
complete() {
  local f
  for f in lib/cmake/Qt6/Qt6Config.cmake lib/libQt6Widgets.a lib/libQt6Test.a \
    lib/libQt6Multimedia.a plugins/platforms/libqwindows.a plugins/multimedia/libwindowsmediaplugin.a; do
    [ -e "$prefix/$f" ] || return 1
  done
}
if [ -f "$prefix/$stamp_name" ] && [ "$(cat "$prefix/$stamp_name")" = "$wanted_stamp" ] && complete; then
  echo "Qt $version for Windows is built: $prefix" >&2
  echo "$prefix"
  exit 0
fi

# A build left by a run that stopped goes on only if it was started the same way.
if [ ! -f "$work/$stamp_name" ] || [ "$(cat "$work/$stamp_name")" != "$wanted_stamp" ]; then
  rm -rf "$work" "$prefix"
fi
rm -f "$prefix/$stamp_name"
mkdir -p "$work" "$prefix"
echo "$wanted_stamp" >"$work/$stamp_name"
cp "$repo/cmake/mingw-w64-x86_64.cmake" "$prefix/tolvane-mingw-w64-x86_64.cmake"

echo "Building Qt $version for Windows into $prefix: the first build takes about 28 minutes" \
  "on 2 cores ($jobs jobs here)" >&2
started=$(date +%s)
elapsed() { local s=$(($(date +%s) - started)); printf '%d:%02d' $((s / 60)) $((s % 60)); }

cd "$work"
# Progress: every 100th of ninja's steps, with the time since the start.
show_progress() {
  local line
  while IFS= read -r line; do
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      local step=${BASH_REMATCH[1]} steps=${BASH_REMATCH[2]}
      if ((step % 100 == 0 || step == steps)); then
        echo "[$(elapsed)] $1: $step of $steps steps" >&2
      fi
    fi
  done
}

for s in "${sources[@]}"; do
  module=qt${s#qt6-}
  debian_version=$(host_version "${tool_package[$s]}")
  if [ ! -e "$s.unpacked" ]; then
    echo "[$(elapsed)] Fetching the sources of $s $debian_version" >&2
    rm -rf "${s:?}"-[0-9]*/ "$s"_*
    apt-get source -q "$s=$debian_version" >"$s.fetch.log" 2>&1 ||
      { echo "Could not fetch the sources of $s (see $work/$s.fetch.log)" >&2; exit 1; }
    source_dir=$(echo "$s"-[0-9]*/)
    for p in "$repo"/scripts/qt-windows/"$module"-*.patch; do
      [ -e "$p" ] || continue
      echo "[$(elapsed)] Applying $(basename "$p")" >&2
      patch -d "$source_dir" -p1 --quiet <"$p"
    done
    touch "$s.unpacked"
  fi
  source_dir=$(echo "$s"-[0-9]*/)

  flags_name=${module}_flags[@]
  if [ "$module" = qtbase ]; then
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$prefix/tolvane-mingw-w64-x86_64.cmake")
  else
    # The modules after qtbase build against it through its toolchain file, which finds the
    # installed Qt for them and includes the mingw one.
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake"
      -DQT_CHAINLOAD_TOOLCHAIN_FILE="$prefix/tolvane-mingw-w64-x86_64.cmake")
  fi
  # A build folder is configured once; after a stop its build goes on (ninja redoes only what
  # is out of date) and it is installed again.
  if [ ! -e "build-$module/build.ninja" ]; then
    echo "[$(elapsed)] Configuring $module" >&2
    cmake -S "$source_dir" -B "build-$module" "${common_flags[@]}" "${toolchain[@]}" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-}" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-}" \
    "${!flags_name}" >"$module.configure.log" 2>&1 ||
      { tail -30 "$module.configure.log" >&2; echo "Configuring $module failed: $work/$module.configure.log" >&2; exit 1; }
  fi
  echo "[$(elapsed)] Building $module" >&2
  set +e
  cmake --build "build-$module" -j "$jobs" 2>&1 | tee "$module.build.log" | show_progress "$module"
  status=${PIPESTATUS[0]}
  set -e
  if [ "$status" -ne 0 ]; then
    grep -B2 -A12 -m3 -E 'error|FAILED' "$module.build.log" >&2 || tail -30 "$module.build.log" >&2
    echo "Building $module failed: $work/$module.build.log" >&2
    exit 1
  fi
  cmake --install "build-$module" >"$module.install.log" 2>&1 ||
    { tail -30 "$module.install.log" >&2; echo "Installing $module failed" >&2; exit 1; }
done

complete || { echo "The Qt build finished without the libraries the program needs" >&2; exit 1; }
echo "$wanted_stamp" >"$prefix/$stamp_name"
cd "$cache"
rm -rf "$work"
echo "[$(elapsed)] Qt $version for Windows is built ($(du -sh "$prefix" | cut -f1)): $prefix" >&2
echo "$prefix"
