# Orvane: developer commands. See README.md.
BUILD_DIR   ?= build
BENCH_DIR   ?= build-bench
FUZZ_DIR    ?= build-fuzz
JOBS        ?= $(shell nproc)
CTEST_ARGS  ?=
FUZZ_SECONDS ?= 60

.PHONY: deps configure build test bench fuzz run clean

deps:
	@scripts/deps.sh

# build/ is the sanitized development tree that `make test` runs.
configure:
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: deps
	@cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_SANITIZE=OFF
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target orvane_benchmarks
	@scripts/run-benchmarks.sh $(BENCH_DIR)

# The libFuzzer targets (clang, tree build-fuzz/), each run for FUZZ_SECONDS from its seeds in
# tests/fuzz/seeds/<target>; the corpus each grows is kept in build-fuzz/corpus/<target>.
# FUZZ_TARGET chooses one (mcp_parser, mcp_endpoint, listing_answer, devtools, bidi); without it
# all run in turn. Example: make fuzz FUZZ_TARGET=mcp_endpoint FUZZ_SECONDS=600
FUZZ_TARGETS ?= mcp_parser mcp_endpoint listing_answer devtools bidi
FUZZ_TARGET  ?= $(FUZZ_TARGETS)
FUZZ_FLAGS   ?=

fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++ -DORVANE_FUZZ=ON
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGET))
	@set -e; for target in $(FUZZ_TARGET); do \
		mkdir -p $(FUZZ_DIR)/corpus/$$target; \
		echo "== fuzz_$$target for $(FUZZ_SECONDS) s"; \
		QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
		$(FUZZ_DIR)/tests/fuzz/fuzz_$$target -max_total_time=$(FUZZ_SECONDS) -max_len=70000 \
			-timeout=30 -print_final_stats=1 $(FUZZ_FLAGS) \
			$(FUZZ_DIR)/corpus/$$target tests/fuzz/seeds/$$target; \
	done

# An optimised build without sanitizers, as a user runs it; `make run ARGS=--show-panel` etc.
run: deps release-build
	@$(RELEASE_DIR)/Orvane/app/orvane $(ARGS)

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) $(FUZZ_DIR) $(RELEASE_DIR)

# Installing and packing use an optimised tree without sanitizers (build-release/).
RELEASE_DIR ?= build-release
PREFIX      ?= /usr/local

.PHONY: release-build install deb

release-build:
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_SANITIZE=OFF
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target orvane

# Binary, desktop entry, icons and AppStream metainfo into their XDG places under PREFIX
# (DESTDIR=... stages them elsewhere). Example: sudo make install PREFIX=/usr
install: deps release-build
	@cmake --install $(RELEASE_DIR) --prefix $(PREFIX)

# build-release/orvane_<version>_<arch>.deb, with its dependencies declared, then checked.
deb: deps release-build
	@rm -f $(RELEASE_DIR)/orvane_*.deb
	@cd $(RELEASE_DIR) && cpack -G DEB
	@scripts/check-deb.sh $(RELEASE_DIR)/orvane_*.deb
