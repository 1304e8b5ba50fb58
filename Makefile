# The README's commands: make, make test, make bench (make demo arrives with the demo BBS).
BUILD      ?= build
ASAN_BUILD ?= $(BUILD)/asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

# Debian packages the build and the tests need.
DEB_PACKAGES = cmake g++ make pkg-config libgtest-dev libgmock-dev libvterm-dev \
               libbenchmark-dev libncurses-dev clang libclang-rt-14-dev

.PHONY: all build test bench deps clean fuzz stress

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
	cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DHUE_BENCH=ON
	cmake --build $(BUILD)/bench -j $(JOBS)
	@{ cmake --build $(BUILD)/bench --target run-bench; echo $$? > $(BUILD)/bench/run-bench.status; } 2>&1 \
	  | tee $(BUILD)/bench/bench.log
	$(BUILD)/bench/bin/hue-bench-summary --bin $(BUILD)/bench/bin --log $(BUILD)/bench/bench.log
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

clean:
	rm -rf $(BUILD)
