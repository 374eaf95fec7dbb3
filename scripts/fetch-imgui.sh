#!/usr/bin/env bash
# Fetches the source of Dear ImGui 1.92 from Debian's source archive (bookworm
# ships only 1.86) and unpacks it into a cache folder outside the checkout and
# the build, where cmake/imgui.cmake finds it. The system's apt configuration
# is left alone: a private source list and private index folders are used and
# thrown away. Returns at once when an unpacked 1.92 is already there.
#
#   HM_CACHE_DIR   where to keep it (default: $XDG_CACHE_HOME/hanamori-layout,
#                  else ~/.cache/hanamori-layout)
set -euo pipefail

WANT_VERSION="1.92.2b+ds-1"
WANT_ORIG="imgui_1.92.2b+ds.orig.tar.xz"
WANT_SHA256="e7bd201d56b5ee90d24d5dac85e5c12f98bdb95410252a62d27b7f89e4566d48"
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

cache_root="${HM_CACHE_DIR:-${XDG_CACHE_HOME:-${HOME:?HOME is not set}/.cache}/hanamori-layout}"

say() { echo "fetch-imgui: $*" >&2; }
die() { say "$*"; exit 1; }

# A folder counts only when it holds everything the build compiles; it is
# renamed into place after a complete unpack, so a broken run leaves none.
usable() {
  [ -f "$1/imgui.h" ] && [ -f "$1/misc/freetype/imgui_freetype.cpp" ] &&
    [ -f "$1/misc/cpp/imgui_stdlib.cpp" ] && [ -f "$1/backends/imgui_impl_sdl2.cpp" ] &&
    [ -f "$1/backends/imgui_impl_opengl3.cpp" ]
}

for dir in "$cache_root/imgui-${WANT_VERSION%%+*}" "$cache_root"/imgui-1.92.*; do
  if [ -d "$dir" ] && usable "$dir"; then exit 0; fi
done

# shellcheck source=scripts/debian-archive.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian-archive.sh"

uri="$(debian_uri | head -n 1)"
[ -n "$uri" ] || die "no Debian archive found in /etc/apt/sources.list.d/debian.sources or /etc/apt/sources.list"
[ -r "$KEYRING" ] || die "$KEYRING is missing (package debian-archive-keyring)"

start=$(date +%s.%N)
say "fetching Dear ImGui 1.92 source from Debian's development suites"

work="$(mktemp -d "${TMPDIR:-/tmp}/hm-imgui-XXXXXX")"
trap 'rm -rf "$work"' EXIT
# apt fetches as the unprivileged _apt user when run as root: let it reach
# the private folders so the download stays sandboxed.
chmod 755 "$work"
mkdir -p "$work/lists/partial" "$work/cache" "$work/download"
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
  chown _apt "$work/download"
fi
for suite in sid forky; do
  echo "deb-src [signed-by=$KEYRING] $uri $suite main"
done >"$work/sources.list"

apt_opts=(
  -o "Dir::Etc::sourcelist=$work/sources.list"
  -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
  -o "Acquire::Languages=none"
)
export DEBIAN_FRONTEND=noninteractive

apt-get "${apt_opts[@]}" -qq update </dev/null || die "could not read the source index of Debian's development suites"

# The pinned version, else the newest 1.92 the archive still offers.
mapfile -t offered < <(apt-cache "${apt_opts[@]}" showsrc imgui 2>/dev/null | awk '$1 == "Version:" { print $2 }' | sort -u)
version=""
for v in "${offered[@]}"; do
  if [ "$v" = "$WANT_VERSION" ]; then version="$v"; break; fi
done
if [ -z "$version" ]; then
  for v in "${offered[@]}"; do
    case "${v#*:}" in 1.92.*) ;; *) continue ;; esac
    if [ -z "$version" ] || dpkg --compare-versions "$v" gt "$version"; then version="$v"; fi
  done
  [ -n "$version" ] || die "Debian's development suites offer no imgui 1.92 (offered: ${offered[*]:-none})"
  say "imgui $WANT_VERSION is gone from the archive; using $version"
fi

(cd "$work/download" && apt-get "${apt_opts[@]}" -qq source --download-only "imgui=$version" </dev/null >/dev/null) ||
  die "could not download the source of imgui $version"

orig=""
for f in "$work/download"/imgui_*.orig.tar.*; do
  [ -f "$f" ] && orig="$f" && break
done
[ -n "$orig" ] || die "the source of imgui $version came without an .orig tarball"

# apt already checked the tarball against the signed index; the known
# version is also held to the checksum it was tried with.
if [ "$version" = "$WANT_VERSION" ]; then
  [ "$(basename "$orig")" = "$WANT_ORIG" ] || die "expected $WANT_ORIG, got $(basename "$orig")"
  sum="$(sha256sum "$orig" | cut -d ' ' -f 1)"
  [ "$sum" = "$WANT_SHA256" ] || die "$WANT_ORIG has SHA-256 $sum, expected $WANT_SHA256"
fi

upstream="${version#*:}"
upstream="${upstream%-*}"
upstream="${upstream%%+*}"
dest="$cache_root/imgui-$upstream"

mkdir -p "$cache_root"
unpack="$(mktemp -d "$cache_root/.imgui-$upstream-XXXXXX")"
trap 'rm -rf "$work" "$unpack"' EXIT
tar -xf "$orig" -C "$unpack" --strip-components=1 || die "could not unpack $(basename "$orig")"
usable "$unpack" || die "$(basename "$orig") lacks files the build compiles"
chmod 755 "$unpack"
rm -rf "$dest"
mv -T "$unpack" "$dest"

end=$(date +%s.%N)
say "Dear ImGui $upstream is in $dest ($(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s)"
