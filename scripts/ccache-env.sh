# Sourced by the build scripts: ccache keys its objects on paths relative to this checkout and
# leaves the build folder out of the key, so any clone of the same code shares the cache.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
