#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test,
# then fetches the source of Dear ImGui 1.92 (scripts/fetch-imgui.sh).
# Idempotent: when everything is present it only checks and returns.
# Prints one line per step with its time; what apt and the fetch print goes
# to a log file, named on the first line, whose end is shown when a step fails.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake pkg-config git
  # a rebuild of unchanged sources comes from the compiler cache
  ccache
  # fetching Dear ImGui's source from Debian's source archive
  debian-archive-keyring xz-utils
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing: clang with libFuzzer and the sanitizer runtimes, and the
  # symbolizer that puts names and lines into their reports
  clang libclang-rt-14-dev llvm
  # engine libraries
  libqpdf-dev libfreetype-dev libfontconfig-dev libpoppler-private-dev
  libzip-dev libstb-dev nlohmann-json3-dev zlib1g-dev libicu-dev
  # the Publisher reader: libmspub over librevenge (and its compound-file reader)
  libmspub-dev librevenge-dev
  # the file dialogs call GLib directly, besides GTK
  libglib2.0-dev
  # the print export's colour profiles: sRGB and FOGRA39 characterization
  # data (icc-profiles-free), made into a CMYK profile by colprof (argyll)
  icc-profiles-free argyll
  # libjpeg's headers: the PDF library catches libjpeg's warnings that Poppler would print
  libjpeg-dev
  # window, input, dialogs
  libsdl2-dev libgl-dev libgl1-mesa-dri libgtk-3-dev
  # document and interface fonts
  fonts-morisawa-bizud-gothic fonts-ipaexfont fonts-symbola fonts-noto-cjk
  # a TrueType face with CJK Extension B (𠮷) for text fallback: Noto CJK is CFF
  fonts-ipamj-mincho
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 fontconfig
  # Japanese line breaking (ICU, above), colour management, QR codes,
  # printing through the system's print server, OpenType (CFF) subsets,
  # fast deflate for large package entries, CMYK JPEG for print pictures
  liblcms2-dev libqrencode-dev libcups2-dev libharfbuzz-dev libdeflate-dev
  libturbojpeg0-dev
  # Publisher conversion
  libreoffice-draw libreoffice-core
  # oracles used by the tests
  qpdf poppler-utils mupdf-tools python3 python3-fonttools zip unzip
  xvfb xauth xdotool imagemagick libmspub-tools
  # ink coverage, colour conversion and QR decoding references; a private
  # print server with the virtual PDF printer for the printing tests
  ghostscript liblcms2-utils zbar-tools cups printer-driver-cups-pdf
  # a third PDF reader for the vertical text tests: Debian's pdf.js, run in
  # headless Chromium
  libjs-pdf chromium
  # a real Japanese input method for the window test that types through one
  ibus ibus-mozc dbus-daemon
  # the Debian package and the desktop files: building, checking, installing;
  # xdg-mime reads the MIME database through libfile-mimeinfo-perl where no
  # desktop environment runs
  dpkg-dev file lintian desktop-file-utils appstream shared-mime-info
  xdg-utils libfile-mimeinfo-perl man-db
)

cache_root="${HM_CACHE_DIR:-${XDG_CACHE_HOME:-${HOME:?HOME is not set}/.cache}/hanamori-layout}"
mkdir -p "$cache_root"
log="$cache_root/setup.log"
: >"$log"
echo "setup: the details go to $log"

# step LABEL COMMAND...: runs the command with its output in the log, then
# finishes the line with the time it took; on failure shows the log's end.
step() {
  local label=$1 start end
  shift
  printf 'setup: %s … ' "$label"
  start=$(date +%s.%N)
  echo "== $label: $*" >>"$log"
  if "$@" >>"$log" 2>&1; then
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f s\n", b - a }'
  else
    local code=$?
    echo "FAILED (exit $code)"
    echo "setup: the last lines of $log:"
    tail -n 25 "$log" | sed 's/^/  | /'
    exit "$code"
  fi
}

missing=()
check_packages() {
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  echo "missing: ${missing[*]:-none}"
}
# Not in a subshell: the list is kept for the next steps.
printf 'setup: checking %d packages … ' "${#PACKAGES[@]}"
t0=$(date +%s.%N)
check_packages >>"$log" 2>&1
awk -v a="$t0" -v b="$(date +%s.%N)" -v n="${#missing[@]}" 'BEGIN { printf "%.1f s, %d to install\n", b - a, n }'

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  step "reading the package lists (apt-get update)" $SUDO apt-get update
  # no recommends: keeps LibreOffice's Java and the desktop extras out
  step "installing ${#missing[@]} packages (${missing[*]:0:4}${missing[4]:+ …})" \
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# As the calling user, so the source lands in that user's cache.
step "getting Dear ImGui 1.92's source" bash "$(dirname "$0")/fetch-imgui.sh"
