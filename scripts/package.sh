#!/usr/bin/env bash
# Builds the Debian package hanamori-layout_<version>_<arch>.deb and checks it
# with lintian (any error fails). The build folder is build-pkg/, configured
# without tests and benchmarks, unless HM_PACKAGE_BUILD_DIR names another
# (an existing build/ is reused as it is). Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${HM_PACKAGE_BUILD_DIR:-build-pkg}"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  # Debian's own compiler and linker flags, hardening included.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHM_BUILD_TESTS=OFF -DHM_BUILD_BENCH=OFF >/dev/null
else
  cmake -S . -B "$dir" >/dev/null
fi
cmake --build "$dir" -j2 >/dev/null
# cpack builds what is left, installs into its own staging folder, strips,
# works out the library dependencies with dpkg-shlibdeps and packs.
out=$(cd "$dir" && cpack -G DEB)
deb=$(printf '%s\n' "$out" | sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' | tail -n 1)
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  printf '%s\n' "$out" >&2
  echo "package: cpack made no .deb" >&2
  exit 1
fi
echo "lintian:" >&2
lintian --display-info --fail-on error "$deb" >&2 || { echo "package: lintian reports errors" >&2; exit 1; }
echo "$deb"
