# Sourced by the build scripts: sets `launcher` to the CMake options that put
# the compiler cache in front of the compilers, when ccache is installed.
launcher=()
if command -v ccache >/dev/null; then
  # Paths relative to the checkout, so another clone's build hits the cache.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
