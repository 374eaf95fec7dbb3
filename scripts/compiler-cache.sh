# Sourced by the build scripts: sets `launcher` to the CMake options that put
# the compiler cache in front of the compilers, and `line_tables` to the
# debug-info flags of the test builds.
#
# Line tables only: backtraces, gdb and sanitizer reports keep functions,
# files and lines, and the two builds with their fifty test programs take a
# fifth of the disk that full debug info does (a clean run once filled the
# disk of a small machine).
line_tables=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
             -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
launcher=()
# The cache only pays on a machine that builds again; with little disk left
# (a fresh machine that builds once, say) it would take room the builds need.
hm_cache_dir=${CCACHE_DIR:-$HOME/.cache/ccache}
mkdir -p "$hm_cache_dir" 2>/dev/null || true
hm_free_kb=$(df -Pk "$hm_cache_dir" 2>/dev/null | awk 'NR == 2 { print $4 }')
if command -v ccache >/dev/null && [ "${hm_free_kb:-0}" -gt $((8 * 1024 * 1024)) ]; then
  # Paths relative to the checkout, so another clone's build hits the cache.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else
  # An earlier configure may have set the launcher; clear it.
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
fi
unset hm_cache_dir hm_free_kb
