# Thin wrapper over CMake. `make run` installs what building and playing
# need first, `make test` (and the other test targets) also what the tests need.
#
# Folders: build (plain optimised build: `make run`, `make test-release`,
# `make bench`), build-asan (`make test`: AddressSanitizer and
# UndefinedBehaviorSanitizer, so one compile serves the tests and the memory
# checks), build-tsan (`make test-tsan`).
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DEPS_FLAGS ?=
TEST_DEPS = DEPS_FLAGS=--tests
ASAN_FLAGS = -DRAVLIN_SANITIZE=ON

.PHONY: all deps configure build run test test-build test-release test-asan test-tsan tsan-build check bench bench-build bench-smoke clean

all: build

deps:
	scripts/install-deps $(DEPS_FLAGS)

# The targets that install the tests' packages also ask CMake for the tests
# (a missing library then stops the configure, naming it); a folder
# configured without them (by `make run`, say) is configured again.
TESTS_ON = $(if $(filter --tests,$(DEPS_FLAGS)),-DRAVLIN_TESTS=ON)

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ] || \
	    { [ -n "$(TESTS_ON)" ] && ! grep -qx 'RAVLIN_TESTS:STRING=ON' $(BUILD_DIR)/CMakeCache.txt; }; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) $(TESTS_ON); \
	fi

# Plain `make`: the program, the tools and the demo, and everything the
# tests need when their packages are installed (CMake's configure says
# once when they are not; the benchmarks are built by `make bench`).
build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds only the program, the tools and the demo game, and plays it;
# without a display the program plays it offscreen and says so.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target demo
	$(BUILD_DIR)/ravlin -game $(BUILD_DIR)/demo/data.win

check: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer.
test:
	$(MAKE) check BUILD_DIR=$(ASAN_DIR) CMAKE_FLAGS="$(ASAN_FLAGS)" $(TEST_DEPS)

# What `make test` builds, without running the tests (CI times the two apart).
test-build:
	$(MAKE) build BUILD_DIR=$(ASAN_DIR) CMAKE_FLAGS="$(ASAN_FLAGS)" $(TEST_DEPS)

# The same tests in the plain optimised build (a few checks run only here:
# those that count the C heap's calls or limit the address space, and the
# damaged-seed sweeps on the stack instructions).
test-release:
	$(MAKE) check $(TEST_DEPS)

test-asan: test

# The concurrency tests (threads, locks, jobs, the collector and its worker,
# also beside a running game) under ThreadSanitizer: only the test programs
# that hold them are built. The allocator's runtime-heap paths are tested
# here too, this being the build that sends every block to malloc.
TSAN_TESTS = ^(CThread|HttpThreads\.|OsLayer|JobManager|Collector|Finalisers|DS\.WorkerThreads|AudioThreads|EffectThreads|StreamThreads|GroupThreads|ProgramTest\.TheCollectorsWorker|MemoryManagerTest\.(AlignedBlocks|ReAllocOfAPlainBlock|ResizeKeeps))
tsan-build:
	scripts/install-deps --tests
	@if [ ! -f build-tsan/build.ninja ]; then \
	  cmake -S . -B build-tsan -G Ninja -DRAVLIN_TSAN=ON -DRAVLIN_TESTS=ON; \
	fi
	cmake --build build-tsan -j $(JOBS) --target tests_core tests_os tests_ds tests_audio tests_net tests_program ravlin

test-tsan: tsan-build
	cd build-tsan && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/support/tsan.supp" \
	  ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

# The benchmarks, built and run in the plain optimised build.
bench:
	$(MAKE) configure $(TEST_DEPS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

# CI's check that the benchmarks (and the tools no test uses) still build
# and run: in the folder of `make test` (no build of its own), each
# benchmark once on a tiny size.
bench-build:
	$(MAKE) configure $(TEST_DEPS) BUILD_DIR=$(ASAN_DIR) CMAKE_FLAGS="$(ASAN_FLAGS)"
	cmake --build $(ASAN_DIR) -j $(JOBS) --target benchmarks extra-tools

bench-smoke: bench-build
	scripts/bench-smoke $(ASAN_DIR)

clean:
	rm -rf build build-asan build-tsan
