#!/bin/sh
# Renders every manual page of the package with man and with groff and fails on any warning
# or error, or on a page that renders to nothing.
set -u
dir=${1:?usage: check-man-pages.sh MAN-DIRECTORY}
status=0
count=0
for page in "$dir"/*.1; do
  count=$((count + 1))
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
  if [ -n "$out" ]; then
    echo "$page: man -l says:"; echo "$out"; status=1
  fi
  out=$(groff -t -man -Tutf8 -ww -z "$page" 2>&1)
  if [ -n "$out" ]; then
    echo "$page: groff says:"; echo "$out"; status=1
  fi
  if [ -z "$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)" ]; then
    echo "$page: renders to nothing"; status=1
  fi
done
for name in hueward hueload huedump huepush hueward-door; do
  [ -f "$dir/$name.1" ] || { echo "missing page $name.1"; status=1; }
done
[ "$status" = 0 ] && echo "$count pages render without warnings"
exit $status
