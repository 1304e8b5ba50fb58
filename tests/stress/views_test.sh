#!/bin/sh
# hue-stress --views on one disk: a directory and two symbolic links to it stand for three
# mounts of one shared directory. A short round across them holds; a view that is another
# directory is refused at start (exit code 2, the reason named); a fault that takes a view away
# mid-round and a repair that brings it back are run and the round is checked again. A SIGBUS
# (what the kernel sends a program whose own file went with its mount) ends a program through
# the view taken away as the system's end, counted apart; through another view it fails the run.
set -u
bin=${HUE_BIN:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*"
  cat "$tmp/out.txt"
  exit 1
}
mkdir "$tmp/shared" "$tmp/other"
ln -s shared "$tmp/v2"
ln -s "$tmp/shared" "$tmp/v3"
views="$tmp/shared,$tmp/v2,$tmp/v3"
small="--rounds 2 --doors 8 --pushes 8 --loaders 2 --bound-seconds 60"

# shellcheck disable=SC2086
"$bin/hue-stress" $small --views "$views" >"$tmp/out.txt" 2>&1 || fail "a round across three views"
grep -q '^views: 3 ' "$tmp/out.txt" || fail "the views are not named"
[ -z "$(ls -A "$tmp/shared")" ] || fail "the run's directory is left behind"

"$bin/hue-stress" --rounds 1 --views "$tmp/shared,$tmp/other" >"$tmp/out.txt" 2>&1
[ $? = 2 ] || fail "another directory as a view is not refused with exit code 2"
grep -q "$tmp/other is not the same directory as $tmp/shared" "$tmp/out.txt" ||
  fail "the refusal does not say which view"
grep -q '^round' "$tmp/out.txt" && fail "a round ran with a refused view"
[ -z "$(ls -A "$tmp/shared")$(ls -A "$tmp/other")" ] || fail "the refused run left files behind"

"$bin/hue-stress" --rounds 1 --views "$tmp/missing,$tmp/shared" >"$tmp/out.txt" 2>&1
[ $? = 2 ] || fail "a view that does not exist is not refused"

# shellcheck disable=SC2086
"$bin/hue-stress" $small --views "$views" --fault-round 1 --fault-after 0 --lost-view 3 \
  --fault-command "mv '$tmp/v3' '$tmp/v3.gone'" --repair-command "mv '$tmp/v3.gone' '$tmp/v3'" \
  >"$tmp/out.txt" 2>&1 || fail "a view taken away and brought back"
grep -q "view $tmp/v3 taken away" "$tmp/out.txt" || fail "the view taken away is not reported"
grep -q '^round 1 after the repair$' "$tmp/out.txt" || fail "no check after the repair"

# bus.sh VIEW: SIGBUS to every process of this test whose program lies under VIEW (by pid, from
# its command line), then VIEW taken away. The round's doors are held for it (--hold-doors):
# each is at its menu when bus.sh looks and stays until the fault has ended, so that it is
# found. A process that ends while bus.sh looks (its /proc entry gone) is passed over.
cat >"$tmp/bus.sh" <<'EOF_BUS'
for p in /proc/[0-9]*; do
  case $(tr '\0' ' ' 2>/dev/null <"$p/cmdline") in
    "$1"/*) kill -BUS "${p#/proc/}" 2>/dev/null ;;
  esac
done
mv "$1" "$1.gone"
EOF_BUS
# shellcheck disable=SC2086
"$bin/hue-stress" $small --views "$views" --fault-round 1 --fault-after 0 --lost-view 3 \
  --hold-doors 1 \
  --fault-command "sh '$tmp/bus.sh' '$tmp/v3'" --repair-command "mv '$tmp/v3.gone' '$tmp/v3'" \
  >"$tmp/out.txt" 2>&1 || fail "SIGBUS through the view taken away fails the run"
grep -q "view $tmp/v3 taken away: [1-9][0-9]* of its processes ended by SIGBUS" "$tmp/out.txt" ||
  fail "the ends by SIGBUS are not reported apart"
grep -q '^BENCH stress_program_file_gone [1-9]' "$tmp/out.txt" || fail "no figure of the SIGBUS ends"
# shellcheck disable=SC2086
"$bin/hue-stress" $small --views "$views" --fault-round 1 --fault-after 0 --lost-view 2 \
  --hold-doors 1 \
  --fault-command "sh '$tmp/bus.sh' '$tmp/v3'" --repair-command "mv '$tmp/v3.gone' '$tmp/v3'" \
  >"$tmp/out.txt" 2>&1 && fail "SIGBUS through a view still there passes"
grep -q 'FAILED: HUEWARD .* ended with signal 7' "$tmp/out.txt" || fail "the SIGBUS end is not named"

# shellcheck disable=SC2086
"$bin/hue-stress" $small --views "$views" --fault-round 1 --fault-command "exit 3" \
  >"$tmp/out.txt" 2>&1 && fail "a failing fault command passes"
grep -q 'FAILED: the fault command ended with exit 3' "$tmp/out.txt" || fail "the fault's end"
echo "views: all cases held"
