#!/bin/sh
# make demo's build: the source tree configures with HUE_TESTS=OFF while GoogleTest, pkg-config
# (so libvterm) and Google Benchmark count as missing, and the build it gives has the programs
# target, the include check and no test program. (A configure that still looked for them would
# fail here.)
set -eu
src=${HUE_SOURCE:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake -S "$src" -B "$tmp" -DHUE_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  > "$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log"; fail "configure without the test packages"; }
targets=$(cmake --build "$tmp" --target help)
for t in programs include_check HUEWARD HUELOAD HUEDUMP HUEPUSH hue-mkhost hueward-door; do
  echo "$targets" | grep -qx "\.\.\. $t" || fail "no target $t"
done
if echo "$targets" | grep -E '_test$|hue-screenshot|hue_posix_probe|hue-stress'; then
  fail "test programs in a build without the tests"
fi
echo "the programs configure without the test packages"
