# The README's commands: make demo, make test, make, make bench, make screenshot; make install
# for a BBS. make, make install and make demo need only what the programs need (a C++ compiler,
# CMake, make and libtelnet) and build only the programs; make test, make bench, make screenshot,
# make stress and make fuzz need the test tools as well.
BUILD      ?= build
ASAN_BUILD ?= $(BUILD)/asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

# Debian packages: the programs need only the first four (make, make install, make demo); the
# tests, the benchmarks and the sanitizer and fuzz builds need the rest as well.
PROGRAM_PACKAGES = cmake g++ make libtelnet-dev
DEB_PACKAGES = $(PROGRAM_PACKAGES) pkg-config libgtest-dev libgmock-dev libvterm-dev \
               libbenchmark-dev libncurses-dev man-db groff-base clang libclang-rt-14-dev socat \
               logrotate systemd libfaketime

.PHONY: all programs build test bench deps deps-programs clean install install-files \
        install-logrotate demo demo-reset fuzz stress stress-cluster cluster-deps screenshot

all: programs

# The missing packages of the list are installed with apt-get when run as root; otherwise the
# apt-get line to run is printed.
deps: PACKAGES = $(DEB_PACKAGES)
deps-programs: PACKAGES = $(PROGRAM_PACKAGES)
cluster-deps: PACKAGES = $(CLUSTER_PACKAGES)
deps deps-programs cluster-deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq$$missing; \
	  else \
	    echo "Missing Debian packages. Install them with:"; \
	    echo "  sudo apt-get install$$missing"; \
	    exit 1; \
	  fi; \
	fi

# $(BUILD) configured for the programs alone when it is new (cmake/demo.cmake: no test program
# and no test package looked for; CMAKE_FLAGS are added to it); a $(BUILD) that make test
# configured with the tests is left so.
CMAKE_FLAGS ?=
CONFIGURE_PROGRAMS = { [ -f $(BUILD)/CMakeCache.txt ] || \
  cmake -C cmake/demo.cmake -S . -B $(BUILD) $(CMAKE_FLAGS); }
# $(BUILD) configured with the tests, also when make, make install or make demo configured it
# without them.
CONFIGURE_FULL = { grep -qs "^HUE_TESTS:BOOL=ON" $(BUILD)/CMakeCache.txt || \
  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=OFF \
        -DHUE_TESTS=ON; }
CONFIGURE_ASAN = { [ -f $(ASAN_BUILD)/CMakeCache.txt ] || \
  cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DHUE_SANITIZE=ON; }
STEP = sh tests/make_step.sh

# make: the programs (the four, hueward-door and hue-mkhost), with the hardening flags, and
# nothing else: the programs target of $(BUILD).
programs: deps-programs
	@$(CONFIGURE_PROGRAMS)
	cmake --build $(BUILD) -j $(JOBS) --target programs

# Everything, the tests and their tools too (make screenshot and make stress run those).
build: deps
	@$(CONFIGURE_FULL)
	cmake --build $(BUILD) -j $(JOBS)

# make test: both builds, their output shown only when one fails; then the tests of each, one
# line per test program and, for a test that fails, its name and its whole output.
test: deps
	@$(STEP) $(BUILD)/make-test-build.log "make test: building everything in $(BUILD)/" \
	  sh -c '$(CONFIGURE_FULL) && cmake --build $(BUILD) -j $(JOBS)'
	@$(STEP) $(ASAN_BUILD)/make-test-build.log \
	  "make test: building everything with AddressSanitizer and UBSan in $(ASAN_BUILD)/" \
	  sh -c '$(CONFIGURE_ASAN) && cmake --build $(ASAN_BUILD) -j $(JOBS)'
	@echo "make test: the tests of $(BUILD)/"
	@sh tests/ctest_summary.sh $(BUILD) $(JOBS)
	@echo "make test: the tests of $(ASAN_BUILD)/, under the sanitizers"
	@sh tests/ctest_summary.sh $(ASAN_BUILD) $(JOBS) ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1

# make screenshot: docs/editor.svg, editor-keys.svg and editor-colors.svg made anew from the
# real HUEWARD on a pseudo-terminal (a test fails while they differ from the program's screen).
screenshot: build
	$(BUILD)/bin/hue-screenshot $(BUILD)/bin docs

bench: deps
	cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUE_BENCH=ON
	cmake --build $(BUILD)/bench -j $(JOBS)
	@{ cmake --build $(BUILD)/bench --target run-bench; echo $$? > $(BUILD)/bench/run-bench.status; } 2>&1 \
	  | tee $(BUILD)/bench/bench.log
	$(BUILD)/bench/bin/hue-bench-summary --bin $(BUILD)/bench/bin --log $(BUILD)/bench/bench.log \
	  --cluster $(CLUSTER_DIR)/results.txt
	@exit $$(cat $(BUILD)/bench/run-bench.status)

# libFuzzer: every fuzz target built with clang, ASan and UBSan into $(FUZZ_BUILD), each run
# for FUZZ_SECONDS on a working copy of its seed corpus. Findings land in $(FUZZ_BUILD)/findings.
FUZZ_BUILD   ?= $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
FUZZ_CC      ?= clang
FUZZ_CXX     ?= clang++

fuzz: deps
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DHUE_FUZZ=ON -DHUE_SANITIZE=ON -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link -Wno-error -include $(CURDIR)/tests/fuzz/source_location_shim.h"
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz-targets
	@mkdir -p $(FUZZ_BUILD)/findings; status=0; \
	for src in tests/fuzz/*_fuzz.cc; do \
	  name=$$(basename $$src _fuzz.cc); bin=$(FUZZ_BUILD)/bin/fuzz_$$name; \
	  [ -x $$bin ] || { echo "fuzz_$$name: not built"; status=1; continue; }; \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
	  echo "== fuzz_$$name for $(FUZZ_SECONDS) s"; \
	  $$bin -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/findings/$$name- \
	    $(FUZZ_BUILD)/corpus/$$name tests/fuzz/corpus/$$name 2>$(FUZZ_BUILD)/fuzz_$$name.log \
	    || { echo "fuzz_$$name: FINDING, see $(FUZZ_BUILD)/fuzz_$$name.log"; status=1; }; \
	  grep -E '^stat::number_of_executed_units|^stat::new_units_added' $(FUZZ_BUILD)/fuzz_$$name.log; \
	done; exit $$status

# The long multi-node stress of the real programs (the short form runs in `make test`).
STRESS_ROUNDS ?= 10
stress: build
	HUE_BIN=$(CURDIR)/$(BUILD)/bin $(BUILD)/bin/hue-stress --rounds $(STRESS_ROUNDS)

# The same stress with the door and BBS directories on a replica-3 GlusterFS volume of three
# bricks on this machine, through three FUSE mounts, with a brick killed mid-round; needs root
# and /dev/fuse, takes minutes, and stays out of `make test`. CLUSTER_SETTINGS=defaults runs it
# with the volume's defaults and plain mounts, for comparison. Results in $(CLUSTER_DIR).
CLUSTER_PACKAGES ?= glusterfs-server glusterfs-client
CLUSTER_SETTINGS ?= tuned
CLUSTER_ROUNDS   ?= 6
CLUSTER_DIR      ?= $(BUILD)/stress-cluster

stress-cluster: build cluster-deps
	HUE_BIN=$(CURDIR)/$(BUILD)/bin bash tests/stress/cluster.sh --settings $(CLUSTER_SETTINGS) \
	  --rounds $(CLUSTER_ROUNDS) $(CLUSTER_DIR)

clean:
	rm -rf $(BUILD)

# make install DOORDIR=/path/to/doors/hueward [PREFIX=/usr/local] [DESTDIR=] [DOOROWNER=user:group]
#              [LOG=no]
# The programs (stripped of their debug information), their lower-case links and hueward-door
# go into DOORDIR, replaced by rename so that nodes running the door keep their copy;
# HUEWARD.CFG, HUEWARD.DAT and HUEWARD.LOG are never overwritten (nor when they exist under a
# name in other letter case): a missing HUEWARD.CFG comes from the sample, a missing
# HUEWARD.DAT is made with HUEWARD /X, a missing HUEWARD.LOG is made empty (not with LOG=no).
# DOOROWNER, when given, becomes the owner of DOORDIR, HUEWARD.CFG, HUEWARD.DAT and HUEWARD.LOG
# (a link among them is handed over itself, never the file it names)
# (the user the BBS runs doors as); without it a note says whose they are and who can save.
# The logrotate stanza and the telnet trial's systemd units of dist/ go into DOORDIR with the
# door directory filled in; make install-logrotate puts the stanza into /etc/logrotate.d/.
PREFIX    ?= /usr/local
MANDIR    ?= $(PREFIX)/share/man/man1
BIN       ?= $(BUILD)/bin
PROGRAMS   = HUEWARD HUELOAD HUEDUMP HUEPUSH
STRIP     ?= strip

install: programs
	@$(MAKE) --no-print-directory install-files

install-files:
	@set -e; \
	if [ -z "$(DOORDIR)" ]; then \
	  echo "Give the door directory: make install DOORDIR=/path/to/doors/hueward"; exit 2; \
	fi; \
	for p in $(PROGRAMS) hueward-door; do \
	  [ -x "$(BIN)/$$p" ] || { echo "$(BIN)/$$p is missing: run make first"; exit 2; }; \
	done; \
	dir="$(DESTDIR)$(DOORDIR)"; \
	install -d "$$dir"; \
	for p in $(PROGRAMS) hueward-door; do \
	  install -m 755 "$(BIN)/$$p" "$$dir/.$$p.new"; \
	  if [ "$$(head -c 4 "$$dir/.$$p.new" | tail -c 3)" = ELF ]; then $(STRIP) "$$dir/.$$p.new"; fi; \
	  mv -f "$$dir/.$$p.new" "$$dir/$$p"; \
	done; \
	for p in $(PROGRAMS); do \
	  ln -sfn "$$p" "$$dir/$$(echo $$p | tr A-Z a-z)"; \
	done; \
	install -m 644 docs/HUEWARD.CFG.sample "$$dir/HUEWARD.CFG.sample"; \
	has() { ls -A "$$dir" | grep -qix "$$1"; }; \
	if has HUEWARD.CFG; then echo "Kept $$dir/HUEWARD.CFG"; \
	else install -m 644 docs/HUEWARD.CFG.sample "$$dir/HUEWARD.CFG"; \
	  echo "Made $$dir/HUEWARD.CFG from the sample: put your BBS's name and colors in it"; fi; \
	if has HUEWARD.DAT; then echo "Kept $$dir/HUEWARD.DAT"; \
	else "$$dir/HUEWARD" /X </dev/null; chmod 664 "$$dir/HUEWARD.DAT"; \
	  echo "Made an empty $$dir/HUEWARD.DAT with HUEWARD /X"; fi; \
	if has HUEWARD.LOG; then echo "Kept $$dir/HUEWARD.LOG"; \
	elif [ "$(LOG)" != no ]; then install -m 664 /dev/null "$$dir/HUEWARD.LOG"; \
	  echo "Made an empty $$dir/HUEWARD.LOG: every run adds a line to it"; fi; \
	if [ -n "$(DOOROWNER)" ]; then \
	  chown "$(DOOROWNER)" "$$dir"; \
	  for f in $$(ls -A "$$dir" | grep -ix -e HUEWARD.CFG -e HUEWARD.DAT -e HUEWARD.LOG); do \
	    chown -h "$(DOOROWNER)" "$$dir/$$f"; done; \
	else \
	  owners() { set -- $$(stat -c '%U %G %A' "$$dir/$$1"); echo "$$1 (group $$2, $$3)"; }; \
	  dat=$$(ls -A "$$dir" | grep -ix HUEWARD.DAT | head -n 1); \
	  log=$$(ls -A "$$dir" | grep -ix HUEWARD.LOG | head -n 1); \
	  files="its $$dat to $$(owners "$$dat")"; \
	  [ -z "$$log" ] || files="$$files and its $$log to $$(owners "$$log")"; \
	  set -- $$(stat -c '%U %G %A' "$$dir/$$dat"); \
	  who="$$1"; [ "$$(echo "$$3" | cut -c 6)" = w ] && who="$$1 (or as a member of the group $$2)"; \
	  echo "Note: no DOOROWNER was given: $$dir belongs to $$(stat -c %U "$$dir"), $$files."; \
	  echo "The door can save its callers' colors only when the BBS runs its doors as $$who."; \
	  echo "For a BBS that runs its doors as another user, install again as root with that user:"; \
	  echo "  make install DOORDIR=$(DOORDIR) DOOROWNER=bbs"; \
	  echo "and check that the door can save (0: it can):"; \
	  echo "  sudo -u bbs $(DOORDIR)/HUEWARD /Usysop </dev/null >/dev/null; echo \$$?"; \
	  echo "or, as root where there is no sudo:"; \
	  echo "  runuser -u bbs -- $(DOORDIR)/HUEWARD /Usysop </dev/null >/dev/null; echo \$$?"; \
	fi; \
	$(FILL_SHIPPED); \
	install -d "$(DESTDIR)$(MANDIR)"; \
	install -m 644 docs/man/*.1 "$(DESTDIR)$(MANDIR)/"; \
	echo "Installed into $$dir and the manual pages into $(DESTDIR)$(MANDIR)"

# The files of dist/ that name the door directory, written into it with the directory filled
# in (in double quotes in both, % doubled for systemd): the logrotate stanza with the door
# directory's owner and group as the user logrotate rotates as, and the telnet trial's units
# with DOOROWNER's user (bbs when none is given) as the door's user.
FILL_STANZA = \
	path=$$(printf '%s' "$(DOORDIR)" | sed 's/[\\&|]/\\&/g'); \
	set -- $$(stat -c '%U %G' "$$dir"); \
	sed -e "s|@DOORDIR@|$$path|g" -e "s|@DIRUSER@|$$1|g" -e "s|@DIRGROUP@|$$2|g" \
	  dist/hueward.logrotate > "$$t"
FILL_SHIPPED = \
	t=$$(mktemp); trap 'rm -f "$$t"' EXIT; \
	$(FILL_STANZA); \
	install -m 644 "$$t" "$$dir/hueward.logrotate"; \
	path=$$(printf '%s' "$(DOORDIR)" | sed 's/[\\&|]/\\&/g'); \
	unit_path=$$(printf '%s' "$$path" | sed 's/%/%%/g'); \
	user='$(DOOROWNER)'; user=$${user%%:*}; [ -n "$$user" ] || user=bbs; \
	for u in hueward-telnet.socket hueward-telnet@.service; do \
	  sed -e "s|@DOORDIR@|$$unit_path|g" -e "s|@DOORUSER@|$$user|g" "dist/$$u" > "$$t"; \
	  install -m 644 "$$t" "$$dir/$$u"; \
	done

# make install-logrotate DOORDIR=... [DESTDIR=]: the stanza of the door directory that make
# install laid out, into /etc/logrotate.d/hueward (logrotate then rotates HUEWARD.LOG weekly).
# It is filled in from dist/ anew, never copied from DOORDIR: the BBS's user may write there,
# and what lands in /etc/logrotate.d is run by root.
LOGROTATE_DIR ?= /etc/logrotate.d

install-logrotate:
	@set -e; \
	if [ -z "$(DOORDIR)" ]; then \
	  echo "Give the door directory: make install-logrotate DOORDIR=/path/to/doors/hueward"; exit 2; \
	fi; \
	dir="$(DESTDIR)$(DOORDIR)"; \
	[ -f "$$dir/hueward.logrotate" ] || \
	  { echo "$$dir/hueward.logrotate is missing: run make install DOORDIR=$(DOORDIR) first"; exit 2; }; \
	t=$$(mktemp); trap 'rm -f "$$t"' EXIT; \
	$(FILL_STANZA); \
	install -d "$(DESTDIR)$(LOGROTATE_DIR)"; \
	install -m 644 "$$t" "$(DESTDIR)$(LOGROTATE_DIR)/hueward"; \
	echo "Installed $(DESTDIR)$(LOGROTATE_DIR)/hueward: logrotate rotates $(DOORDIR)/HUEWARD.LOG weekly"

# make demo: the programs alone (as make builds them), a demo BBS under build/demo and the door
# on this terminal; make demo-reset starts the demo over (the demo caller's saved colors and the
# demo host are made anew).
DEMO_DIR ?= $(BUILD)/demo

demo: deps-programs
	@$(STEP) $(BUILD)/make-demo-build.log \
	  "make demo: building HUEWARD, HUELOAD, HUEDUMP, HUEPUSH, hue-mkhost and hueward-door" \
	  sh -c '$(CONFIGURE_PROGRAMS) && cmake --build $(BUILD) -j $(JOBS) --target programs'
	@sh demo/run-demo.sh "$(BIN)" "$(DEMO_DIR)"

demo-reset:
	rm -rf "$(DEMO_DIR)"
	@echo "The demo starts over at the next make demo."
