# make run   builds and starts the game
# make test  builds and runs every test (also under the sanitizers)
# make check builds and runs the unit and headless tests only (seconds)
# make bench runs the benchmarks and the whole-program figures
# make install   installs the game (PREFIX=/usr/local, DESTDIR for staging)
# make uninstall removes what make install installed
# make deb       builds the Debian package into build-deb/
# make windows   builds the Windows edition: build-win/korvo.exe, its zip and its setup program
#                (SIGN_CERT=cert.pem SIGN_KEY=key.pem, or SIGN_CERT=cert.pfx, signs them)
# make web       builds the browser edition into build-web/ (a static site)
# make web-run   serves build-web/ on 127.0.0.1

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
WIN_BUILD  ?= build-win
WEB_SITE   ?= build-web
WEB_BUILD  ?= build-web-obj
WEB_PORT   ?= 8000
# The relay the page uses for link play (make web RELAY=wss://...); empty:
# the one at the page's own site (korvo-server's /relay).
RELAY      ?=
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
DEB_OUT    ?= build-deb
CMAKE_ARGS ?=
VERSION    := $(shell sed -n 's/^project.Korvo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

RUN_PKGS  = cmake g++ make libsdl2-dev libsodium-dev pkg-config libboost1.81-dev libssl-dev
CHECK_PKGS = cmake g++ make libgtest-dev libsodium-dev pkg-config
DEB_PKGS  = $(RUN_PKGS) debhelper dpkg-dev lintian
WIN_PKGS  = cmake g++ make g++-mingw-w64-x86-64 libboost1.81-dev nsis python3 $(if $(SIGN_CERT),osslsigncode)
TEST_PKGS = $(DEB_PKGS) systemd nginx openssl curl libgtest-dev libbenchmark-dev libpng-dev valgrind xvfb xauth xdotool imagemagick sox \
            x11-utils desktop-file-utils appstream man-db librsvg2-bin util-linux openbox \
            x11-xkb-utils xkb-data python3 g++-mingw-w64-x86-64 nsis osslsigncode wine wine64 pulseaudio pulseaudio-utils \
            pipewire pipewire-bin wireplumber pipewire-pulse dbus libasound2-plugins avahi-daemon libavahi-client3 \
            nftables vde-switch vde-wirefilter iproute2 iputils-ping
# The browser edition: Debian's emscripten (it works offline), and for its
# test a real Chromium driven from node (npm comes with some builds of node
# itself; Debian's package only where it is missing).
WEB_PKGS  = cmake make emscripten nodejs python3 gzip brotli
WEB_TEST_PKGS = $(WEB_PKGS) chromium $(if $(shell command -v npm),,npm)

.PHONY: run test check bench build deps-run deps-test deps-check deps-deb clean fuzz soak install uninstall deb \
        build-release build-asan build-tsan test-release test-asan test-tsan deps-windows windows windows-build \
        web web-build web-run bench-web deps-web deps-web-test deps-server opponent-stats

run: deps-run build
	@test -x $(BUILD)/korvo || { \
	  echo "make run: the window program was not built: CMake did not find SDL2." >&2; \
	  echo "Install SDL2's development files (Debian, Ubuntu: libsdl2-dev; Fedora: SDL2-devel;" >&2; \
	  echo "Arch: sdl2; openSUSE: libSDL2-devel; macOS: brew install sdl2), then make run again." >&2; \
	  exit 1; }
	cd $(BUILD) && ./korvo

# The normal build has the Windows edition's tests only where make test
# builds that edition beside it (build-release).
build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKORVO_WINDOWS_EXE= >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The five builds (the Windows and the browser editions among them) are
# configured and built side by side; then the normal build's tests run (the
# real-window ones among them, alone; the Windows edition's under Wine; the
# browser edition's in Chromium), then the two
# sanitizer builds' tests, one after the other.
test: deps-test deps-web-test
	@$(MAKE) --no-print-directory -j5 build-release build-asan build-tsan windows-build web-build
	@$(MAKE) --no-print-directory test-release
	@# One after the other: the real-time sound and window tests in each run
	@# alone (RUN_SERIAL), which a second test run beside them would undo.
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory test-tsan

build-release:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKORVO_WINDOWS_EXE=$(abspath $(WIN_BUILD))/korvo.exe >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The inner loop: only the test program, and only its tests (label quick).
check: deps-check
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target korvo_tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L quick

build-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKORVO_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

build-tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_TSAN=ON -DKORVO_BENCH=OFF >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target korvo_tests korvo_fuzz korvo_soak link_fuzz

test-release:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# Nearly every test runs the game on the headless host's own thread, which
# hands control to and fro with the test's: all of them, and the short fuzz
# and soak runs, under ThreadSanitizer.
test-tsan:
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS) -L '^(quick|tsan)$$'

# The figures of the three editions (the window, korvo.exe, the page) in one
# run go to docs/figures.md, beside the last release's (bench/release-figures.tsv).
bench: deps-test deps-web-test
	@$(MAKE) --no-print-directory -j3 build windows-build web-build
	$(BUILD)/korvo_bench
	tools/bench_sound.sh $(BUILD)/korvo
	tools/bench_link.sh $(BUILD)/korvo $(BUILD)/korvo_link_peer
	tools/bench_anyone.py $(BUILD)/server/korvo-server $(BUILD)/korvo_link_peer
	tools/bench_figures.py --window $(BUILD)/korvo --exe $(WIN_BUILD)/korvo.exe --site $(WEB_SITE)

# Debian's emcc finds its JavaScript optimizer's modules only through NODE_PATH.
web: deps-web web-build

web-build:
	NODE_PATH=/usr/share/nodejs emcmake cmake -S hosts/web -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DKORVO_SITE_DIR=$(abspath $(WEB_SITE)) -DKORVO_RELAY="$(RELAY)" >/dev/null
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS)

# The site and the relay for link play, from korvo-server on one port.
web-run: web deps-server
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target korvo-server
	@echo "Korvo in the browser: http://127.0.0.1:$(WEB_PORT)/  (Ctrl+C stops the server)"
	$(BUILD)/server/korvo-server --address 127.0.0.1 --port $(WEB_PORT) --site $(WEB_SITE)

# The browser's figures (tools/bench_web.js) and the page's picture for the README.
bench-web: deps-web-test web
	tools/bench_web.sh $(WEB_SITE)

windows: deps-windows windows-build

# Signed only when a certificate is given: SIGN_CERT (and its SIGN_KEY, unless
# it is a .pfx); a password is read from the file KORVO_SIGN_PASS_FILE names.
SIGN_CERT ?=
SIGN_KEY  ?=
windows-build:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DKORVO_SIGN_CERT="$(if $(SIGN_CERT),$(abspath $(SIGN_CERT)))" -DKORVO_SIGN_KEY="$(if $(SIGN_KEY),$(abspath $(SIGN_KEY)))" >/dev/null
	cmake --build $(WIN_BUILD) -j $(JOBS)

# The opponents side by side (about an hour on 15 cores), and the plot.
opponent-stats: build
	$(BUILD)/opponent_stats --games 2000 --csv docs/opponent_stats.csv > docs/opponent_stats.md
	$(BUILD)/plot_opponents docs/opponent_stats.csv docs/opponents.svg

fuzz: build
	$(BUILD)/korvo_fuzz --seconds $${SECONDS_TO_RUN:-1800}
	$(BUILD)/link_fuzz --iterations 1000000000 --seconds $${SECONDS_TO_RUN:-1800}

soak: build
	$(BUILD)/korvo_soak --games 10000

install: deps-run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# The files install recorded (give the same DESTDIR as to install).
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)/" >&2; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do rm -f -- "$(DESTDIR)$$f" && echo "removed $(DESTDIR)$$f"; done < $(BUILD)/install_manifest.txt

# Built from a copy of the tree, so that the package's build leaves nothing
# in the source folder; the .deb lands in $(DEB_OUT)/.
deb: deps-deb
	@set -e; tmp=$$(mktemp -d); trap 'rm -rf "$$tmp"' EXIT; \
	mkdir "$$tmp/korvo-$(VERSION)"; \
	tar --exclude=./.git --exclude='./build*' --exclude='./$(DEB_OUT)' --exclude=./tests/web/node_modules -cf - . | tar -xf - -C "$$tmp/korvo-$(VERSION)"; \
	(cd "$$tmp/korvo-$(VERSION)" && DEB_BUILD_OPTIONS="parallel=$(JOBS) $$DEB_BUILD_OPTIONS" \
	    dpkg-buildpackage -us -uc -b); \
	rm -rf "$(DEB_OUT)"; mkdir -p "$(DEB_OUT)"; \
	mv "$$tmp"/*.deb "$$tmp"/*.buildinfo "$$tmp"/*.changes "$(DEB_OUT)/"; \
	ls "$(DEB_OUT)"/*.deb

deps-deb:
	@tools/deps.sh $(DEB_PKGS)

deps-run:
	@tools/deps.sh $(RUN_PKGS)

deps-check:
	@tools/deps.sh $(CHECK_PKGS)

deps-server:
	@tools/deps.sh cmake g++ make libboost1.81-dev

deps-test:
	@tools/deps.sh $(TEST_PKGS)

deps-windows:
	@tools/deps.sh $(WIN_PKGS)

deps-web:
	@tools/deps.sh $(WEB_PKGS)

deps-web-test:
	@tools/deps.sh $(WEB_TEST_PKGS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(WIN_BUILD) $(DEB_OUT) $(WEB_SITE) $(WEB_BUILD)
