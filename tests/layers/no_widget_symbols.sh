#!/usr/bin/env bash
# Fails when a headless library's object code uses a symbol of Qt Widgets.
# usage: no_widget_symbols.sh <libQt6Widgets.so> <control archive> <headless archive>...
# The control archive (a widgets part) must use some: that shows the check can see them.
set -euo pipefail
widgets_lib=$1 control=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nm -D --defined-only --format=just-symbols "$widgets_lib" | sed "s/@.*//" | sort -u \
  > "$work/widgets"

uses() {  # the Qt Widgets symbols that archive $1 leaves undefined
  nm --undefined-only --format=just-symbols "$1" 2>/dev/null | sort -u | comm -12 - "$work/widgets"
}

if [ -z "$(uses "$control")" ]; then
  echo "FAIL: no Qt Widgets symbol found in $control: the check sees nothing"
  exit 1
fi
status=0
for archive in "$@"; do
  found=$(uses "$archive")
  if [ -n "$found" ]; then
    echo "FAIL: $archive uses Qt Widgets:"
    echo "$found" | head -5 | c++filt
    status=1
  else
    echo "ok: $archive"
  fi
done
exit $status
