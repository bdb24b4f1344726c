#!/usr/bin/env bash
# scripts/install-deps with stand-ins for the package manager on PATH: with every package
# installed (whatever its selection, a package on hold too) it calls none; with one missing
# it updates and installs that one alone, through sudo when not run as root; as a user on a
# machine without sudo it calls nothing, names the missing package and fails.
# Usage: install_deps_test.sh <path of scripts/install-deps>
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
bash_path=$(command -v bash)

# Stand-ins: apt-get, apt and sudo record their calls; dpkg-query reports $STATUS for the
# package $ODD and asks the real one for the rest; id answers $AS_UID for -u.
stubs=$work/bin
mkdir -p "$stubs"
for tool in apt-get apt sudo; do
  printf '#!/bin/sh\necho "%s $*" >> "$CALLS"\n' "$tool" > "$stubs/$tool"
done
cat > "$stubs/dpkg-query" <<'STUB'
#!/bin/sh
for a in "$@"; do
  if [ -n "${ODD:-}" ] && [ "$a" = "$ODD" ]; then printf '%s' "$STATUS"; exit 0; fi
done
exec /usr/bin/dpkg-query "$@"
STUB
cat > "$stubs/id" <<'STUB'
#!/bin/sh
if [ "$1" = "-u" ] && [ -n "${AS_UID:-}" ]; then echo "$AS_UID"; exit 0; fi
exec /usr/bin/id "$@"
STUB
chmod +x "$stubs"/*
# A machine without sudo: the stand-ins but sudo, and the few tools the script needs.
no_sudo=$work/no_sudo
mkdir -p "$no_sudo"
for tool in apt-get apt dpkg-query id; do cp "$stubs/$tool" "$no_sudo/"; done
ln -s "$(command -v grep)" "$no_sudo/grep"

# name | package with an odd status | its status | uid | PATH | expected status |
# expected calls (one a line) | texts the output must hold (one a line)
run_case() {
  local name=$1 odd=$2 status=$3 uid=$4 path=$5 want_status=$6 expected=$7 texts=${8:-}
  local calls=$work/calls_$RANDOM
  : > "$calls"
  CALLS=$calls ODD=$odd STATUS=$status AS_UID=$uid PATH=$path "$bash_path" "$script" \
    > "$work/out" 2>&1
  local got_status=$?
  local failed=""
  if [ "$got_status" -ne "$want_status" ]; then
    failed+="  ended with status $got_status, not $want_status"$'\n'
  fi
  if [ "$(cat "$calls")" != "$expected" ]; then
    failed+="  package manager calls, expected:"$'\n'
    failed+=$(printf '%s\n' "${expected:-<none>}" | sed 's/^/    /')$'\n'
    failed+="  got:"$'\n'
    failed+=$({ [ -s "$calls" ] && cat "$calls" || echo "<none>"; } | sed 's/^/    /')$'\n'
  fi
  while IFS= read -r text; do
    [ -z "$text" ] && continue
    grep -qF -- "$text" "$work/out" || failed+="  the output does not say: $text"$'\n'
  done <<< "$texts"
  if [ -n "$failed" ]; then
    echo "FAIL [$name]"; printf '%s' "$failed"; echo "  output:"; sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
  else
    echo "ok   [$name]"
  fi
}

with_sudo="$stubs:$PATH"
# The first cases hold on a machine where install-deps has run (scripts/test runs it first):
# a name that dpkg never reports installed, a virtual package among them, fails them.
run_case "every package present, as root" "" "" 0 "$with_sudo" 0 ""
run_case "every package present, as a user" "" "" 1000 "$with_sudo" 0 ""
run_case "every package present, as a user without sudo" "" "" 1000 "$no_sudo" 0 ""
run_case "a package on hold, as root" qpdf "hold ok installed" 0 "$with_sudo" 0 ""
run_case "a package marked for removal but installed, as a user" qpdf \
  "deinstall ok installed" 1000 "$with_sudo" 0 ""
run_case "one package missing, as root" qpdf "unknown ok not-installed" 0 "$with_sudo" 0 \
  "apt-get update
apt-get install -y --no-install-recommends qpdf"
run_case "one package half-configured, as root" qpdf "install ok half-configured" 0 \
  "$with_sudo" 0 \
  "apt-get update
apt-get install -y --no-install-recommends qpdf"
run_case "one package missing, as a user" qt6-svg-dev "unknown ok not-installed" 1000 \
  "$with_sudo" 0 \
  "sudo apt-get update
sudo apt-get install -y --no-install-recommends qt6-svg-dev"
run_case "one package missing, as a user without sudo" qt6-svg-dev "unknown ok not-installed" \
  1000 "$no_sudo" 1 "" \
  "these Debian packages are missing: qt6-svg-dev
must be installed as root or through sudo"

[ "$failures" -eq 0 ]
