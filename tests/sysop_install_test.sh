#!/bin/sh
# make install into a temporary DESTDIR, twice: the first run lays out the door directory and
# the manual pages, the second keeps what the first made and the sysop changed (HUEWARD.CFG,
# HUEWARD.DAT, also under other letter case) and refreshes the programs. As root: without
# DOOROWNER the files stay root's and make install says so, and a door run as another user
# (nobody) cannot save; with DOOROWNER=nobody the door directory and both files are nobody's,
# and the door run as nobody saves its caller.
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
fresh_install_check "$door" "$tmp/root/usr/share/man/man1"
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
cp "$door/HUEWARD.CFG" "$tmp/cfg.kept"
cp "$door/HUEWARD.DAT" "$tmp/dat.kept"
echo damaged > "$door/HUEDUMP"
run_install /bbs/doors/hueward
grep -q "Kept $door/HUEWARD.CFG" "$tmp/out.txt" || fail "no word about the kept HUEWARD.CFG"
cmp -s "$tmp/cfg.kept" "$door/HUEWARD.CFG" || fail "second install changed HUEWARD.CFG"
cmp -s "$tmp/dat.kept" "$door/HUEWARD.DAT" || fail "second install changed HUEWARD.DAT"
installed_as HUEDUMP "$door/HUEDUMP" || fail "second install did not refresh HUEDUMP"
[ -z "$(ls -A "$door" | grep '^\.')" ] || fail "temporary files left behind"

# A door directory whose files the sysop named in lower case.
lower="$tmp/root/bbs/doors/other"
mkdir -p "$lower"
printf 'Mine\n\n\n1 2 3 4 5 6 7 8 9 10 11\n' > "$lower/hueward.cfg"
printf '\000\000' > "$lower/Hueward.Dat"
run_install /bbs/doors/other
[ ! -e "$lower/HUEWARD.CFG" ] || fail "HUEWARD.CFG made beside hueward.cfg"
[ ! -e "$lower/HUEWARD.DAT" ] || fail "HUEWARD.DAT made beside Hueward.Dat"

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
grep -q "^Note: no DOOROWNER was given: $roots belongs to root, and its HUEWARD.DAT to root" \
  "$tmp/out.txt" || { cat "$tmp/out.txt"; fail "no note that the files belong to root"; }
grep -q "as root (or as a member of the group root)\.$" "$tmp/out.txt" ||
  { cat "$tmp/out.txt"; fail "the note does not say which user the BBS must run as"; }
grep -q "^  make install DOORDIR=/bbs/doors/roots DOOROWNER=bbs$" "$tmp/out.txt" ||
  { cat "$tmp/out.txt"; fail "no word of DOOROWNER"; }
check=$(sed -n '/check that the door can save/{n;p;}' "$tmp/out.txt")
case $check in
  "  sudo -u bbs /bbs/doors/roots/HUEWARD "*"; echo \$?") ;;
  *) cat "$tmp/out.txt"; fail "no check in the note" ;;
esac
# The note's check, for the door directory $1 (below DESTDIR), run as nobody: its output.
check_as_nobody() {
  sh -c "$(echo "$check" | sed "s|sudo -u bbs |runuser -u nobody -- |; s| /bbs/doors/roots/| $1/|")"
}
[ "$(check_as_nobody "$roots")" = 1 ] || fail "the door run as nobody saved into root's HUEWARD.DAT"
[ "$(od -An -tx1 "$roots/HUEWARD.DAT" | tr -d ' ')" = 0000 ] || fail "root's HUEWARD.DAT changed"

run_install /bbs/doors/nobodys DOOROWNER=nobody
nobodys="$tmp/root/bbs/doors/nobodys"
! grep -q "^Note: no DOOROWNER" "$tmp/out.txt" || fail "the note with DOOROWNER given"
for f in "$nobodys" "$nobodys/HUEWARD.CFG" "$nobodys/HUEWARD.DAT"; do
  [ "$(owner_of "$f")" = nobody ] || fail "$f belongs to $(owner_of "$f"), not nobody"
done
[ "$(check_as_nobody "$nobodys")" = 0 ] || fail "the door run as nobody could not save"
[ "$(head -c 8 "$nobodys/HUEWARD.DAT" | od -An -tx1 | tr -d ' \n')" = 01005359534f5000 ] ||
  { od -c "$nobodys/HUEWARD.DAT" | head -n 3; fail "the door run as nobody saved no caller"; }
echo "make install: all checks passed"
