#!/bin/sh
# make test's summary (tests/ctest_summary.sh) of a ctest run, here a stand-in ctest that
# reports three tests of two programs, one of them failing, after a second: one line per
# program with the time of its tests added up and labelled so, the run's wall time labelled
# so, the failing test's output in full, and ctest's exit status.
set -eu
src=${HUE_SOURCE:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir "$tmp/fake" "$tmp/build"
cat > "$tmp/fake/ctest" <<'CTEST'
#!/bin/sh
sleep 1
cat <<'OUT'
Test project /build
      Start  1: door_test:Door.Saves
 1/3 Test  #1: door_test:Door.Saves ........   Passed    0.50 sec
      Start  2: door_test:Door.Ends
 2/3 Test  #2: door_test:Door.Ends .........***Failed    1.20 sec
door_test.cc:12: the door did not end
      Start  3: include_check
 3/3 Test  #3: include_check ...............   Passed    0.10 sec

67% tests passed, 1 tests failed out of 3
OUT
exit 8
CTEST
chmod 755 "$tmp/fake/ctest"

status=0
PATH="$tmp/fake:$PATH" sh "$src/tests/ctest_summary.sh" "$tmp/build" 2 > "$tmp/out.txt" || status=$?
[ "$status" = 8 ] || { cat "$tmp/out.txt"; fail "exit status $status, not ctest's 8"; }
expect() {
  grep -Eq "$1" "$tmp/out.txt" || { cat "$tmp/out.txt"; fail "no line like: $1"; }
}
expect '^  test program +tests +time, added$'
expect '^  door_test +1 passed, 1 FAILED +1\.7 s$'
expect '^  include_check +1 passed +0\.1 s$'
expect '^1 of 3 tests did not pass \([1-9][0-9]* s wall time\); their output:$'
expect '^---- door_test:Door.Ends: Failed \(1\.20 s\)$'
expect '^door_test\.cc:12: the door did not end$'
echo "the summary labels the added times and the wall time"
