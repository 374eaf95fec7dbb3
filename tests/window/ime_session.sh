#!/bin/sh
# An input method session for the window tests: IBus with Mozc in the D-Bus
# session this runs in (start it under dbus-run-session, as an ordinary user:
# Mozc will not run as root), then the program given, waited for. A TERM is
# passed on to the program.
set -u
export XMODIFIERS=@im=ibus SDL_IM_MODULE=ibus GTK_IM_MODULE=ibus
# Mozc starts in direct input unless told otherwise; HOME is the test's own.
conf="${XDG_CONFIG_HOME:-$HOME/.config}/mozc"
mkdir -p "$conf"
cat >"$conf/ibus_config.textproto" <<'END'
engines {
  name : "mozc-jp"
  longname : "Mozc"
  layout : "default"
  layout_variant : ""
  layout_option : ""
  rank : 80
}
active_on_launch: True
END
ibus-daemon --daemonize --replace --xim --panel=disable || exit 3
i=0
# `ibus engine NAME` can fail while the engine is still being started: ask
# again until the daemon reports it.
until ibus engine mozc-jp 2>/dev/null; [ "$(ibus engine 2>/dev/null)" = mozc-jp ]; do
    i=$((i + 1))
    [ "$i" -lt 100 ] || { echo "ime_session: no mozc-jp engine in IBus" >&2; exit 3; }
    sleep 0.1
done
"$@" &
app=$!
trap 'kill -TERM "$app"' TERM
wait "$app"
rc=$?
# `wait` returns early when the TERM arrives: wait for the program itself.
while kill -0 "$app" 2>/dev/null; do wait "$app"; rc=$?; done
ibus exit 2>/dev/null
exit "$rc"
