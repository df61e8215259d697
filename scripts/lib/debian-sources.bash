# Sourced by scripts/build-windows-deps and scripts/build-release-deps: Debian source packages through
# apt, with the deb-src entry they need and lists that are refreshed when they do not know a package.
#
# The lists can be stale or missing while the entry is there: the first run adds the entry, and if its
# `apt-get update` then fails (no network, a mirror down), a later run finds the entry and would never
# update again. So the lists are refreshed whenever apt cannot find a package's source, not only when
# the entry is new, and a failure says what apt said.
#
# The caller sets `program` (the prefix of every message) and `sudo_cmd`. Paths come from apt's own
# configuration, so APT_CONFIG can point everything at a scratch state (scripts/test-debian-sources).

source_entry_name=korvavesk-deb-src.sources
lists_refreshed=""
refresh_failure=""

# Adds a deb-src entry for the suites the binary packages come from, when no source list has one.
ensure_source_entry() {
  local sourcelist sourceparts
  eval "$(apt-config shell sourcelist Dir::Etc::sourcelist/f sourceparts Dir::Etc::sourceparts/d)"
  sourceparts="${sourceparts%/}"
  if grep -rqs '^Types:.*deb-src\|^deb-src ' "$sourcelist" "$sourceparts"; then return 0; fi
  "${sudo_cmd[@]}" tee "$sourceparts/$source_entry_name" >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  echo "$program: added the deb-src entry $sourceparts/$source_entry_name" >&2
}

# Runs `apt-get update` once per run; keeps what went wrong (apt's error and warning lines, which
# include fetches that failed while apt still exited 0) for the messages below.
refresh_lists() {
  [ -n "$lists_refreshed" ] && return 0
  lists_refreshed=1
  local output status=0
  echo "$program: refreshing apt's package lists (apt-get update)" >&2
  output="$("${sudo_cmd[@]}" apt-get update 2>&1)" || status=$?
  refresh_failure="$(grep -E '^(E|W): ' <<<"$output" | head -n 6 || true)"
  if [ "$status" -ne 0 ] && [ -z "$refresh_failure" ]; then
    refresh_failure="$(tail -n 3 <<<"$output")"
  fi
  if [ "$status" -ne 0 ]; then refresh_failure="apt-get update failed (exit status $status): $refresh_failure"; fi
}

# Makes sure apt knows where to get the source of PACKAGE (of VERSION, when given), refreshing the
# lists when it does not: stale lists may lack the newest security release. Fails only when even the
# refreshed lists know no source of the package at all, with the reason: the update's failure, or that
# no deb-src entry offers it.
require_source_known() {
  local package="$1" version="${2:-}"
  if apt-get source --print-uris -qq "$package${version:+=$version}" >/dev/null 2>&1; then return 0; fi
  refresh_lists
  if apt-get source --print-uris -qq "$package" >/dev/null 2>&1; then return 0; fi
  {
    echo "$program: apt knows no source of $package, even after refreshing its lists"
    if [ -n "$refresh_failure" ]; then
      echo "$refresh_failure" | sed 's/^/  /'
    else
      echo "  no deb-src entry in apt's source lists offers it (apt-get source --print-uris $package)"
    fi
  } >&2
  return 1
}

# Downloads the source of PACKAGE=VERSION into the current folder (apt checks the release files'
# signatures and each file's checksum). On failure the last of apt's own lines is in
# $source_failure.
source_failure=""
download_source() {
  local output
  if output="$(apt-get source --download-only -qq "$1=$2" 2>&1)"; then return 0; fi
  source_failure="$(grep -E '^(E|W): ' <<<"$output" | head -n 4 || true)"
  [ -n "$source_failure" ] || source_failure="$(tail -n 3 <<<"$output")"
  return 1
}

# Holds the cache folder's lock until the script ends: a second run waits for the first and then
# finds its result, rather than building into the same staging folder beside it.
lock_cache() {
  mkdir -p "$1"
  exec 9>"$1/.lock"
  if ! flock -n 9; then
    echo "$program: waiting for another run building into $1" >&2
    flock 9
  fi
}
