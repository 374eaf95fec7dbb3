#!/usr/bin/env bash
# Installs the Debian package on this machine with apt-get, uses it the way a
# user meets it (from an empty folder, from the menu's entry, by file type,
# the window under Xvfb), then purges it, and checks that the machine's
# packages and its MIME and desktop caches are as they were before.
#
# Needs root, as CI has. Builds the package first with scripts/package.sh
# (HM_PACKAGE_BUILD_DIR chooses the build folder there), unless HM_PACKAGE_DEB
# names a package already built. Exit 0 when every check passed.
set -uo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "package-test: needs root: it installs and removes the package" >&2
  exit 2
fi
if dpkg -s hanamori-layout >/dev/null 2>&1; then
  echo "package-test: hanamori-layout is already on this machine; remove it first," \
       "so that the test can leave the machine as it found it" >&2
  exit 2
fi

deb="${HM_PACKAGE_DEB:-}"
if [ -z "$deb" ]; then
  deb=$(bash scripts/package.sh | tail -n 1) || { echo "package-test: the package did not build" >&2; exit 1; }
fi
deb=$(realpath "$deb")
version=$(dpkg-deb -f "$deb" Version)
app_id=io.github.hanamori_layout.HanamoriLayout
mime_type=application/x-hanamori-layout
started=$(date +%s)

failures=0
pass() { echo "ok - $*"; }
fail() { echo "not ok - $*"; failures=$((failures + 1)); }
# check DESCRIPTION COMMAND...: passes when the command exits 0; its output
# is shown only when it fails.
check() {
  local what=$1
  shift
  if "$@" > "$work/check.log" 2>&1; then
    pass "$what"
  else
    sed 's/^/# /' "$work/check.log"
    fail "$what"
  fi
}

work=$(mktemp -d /tmp/hm-package-test.XXXXXX)
# Programs run with a home of their own, so nothing lands in root's.
mkdir -p "$work/home" "$work/empty"
run_env=(env HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config"
         XDG_DATA_HOME="$work/home/.local/share" GSETTINGS_BACKEND=memory)

# What "as it was" means: the package list and the caches the triggers rebuild.
state() {
  dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' | sort
  for f in /usr/share/mime/globs2 /usr/share/mime/magic /usr/share/mime/types /usr/share/applications/mimeinfo.cache; do
    if [ -f "$f" ]; then echo "$f $(sort "$f" | md5sum)"; else echo "$f absent"; fi
  done
}
state > "$work/before"

app_pid=
xvfb_pid=
cleanup() {
  [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  if dpkg -s hanamori-layout >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq hanamori-layout >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Install. No recommends: on a build machine they are there already, and the
# test must not leave packages behind.
installed_before=$(dpkg-query -W -f='${binary:Package}\n' | sort)
if DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" > "$work/apt.log" 2>&1; then
  pass "apt-get install $(basename "$deb")"
else
  cat "$work/apt.log"
  fail "apt-get install $(basename "$deb")"
  exit 1
fi
added=$(comm -13 <(echo "$installed_before") <(dpkg-query -W -f='${binary:Package}\n' | sort) | grep -v '^hanamori-layout$')
[ -z "$added" ] || echo "# also installed, to be purged at the end: $added"

cd "$work/empty"
check "hanamori-layout and hanamori-cli are the ones in /usr/bin" \
  test "$(command -v hanamori-layout) $(command -v hanamori-cli)" = "/usr/bin/hanamori-layout /usr/bin/hanamori-cli"
for prog in hanamori-layout hanamori-cli; do
  check "$prog --version prints $prog $version" \
    test "$(env -u DISPLAY -u WAYLAND_DISPLAY $prog --version)" = "$prog $version"
  check "$prog --help prints the usage, exit 0" \
    bash -c "env -u DISPLAY -u WAYLAND_DISPLAY $prog --help | grep -q '^usage: $prog'"
  check "man $prog finds the installed page" test "$(man -w $prog)" = "/usr/share/man/man1/$prog.1.gz"
done
man_cli=$(MANWIDTH=200 man -P cat hanamori-cli 2>/dev/null)
for cmd in $(hanamori-cli --help | sed -n '/^commands:/,$p' | tail -n +2 | awk '{print $1}'); do
  check "man hanamori-cli describes '$cmd'" grep -Eq "^ +$cmd( |$)" <<< "$man_cli"
done

# From an empty folder: the PDF comes out, and the installed PDFium library
# rasterizes it (loaded from /usr/lib/hanamori-layout, not from anywhere else).
check "hanamori-cli template 1 x.pdf" "${run_env[@]}" hanamori-cli template 1 x.pdf
"${run_env[@]}" LD_DEBUG=files hanamori-cli render x.pdf 0 1 x.png > "$work/render.out" 2> "$work/render.err"
check "hanamori-cli render x.pdf 0 1 x.png gives 595 x 842 pixels" \
  bash -c "grep -qx '595 x 842' '$work/render.out' && file x.png | grep -q 'PNG image data, 595 x 842'"
check "render loaded /usr/lib/hanamori-layout/libpdfium.so" \
  grep -q 'calling init: /usr/lib/hanamori-layout/libpdfium.so' "$work/render.err"
check "hanamori-cli template 1 x.hmly" "${run_env[@]}" hanamori-cli template 1 x.hmly

# The file type and the menu entry, through the desktop's own tools.
check "xdg-mime query filetype x.hmly names $mime_type" \
  test "$("${run_env[@]}" xdg-mime query filetype x.hmly)" = "$mime_type"
check "xdg-mime query default $mime_type names $app_id.desktop" \
  test "$("${run_env[@]}" xdg-mime query default "$mime_type")" = "$app_id.desktop"
check "desktop-file-validate passes" desktop-file-validate "/usr/share/applications/$app_id.desktop"
check "appstreamcli validate --no-net passes" \
  appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml"
for size in 16 32 48 64 128 256; do
  check "icon ${size}x${size} in the hicolor theme" \
    bash -c "file /usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png | grep -q 'PNG image data, $size x $size'"
done

# The window, started from the empty folder with the package, found by its
# title and by the window class the desktop entry names.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ "$(wc -l < "$work/display")" -ge 1 ] && break; sleep 0.1; done
display=":$(head -n 1 "$work/display")"
"${run_env[@]}" DISPLAY="$display" hanamori-layout x.hmly > "$work/window.log" 2>&1 &
app_pid=$!
wid=
for _ in $(seq 300); do
  wid=$(DISPLAY="$display" xdotool search --onlyvisible --class hanamori-layout 2>/dev/null | head -n 1)
  [ -n "$wid" ] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -n "$wid" ]; then
  pass "hanamori-layout x.hmly shows a window titled '$(DISPLAY="$display" xdotool getwindowname "$wid")'"
  check "its window class is the desktop entry's StartupWMClass" \
    bash -c "DISPLAY='$display' xdotool search --class '^hanamori-layout\$' | grep -qx '$wid'"
  # Nothing changed, so closing ends it at once.
  kill -TERM "$app_pid"
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app_pid" 2>/dev/null; then
    fail "hanamori-layout closes when asked"
  else
    wait "$app_pid"
    check "hanamori-layout closes when asked, exit 0" test $? -eq 0
  fi
else
  cat "$work/window.log"
  fail "hanamori-layout x.hmly shows a window titled Hanamori Layout"
fi
app_pid=
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
xvfb_pid=
cd /

# Remove it again, and whatever came with it.
check "apt-get purge hanamori-layout" \
  bash -c "DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq hanamori-layout $added > '$work/purge.log' 2>&1"
check "no file of the package is left" \
  bash -c "! ls -d /usr/lib/hanamori-layout /usr/bin/hanamori-layout /usr/bin/hanamori-cli \
    /usr/share/applications/$app_id.desktop /usr/share/mime/packages/$app_id.xml \
    /usr/share/doc/hanamori-layout 2>/dev/null | grep -q ."
state > "$work/after"
if diff "$work/before" "$work/after" > "$work/state.diff"; then
  pass "the packages and the MIME and desktop caches are as before"
else
  cat "$work/state.diff"
  fail "the packages and the MIME and desktop caches are as before"
fi

echo "# $(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB;" \
     "checks took $(($(date +%s) - started)) s"
if [ "$failures" -ne 0 ]; then
  echo "package-test: $failures check(s) failed" >&2
  exit 1
fi
echo "package-test: all checks passed"
