# The README's commands: make demo, make test, make, make bench; make install for a BBS.
BUILD      ?= build
ASAN_BUILD ?= $(BUILD)/asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

# Debian packages the build and the tests need.
DEB_PACKAGES = cmake g++ make pkg-config libgtest-dev libgmock-dev libvterm-dev \
               libbenchmark-dev libncurses-dev man-db groff-base

.PHONY: all build test bench deps clean install install-files demo demo-reset

all: build

deps:
	@missing=""; \
	for p in $(DEB_PACKAGES); do \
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

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DHUE_SANITIZE=ON

test: build $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUE_BENCH=ON
	cmake --build $(BUILD)/bench -j $(JOBS)
	cmake --build $(BUILD)/bench --target run-bench

clean:
	rm -rf $(BUILD)

# make install DOORDIR=/path/to/doors/hueward [PREFIX=/usr/local] [DESTDIR=] [DOOROWNER=user:group]
# The programs, their lower-case links and hueward-door go into DOORDIR, replaced by rename so
# that nodes running the door keep their copy; HUEWARD.CFG and HUEWARD.DAT are never
# overwritten (nor when they exist under a name in other letter case): a missing HUEWARD.CFG
# comes from the sample, a missing HUEWARD.DAT is made with HUEWARD /X. DOOROWNER, when given,
# becomes the owner of DOORDIR, HUEWARD.CFG and HUEWARD.DAT (the user the BBS runs doors as).
PREFIX    ?= /usr/local
MANDIR    ?= $(PREFIX)/share/man/man1
BIN       ?= $(BUILD)/bin
PROGRAMS   = HUEWARD HUELOAD HUEDUMP HUEPUSH

install: build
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
	  install -m 755 "$(BIN)/$$p" "$$dir/.$$p.new"; mv -f "$$dir/.$$p.new" "$$dir/$$p"; \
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
	if [ -n "$(DOOROWNER)" ]; then \
	  chown "$(DOOROWNER)" "$$dir"; \
	  for f in $$(ls -A "$$dir" | grep -ix -e HUEWARD.CFG -e HUEWARD.DAT); do \
	    chown "$(DOOROWNER)" "$$dir/$$f"; done; \
	fi; \
	install -d "$(DESTDIR)$(MANDIR)"; \
	install -m 644 docs/man/*.1 "$(DESTDIR)$(MANDIR)/"; \
	echo "Installed into $$dir and the manual pages into $(DESTDIR)$(MANDIR)"

# make demo: a demo BBS under build/demo and the door on this terminal; make demo-reset starts
# the demo over (the demo caller's saved colors and the demo host are made anew).
DEMO_DIR ?= $(BUILD)/demo

demo: build
	@sh demo/run-demo.sh "$(BIN)" "$(DEMO_DIR)"

demo-reset:
	rm -rf "$(DEMO_DIR)"
	@echo "The demo starts over at the next make demo."
