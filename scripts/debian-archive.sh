# Sourced by the scripts that fetch Debian source packages: the Debian mirror
# this machine already uses, so no host name is written anywhere.
# debian_uri prints the first enabled non-security entry of the deb822 list,
# else the first such `deb` line of the old list.
debian_uri() {
  local f=/etc/apt/sources.list.d/debian.sources
  if [ -r "$f" ]; then
    awk '
      function flush() {
        if (uri != "" && types ~ /(^| )deb( |$)/ && suites !~ /security/ && enabled != "no") { print uri; found = 1; exit }
        uri = ""; types = ""; suites = ""; enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        key = tolower($1)
        if (key == "uris:") uri = $2
        else if (key == "types:") { $1 = ""; types = $0 }
        else if (key == "suites:") { $1 = ""; suites = $0 }
        else if (key == "enabled:") enabled = tolower($2)
      }
      END { if (!found) flush() }
    ' "$f"
  fi
  if [ -r /etc/apt/sources.list ]; then
    awk '
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) !~ /security/) { print $i; exit }
      }
    ' /etc/apt/sources.list
  fi
}
