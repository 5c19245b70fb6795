# make run   builds and starts the game
# make test  builds and runs every test (also under the sanitizers)
# make bench runs the benchmarks and the whole-program figures

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

RUN_PKGS  = cmake g++ make libsdl2-dev
TEST_PKGS = $(RUN_PKGS) libgtest-dev libbenchmark-dev valgrind xvfb xauth xdotool imagemagick sox x11-utils \
            python3 pulseaudio pulseaudio-utils pipewire pipewire-bin wireplumber pipewire-pulse dbus \
            libasound2-plugins

.PHONY: run test bench build deps-run deps-test clean fuzz soak

run: deps-run build
	cd $(BUILD) && ./korvo

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: deps-test build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKORVO_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

bench: deps-test build
	$(BUILD)/korvo_bench
	tools/bench_window.sh $(BUILD)/korvo
	tools/bench_sound.sh $(BUILD)/korvo

fuzz: build
	$(BUILD)/korvo_fuzz --seconds $${SECONDS_TO_RUN:-1800}

soak: build
	$(BUILD)/korvo_soak --games 10000

deps-run:
	@tools/deps.sh $(RUN_PKGS)

deps-test:
	@tools/deps.sh $(TEST_PKGS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
