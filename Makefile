# make run   builds and starts the game
# make test  builds and runs every test (also under the sanitizers)
# make bench runs the benchmarks and the whole-program figures
# make windows builds the Windows edition: build-win/korvo.exe and its zip

BUILD      ?= build
ASAN_BUILD ?= build-asan
WIN_BUILD  ?= build-win
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

RUN_PKGS  = cmake g++ make libsdl2-dev
WIN_PKGS  = cmake g++ make g++-mingw-w64-x86-64
TEST_PKGS = $(RUN_PKGS) libgtest-dev libbenchmark-dev libpng-dev valgrind xvfb xauth xdotool imagemagick sox x11-utils \
            g++-mingw-w64-x86-64 wine wine64 pulseaudio pulseaudio-utils python3

.PHONY: run test bench build deps-run deps-test deps-windows windows windows-build clean fuzz soak

run: deps-run build
	cd $(BUILD) && ./korvo

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKORVO_WINDOWS_EXE=$(abspath $(WIN_BUILD))/korvo.exe >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

windows: deps-windows windows-build

windows-build:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(WIN_BUILD) -j $(JOBS)

# The Linux and the Windows builds side by side, then every test.
test: deps-test
	@$(MAKE) --no-print-directory -j2 build windows-build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKORVO_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

bench: deps-test
	@$(MAKE) --no-print-directory -j2 build windows-build
	$(BUILD)/korvo_bench
	tools/bench_window.sh $(BUILD)/korvo
	tests/win32/bench_wine.sh $(WIN_BUILD)/korvo.exe

fuzz: build
	$(BUILD)/korvo_fuzz --seconds $${SECONDS_TO_RUN:-1800}

soak: build
	$(BUILD)/korvo_soak --games 10000

deps-run:
	@tools/deps.sh $(RUN_PKGS)

deps-test:
	@tools/deps.sh $(TEST_PKGS)

deps-windows:
	@tools/deps.sh $(WIN_PKGS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WIN_BUILD)
