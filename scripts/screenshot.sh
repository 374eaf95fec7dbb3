#!/usr/bin/env bash
# Takes the screenshot the AppStream metadata refers to: the editor with the
# sale flyer template, 1280 x 800, under Xvfb. Writes
# out/screenshots/main-window.png from the build in build/ (or HM_BUILD_DIR);
# publish it at the address HM_SCREENSHOT_URL names (cmake/install.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(realpath "${HM_BUILD_DIR:-build}")"
out="$PWD/out/screenshots/main-window.png"
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/hanamori-cli" template 1 "$work/セールチラシ.hmly" >/dev/null
export work bin out
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash -c '
  cd "$work"
  HOME="$work" GSETTINGS_BACKEND=memory "$bin/hanamori-layout" "$work/セールチラシ.hmly" &
  app=$!
  for _ in $(seq 300); do xdotool search --onlyvisible --class hanamori-layout >/dev/null 2>&1 && break; sleep 0.1; done
  wid=$(xdotool search --onlyvisible --class hanamori-layout | head -n 1)
  xdotool windowmove "$wid" 0 0 windowsize "$wid" 1280 800
  sleep 3  # the font registry and the page are ready well within this
  import -window root "$out"
  kill "$app"; wait "$app" || true
'
echo "$out"
