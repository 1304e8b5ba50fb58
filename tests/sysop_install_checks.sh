# What a first make install lays out, for the tests that run it (sourced; needs fail and src):
#   fresh_install_check DOOR_DIR MAN_DIR
# the five programs executable and stripped of symbols and debug information (a stand-in
# script as it is), the lower-case links, HUEWARD.CFG and HUEWARD.CFG.sample from the sample,
# an empty HUEWARD.DAT as /X makes it, and the five manual pages.
fresh_install_check() {
  for p in HUEWARD HUELOAD HUEDUMP HUEPUSH hueward-door; do
    [ -x "$1/$p" ] || fail "$p not installed"
    if command -v readelf > /dev/null && [ "$(head -c 4 "$1/$p" | tail -c 3)" = ELF ]; then
      ! readelf -S "$1/$p" | grep -q -e '\.debug_' -e '\.symtab' || fail "$p not stripped"
    fi
  done
  for p in hueward hueload huedump huepush; do
    [ "$(readlink "$1/$p")" = "$(echo "$p" | tr a-z A-Z)" ] || fail "link $p"
  done
  cmp -s "$src/docs/HUEWARD.CFG.sample" "$1/HUEWARD.CFG" || fail "HUEWARD.CFG from the sample"
  cmp -s "$src/docs/HUEWARD.CFG.sample" "$1/HUEWARD.CFG.sample" || fail "HUEWARD.CFG.sample"
  [ "$(od -An -tx1 "$1/HUEWARD.DAT" | tr -d ' ')" = 0000 ] || fail "HUEWARD.DAT not made by /X"
  for m in hueward hueload huedump huepush hueward-door; do
    [ -f "$2/$m.1" ] || fail "manual page $m.1"
  done
}
