#!/bin/sh
# make install on a machine that has only what the programs need: in a copy of the source tree
# with no build directory, where dpkg-query knows only the programs' Debian packages (cmake,
# g++, make, libtelnet-dev), apt-get may not run, and GoogleTest, pkg-config (so libvterm) and
# Google Benchmark cannot be found, `make install DESTDIR=... DOORDIR=...` asks for exactly those
# packages, configures with make demo's settings (cmake/demo.cmake), builds the programs target
# alone (each library as one compile unit, hardened) and installs the door directory and the
# manual pages; the build has the programs, the include check and no test program, and the
# installed programs run. Then plain make has nothing left to do, and a build directory that is
# configured with the tests stays so when make install builds in it again. (A configure that
# still looked for the test packages, a make install that checked for a test tool, or two files
# of one library that define the same private name, fail here.)
set -eu
src=${HUE_SOURCE:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
. "$src/tests/sysop_install_checks.sh"

# The tree as a fresh clone has it: the files git knows (and new ones not yet added), no build/.
mkdir "$tmp/src"
if git -C "$src" rev-parse --git-dir > /dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard) |
    (cd "$src" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
    (cd "$src" && xargs -0 cp -P --parents -t "$tmp/src")
else
  (cd "$src" && tar cf - --exclude=./build .) | (cd "$tmp/src" && tar xf -)
fi
[ ! -e "$tmp/src/build" ] || fail "the copy of the tree has a build directory"

# The machine: the programs' packages installed, nothing else; every question and every
# apt-get run recorded.
mkdir "$tmp/fake"
cat > "$tmp/fake/dpkg-query" <<EOF
#!/bin/sh
for package; do :; done
echo "\$package" >> "$tmp/asked"
case \$package in
  cmake | g++ | make | libtelnet-dev) printf 'install ok installed' ;;
  *) echo "dpkg-query: no packages found matching \$package" >&2; exit 1 ;;
esac
EOF
printf '#!/bin/sh\necho "apt-get $*" >> "%s/apt-get.log"\nexit 1\n' "$tmp" > "$tmp/fake/apt-get"
chmod 755 "$tmp/fake/dpkg-query" "$tmp/fake/apt-get"
without_test_packages="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"
make_here() {
  env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS PATH="$tmp/fake:$PATH" \
    make --no-print-directory -C "$tmp/src" JOBS=4 "$@"
}

door=/bbs/doors/hueward
make_here install DESTDIR="$tmp/root" DOORDIR="$door" PREFIX=/usr \
  CMAKE_FLAGS="$without_test_packages" > "$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; fail "make install on a machine with only the programs' packages"; }
[ ! -e "$tmp/apt-get.log" ] || fail "make install ran $(cat "$tmp/apt-get.log")"
asked=$(sort -u "$tmp/asked" | tr '\n' ' ')
[ "$asked" = "cmake g++ libtelnet-dev make " ] || fail "make install asked for the packages $asked"

build="$tmp/src/build"
grep -qx "HUE_TESTS:BOOL=OFF" "$build/CMakeCache.txt" || fail "make install configured the tests"
grep -qx "CMAKE_UNITY_BUILD:BOOL=ON" "$build/CMakeCache.txt" || fail "not make demo's configuration"
targets=$(cmake --build "$build" --target help)
for t in programs include_check HUEWARD HUELOAD HUEDUMP HUEPUSH hue-mkhost hueward-door; do
  echo "$targets" | grep -qx "\.\.\. $t" || fail "no target $t"
done
if echo "$targets" | grep -E '_test$|hue-screenshot|hue_posix_probe|hue-stress'; then
  fail "test programs in a build without the tests"
fi
built=$(ls "$build/bin" | tr '\n' ' ')
[ "$built" = "HUEDUMP HUELOAD HUEPUSH HUEWARD hue-mkhost huedump hueload huepush hueward hueward-door " ] ||
  fail "make install built more or less than the programs: $built"
HUE_BIN="$build/bin" sh "$src/tests/hardened_programs_check.sh" > "$tmp/hardened.log" 2>&1 ||
  { cat "$tmp/hardened.log"; fail "the programs of make install's build are not hardened"; }

# What make install puts into the door directory and the manual pages.
dir="$tmp/root$door"
fresh_install_check "$dir" "$tmp/root/usr/share/man/man1" "$door"
"$build/bin/hue-mkhost" "$tmp/host" > /dev/null || fail "hue-mkhost of make install's build"
out=$("$dir/HUEDUMP" "$tmp/host/" | tr -d "\r") || fail "the installed HUEDUMP: $out"
[ "$out" = "7 15 112 14 11 10 13 9 12 3 14" ] || fail "the installed HUEDUMP said: $out"

# Plain make: the same programs, nothing left to build.
make_here > "$tmp/make.log" 2>&1 || { cat "$tmp/make.log"; fail "make after make install"; }
grep -q "Linking\|Building" "$tmp/make.log" && { cat "$tmp/make.log"; fail "make built again"; }

# A build directory configured with the tests (as make test leaves it) is built, not
# configured anew without them, and only its programs are built.
cmake "$build" -DHUE_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=OFF \
  > "$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log"; fail "configure with the tests"; }
make_here install DESTDIR="$tmp/root2" DOORDIR="$door" PREFIX=/usr > "$tmp/install2.log" 2>&1 ||
  { cat "$tmp/install2.log"; fail "make install in a build directory with the tests"; }
grep -qx "HUE_TESTS:BOOL=ON" "$build/CMakeCache.txt" || fail "make install configured the tests away"
[ "$(ls "$build/bin" | tr '\n' ' ')" = "$built" ] ||
  fail "make install built test programs: $(ls "$build/bin" | tr '\n' ' ')"
[ -x "$tmp/root2$door/HUEWARD" ] || fail "make install in a build directory with the tests"
echo "make install needs and builds only the programs, and installs them"
