# What a first make install lays out, for the tests that run it (sourced; needs fail and src):
#   fresh_install_check DOOR_DIR MAN_DIR DOORDIR
# the five programs executable and stripped of symbols and debug information (a stand-in
# script as it is), the lower-case links, HUEWARD.CFG and HUEWARD.CFG.sample from the sample,
# an empty HUEWARD.DAT as /X makes it, an empty HUEWARD.LOG (a file, mode 664), the logrotate
# stanza and the systemd units of dist/ with the door directory DOORDIR (as the programs will
# see it, without DESTDIR) filled in, and the five manual pages.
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
  [ -f "$1/HUEWARD.LOG" ] && [ ! -L "$1/HUEWARD.LOG" ] && [ ! -s "$1/HUEWARD.LOG" ] ||
    fail "no empty HUEWARD.LOG"
  [ "$(stat -c %a "$1/HUEWARD.LOG")" = 664 ] || fail "HUEWARD.LOG of mode $(stat -c %a "$1/HUEWARD.LOG")"
  grep -qxF "\"$3/HUEWARD.LOG\" {" "$1/hueward.logrotate" || fail "the stanza's path"
  grep -qxF "ExecStart=\"$3/HUEWARD\" /Uguest /O1 /T10 /M10" "$1/hueward-telnet@.service" ||
    fail "the service's command line"
  grep -qx 'Accept=yes' "$1/hueward-telnet.socket" || fail "the socket unit"
  ! grep -l '@[A-Z]*@' "$1/hueward.logrotate" "$1/hueward-telnet.socket" \
    "$1/hueward-telnet@.service" || fail "a placeholder left in the files above"
  for m in hueward hueload huedump huepush hueward-door; do
    [ -f "$2/$m.1" ] || fail "manual page $m.1"
  done
}
