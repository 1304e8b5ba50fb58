#!/bin/sh
# Runs the tests of one build directory with ctest and prints what fits an 80-column terminal:
# one line per test program (tests named "<program>:Suite.Test" are counted under <program>,
# every other test under its own name) with the time of its tests added up (they run side by
# side, so these add up to more than the run took), a last line with the run's wall time, then,
# for each test that did not pass, its name, its status and its output in full. ctest's own output is kept in BUILD_DIR/ctest.log. The exit
# status is ctest's, so a failing test fails the caller.
#
#   sh tests/ctest_summary.sh BUILD_DIR JOBS [VARIABLE=VALUE ...]   (make test runs it)
set -u
dir=${1:?usage: ctest_summary.sh BUILD_DIR JOBS [VARIABLE=VALUE ...]}
jobs=${2:?usage: ctest_summary.sh BUILD_DIR JOBS [VARIABLE=VALUE ...]}
shift 2
log="$dir/ctest.log"

start=$(date +%s)
(cd "$dir" && env "$@" ctest --output-on-failure -j "$jobs") > "$log" 2>&1
status=$?
seconds=$(($(date +%s) - start))

awk -v seconds="$seconds" '
# A result line: "  12/319 Test  #12: name ......   Passed    0.01 sec" (the status may be
# "***Failed", "***Timeout", "***Exception: SegFault", "***Not Run", "***Skipped" and so on).
function result_line(line) {
  return line ~ /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /
}
function start_line(line) {
  return line ~ /^ +Start +[0-9]+: /
}
function close_output() {
  if (current != "") failures = failures output
  current = ""
  output = ""
}
{
  line = $0
  if (result_line(line)) {
    close_output()
    rest = line
    sub(/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /, "", rest)
    name = rest
    sub(/ .*$/, "", name)
    rest = substr(rest, length(name) + 1)
    sub(/ +sec$/, "", rest)
    secs = rest
    sub(/^.* /, "", secs)
    sub(/ +[0-9.]+$/, "", rest)
    sub(/^ *\.* */, "", rest)
    state = rest
    sub(/^\*\*\*/, "", state)
    group = name
    if (index(group, ":") > 0) group = substr(group, 1, index(group, ":") - 1)
    if (!(group in count)) order[++groups] = group
    count[group]++
    time[group] += secs
    total++
    if (state == "Passed") {
      passed[group]++
    } else if (state == "Skipped") {
      skipped[group]++
    } else {
      failed[group]++
      bad++
      current = name
      output = sprintf("\n---- %s: %s (%s s)\n", name, state, secs)
    }
    next
  }
  if (start_line(line) || line ~ /^[0-9]+% tests passed/) {
    close_output()
    next
  }
  if (current != "") output = output line "\n"
}
END {
  close_output()
  for (i = 2; i <= groups; i++) {  # by name
    g = order[i]
    for (j = i - 1; j >= 1 && order[j] > g; j--) order[j + 1] = order[j]
    order[j + 1] = g
  }
  if (groups > 0) printf "  %-30s %-34s %9s\n", "test program", "tests", "time, added"
  for (i = 1; i <= groups; i++) {
    g = order[i]
    what = sprintf("%d passed", passed[g] + 0)
    if (failed[g] > 0) what = what sprintf(", %d FAILED", failed[g])
    if (skipped[g] > 0) what = what sprintf(", %d skipped", skipped[g])
    printf "  %-30s %-34s %7.1f s\n", substr(g, 1, 30), what, time[g]
  }
  if (total == 0) printf "No test ran.\n"
  else if (bad > 0) printf "%d of %d tests did not pass (%d s wall time); their output:\n", bad, total, seconds
  else printf "All %d tests passed (%d s wall time).\n", total, seconds
  printf "%s", failures
}' "$log"

if [ "$status" -ne 0 ] && ! grep -Eq '^ *[0-9]+/[0-9]+ +Test +#' "$log"; then
  cat "$log"  # ctest itself failed (no test list, a broken build directory): all it said
fi
if [ "$status" -ne 0 ]; then
  echo "ctest's whole output: $log"
fi
exit "$status"
