#!/usr/bin/env bash
# The Windows build, cross-built on Debian 12 and tried under Wine:
#   1. installs MinGW-w64, Wine, NSIS and the other tools from Debian;
#   2. builds the libraries the program links, static, from Debian's own
#      source packages, once, into ~/.cache/hanamori-layout/mingw-<gcc>/
#      (a later run finds them there and skips this step);
#   3. cross-builds the project into build-win/ with cmake/mingw-w64.cmake;
#   4. runs the engine's test programs and the command-line tool under Wine;
#   5. makes build-win/hanamori-layout-<version>-win64.zip (unpacked in
#      build-win/dist/) and the installer build-win/hanamori-layout-<version>-setup.exe.
# Runs as root like scripts/setup.sh. The system's apt configuration is left
# alone: the sources are fetched with a private source list.
#
#   HM_CACHE_DIR    cache root (default: $XDG_CACHE_HOME/hanamori-layout,
#                   else ~/.cache/hanamori-layout)
#   HM_WIN_JOBS     parallel jobs (default 2)
#   HM_WIN_SKIP_TESTS=1  build and package only
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
jobs="${HM_WIN_JOBS:-2}"
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
TRIPLE=x86_64-w64-mingw32

say() { echo "windows: $*" >&2; }
die() { say "$*"; exit 1; }
t0=$(date +%s)

# --- 1. tools -------------------------------------------------------------
TOOLS=(
  mingw-w64 g++-mingw-w64-x86-64-posix wine64 nsis m4
  # building the dependencies: autotools packages and CMake ones
  cmake pkg-config make autoconf automake libtool python3 dpkg-dev
  # Boost's headers for librevenge and libmspub (header-only use)
  libboost-dev
  # checks: the window under a virtual display, its screenshot, the zip
  xvfb xauth xdotool imagemagick zip unzip qpdf poppler-utils
  debian-archive-keyring xz-utils
)
missing=()
for p in "${TOOLS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || die "run as root to install: ${missing[*]}"
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -qq update </dev/null
  apt-get -y -qq install "${missing[@]}" </dev/null >/dev/null
fi

CC_W="$TRIPLE-gcc-posix"
CXX_W="$TRIPLE-g++-posix"
gcc_version="$($CXX_W -dumpversion)"
cache_root="${HM_CACHE_DIR:-${XDG_CACHE_HOME:-${HOME:?HOME is not set}/.cache}/hanamori-layout}"
cache="$cache_root/mingw-$gcc_version"
prefix="$cache/prefix"
mkdir -p "$cache/src" "$cache/build" "$cache/stamps" "$prefix/lib/pkgconfig" "$prefix/include"
toolchain="$root/cmake/mingw-w64.cmake"
export HM_MINGW_PREFIX="$prefix"
# pkg-config sees the cross prefix only, never the host's libraries.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
export PKG_CONFIG_PATH=""

# --- 2. dependencies ------------------------------------------------------
# Debian source packages built here, each pinned to bookworm's version.
SOURCES=(zlib libjpeg-turbo freetype libzip qpdf libsdl2 poppler googletest nlohmann-json3 libstb
  librevenge icu libmspub harfbuzz libdeflate lcms2 qrencode)

# shellcheck source=scripts/debian-archive.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian-archive.sh"

# Unpacks (with Debian's patches applied) every source not yet in the cache.
fetch_sources() {
  local want=() s
  for s in "$@"; do
    ls -d "$cache/src/$s"-*/ >/dev/null 2>&1 || want+=("$s")
  done
  [ "${#want[@]}" -gt 0 ] || return 0
  local uri codename
  uri="$(debian_uri | head -n 1)"
  [ -n "$uri" ] || die "no Debian archive found in the apt configuration"
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
  local work
  work="$(mktemp -d "${TMPDIR:-/tmp}/hm-win-src-XXXXXX")"
  chmod 755 "$work"
  mkdir -p "$work/lists/partial" "$work/cache" "$work/download"
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$work/download"; fi
  echo "deb-src [signed-by=$KEYRING] $uri $codename main" >"$work/sources.list"
  local apt_opts=(
    -o "Dir::Etc::sourcelist=$work/sources.list" -o "Dir::Etc::sourceparts=-"
    -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "Acquire::Languages=none"
  )
  say "fetching the source of ${want[*]}"
  apt-get "${apt_opts[@]}" -qq update </dev/null || die "could not read the source index"
  (cd "$work/download" && apt-get "${apt_opts[@]}" -qq source --download-only "${want[@]}" </dev/null >/dev/null) ||
    die "could not download the sources of ${want[*]}"
  for s in "${want[@]}"; do
    local dsc
    dsc="$(ls "$work/download/${s}_"*.dsc | head -n 1)"
    (cd "$work/download" && dpkg-source --no-check -x "$(basename "$dsc")" "$work/unpacked-$s" >/dev/null) ||
      die "could not unpack $s"
    local v
    v="$(basename "$dsc" .dsc)"; v="${v#*_}"; v="${v#*:}"; v="${v%-*}"
    mv -T "$work/unpacked-$s" "$cache/src/$s-$v"
  done
  rm -rf "$work"
}

srcdir() { ls -d "$cache/src/$1"-*/ | head -n 1 | sed 's#/$##'; }

cmake_dep() { # name srcdir [cmake args...]
  local name="$1" src="$2"; shift 2
  local b="$cache/build/$name"
  rm -rf "$b"
  cmake -S "$src" -B "$b" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >"$b.log" 2>&1 || { tail -30 "$b.log"; die "$name: configure failed"; }
}

cmake_build_install() { # name [targets...]
  local name="$1" b="$cache/build/$1"; shift
  local t=()
  for x in "$@"; do t+=(--target "$x"); done
  nice -n 10 cmake --build "$b" -j"$jobs" "${t[@]}" >>"$b.log" 2>&1 || { tail -40 "$b.log"; die "$name: build failed"; }
}

# A static-only prefix: what a .pc keeps private is what a user must link.
publicize_pc() {
  local pc
  for pc in "$@"; do
    [ -f "$pc" ] || continue
    awk '
      /^Libs.private:/ { sub(/^Libs.private:/, ""); priv_l = priv_l $0; next }
      /^Requires.private:/ { sub(/^Requires.private:/, ""); priv_r = priv_r $0; next }
      { lines[n++] = $0 }
      END {
        for (i = 0; i < n; i++) {
          l = lines[i]
          if (l ~ /^Libs:/) l = l priv_l
          if (l ~ /^Requires:/) { l = l (priv_r != "" ? ", " priv_r : ""); had_r = 1 }
          print l
        }
        if (!had_r && priv_r != "") print "Requires:" priv_r
      }' "$pc" >"$pc.tmp" && mv "$pc.tmp" "$pc"
  done
}

build_zlib() {
  # Debian's zlib source lacks the Windows makefile, and zlib's configure
  # turns MinGW away: the library is its C files, compiled here.
  local s; s="$(srcdir zlib)"
  local b="$cache/build/zlib"
  rm -rf "$b"; cp -a "$s" "$b"
  (cd "$b" && for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
      inftrees trees uncompr zutil; do
    nice -n 10 "$CC_W" -O2 -c "$f.c" -o "$f.o" || exit 1
  done && "$TRIPLE-ar" rcs libz.a ./*.o) >"$b.log" 2>&1 || { tail -20 "$b.log"; die "zlib: build failed"; }
  install -m 644 "$b/libz.a" "$prefix/lib/"
  install -m 644 "$b/zlib.h" "$b/zconf.h" "$prefix/include/"
  local v; v="$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$b/zlib.h")"
  # zlib's Windows makefile writes no zlib.pc.
  cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library
Version: $v
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF
}

build_libjpeg_turbo() {
  # Without SIMD: no NASM for the cross target; the decoders are fast enough.
  # TurboJPEG writes the CMYK pictures of the PDF/X-1a export.
  cmake_dep libjpeg-turbo "$(srcdir libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF
  cmake_build_install libjpeg-turbo
  cmake --install "$cache/build/libjpeg-turbo" >/dev/null
}

build_freetype() {
  cmake_dep freetype "$(srcdir freetype)" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  cmake_build_install freetype
  cmake --install "$cache/build/freetype" >/dev/null
}

build_libzip() {
  cmake_dep libzip "$(srcdir libzip)" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  cmake_build_install libzip
  cmake --install "$cache/build/libzip" >/dev/null
  # A static libzip: its header must not ask for the DLL's import symbols.
  sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DZIP_STATIC/' "$prefix/lib/pkgconfig/libzip.pc"
  grep -q -- '-lbcrypt' "$prefix/lib/pkgconfig/libzip.pc" || sed -i 's/^Libs: \(.*\)$/Libs: \1 -lbcrypt/' "$prefix/lib/pkgconfig/libzip.pc"
}

build_qpdf() {
  # rijndael.h uses uint32_t without <stdint.h>; the cross configure does not
  # pull it in by way of another header as the native one does.
  cmake_dep qpdf "$(srcdir qpdf)" -DBUILD_STATIC_LIBS=ON -DREQUIRE_CRYPTO_NATIVE=ON -DUSE_IMPLICIT_CRYPTO=OFF \
    -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF -DINSTALL_MANUAL=OFF \
    -DCMAKE_CXX_FLAGS="-include stdint.h" -DCMAKE_C_FLAGS="-include stdint.h"
  cmake_build_install qpdf libqpdf
  for c in lib dev; do cmake --install "$cache/build/qpdf" --component "$c" >/dev/null; done
  # Its native crypto's random numbers come from advapi32.
  sed -i 's/^Libs: \(.*\)$/Libs: \1 -ladvapi32/' "$prefix/lib/pkgconfig/libqpdf.pc"
}

build_libsdl2() {
  cmake_dep libsdl2 "$(srcdir libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF
  cmake_build_install libsdl2
  cmake --install "$cache/build/libsdl2" >/dev/null
}

build_poppler() {
  # The core only: no utilities, bindings, Cairo, NSS, curl or TIFF; the
  # fonts are Windows's own (no fontconfig). The PDF library uses Poppler's
  # own classes: their headers are installed too.
  cmake_dep poppler "$(srcdir poppler)" -DENABLE_UTILS=OFF -DENABLE_CPP=OFF -DENABLE_GLIB=OFF \
    -DENABLE_GOBJECT_INTROSPECTION=OFF -DENABLE_QT5=OFF -DENABLE_QT6=OFF -DENABLE_BOOST=OFF \
    -DENABLE_LIBOPENJPEG=none -DENABLE_CMS=none -DENABLE_DCTDECODER=libjpeg -DENABLE_LIBCURL=OFF \
    -DENABLE_NSS3=OFF -DENABLE_GPGME=OFF -DENABLE_LIBTIFF=OFF -DENABLE_ZLIB_UNCOMPRESS=OFF \
    -DWITH_Cairo=OFF -DWITH_NSS3=OFF -DWITH_TIFF=OFF -DWITH_PNG=OFF -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DCMAKE_DISABLE_FIND_PACKAGE_Fontconfig=ON \
    -DFONT_CONFIGURATION=win32 -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF -DBUILD_QT6_TESTS=OFF \
    -DBUILD_CPP_TESTS=OFF -DBUILD_MANUAL_TESTS=OFF -DENABLE_SPLASH=ON -DRUN_GPERF_IF_PRESENT=OFF \
    -DENABLE_UNSTABLE_API_ABI_HEADERS=ON
  cmake_build_install poppler poppler
  cmake --install "$cache/build/poppler" >/dev/null
  # The static library's export header must not ask for DLL imports.
  sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DPOPPLER_PRIVATE_STATIC_DEFINE/' "$prefix/lib/pkgconfig/poppler.pc"
  grep -q '^Requires:' "$prefix/lib/pkgconfig/poppler.pc" ||
    echo "Requires: freetype2 libjpeg zlib" >>"$prefix/lib/pkgconfig/poppler.pc"
}

build_googletest() {
  cmake_dep googletest "$(srcdir googletest)" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  cmake_build_install googletest
  cmake --install "$cache/build/googletest" >/dev/null
}

build_nlohmann_json3() {
  cmake_dep nlohmann-json3 "$(srcdir nlohmann-json3)" -DJSON_BuildTests=OFF -DJSON_Install=ON
  cmake --install "$cache/build/nlohmann-json3" >/dev/null
}

build_libstb() {
  # Headers only: the program compiles the functions it uses itself
  # (cmake/stb_impl.c), as Debian's stb is a Linux library.
  local s; s="$(srcdir libstb)"
  mkdir -p "$prefix/include/stb"
  install -m 644 "$s"/stb_*.h "$prefix/include/stb/"
  cat >"$prefix/lib/pkgconfig/stb.pc" <<EOF
prefix=$prefix
includedir=\${prefix}/include

Name: stb
Description: single-file image libraries (headers)
Version: 0
Libs:
Cflags: -I\${includedir}/stb -I\${includedir}
EOF
}

# Boost's headers, from the host (header-only use): a folder of their own, so
# the cross compiler sees no other host header.
boost_include() {
  local d="$cache/boost-include"
  mkdir -p "$d"
  [ -e "$d/boost" ] || ln -s /usr/include/boost "$d/boost"
  echo "$d"
}

autotools_dep() { # name srcdir [configure args...]: configure, build, install
  local name="$1" src="$2"; shift 2
  local b="$cache/build/$name"
  rm -rf "$b"; mkdir -p "$b"
  (cd "$b" && "$src/configure" --host="$TRIPLE" --prefix="$prefix" --enable-static --disable-shared \
      CC="$CC_W" CXX="$CXX_W" "$@") >"$b.log" 2>&1 || { tail -30 "$b.log"; die "$name: configure failed"; }
  (cd "$b" && nice -n 10 make -j"$jobs" && make install) >>"$b.log" 2>&1 || { tail -40 "$b.log"; die "$name: build failed"; }
}

build_librevenge() {
  # The library and its streams (the OLE2 and zip readers); no generators.
  autotools_dep librevenge "$(srcdir librevenge)" --disable-werror --disable-tests --without-docs \
    --disable-generators --enable-streams --disable-fuzzers CPPFLAGS="-I$(boost_include)"
}

# ICU's data, kept to the converters libmspub opens (appendCharacters: the
# Windows code pages it maps a detected charset to, and windows-1252) and the
# alias table that names them. Character properties, UTF-16 and the charset
# detector are in the code and need no data.
# windows-936 and windows-950 are deltas over the IBM tables they name.
# The text layout breaks lines with the strict Japanese rules ("ja@lb=strict":
# ja.res names line_cj.brk, root.res and line.brk stand behind it). The
# word, sentence and dictionary items root.res also names are left out
# (--ignore-deps): nothing here opens them.
ICU_DATA_KEEP=(cnvalias.icu ibm-943_P15A-2003.cnv windows-936-2000.cnv ibm-1386_P100-2001.cnv
  windows-950-2000.cnv ibm-1373_P100-2002.cnv ibm-5348_P100-1997.cnv ibm-5346_P100-1998.cnv
  ibm-5347_P100-1998.cnv ibm-9448_X100-2005.cnv
  brkitr/res_index.res brkitr/root.res brkitr/ja.res brkitr/line.brk brkitr/line_cj.brk
  brkitr/line_loose.brk brkitr/line_loose_cj.brk brkitr/line_normal.brk brkitr/line_normal_cj.brk
  brkitr/line_phrase_cj.brk brkitr/line_loose_phrase_cj.brk brkitr/line_normal_phrase_cj.brk)

build_icu() {
  # A native build first: its tools package the data of the cross build.
  # Debian's source has the data as one prebuilt archive, filtered here with
  # the native icupkg.
  local s; s="$(srcdir icu)/source"
  local n="$cache/build/icu-native" b="$cache/build/icu"
  local icu_off=(--disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex)
  rm -rf "$b"; mkdir -p "$b"
  # A native build left by an earlier run that stopped later is used again.
  if [ ! -x "$n/bin/icupkg" ]; then
    rm -rf "$n"; mkdir -p "$n"
    (cd "$n" && "$s/configure" --disable-shared --enable-static "${icu_off[@]}" &&
      nice -n 10 make -j"$jobs") >"$b.native.log" 2>&1 || { tail -30 "$b.native.log"; die "icu: native build failed"; }
  fi
  # The cross build's own copy of the source, with the filtered data.
  cp -a "$s" "$b/source"
  cp "$s/../LICENSE" "$b/LICENSE"  # installed from beside the source
  local dat; dat="$(ls "$b"/source/data/in/icudt*l.dat)"
  local keep; keep="$(printf '%s\n' "${ICU_DATA_KEEP[@]}")"
  "$n/bin/icupkg" -l "$dat" | grep -vxF "$keep" >"$b/remove.txt" || true
  # The archive's items are named after its file: the copy keeps the name.
  mkdir -p "$b/filtered"
  "$n/bin/icupkg" --ignore-deps -r "$b/remove.txt" "$dat" "$b/filtered/$(basename "$dat")" >>"$b.native.log" 2>&1 ||
    die "icu: data filter failed"
  mv "$b/filtered/$(basename "$dat")" "$dat"
  # ICU's own data step checks the same dependencies again.
  sed -i 's#\$(TOOLBINDIR)/icupkg -d \$(BUILDDIR) --list#$(TOOLBINDIR)/icupkg --ignore-deps -d $(BUILDDIR) --list#' \
    "$b/source/data/Makefile.in"
  [ "$("$n/bin/icupkg" -l "$dat" | wc -l)" -eq "${#ICU_DATA_KEEP[@]}" ] || die "icu: data lacks a kept item"
  mkdir -p "$b/win"
  (cd "$b/win" && "$b/source/configure" --host="$TRIPLE" --prefix="$prefix" --with-cross-build="$n" \
      --enable-static --disable-shared --disable-tools "${icu_off[@]}" --with-data-packaging=static \
      CC="$CC_W" CXX="$CXX_W" CPPFLAGS="-DU_STATIC_IMPLEMENTATION") >"$b.log" 2>&1 ||
    { tail -30 "$b.log"; die "icu: configure failed"; }
  (cd "$b/win" && nice -n 10 make -j"$jobs" && make install) >>"$b.log" 2>&1 || { tail -40 "$b.log"; die "icu: build failed"; }
  # pkgdata names the data library without "lib", and make install puts
  # the stub in its place.
  install -m 644 "$b/win/lib/sicudt.a" "$prefix/lib/libsicudt.a"
  # MinGW's static ICU libraries carry an "s": the .pc files name the DLLs'.
  local l
  for l in "$prefix"/lib/libsicu*.a; do
    [ -e "$l" ] || continue
    ln -sf "$(basename "$l")" "$prefix/lib/lib${l##*/libs}"
  done
  # Its -lpthread would resolve to winpthread's import library beside the
  # static one -static links: the compiler links the threads itself.
  for pc in "$prefix"/lib/pkgconfig/icu-*.pc; do
    sed -i -e 's/^Cflags: \(.*\)$/Cflags: \1 -DU_STATIC_IMPLEMENTATION/' -e 's/^baselibs = .*/baselibs =/' "$pc"
  done
}

build_libmspub() {
  autotools_dep libmspub "$(srcdir libmspub)" --disable-werror --disable-tools --disable-fuzzers --without-docs \
    CPPFLAGS="-I$(boost_include)"
}

build_harfbuzz() {
  # The shaper's core and its subsetter (OpenType fonts with CFF outlines are
  # embedded as subsets); no FreeType, GLib, ICU or Cairo glue. CMake's build
  # gives the headers; the library itself is the one-unit source of core and
  # subsetter together (harfbuzz-subset.cc): its two static archives would
  # each define the same parts.
  cmake_dep harfbuzz "$(srcdir harfbuzz)" -DHB_BUILD_SUBSET=ON -DHB_HAVE_FREETYPE=OFF -DHB_HAVE_GLIB=OFF \
    -DHB_HAVE_ICU=OFF -DHB_HAVE_GOBJECT=OFF -DHB_HAVE_CAIRO=OFF -DHB_BUILD_UTILS=OFF -DHB_BUILD_TESTS=OFF
  cmake_build_install harfbuzz
  cmake --install "$cache/build/harfbuzz" >/dev/null
  local b="$cache/build/harfbuzz"
  (cd "$b" && nice -n 10 "$CXX_W" -O2 -std=c++11 -fno-exceptions -fno-rtti -fno-threadsafe-statics \
      -I"$b" -c "$(srcdir harfbuzz)/src/harfbuzz-subset.cc" -o hb-all.o &&
    rm -f libhb-all.a && "$TRIPLE-ar" rcs libhb-all.a hb-all.o) >>"$b.log" 2>&1 ||
    { tail -20 "$b.log"; die "harfbuzz: build failed"; }
  rm -f "$prefix/lib/libharfbuzz.a" "$prefix/lib/libharfbuzz-subset.a"
  install -m 644 "$b/libhb-all.a" "$prefix/lib/libharfbuzz-subset.a"
  # Its CMake build writes no .pc files; the project finds both through pkg-config.
  local v; v="$(sed -n 's/^#define HB_VERSION_STRING "\(.*\)"/\1/p' "$prefix/include/harfbuzz/hb-version.h")"
  for n in harfbuzz harfbuzz-subset; do
    cat >"$prefix/lib/pkgconfig/$n.pc" <<EOF2
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $n
Description: HarfBuzz text shaping library and subsetter (one static library)
Version: $v
Libs: -L\${libdir} -lharfbuzz-subset
Cflags: -I\${includedir}/harfbuzz
EOF2
  done
}

build_lcms2() {
  # Colour conversion for the CMYK export; its own tools are not needed.
  autotools_dep lcms2 "$(srcdir lcms2)" --without-jpeg --without-tiff --without-zlib
  # Its -lpthread would resolve to winpthread's import library beside the
  # static one -static links: the compiler links the threads itself.
  sed -i 's/ -lpthread//g' "$prefix/lib/pkgconfig/lcms2.pc"
}

build_qrencode() {
  # QR codes on the page; the library alone (no qrencode tool, no PNG), with
  # its CMake build (Debian's autotools files need another libtool).
  cmake_dep qrencode "$(srcdir qrencode)" -DWITH_TOOLS=NO -DWITH_TESTS=NO -DWITHOUT_PNG=YES
  cmake_build_install qrencode
  cmake --install "$cache/build/qrencode" >/dev/null
  # As with Little CMS: the compiler links the threads itself.
  sed -i 's/ -lpthread//g' "$prefix/lib/pkgconfig/libqrencode.pc"
}

build_libdeflate() {
  # Its own makefile knows MinGW (it names the static library
  # libdeflatestatic.lib there); the static library only.
  local s; s="$(srcdir libdeflate)"
  local b="$cache/build/libdeflate"
  rm -rf "$b"; cp -a "$s" "$b"
  (cd "$b" && nice -n 10 make -j"$jobs" CC="$CC_W" AR="$TRIPLE-ar" libdeflatestatic.lib) >"$b.log" 2>&1 ||
    { tail -20 "$b.log"; die "libdeflate: build failed"; }
  install -m 644 "$b/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  install -m 644 "$b/libdeflate.h" "$prefix/include/"
  local v; v="$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[^"]*"\(.*\)"/\1/p' "$b/libdeflate.h")"
  cat >"$prefix/lib/pkgconfig/libdeflate.pc" <<EOF2
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libdeflate
Description: fast DEFLATE, zlib and gzip compression and decompression
Version: $v
Libs: -L\${libdir} -ldeflate
Cflags: -I\${includedir}
EOF2
}

deps_start=$(date +%s)
fetch_sources "${SOURCES[@]}"
# A stamp holds what its build depended on beyond the source (ICU: the data
# kept), so a change there builds the library again.
stamp_key() {
  case "$1" in
    icu) printf '%s\n' "${ICU_DATA_KEEP[@]}" ;;
    harfbuzz) echo "one unit" ;;
    libjpeg-turbo) echo "with turbojpeg" ;;
    lcms2) echo "no -lpthread" ;;
    qrencode) echo "cmake" ;;
  esac
}
for s in "${SOURCES[@]}"; do
  [ -f "$cache/stamps/$s" ] && [ "$(cat "$cache/stamps/$s")" = "$(stamp_key "$s")" ] && continue
  say "building $s (log: $cache/build/$s.log)"
  st=$(date +%s)
  "build_${s//-/_}"
  publicize_pc "$prefix"/lib/pkgconfig/*.pc
  stamp_key "$s" >"$cache/stamps/$s"
  deps_built=1
  say "$s done in $(($(date +%s) - st)) s"
done
say "dependencies ready in $prefix ($(($(date +%s) - deps_start)) s)"
[ "${HM_WIN_DEPS_ONLY:-0}" = 1 ] && exit 0

# --- 3. the project -------------------------------------------------------
build="${HM_WIN_BUILD_DIR:-$root/build-win}"
version="$(sed -n 's/^project(HanamoriLayout VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
bash "$here/fetch-imgui.sh"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
say "cross-building into $build"
st=$(date +%s)
mkdir -p "$build"
# A library built again may have other files: what CMake found of the old
# ones is forgotten.
[ "${deps_built:-0}" = 1 ] && rm -f "$build/CMakeCache.txt"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DHM_MINGW_PREFIX="$prefix" -DHM_BUILD_PUB_READER=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHM_BUILD_BENCH=OFF "${launcher[@]}" >"$build/configure.log" 2>&1 ||
  { tail -30 "$build/configure.log"; die "configure failed (log: $build/configure.log)"; }
nice -n 10 cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1 ||
  { grep -E 'error|Error' "$build/build.log" | head -30; die "build failed (log: $build/build.log)"; }
say "project built in $(($(date +%s) - st)) s"

# --- 4. under Wine --------------------------------------------------------
# A Wine prefix of the build's own; its Windows font folder holds only the
# fonts copied there, so the programs see the same fonts as the Linux run.
# No menu builder: Wine would put .desktop files and icons of what the
# installer makes into the host's own menus.
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "making the Wine prefix"
  wineboot -i >/dev/null 2>&1 || die "wineboot failed"
fi
fonts_dir="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts_dir"
rm -f "$fonts_dir/msgothic.ttc"
TEST_FONTS=(/usr/share/fonts/truetype/bizud-gothic/BIZUDPGothic-Regular.ttf
            /usr/share/fonts/truetype/bizud-gothic/BIZUDPGothic-Bold.ttf)
for f in "${TEST_FONTS[@]}"; do
  [ -f "$f" ] || die "$f is missing (fonts-morisawa-bizud-gothic, scripts/setup.sh)"
  cp -u "$f" "$fonts_dir/"
done
win() { (cd "$build" && wine "$@"); }

# The engine's test programs under Wine. Many cases check the program's
# output with Linux tools (qpdf, Poppler's and MuPDF's tools, ImageMagick,
# Python's fontTools) or run the command-line tool by its Linux path through
# the shell; cmd.exe under Wine can start none of them ("Can't recognize"),
# so such a case is counted apart, and so is a case whose shared fixture
# such a tool makes (it says so with the run's exit code). Any other failure,
# or a program that does not finish, fails the run. Left out, each with its
# reason:
WINE_EXCLUDED=(
  # Its fixture comes from the command-line tool through the shell; without
  # it the test reads a page of an empty document and crashes.
  "test_pdf_export:PrintExport.WriteOverExtendsOnlyOurObjects"
  # They read the pixels of a page pdftoppm rendered; without pdftoppm the
  # picture is empty and the read runs past it (a crash, not a failure).
  "test_overlay:OverlayIsolation.PagesWithNothingAddedAndPagesShownTwice"
  "test_overlay:OverlayPages.DeletedAddedAndDuplicatedPages"
  "test_overlay:OverlayFile.BaseWithoutPagesGetsNewPages"
  # fontconfig's folders and substitutions: Linux only.
  "test_fonts:FontFolders.LinuxFallbackAndConfiguredFolders"
  "test_fonts:SubstituteFamily.ThroughTheFontConfiguration"
  # Folder symlinks: Wine cannot make them.
  "test_fonts:FontFolders.ListingIsSortedRecursiveAndSurvivesLoops"
  # They list or fall back to the Linux system's fonts (IPAex, Symbola,
  # IPAmj Mincho through fontconfig); the Wine prefix holds BIZ UDPGothic only.
  "test_layout:FontsLayoutCli.FontsListsTheRegistryAndTheDefault"
  "test_layout:Fallback.EveryCharacterGetsAFaceThatHasIt"
  "test_layout:Fallback.ColumnsAndRubyGetTheSameFaces"
  "test_layout:Fallback.CharactersNoFaceHas"
  # The Publisher reader's stand-ins are shell scripts; the missing-reader
  # case starts the command-line tool by its Linux path through the shell.
  "test_pub_import:PubReader.AReaderThatFailsGivesAnInternalError"
  "test_pub_import:PubReader.AReaderThatRunsTooLongIsStopped"
  "test_pub_import:PubReader.AMissingReaderIsNamed"
  # It compares with the build folder's Linux path; Wine shows it as Z:\.
  "test_pub_import:PubReader.TheReaderIsLookedForOnlyBesideTheProgram"
  # Against LibreOffice's conversion and libmspub's pub2xhtml: Linux programs.
  "test_pub_import:EditableCorpus.MatchesLibreOfficesConversion"
  "test_pub_import:PubCorpus.TextRecoveryAgainstPub2xhtml"
  # An emoji in a styled run falls back to a face the Wine prefix lacks.
  "test_layout:RichTextLayout.FallbackCharacterInsideAStyledRun"
  # Family names resolved through fontconfig to the Liberation fonts.
  "test_pub_import:Painter.FamiliesResolveToInstalledOnes"
  "test_pub_import:Painter.TextBoxTakesTheDominantSpan"
)
run_tests() {
  local exe name filter st
  for exe in "$build"/test_*.exe; do
    name="$(basename "$exe" .exe)"
    filter="*"
    local excl=""
    for e in "${WINE_EXCLUDED[@]}"; do
      case "$e" in "$name:"*) excl="$excl:${e#*:}" ;; esac
    done
    [ -n "$excl" ] && filter="*-${excl#:}"
    st=$(date +%s)
    win "$exe" --gtest_filter="$filter" >"$build/$name.wine.log" 2>&1 || true
    # Each case's end: passed, skipped, or failed ("tool" when it tried a
    # program cmd.exe cannot start). A parameterised case's line names its
    # parameter after the case (", where GetParam() = ..."): it counts too.
    awk '
      /^\[ RUN      \]/ { tool = 0 }
      /Can.t recognize|Which is: 9009/ { tool = 1 }
      /^\[       OK \] [^ ]+(, where .*)? \([0-9]+ ms\)/ { sub(/,$/, "", $4); print "pass " $4 }
      /^\[  SKIPPED \] [^ ]+(, where .*)? \([0-9]+ ms\)/ { sub(/,$/, "", $4); print "skip " $4 }
      /^\[  FAILED  \] [^ ]+(, where .*)? \([0-9]+ ms\)/ { sub(/,$/, "", $4); print (tool ? "tool " : "real ") $4 }
    ' "$build/$name.wine.log" >"$build/$name.wine.cases"
    local passed real tools skipped ran
    passed="$(grep -c '^pass ' "$build/$name.wine.cases" || true)"
    skipped="$(grep -c '^skip ' "$build/$name.wine.cases" || true)"
    tools="$(grep -c '^tool ' "$build/$name.wine.cases" || true)"
    real="$(grep -c '^real ' "$build/$name.wine.cases" || true)"
    # gtest's own count of the cases it ran: every one must be counted above.
    ran="$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from .* ran\..*/\1/p' "$build/$name.wine.log" | tail -n 1)"
    if ! grep -aq '^\[  PASSED  \]' "$build/$name.wine.log"; then
      say "$name did not finish under Wine (log: $build/$name.wine.log)"; failed=1
    elif [ "${ran:-0}" -ne $((passed + skipped + tools + real)) ]; then
      say "$name: gtest ran ${ran:-?} cases, $((passed + skipped + tools + real)) were counted (log: $build/$name.wine.log)"
      failed=1
    elif [ "$real" -gt 0 ]; then
      say "$name: $passed passed, $tools need Linux tools, $skipped skipped, $real failed under Wine (log: $build/$name.wine.log):"
      grep '^real ' "$build/$name.wine.cases" | cut -d' ' -f2 | sed 's/^/    /' >&2
      failed=1
    else
      say "$name: $passed passed, $tools need Linux tools, $skipped skipped ($(($(date +%s) - st)) s)"
    fi
    if [ "$skipped" -gt 0 ]; then
      grep '^skip ' "$build/$name.wine.cases" | cut -d' ' -f2 | sed 's/^/    skipped: /' >&2
    fi
  done
}

failed=0
if [ "${HM_WIN_SKIP_TESTS:-0}" != 1 ]; then
  run_tests
fi

# The command-line tool: every template exported under Wine gives the bytes
# the Linux build gives with the same fonts (fontconfig there is held to a
# folder with the fonts copied into the Wine prefix), and a page renders.
linux_build="${HM_LINUX_BUILD_DIR:-$root/build}"
# Built from this tree every time (a stale build would compare old output).
say "building the Linux command-line tool and window in $linux_build for the comparison"
# (with the host's own pkg-config, not the cross prefix's)
linux_env=(env -u PKG_CONFIG_LIBDIR -u PKG_CONFIG_PATH)
[ -f "$linux_build/CMakeCache.txt" ] ||
  "${linux_env[@]}" cmake -S "$root" -B "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
"${linux_env[@]}" nice -n 10 cmake --build "$linux_build" -j"$jobs" --target hanamori-cli pdfium hanamori-layout \
  >"$build/linux-build.log" 2>&1 || { tail -20 "$build/linux-build.log"; die "the Linux build for the comparison failed"; }
cmp_dir="$build/compare"
rm -rf "$cmp_dir"
mkdir -p "$cmp_dir/linux" "$cmp_dir/win" "$cmp_dir/fonts" "$cmp_dir/fc-cache"
cp "${TEST_FONTS[@]}" "$cmp_dir/fonts/"
cat >"$cmp_dir/fonts.conf" <<CONF
<?xml version="1.0"?>
<fontconfig><dir>$cmp_dir/fonts</dir><cachedir>$cmp_dir/fc-cache</cachedir></fontconfig>
CONF
for n in 0 1 2 3 4 5; do
  FONTCONFIG_FILE="$cmp_dir/fonts.conf" "$linux_build/hanamori-cli" template "$n" "$cmp_dir/linux/t$n.hmly" >/dev/null
  FONTCONFIG_FILE="$cmp_dir/fonts.conf" "$linux_build/hanamori-cli" export "$cmp_dir/linux/t$n.hmly" "$cmp_dir/linux/t$n.pdf" \
    >/dev/null 2>>"$cmp_dir/linux.log"
  win hanamori-cli.exe template "$n" "compare\\win\\t$n.hmly" >/dev/null
  win hanamori-cli.exe export "compare\\win\\t$n.hmly" "compare\\win\\t$n.pdf" >/dev/null
  if ! qpdf --check "$cmp_dir/win/t$n.pdf" >/dev/null; then
    say "template $n: the PDF exported under Wine fails qpdf --check"; failed=1
  elif ! cmp -s "$cmp_dir/linux/t$n.pdf" "$cmp_dir/win/t$n.pdf"; then
    say "template $n: the PDF exported under Wine differs from the Linux build's"; failed=1
  fi
done
win hanamori-cli.exe render "compare\\win\\t1.pdf" 0 1 "compare\\win\\t1.png" >/dev/null || true
if [ "$(identify -format '%k' "$cmp_dir/win/t1.png" 2>/dev/null || echo 0)" -lt 16 ]; then
  say "render under Wine gave no page image"; failed=1
else
  say "templates 0-5 exported under Wine byte for byte as on Linux; a page rendered"
fi

# A Japanese file name in a Japanese-named folder, both ways: saved, exported
# and rendered under Wine with the names given on the command line (Wine
# hands them over in the locale's encoding: UTF-8 here), the PDF byte for
# byte as the Linux build's, and every file under its own name.
jp_folder="資料フォルダ" jp_name="チラシ"
mkdir -p "$cmp_dir/linux/$jp_folder" "$cmp_dir/win/$jp_folder"
FONTCONFIG_FILE="$cmp_dir/fonts.conf" "$linux_build/hanamori-cli" template 1 "$cmp_dir/linux/$jp_folder/$jp_name.hmly" >/dev/null
FONTCONFIG_FILE="$cmp_dir/fonts.conf" "$linux_build/hanamori-cli" export "$cmp_dir/linux/$jp_folder/$jp_name.hmly" \
  "$cmp_dir/linux/$jp_folder/$jp_name.pdf" >/dev/null
jp_win="compare\\win\\$jp_folder\\$jp_name"
LC_ALL=C.UTF-8 win hanamori-cli.exe template 1 "$jp_win.hmly" >"$cmp_dir/jp.log" 2>&1 || true
LC_ALL=C.UTF-8 win hanamori-cli.exe export "$jp_win.hmly" "$jp_win.pdf" >>"$cmp_dir/jp.log" 2>&1 || true
LC_ALL=C.UTF-8 win hanamori-cli.exe render "$jp_win.pdf" 0 1 "$jp_win.png" >>"$cmp_dir/jp.log" 2>&1 || true
jp_files="$(cd "$cmp_dir/win/$jp_folder" && ls | tr '\n' ' ')"
if [ "$jp_files" != "$jp_name.hmly $jp_name.pdf $jp_name.png " ]; then
  say "Japanese file names under Wine: $jp_folder holds '$jp_files'"; cat "$cmp_dir/jp.log" >&2; failed=1
elif ! cmp -s "$cmp_dir/linux/$jp_folder/$jp_name.pdf" "$cmp_dir/win/$jp_folder/$jp_name.pdf"; then
  say "Japanese file names under Wine: the PDF differs from the Linux build's"; failed=1
elif [ "$(identify -format '%k' "$cmp_dir/win/$jp_folder/$jp_name.png" 2>/dev/null || echo 0)" -lt 16 ]; then
  say "Japanese file names under Wine: render gave no page image"; failed=1
elif ! grep -qF "PDFを出力しました: $jp_win.pdf" "$cmp_dir/jp.log"; then
  say "Japanese file names under Wine: the messages do not name the files"; cat "$cmp_dir/jp.log" >&2; failed=1
else
  say "$jp_folder/$jp_name.hmly -> $jp_name.pdf under Wine: byte for byte as on Linux; a page rendered"
fi

# The window under a virtual display: it opens the sale flyer and draws its
# labels. The Wine prefix has no Japanese interface font, so the window must
# draw them with the fonts shipped beside it (fonts\ in the build folder as
# in the package). The check finds the "ホーム" tab as the Linux build draws
# it (the same font, size and renderer) in the screenshot under Wine: "???"
# labels or an empty window fail it. The screenshot waits for the window to
# be mapped, then for its first frames; a start that fails is tried once more
# (see the README), and the log of each failed try is printed.
mkdir -p "$build/fonts"
cp -u /usr/share/fonts/truetype/bizud-gothic/BIZUDPGothic-Regular.ttf \
  /usr/share/fonts/truetype/bizud-gothic/BIZUDPGothic-Bold.ttf \
  /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf "$build/fonts/"
shot="$build/window-wine.png"
ref_shot="$cmp_dir/window-linux.png" ref_probe="$cmp_dir/window-linux.probe"
rm -f "$shot" "$ref_shot" "$ref_probe"
export build shot ref_shot ref_probe linux_build cmp_dir
window_ok=0
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c '
  exec 3>&2 2>/dev/null
  # A state folder of its own: no recovery copy of this machine is offered.
  mkdir -p "$cmp_dir/state"
  XDG_STATE_HOME="$cmp_dir/state" GSETTINGS_BACKEND=memory HM_PROBE_FILE="$ref_probe" \
    "$linux_build/hanamori-layout" "$cmp_dir/linux/t1.hmly" \
    >"$cmp_dir/window-linux.log" 2>&1 &
  pid=$!
  for _ in $(seq 60); do
    if id=$(xdotool search --onlyvisible --classname "hanamori-layout" 2>/dev/null | head -n 1) && [ -n "$id" ] &&
       [ -s "$ref_probe" ]; then
      sleep 3; import -window "$id" "$ref_shot"; break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
  done
  kill "$pid"; wait "$pid"
  exit 0'
# The tab's rectangle in the Linux window, a little inside its frame.
read -r tx0 ty0 tx1 ty1 < <(awk -F'\t' '$1 ~ /ホーム$/ { print $2 + 2, $3 + 2, $4 - 2, $5 - 2; exit }' "$ref_probe" 2>/dev/null) || true
if [ ! -s "$ref_shot" ] || [ -z "${tx1:-}" ]; then
  say "the Linux window gave no reference for the label check (log: $cmp_dir/window-linux.log)"; failed=1
else
  convert "$ref_shot" -crop "$((tx1 - tx0))x$((ty1 - ty0))+$tx0+$ty0" +repage "$cmp_dir/label-home.png"
  # The window needs a Wine server of its own under the virtual display: one
  # the checks above started without a display may still run for a moment,
  # and a window asked of it fails ("Couldn't create window").
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  # The best match of the label in the top of the screenshot, as RMSE 0..1
  # (a script of its own: xvfb-run's shell passes no exported function on).
  cat >"$cmp_dir/label-check.sh" <<'CHECK'
convert "$shot" -crop 1280x240+0+0 +repage "$cmp_dir/wine-top.png" 2>/dev/null || { echo 1; exit 0; }
compare -metric RMSE -subimage-search "$cmp_dir/wine-top.png" "$cmp_dir/label-home.png" null: 2>&1 |
  sed -n 's/.*(\([0-9.e-]*\)).*/\1/p' | head -n 1
CHECK
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c '
    cd "$build"
    # Notices of this shell (the window killed at the end) stay out.
    exec 3>&2 2>/dev/null
    for attempt in 1 2; do
      rm -f "$shot" "$build/window-wine.close"
      wine hanamori-layout.exe "compare\\win\\t1.hmly" >"$build/window-wine.log" 2>&1 &
      pid=$!
      for _ in $(seq "${HM_WIN_WINDOW_WAIT:-90}"); do
        if id=$(xdotool search --onlyvisible --classname "hanamori-layout" 2>/dev/null | head -n 1) && [ -n "$id" ]; then
          sleep 8
          import -window root "$shot"
          # How long closing takes, from Ctrl+Q to the end of the process
          # (the document is unchanged, so nothing is asked).
          # As a person does: the pointer over the window, which has the
          # keyboard, then the keys (a key sent to a window is sometimes lost).
          xdotool windowfocus --sync "$id" 2>/dev/null || true
          xdotool mousemove --window "$id" 300 300
          t0=$(date +%s%N)
          xdotool key ctrl+q
          for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
          kill -0 "$pid" 2>/dev/null || echo "$(( ($(date +%s%N) - t0) / 1000000 )) ms" >"$build/window-wine.close"
          break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 1
      done
      wineserver -k || true
      wait "$pid"
      if [ -s "$shot" ]; then
        score="$(bash "$cmp_dir/label-check.sh")"
        echo "$score" >"$build/window-wine.score"
        awk -v s="${score:-1}" "BEGIN { exit !(s < 0.12) }" && exit 0
        echo "windows: the window under Wine does not show the label ホーム (RMSE ${score:-?}, try $attempt)" >&3
      else
        echo "windows: the window did not come up (try $attempt); its log:" >&3
        sed "s/^/    /" "$build/window-wine.log" >&3
      fi
    done
    exit 1
  ' && window_ok=1
  if [ "$window_ok" != 1 ]; then
    say "the window under Wine failed its label check (log: $build/window-wine.log, $shot)"; failed=1
  else
    say "the window under Wine draws its labels (ホーム found, RMSE $(cat "$build/window-wine.score")): $shot"
    say "closing the window under Wine took $(cat "$build/window-wine.close" 2>/dev/null || echo 'over 10 s')"
  fi
fi

# --- 5. packages ----------------------------------------------------------
dist="$build/dist"
rm -rf "$dist"
mkdir -p "$dist"
for f in hanamori-layout.exe hanamori-cli.exe pdfium.dll hanamori-pub-reader.exe; do
  [ -f "$build/$f" ] || continue
  # The debug information stays in the build; what ships is stripped.
  "$TRIPLE-strip" -o "$dist/$f" "$build/$f"
done
# The linker and strip stamp each program with the time they ran: the stamp
# becomes the last commit's time, so the same tree gives the same bytes.
epoch="$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 1767225600)"
python3 - "$epoch" "$dist"/*.exe "$dist"/*.dll <<'PY'
import struct, sys
epoch = int(sys.argv[1])
for path in sys.argv[2:]:
    with open(path, "r+b") as f:
        f.seek(0x3C)
        pe = struct.unpack("<I", f.read(4))[0]
        f.seek(pe)
        if f.read(4) != b"PE\0\0":
            sys.exit(path + ": not a PE file")
        f.seek(pe + 8)  # the COFF header's TimeDateStamp
        f.write(struct.pack("<I", epoch & 0xFFFFFFFF))
        # The optional header's CheckSum covers the stamp: computed again.
        at = pe + 24 + 64
        f.seek(0)
        data = bytearray(f.read())
        size = len(data)
        data[at:at + 4] = b"\0\0\0\0"
        if size % 2:
            data.append(0)
        total = 0
        for (w,) in struct.iter_unpack("<H", data):
            total += w
            total = (total & 0xFFFF) + (total >> 16)
        f.seek(at)
        f.write(struct.pack("<I", (total + size) & 0xFFFFFFFF))
PY
cp "$root/LICENSE" "$dist/LICENSE.txt"
# The interface fonts, tried after the system's own Japanese UI fonts: a
# Windows without the Japanese supplemental fonts still reads every label.
mkdir -p "$dist/fonts"
for f in /usr/share/fonts/truetype/bizud-gothic/BIZUDPGothic-Regular.ttf \
         /usr/share/fonts/truetype/bizud-gothic/BIZUDPGothic-Bold.ttf \
         /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf; do
  [ -f "$f" ] || die "$f is missing (scripts/setup.sh installs it)"
  cp "$f" "$dist/fonts/"
done
# What the programs contain, each with its own licence text.
third="$dist/third_party"
mkdir -p "$third"
licence_of() { # name file...: the files beside the source, under third_party/name
  local name="$1"; shift
  mkdir -p "$third/$name"
  local f
  for f in "$@"; do
    [ -f "$f" ] || die "licence text $f is missing"
    local b; b="$(basename "$f")"
    case "$b" in *.txt | *.TXT | *.md) b="${b%.*}" ;; esac
    cp "$f" "$third/$name/$b.txt"
  done
}
licence_of zlib "$(srcdir zlib)/LICENSE"
licence_of libjpeg-turbo "$(srcdir libjpeg-turbo)/LICENSE.md" "$(srcdir libjpeg-turbo)/README.ijg"
licence_of freetype "$(srcdir freetype)/LICENSE.TXT" "$(srcdir freetype)/docs/FTL.TXT"
licence_of libzip "$(srcdir libzip)/LICENSE"
licence_of qpdf "$(srcdir qpdf)/LICENSE.txt" "$(srcdir qpdf)/NOTICE.md"
licence_of sdl2 "$(srcdir libsdl2)/LICENSE.txt"
licence_of poppler "$(srcdir poppler)/COPYING" "$(srcdir poppler)/COPYING3"
licence_of nlohmann-json "$(srcdir nlohmann-json3)/LICENSE.MIT"
licence_of stb "$(srcdir libstb)/LICENSE"
licence_of librevenge "$(srcdir librevenge)/COPYING.MPL" "$(srcdir librevenge)/COPYING.LGPL"
licence_of icu "$(srcdir icu)/LICENSE"
licence_of libmspub "$(srcdir libmspub)/COPYING.MPL"
licence_of harfbuzz "$(srcdir harfbuzz)/COPYING"
licence_of libdeflate "$(srcdir libdeflate)/COPYING"
licence_of dear-imgui "$HOME/.cache/hanamori-layout/imgui-1.92.2b/LICENSE.txt"
licence_of mingw-w64-runtime /usr/share/doc/mingw-w64-common/copyright
licence_of gcc-runtime /usr/share/doc/gcc-mingw-w64-base/copyright /usr/share/common-licenses/GPL-3
licence_of bizud-gothic /usr/share/doc/fonts-morisawa-bizud-gothic/copyright
licence_of symbola /usr/share/doc/fonts-symbola/copyright
sed "s/@VERSION@/$version/" "$root/packaging/windows/COPYRIGHT.txt.in" >"$dist/COPYRIGHT.txt"
# The same tree gives the same bytes: every file's time is the last commit's,
# the entries are sorted, and the zip's times do not depend on the time zone.
find "$dist" -exec touch -h -d "@$epoch" {} +
zip_file="$build/hanamori-layout-$version-win64.zip"
rm -f "$zip_file"
(cd "$dist" && find . -mindepth 1 | LC_ALL=C sort | TZ=UTC zip -q -X -9 -D -@ "$zip_file")
# The installer's file list, so the uninstaller removes only what it wrote.
files_nsh="$build/installed-files.nsh"
{
  echo '!macro HM_INSTALL_FILES'
  (cd "$dist" && find . -type f | LC_ALL=C sort) | while read -r f; do
    f="${f#./}"; d="$(dirname "$f")"
    [ "$d" = . ] && echo '  SetOutPath "$INSTDIR"' || echo "  SetOutPath \"\$INSTDIR\\${d//\//\\}\""
    echo "  File \"$dist/$f\""
  done
  echo '  SetOutPath "$INSTDIR"'
  echo '!macroend'
  echo '!macro HM_UNINSTALL_FILES'
  (cd "$dist" && find . -type f | LC_ALL=C sort) | while read -r f; do
    f="${f#./}"; echo "  Delete \"\$INSTDIR\\${f//\//\\}\""
  done
  # Folders deepest first, each only when nothing else is left in it.
  (cd "$dist" && find . -mindepth 1 -type d | LC_ALL=C sort -r) | while read -r d; do
    d="${d#./}"; echo "  RMDir \"\$INSTDIR\\${d//\//\\}\""
  done
  echo '!macroend'
} >"$files_nsh"
setup="$build/hanamori-layout-$version-setup.exe"
SOURCE_DATE_EPOCH="$epoch" makensis -V2 -DVERSION="$version" -DFILES_NSH="$files_nsh" \
  -DICON="$build/icon/hanamori-layout.ico" -DOUT="$setup" \
  "$root/packaging/windows/installer.nsi" >"$build/nsis.log" 2>&1 || { tail -20 "$build/nsis.log"; die "makensis failed"; }
say "$(basename "$zip_file"): $(stat -c %s "$zip_file") bytes; $(basename "$setup"): $(stat -c %s "$setup") bytes"

# The installer, silent, under Wine: files, Start menu entry, association;
# then the uninstaller takes them all away again.
if [ "${HM_WIN_SKIP_TESTS:-0}" != 1 ]; then
  user_dir="$(ls -d "$WINEPREFIX/drive_c/users/"*/ | grep -v '/Public/$' | head -n 1)"
  inst="$user_dir/AppData/Local/Programs/Hanamori Layout"
  link="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Hanamori Layout.lnk"
  win "$setup" /S
  if [ -f "$inst/hanamori-layout.exe" ] && [ -f "$inst/uninstall.exe" ] && [ -f "$link" ] &&
     win reg query 'HKCU\Software\Classes\.hmly' /ve 2>/dev/null | grep -q HanamoriLayout.Document &&
     win reg query 'HKCU\Software\Classes\HanamoriLayout.Document\DefaultIcon' /ve 2>/dev/null | grep -q 'hanamori-layout.exe' &&
     win "$inst/hanamori-cli.exe" --version >/dev/null; then
    win "$inst/uninstall.exe" /S
    for _ in $(seq 60); do [ -d "$inst" ] || break; sleep 0.5; done
    if [ -d "$inst" ] || [ -f "$link" ] || win reg query 'HKCU\Software\Classes\.hmly' >/dev/null 2>&1; then
      say "the uninstaller left things behind"; failed=1
    else
      say "the installer installed and uninstalled under Wine"
    fi
  else
    say "the installer did not install everything under Wine"; failed=1
  fi
  # Into a folder the user shares with files of their own: the uninstaller
  # takes away only what the installer wrote, and leaves the folder.
  shared="$WINEPREFIX/drive_c/Tools"
  rm -rf "$shared"; mkdir -p "$shared/sub"
  echo "mine" >"$shared/メモ.txt"; echo "mine" >"$shared/mytool.exe"; echo "mine" >"$shared/sub/data.dll"
  win "$setup" /S '/D=C:\Tools'
  if [ ! -f "$shared/hanamori-layout.exe" ] || [ ! -f "$shared/fonts/BIZUDPGothic-Regular.ttf" ]; then
    say "the installer did not install into a folder holding other files"; failed=1
  else
    win 'C:\Tools\uninstall.exe' /S
    for _ in $(seq 60); do [ -f "$shared/hanamori-layout.exe" ] || [ -f "$shared/uninstall.exe" ] || break; sleep 0.5; done
    sleep 1
    left="$(cd "$shared" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')"
    if [ "$left" != "./mytool.exe ./sub ./sub/data.dll ./メモ.txt " ]; then
      say "the uninstaller of a shared folder left '$left' (expected the user's three files only)"; failed=1
    else
      say "the uninstaller left the user's own files in a shared folder"
    fi
  fi
  rm -rf "$shared"
fi

say "done in $(($(date +%s) - t0)) s"
[ "$failed" = 0 ] || die "some checks failed (see above)"
