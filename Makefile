# Orvane: developer commands. See README.md.
BUILD_DIR   ?= build
BENCH_DIR   ?= build-bench
FUZZ_DIR    ?= build-fuzz
JOBS        ?= $(shell nproc)
CTEST_ARGS  ?=

.PHONY: deps configure build test bench run clean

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

run:
	@echo "make run: the Orvane application is not built yet; use make test or make bench." >&2
	@exit 1

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR) $(FUZZ_DIR)
