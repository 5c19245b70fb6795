# make run   builds and starts the game
# make test  builds and runs every test (also under the sanitizers)
# make bench runs the benchmarks and the whole-program figures
# make web   builds the browser edition into build-web/ (a static site)
# make web-run serves build-web/ on 127.0.0.1

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
WEB_SITE   ?= build-web
WEB_BUILD  ?= build-web-obj
WEB_PORT   ?= 8000

RUN_PKGS  = cmake g++ make libsdl2-dev
TEST_PKGS = $(RUN_PKGS) libgtest-dev libbenchmark-dev valgrind xvfb xauth xdotool imagemagick sox x11-utils
# The browser edition: Debian's emscripten (it works offline), and for its
# test a real Chromium driven from node.
WEB_PKGS  = cmake make emscripten nodejs python3
# (npm comes with some builds of node itself; Debian's package only when it is missing.)
WEB_TEST_PKGS = $(WEB_PKGS) chromium $(if $(shell command -v npm),,npm)

.PHONY: run test bench build deps-run deps-test clean fuzz soak web web-build web-run bench-web deps-web deps-web-test

run: deps-run build
	cd $(BUILD) && ./korvo

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The window build and the browser build side by side; the browser's test
# runs in the first ctest when its site is there.
test: deps-test deps-web-test
	$(MAKE) --no-print-directory -j2 build web-build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKORVO_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

bench: deps-test build
	$(BUILD)/korvo_bench
	tools/bench_window.sh $(BUILD)/korvo

# Debian's emcc finds its JavaScript optimizer's modules only through NODE_PATH.
web: deps-web web-build

web-build:
	NODE_PATH=/usr/share/nodejs emcmake cmake -S hosts/web -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DKORVO_SITE_DIR=$(abspath $(WEB_SITE)) >/dev/null
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS)

web-run: web
	@echo "Korvo in the browser: http://127.0.0.1:$(WEB_PORT)/  (Ctrl+C stops the server)"
	cd $(WEB_SITE) && python3 -m http.server --bind 127.0.0.1 $(WEB_PORT)

# The browser's figures (tools/bench_web.js) and the page's picture for the README.
bench-web: deps-web-test web
	tools/bench_web.sh $(WEB_SITE)

fuzz: build
	$(BUILD)/korvo_fuzz --seconds $${SECONDS_TO_RUN:-1800}

soak: build
	$(BUILD)/korvo_soak --games 10000

deps-run:
	@tools/deps.sh $(RUN_PKGS)

deps-test:
	@tools/deps.sh $(TEST_PKGS)

deps-web:
	@tools/deps.sh $(WEB_PKGS)

deps-web-test:
	@tools/deps.sh $(WEB_TEST_PKGS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WEB_SITE) $(WEB_BUILD)
