#!/bin/sh
# make demo's build: the source tree configures with make demo's settings (cmake/demo.cmake)
# while GoogleTest, pkg-config (so libvterm) and Google Benchmark count as missing, the build it
# gives has the programs target, the include check and no test program, and the programs build
# in it (each library as one compile unit) and start. (A configure that still looked for the
# test packages, or two files of one library that define the same private name, fail here.)
set -eu
src=${HUE_SOURCE:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake -C "$src/cmake/demo.cmake" -S "$src" -B "$tmp" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  > "$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log"; fail "configure without the test packages"; }
targets=$(cmake --build "$tmp" --target help)
for t in programs include_check HUEWARD HUELOAD HUEDUMP HUEPUSH hue-mkhost hueward-door; do
  echo "$targets" | grep -qx "\.\.\. $t" || fail "no target $t"
done
if echo "$targets" | grep -E '_test$|hue-screenshot|hue_posix_probe|hue-stress'; then
  fail "test programs in a build without the tests"
fi
cmake --build "$tmp" -j 4 --target programs > "$tmp/build.log" 2>&1 ||
  { cat "$tmp/build.log"; fail "make demo's build of the programs"; }
for p in HUEWARD HUELOAD HUEDUMP HUEPUSH hue-mkhost hueward-door; do
  [ -x "$tmp/bin/$p" ] || fail "no program $p in $tmp/bin"
done
"$tmp/bin/hue-mkhost" "$tmp/host" > /dev/null || fail "hue-mkhost of make demo's build"
out=$("$tmp/bin/HUEDUMP" "$tmp/host/" | tr -d "\r") || fail "HUEDUMP of make demo's build: $out"
[ "$out" = "7 15 112 14 11 10 13 9 12 3 14" ] || fail "HUEDUMP of make demo's build said: $out"
echo "the programs configure without the test packages and build as make demo builds them"
