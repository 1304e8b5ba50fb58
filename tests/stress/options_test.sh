#!/bin/sh
# hue-stress's own verdicts: options it cannot take are refused with its usage (exit code 2)
# before anything runs; rounds with no program in them (the writer alone) hold; a line of
# HUEWARD.LOG that no run wrote whole fails the round's check.
set -u
bin=${HUE_BIN:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
out=$tmp/out.txt
failed=0
fail() {
  echo "FAIL: $*"
  cat "$out"
  failed=1
}

# refused WHAT TEXT OPTION...: hue-stress with the options ends with exit code 2, TEXT and its
# usage on standard error, and no round run.
refused() {
  what=$1 text=$2
  shift 2
  "$bin/hue-stress" "$@" >"$out" 2>&1
  rc=$?
  [ "$rc" = 2 ] || fail "$what: exit code $rc, not 2"
  grep -qF -- "$text" "$out" || fail "$what: the refusal does not say \"$text\""
  grep -q '^usage: hue-stress ' "$out" || fail "$what: no usage"
  if grep -q '^round' "$out"; then fail "$what: a round ran"; fi
}

refused "a word for a count" '--rounds takes a whole number of at least 1, not "x"' --rounds x
refused "a number with more after it" '--doors takes a whole number' --doors 5x
refused "a negative count" '--doors takes a whole number of at least 0, not "-5"' --doors -5
refused "no rounds" '--rounds takes a whole number of at least 1' --rounds 0
refused "a number beyond int" '--pushes takes a whole number' --pushes 99999999999
refused "a lone comma as views" '--views takes directories separated by commas, not ","' --views ,
refused "empty views" '--views takes directories separated by commas, not ""' --views ''
refused "an empty view among others" '--views takes directories' --views /tmp,,/tmp
refused "a writer flag of 2" '--writer-unlocked takes 0 or 1' --writer-unlocked 2
refused "a log flag of yes" '--run-log takes 0 or 1, not "yes"' --run-log yes
refused "an option without its value" 'option --loaders needs a value' --rounds 1 --loaders
refused "an unknown option" 'unknown option --node' --node 3
refused "a fault round beyond the rounds" '--fault-round 3 is beyond the 2 rounds' \
  --rounds 2 --fault-round 3 --fault-command true
refused "a fault without its round" 'need --fault-round' --fault-command true
refused "doors held for no fault" 'need --fault-round' --hold-doors 1
refused "doors held past the processes that can end" \
  '--fault-after 6 is more than the 5 processes that can end while the doors are held' \
  --doors 4 --pushes 2 --loaders 2 --fault-round 1 --fault-command true --hold-doors 1 \
  --fault-after 6

"$bin/hue-stress" --rounds 2 --doors 0 --pushes 0 --loaders 0 >"$out" 2>&1 ||
  fail "rounds of the writer alone do not hold"
[ "$(grep -c '^round [12]: 1 processes' "$out")" = 2 ] || fail "the two rounds of the writer alone"

# Mid-round, the start of a line without its end goes into HUEWARD.LOG (the door directory in
# the run's directory under the one view): the check names it as a line of no run, and every
# run still has its whole line (the programs begin theirs on a line of its own). The doors are
# held until it is there, so that their lines come after it.
mkdir "$tmp/v"
"$bin/hue-stress" --rounds 1 --doors 8 --pushes 2 --loaders 2 --run-log 1 --views "$tmp/v" \
  --fault-round 1 --hold-doors 1 \
  --fault-command "for f in $tmp/v/hs-*/door/HUEWARD.LOG; do printf 2027-01-03T >>\$f; done" \
  >"$out" 2>&1
[ $? = 1 ] || fail "a cut line in HUEWARD.LOG does not fail the run"
grep -q '^round 1: .*HUEWARD.LOG: 1 lines not whole or of no run ("2027-01-03T")' "$out" ||
  fail "the cut line is not named"
! grep -q 'runs without their line' "$out" && grep -q '^HUEWARD.LOG: 10 whole lines' "$out" ||
  fail "a run lost its line after the cut one"

[ "$failed" = 0 ] && echo "options: all cases held"
exit "$failed"
