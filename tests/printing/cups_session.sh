#!/bin/bash
# A CUPS server of our own for the print tests, with the virtual PDF printer.
#
#   cups_session.sh start DIR    start cupsd under DIR (made if missing), add
#                                the printer "hm-pdf", print "PORT" on stdout
#   cups_session.sh stop DIR     stop that cupsd and wait for it
#
# Clients reach it with CUPS_SERVER=127.0.0.1:PORT. Its configuration, spool,
# logs and the printed PDFs (DIR/out) all live under DIR. cups-pdf reads only
# /etc/cups/cups-pdf.conf, so the server runs in a mount namespace of its own
# where our configuration is bound over that file; the system's file is not
# touched. Needs root (cupsd, the namespace); fails when a piece is missing.
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?folder}
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd

die() { echo "cups_session: $*" >&2; exit 1; }

stop() {
    [ -f "$dir/cupsd.pid" ] || return 0
    local pid
    pid=$(cat "$dir/cupsd.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/cupsd.pid"
}

if [ "$cmd" = stop ]; then
    stop
    exit 0
fi
[ "$cmd" = start ] || die "unknown command $cmd"

for tool in cupsd lpadmin lpstat unshare runuser python3; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/setup.sh installs cups)"
done
[ -x /usr/lib/cups/backend/cups-pdf ] || die "the cups-pdf backend is missing (printer-driver-cups-pdf)"
[ -f "$ppd" ] || die "$ppd is missing (printer-driver-cups-pdf)"
[ -f /etc/cups/cups-pdf.conf ] || die "/etc/cups/cups-pdf.conf is missing (printer-driver-cups-pdf)"
[ "$(id -u)" = 0 ] || die "must run as root"

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# Filters run as lp: the folders must be reachable by it.
chmod 755 "$dir"
mkdir -p "$dir/etc/ppd" "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log" "$dir/out"
chmod 755 "$dir/etc" "$dir/log" "$dir/cache" "$dir/state"
chmod 1777 "$dir/out" "$dir/spool/tmp"
chown root:lp "$dir/spool" && chmod 710 "$dir/spool"
# Every folder above DIR too (a mkdtemp folder is 0700).
runuser -u lp -- test -x "$dir/spool/tmp" ||
    die "the user lp cannot reach $dir: the folders above it must be searchable by others"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$dir/etc/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
ServerName 127.0.0.1
ServerAlias *
LogLevel info
MaxLogSize 0
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
cat > "$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
FileDevice No
Sandboxing Relaxed
SystemGroup root
CONF
cat > "$dir/cups-pdf.conf" <<CONF
Out $dir/out
AnonDirName $dir/out
Label 0
Log $dir/log
LogType 7
CONF

stop
# cupsd -f stays in front; the namespace's shell becomes it.
unshare --mount --propagation private \
    sh -c "mount --bind '$dir/cups-pdf.conf' /etc/cups/cups-pdf.conf && exec cupsd -f -c '$dir/etc/cupsd.conf' -s '$dir/etc/cups-files.conf'" \
    > "$dir/log/cupsd.out" 2>&1 &
echo $! > "$dir/cupsd.pid"

export CUPS_SERVER=127.0.0.1:$port
for _ in $(seq 100); do
    lpstat -r >/dev/null 2>&1 && break
    kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null || { cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null; die "cupsd did not start"; }
    sleep 0.1
done
lpstat -r >/dev/null 2>&1 || { stop; die "cupsd does not answer on port $port"; }
# A server that has just begun to answer may still drop a first
# administrative request ("Bad file descriptor"): asked again for a while.
added=0
for _ in $(seq 30); do
    if lpadmin -p hm-pdf -E -v cups-pdf:/ -P "$ppd" -o printer-error-policy=abort-job 2>"$dir/log/lpadmin.err"; then
        added=1; break
    fi
    sleep 0.1
done
[ "$added" = 1 ] || { cat "$dir/log/lpadmin.err" >&2; stop; die "lpadmin could not add the PDF printer"; }
lpadmin -d hm-pdf
echo "$port"
