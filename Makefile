# The short commands. Everything here is also reachable through the CMake presets directly.
.PHONY: all deps deps-all build demo run test test-linux test-sanitize test-windows fuzz windows bench clean screenshot-windows

JOBS ?= $(shell nproc)

all: build

deps:
	tools/install-deps.sh

deps-all:
	tools/install-deps.sh --all

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

# The window against the simulated keyboard.
demo: build
	build/default/tools/sim/tessarin-sim

# The window on this machine's real HID devices.
run: build
	build/default/tools/config/linux/tessarin-config

test: deps-all fuzz test-linux test-sanitize test-windows

test-linux: build
	ctest --preset default -j $(JOBS)

test-sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

windows: deps-all
	cmake --preset windows-x86
	cmake --build --preset windows-x86 -j $(JOBS)
	cmake --preset windows-x64
	cmake --build --preset windows-x64 -j $(JOBS)

test-windows: windows
	tools/wine/run-tests.sh build/windows-x86
	tools/wine/run-tests.sh build/windows-x64

fuzz: deps-all
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target report_descriptor_fuzz
	fuzz/run.sh build/fuzz 60

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	tools/bench/run.sh build/bench

clean:
	rm -rf build

# A PNG of the native window under Wine and Xvfb (not committed).
screenshot-windows: windows
	tools/wine/screenshot.sh build/windows-x86
