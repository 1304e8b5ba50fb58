#!/bin/sh
# make install into a temporary DESTDIR, twice: the first run lays out the door directory and
# the manual pages, the second keeps what the first made and the sysop changed (HUEWARD.CFG,
# HUEWARD.DAT, HUEWARD.LOG, also under other letter case) and refreshes the programs; LOG=no
# makes no HUEWARD.LOG; make install-logrotate installs the stanza. As root: without DOOROWNER
# the files stay root's and make install says so, and a door run as another user (nobody)
# cannot save; with DOOROWNER=nobody the door directory and the three files are nobody's, the
# door run as nobody (the note's check) saves its caller and logs its run, logrotate takes the
# stanza and a rotation keeps the log going, and the guide's line that starts a log makes one
# the BBS's user can write.
# Uses the programs of HUE_BIN; where HUEWARD, HUELOAD, HUEDUMP or HUEPUSH has not been built,
# a stand-in script takes its place (HUEWARD's stand-in does what /X does: a 2-byte file).
set -eu
src=${HUE_SOURCE:?}
bin=${HUE_BIN:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"  # for the door run as another user
fail() { echo "FAIL: $*"; exit 1; }
. "$src/tests/sysop_install_checks.sh"

mkdir "$tmp/bin"
for p in HUEWARD HUELOAD HUEDUMP HUEPUSH hueward-door; do
  if [ -x "$bin/$p" ]; then
    cp "$bin/$p" "$tmp/bin/$p"
  else
    echo "note: $bin/$p not built; a stand-in is installed instead"
    printf '#!/bin/sh\n[ "$1" = /X ] && printf "\\0\\0" > "$(dirname "$0")/HUEWARD.DAT"\nexit 0\n' \
      > "$tmp/bin/$p"
    chmod 755 "$tmp/bin/$p"
  fi
done

run_install() {
  dir=$1
  shift
  env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS make -s --no-print-directory -C "$src" install-files \
    BIN="$tmp/bin" DESTDIR="$tmp/root" DOORDIR="$dir" PREFIX=/usr "$@" > "$tmp/out.txt" 2>&1 ||
    { cat "$tmp/out.txt"; fail "make install"; }
}

door="$tmp/root/bbs/doors/hueward"
run_install /bbs/doors/hueward
fresh_install_check "$door" "$tmp/root/usr/share/man/man1" /bbs/doors/hueward
# The programs are the build's, stripped.
installed_as() {
  if [ "$(head -c 4 "$tmp/bin/$1" | tail -c 3)" = ELF ]; then
    strip -o "$tmp/stripped" "$tmp/bin/$1" && cmp -s "$tmp/stripped" "$2"
  else
    cmp -s "$tmp/bin/$1" "$2"
  fi
}
for p in HUEWARD HUELOAD HUEDUMP HUEPUSH hueward-door; do
  installed_as "$p" "$door/$p" || fail "$p not installed"
done

# The sysop edits the configuration, callers save colors, a program gets damaged.
printf 'My BBS\n\n\n7 7 7 7 7 7 7 7 7 7 7\n' > "$door/HUEWARD.CFG"
printf '\001\000NIGHT OWL' > "$door/HUEWARD.DAT"
head -c 43 /dev/zero >> "$door/HUEWARD.DAT"
echo 'a run' > "$door/HUEWARD.LOG"
chmod 640 "$door/HUEWARD.LOG"
for f in CFG DAT LOG; do cp -p "$door/HUEWARD.$f" "$tmp/kept.$f"; done
echo damaged > "$door/HUEDUMP"
run_install /bbs/doors/hueward
for f in CFG DAT LOG; do
  grep -q "Kept $door/HUEWARD.$f" "$tmp/out.txt" || fail "no word about the kept HUEWARD.$f"
  cmp -s "$tmp/kept.$f" "$door/HUEWARD.$f" || fail "second install changed HUEWARD.$f"
done
[ "$(stat -c %a "$door/HUEWARD.LOG")" = 640 ] || fail "second install changed HUEWARD.LOG's mode"
installed_as HUEDUMP "$door/HUEDUMP" || fail "second install did not refresh HUEDUMP"
[ -z "$(ls -A "$door" | grep '^\.')" ] || fail "temporary files left behind"

# A door directory whose files the sysop named in lower case.
lower="$tmp/root/bbs/doors/other"
mkdir -p "$lower"
printf 'Mine\n\n\n1 2 3 4 5 6 7 8 9 10 11\n' > "$lower/hueward.cfg"
printf '\000\000' > "$lower/Hueward.Dat"
: > "$lower/hueward.log"
run_install /bbs/doors/other
[ ! -e "$lower/HUEWARD.CFG" ] || fail "HUEWARD.CFG made beside hueward.cfg"
[ ! -e "$lower/HUEWARD.DAT" ] || fail "HUEWARD.DAT made beside Hueward.Dat"
[ ! -e "$lower/HUEWARD.LOG" ] || fail "HUEWARD.LOG made beside hueward.log"

# LOG=no: no log, and no word of one in the note.
run_install /bbs/doors/unlogged LOG=no
[ ! -e "$tmp/root/bbs/doors/unlogged/HUEWARD.LOG" ] || fail "LOG=no made HUEWARD.LOG"
! grep -q "HUEWARD.LOG" "$tmp/out.txt" || { cat "$tmp/out.txt"; fail "LOG=no: a word of HUEWARD.LOG"; }

# make install-logrotate: the stanza make install wrote, into /etc/logrotate.d under DESTDIR;
# before make install it says what to run first.
make_target() {
  env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS make -s --no-print-directory -C "$src" "$@" \
    > "$tmp/out.txt" 2>&1
}
make_target install-logrotate DESTDIR="$tmp/root" DOORDIR=/bbs/doors/hueward ||
  { cat "$tmp/out.txt"; fail "make install-logrotate"; }
cmp -s "$door/hueward.logrotate" "$tmp/root/etc/logrotate.d/hueward" ||
  fail "make install-logrotate did not install the door directory's stanza"
# The stanza is made anew, never copied from the door directory, which the BBS's user may write.
echo 'planted { postrotate' > "$door/hueward.logrotate"
make_target install-logrotate DESTDIR="$tmp/root" DOORDIR=/bbs/doors/hueward ||
  { cat "$tmp/out.txt"; fail "make install-logrotate over a changed stanza"; }
! grep -q planted "$tmp/root/etc/logrotate.d/hueward" ||
  fail "make install-logrotate copied the door directory's stanza into /etc/logrotate.d"
cp "$tmp/root/etc/logrotate.d/hueward" "$door/hueward.logrotate"
! make_target install-logrotate DESTDIR="$tmp/root" DOORDIR=/bbs/doors/none ||
  fail "make install-logrotate without make install succeeded"
grep -q "run make install DOORDIR=/bbs/doors/none first" "$tmp/out.txt" ||
  { cat "$tmp/out.txt"; fail "no hint to run make install first"; }

# Without DOORDIR make install says what to give.
if make -s --no-print-directory -C "$src" install-files BIN="$tmp/bin" DESTDIR="$tmp/root" \
    > "$tmp/out.txt" 2>&1; then fail "install without DOORDIR succeeded"; fi
grep -q "make install DOORDIR=" "$tmp/out.txt" || fail "no hint about DOORDIR"

# Who owns the door's files, and who can save: the check make install's note gives the sysop (a
# door run as the BBS's user with no caller on its input, which saves the record of SYSOP),
# run as nobody.
if [ "$(id -u)" != 0 ]; then
  echo "make install: all checks passed (not root: the checks of DOOROWNER need root)"
  exit 0
fi
[ "$(head -c 4 "$tmp/bin/HUEWARD" | tail -c 3)" = ELF ] || fail "HUEWARD is not built"
owner_of() { stat -c %U "$1"; }

run_install /bbs/doors/roots
roots="$tmp/root/bbs/doors/roots"
owners="its HUEWARD.DAT to root (group root, -rw-rw-r--) and its HUEWARD.LOG to root (group root, -rw-rw-r--)"
grep -qF "Note: no DOOROWNER was given: $roots belongs to root, $owners." "$tmp/out.txt" ||
  { cat "$tmp/out.txt"; fail "no note that the files belong to root"; }
grep -q "as root (or as a member of the group root)\.$" "$tmp/out.txt" ||
  { cat "$tmp/out.txt"; fail "the note does not say which user the BBS must run as"; }
grep -q "^  make install DOORDIR=/bbs/doors/roots DOOROWNER=bbs$" "$tmp/out.txt" ||
  { cat "$tmp/out.txt"; fail "no word of DOOROWNER"; }
sudo_check=$(sed -n '/check that the door can save/{n;p;}' "$tmp/out.txt")
check=$(sed -n '/as root where there is no sudo/{n;p;}' "$tmp/out.txt")
case $sudo_check in
  "  sudo -u bbs /bbs/doors/roots/HUEWARD "*"; echo \$?") ;;
  *) cat "$tmp/out.txt"; fail "no check with sudo in the note" ;;
esac
[ "$check" = "$(echo "$sudo_check" | sed 's|sudo -u bbs |runuser -u bbs -- |')" ] ||
  { cat "$tmp/out.txt"; fail "no check with runuser beside the one with sudo"; }
# The note's check as it stands for a minimal Debian, for the door directory $1 (below
# DESTDIR), run as nobody: its output.
check_as_nobody() {
  sh -c "$(echo "$check" | sed "s|-u bbs |-u nobody |; s| /bbs/doors/roots/| $1/|")"
}
[ "$(check_as_nobody "$roots")" = 1 ] || fail "the door run as nobody saved into root's HUEWARD.DAT"
[ "$(od -An -tx1 "$roots/HUEWARD.DAT" | tr -d ' ')" = 0000 ] || fail "root's HUEWARD.DAT changed"

run_install /bbs/doors/nobodys DOOROWNER=nobody
nobodys="$tmp/root/bbs/doors/nobodys"
! grep -q "^Note: no DOOROWNER" "$tmp/out.txt" || fail "the note with DOOROWNER given"
for f in "$nobodys" "$nobodys/HUEWARD.CFG" "$nobodys/HUEWARD.DAT" "$nobodys/HUEWARD.LOG"; do
  [ "$(owner_of "$f")" = nobody ] || fail "$f belongs to $(owner_of "$f"), not nobody"
done
[ "$(check_as_nobody "$nobodys")" = 0 ] || fail "the door run as nobody could not save"
[ "$(head -c 8 "$nobodys/HUEWARD.DAT" | od -An -tx1 | tr -d ' \n')" = 01005359534f5000 ] ||
  { od -c "$nobodys/HUEWARD.DAT" | head -n 3; fail "the door run as nobody saved no caller"; }
grep -q ' HUEWARD "SYSOP" caller gone ' "$nobodys/HUEWARD.LOG" ||
  fail "the door run as nobody logged nothing: $(cat "$nobodys/HUEWARD.LOG")"

# logrotate on the stanza of a door directory installed where it is meant to be (no DESTDIR):
# the debug run finds nothing wrong, and a forced rotation leaves a new empty log, nobody's
# and of mode 664 as the old one, that the next run writes its line into.
command -v logrotate > /dev/null || fail "logrotate is not installed (Debian's logrotate)"
direct="$tmp/direct/door"
mkdir "$tmp/direct"
run_install "$direct" DESTDIR= MANDIR="$tmp/direct/man" DOOROWNER=nobody
logrotate -d -s "$tmp/direct/state" "$direct/hueward.logrotate" > "$tmp/logrotate.txt" 2>&1 ||
  { cat "$tmp/logrotate.txt"; fail "logrotate -d on the stanza"; }
! grep -qi "error" "$tmp/logrotate.txt" || { cat "$tmp/logrotate.txt"; fail "logrotate -d: errors"; }
grep -qF "considering log $direct/HUEWARD.LOG" "$tmp/logrotate.txt" ||
  { cat "$tmp/logrotate.txt"; fail "logrotate -d did not consider HUEWARD.LOG"; }
[ "$(check_as_nobody "$direct")" = 0 ] || fail "the door run as nobody could not save"
logrotate -f -s "$tmp/direct/state" "$direct/hueward.logrotate" > "$tmp/logrotate.txt" 2>&1 ||
  { cat "$tmp/logrotate.txt"; fail "logrotate -f on the stanza"; }
zcat "$direct/HUEWARD.LOG.1.gz" | grep -q ' HUEWARD "SYSOP" ' || fail "the log was not rotated"
[ ! -s "$direct/HUEWARD.LOG" ] && [ "$(stat -c '%U %a' "$direct/HUEWARD.LOG")" = "nobody 664" ] ||
  fail "after the rotation HUEWARD.LOG is $(stat -c '%U %a %s' "$direct/HUEWARD.LOG")"
[ "$(check_as_nobody "$direct")" = 0 ] || fail "the door run as nobody could not save"
[ "$(wc -l < "$direct/HUEWARD.LOG")" = 1 ] || fail "the run after the rotation was not logged"

# The guide's line that starts a log, run for nobody: the door run as nobody logs its run.
start=$(sed -n 's|^    \(install -m 664 -o bbs -g bbs /dev/null /srv/bbs/doors/hueward/HUEWARD.LOG\) .*|\1|p' \
  "$src/docs/sysop-guide.md")
[ -n "$start" ] || fail "the guide gives no line that starts a log"
rm "$nobodys/HUEWARD.LOG"
sh -c "$(echo "$start" | sed "s|-o bbs -g bbs|-o nobody -g $(id -gn nobody)|; s|/srv/bbs/doors/hueward/|$nobodys/|")"
[ "$(check_as_nobody "$nobodys")" = 0 ] || fail "the door run as nobody could not save"
grep -q ' HUEWARD "SYSOP" caller gone ' "$nobodys/HUEWARD.LOG" ||
  fail "the guide's log is not written by the BBS's user"

# A link among the door's files is handed over itself, never its target: a link planted in a
# door directory that the BBS's user can write must not give root's file to that user.
linked="$tmp/root/bbs/doors/linked"
mkdir -p "$linked"
printf 'root only\n' > "$tmp/rootfile"
ln -s "$tmp/rootfile" "$linked/HUEWARD.CFG"
ln -s "$tmp/rootfile" "$linked/hueward.dat"
run_install /bbs/doors/linked DOOROWNER=nobody
[ "$(owner_of "$tmp/rootfile")" = root ] || fail "make install gave a linked file to nobody"
[ "$(stat -c %U "$linked/HUEWARD.CFG")" = nobody ] || fail "the link itself was not handed over"
echo "make install: all checks passed"
