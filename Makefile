# make run   builds and starts the game
# make test  builds and runs every test (also under the sanitizers)
# make bench runs the benchmarks and the whole-program figures

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

RUN_PKGS  = cmake g++ make libsdl2-dev
TEST_PKGS = $(RUN_PKGS) libgtest-dev libbenchmark-dev libpng-dev valgrind xvfb xauth xdotool imagemagick sox x11-utils \
            x11-xkb-utils xkb-data openbox python3

.PHONY: run test bench build deps-run deps-test clean fuzz soak \
        build-release build-asan build-tsan test-release test-asan test-tsan

run: deps-run build
	@test -x $(BUILD)/korvo || { \
	  echo "make run: the window program was not built: CMake did not find SDL2." >&2; \
	  echo "Install SDL2's development files (Debian, Ubuntu: libsdl2-dev; Fedora: SDL2-devel;" >&2; \
	  echo "Arch: sdl2; openSUSE: libSDL2-devel; macOS: brew install sdl2), then make run again." >&2; \
	  exit 1; }
	cd $(BUILD) && ./korvo

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The three builds are configured and built side by side; then the normal
# build's tests run (the real-window ones among them, alone), and the two
# sanitizer builds' tests side by side.
test: deps-test
	@$(MAKE) --no-print-directory -j3 build-release build-asan build-tsan
	@$(MAKE) --no-print-directory test-release
	@$(MAKE) --no-print-directory -j2 test-asan test-tsan

build-release: build

build-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKORVO_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

build-tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_TSAN=ON -DKORVO_BENCH=OFF >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target korvo_tests korvo_fuzz korvo_soak

test-release:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# Nearly every test runs the game on the headless host's own thread, which
# hands control to and fro with the test's: all of them, and the short fuzz
# and soak runs, under ThreadSanitizer.
test-tsan:
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS) -L threads

bench: deps-test build
	$(BUILD)/korvo_bench
	tools/bench_window.sh $(BUILD)/korvo

fuzz: build
	$(BUILD)/korvo_fuzz --seconds $${SECONDS_TO_RUN:-1800}

soak: build
	$(BUILD)/korvo_soak --games 10000

deps-run:
	@tools/deps.sh $(RUN_PKGS)

deps-test:
	@tools/deps.sh $(TEST_PKGS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
