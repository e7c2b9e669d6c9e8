# Thin wrapper over CMake. `make test` and `make run` install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-asan test-tsan bench clean

all: build

deps:
	scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS); \
	fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds only the program, the tools and the demo game, and plays it;
# without a display SDL's offscreen driver stands in.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target demo
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then export SDL_VIDEODRIVER=offscreen; fi; \
	  $(BUILD_DIR)/ravlin -game $(BUILD_DIR)/demo/data.win

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Sanitizer builds live in their own folders.
test-asan:
	$(MAKE) test BUILD_DIR=build-asan CMAKE_FLAGS="-DRAVLIN_SANITIZE=ON -DRAVLIN_BENCH=OFF"

# The concurrency tests (threads, locks, jobs, the collector and its worker,
# also beside a running game) under ThreadSanitizer: only the test programs
# that hold them are built. The allocator's runtime-heap paths are tested
# here too, this being the build that sends every block to malloc.
TSAN_TESTS = ^(CThread|HttpThreads\.|OsLayer|JobManager|Collector|Finalisers|DS\.WorkerThreads|AudioThreads|EffectThreads|StreamThreads|GroupThreads|ProgramTest\.TheCollectorsWorker|MemoryManagerTest\.(AlignedBlocks|ReAllocOfAPlainBlock))
test-tsan: deps
	@if [ ! -f build-tsan/build.ninja ]; then \
	  cmake -S . -B build-tsan -G Ninja -DRAVLIN_TSAN=ON -DRAVLIN_BENCH=OFF; \
	fi
	cmake --build build-tsan -j $(JOBS) --target tests_core tests_os tests_ds tests_audio tests_net tests_program ravlin
	cd build-tsan && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/support/tsan.supp" \
	  ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf build build-asan build-tsan
