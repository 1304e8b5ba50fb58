#!/bin/sh
# The hardened build's programs, read back with readelf: each is a position-independent
# executable with full RELRO (a GNU_RELRO segment and immediate binding, BIND_NOW) and calls
# the stack protector's check; the programs that are installed also call fortified functions
# (__*_chk), so _FORTIFY_SOURCE was in force. HUEPUSH and HUEDUMP, which run once for every
# color change, load no shared library but the C library (and its loader).
set -eu
bin=${HUE_BIN:?}
command -v readelf >/dev/null || { echo "readelf not found"; exit 1; }
fail=0
check() {
  prog=$1 fortified=$2
  file="$bin/$prog"
  [ -f "$file" ] || { echo "$prog: not built"; fail=1; return; }
  headers=$(readelf -lW "$file")
  dynamic=$(readelf -dW "$file")
  symbols=$(readelf -W --dyn-syms "$file")
  echo "$headers" | grep -q "Elf file type is DYN" || { echo "$prog: not position-independent"; fail=1; }
  echo "$dynamic" | grep -q "FLAGS_1.*PIE" || { echo "$prog: no PIE flag"; fail=1; }
  echo "$headers" | grep -q "GNU_RELRO" || { echo "$prog: no RELRO segment"; fail=1; }
  echo "$dynamic" | grep -Eq "\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW" || { echo "$prog: no BIND_NOW"; fail=1; }
  echo "$symbols" | grep -q "__stack_chk_fail" || { echo "$prog: no stack protector"; fail=1; }
  if [ "$fortified" = yes ]; then
    echo "$symbols" | grep -Eq "__[a-z0-9_]+_chk@" || { echo "$prog: no fortified calls"; fail=1; }
  fi
  return 0
}
for p in HUEWARD HUELOAD HUEDUMP HUEPUSH hueward-door; do check "$p" yes; done
check hue-mkhost no
for p in HUEDUMP HUEPUSH; do
  needed=$(readelf -dW "$bin/$p" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v -E '^(libc|ld-linux[^ ]*)\.so' || true)
  [ -z "$needed" ] || { echo "$p: loads" $needed; fail=1; }
done
[ "$fail" = 0 ] && echo "hardened: HUEWARD HUELOAD HUEDUMP HUEPUSH hueward-door hue-mkhost"
exit "$fail"
