#!/usr/bin/env bash
# scripts/install-deps with stand-ins for the package manager on PATH: with every package
# present it calls none; with one missing it updates and installs that one alone, through
# sudo when not run as root.
# Usage: install_deps_test.sh <path of scripts/install-deps>
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Stand-ins: apt-get, apt and sudo record their calls; dpkg-query reports $MISSING as not
# installed and asks the real one for the rest; id answers $AS_UID for -u.
stubs=$work/bin
mkdir -p "$stubs"
for tool in apt-get apt sudo; do
  printf '#!/bin/sh\necho "%s $*" >> "$CALLS"\n' "$tool" > "$stubs/$tool"
done
cat > "$stubs/dpkg-query" <<'STUB'
#!/bin/sh
for a in "$@"; do
  if [ -n "${MISSING:-}" ] && [ "$a" = "$MISSING" ]; then printf 'unknown ok not-installed'; exit 0; fi
done
exec /usr/bin/dpkg-query "$@"
STUB
cat > "$stubs/id" <<'STUB'
#!/bin/sh
if [ "$1" = "-u" ] && [ -n "${AS_UID:-}" ]; then echo "$AS_UID"; exit 0; fi
exec /usr/bin/id "$@"
STUB
chmod +x "$stubs"/*

# name | package reported missing | uid | expected calls (one a line)
run_case() {
  local name=$1 missing=$2 uid=$3 expected=$4
  local calls=$work/calls_$RANDOM
  : > "$calls"
  if ! CALLS=$calls MISSING=$missing AS_UID=$uid PATH="$stubs:$PATH" bash "$script" \
      > "$work/out" 2>&1; then
    echo "FAIL [$name]: install-deps ended with an error:"; cat "$work/out"
    failures=$((failures + 1))
    return
  fi
  if [ "$(cat "$calls")" != "$expected" ]; then
    echo "FAIL [$name]: package manager calls"
    echo "  expected:"; printf '%s\n' "${expected:-<none>}" | sed 's/^/    /'
    echo "  got:"; { [ -s "$calls" ] && cat "$calls" || echo "<none>"; } | sed 's/^/    /'

    failures=$((failures + 1))
  else
    echo "ok   [$name]"
  fi
}

# The first case holds on a machine where install-deps has run (scripts/test runs it first):
# a name that dpkg never reports installed, a virtual package among them, fails it.
run_case "every package present, as root" "" 0 ""
run_case "every package present, as a user" "" 1000 ""
run_case "one package missing, as root" qpdf 0 \
  "apt-get update
apt-get install -y --no-install-recommends qpdf"
run_case "one package missing, as a user" qt6-svg-dev 1000 \
  "sudo apt-get update
sudo apt-get install -y --no-install-recommends qt6-svg-dev"

[ "$failures" -eq 0 ]
