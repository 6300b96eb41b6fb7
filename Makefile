# Two commands do everything on a fresh Debian 12 machine: `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The built bundle and its shape (core/platform/BundleLayout.hpp; CMake lays it out).
BUNDLE := build/Zumbrel.app
APP_IN_BUNDLE := Contents/MacOS/Zumbrel
HELPER_IN_BUNDLE := Contents/Helpers/zumbrel
APP := $(BUNDLE)/$(APP_IN_BUNDLE)

.PHONY: deps configure build test run install screens bench asan tsan clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default -j $(JOBS)

test: build
	@ctest --preset default -j $(JOBS)

run: build
	@exec "$(APP)"

# The bundle into ~/Applications/Zumbrel.app, replacing an older install whole, and its desktop
# entry into $$XDG_DATA_HOME/applications (default ~/.local/share/applications).
install: build
	@bash scripts/install-app "$(BUNDLE)" "$(APP_IN_BUNDLE)" "$(HELPER_IN_BUNDLE)"

# Every view of the app, light and dark, as pictures in build/screens/.
screens: configure
	@cmake --build --preset default -j $(JOBS) --target zumbrel-screens
	@build/tests/app/zumbrel-screens build/screens

bench: deps
	@cmake --preset default -DZUMBREL_BUILD_BENCH=ON >/dev/null
	@cmake --build --preset default -j $(JOBS)
	@for b in build/bench/*-bench; do [ -x "$$b" ] && "$$b"; done; true
	@bash bench/helper-startup.sh "$(BUNDLE)/$(HELPER_IN_BUNDLE)"
	@bash bench/app-idle.sh build/tests/app/bin/Zumbrel

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan -j $(JOBS)

clean:
	@rm -rf build build-asan build-tsan
