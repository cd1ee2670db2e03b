# The short commands. Everything here is also reachable through the CMake presets directly.
.PHONY: all deps deps-all deps-package build demo run test test-linux test-sanitize test-strict test-clang format tidy test-windows \
        fuzz windows windows-vendor test-wine-kernel bench bench-kernel test-fresh clean screenshot-windows package \
        package-windows test-package test-package-windows test-package-names test-package-apart build-sanitize build-strict \
        build-clang build-fuzz build-windows-x86 build-windows-x64 configure-default configure-sanitize configure-strict \
        configure-clang configure-fuzz configure-windows-x86 configure-windows-x64 configure-windows-x86-vendor

JOBS ?= $(shell nproc)
# The keyboard maker's USB vendor ID for the packages as lsusb shows it, e.g.
# TESSARIN_VENDOR_ID=1a2b make package (0x1A2B is read the same).
# Unset, the builds keep the one they were configured with (at first the placeholder).
TESSARIN_VENDOR_ID ?=
vendor_option = $(if $(TESSARIN_VENDOR_ID),-DTESSARIN_TARGET_VENDOR_ID=$(TESSARIN_VENDOR_ID))

all: build

deps:
	tools/install-deps.sh

deps-all:
	tools/install-deps.sh --all

deps-package:
	tools/install-deps.sh --package

build: configure-default
	$(build_lock) cmake --build --preset default -j $(JOBS)

# The window against the simulated keyboard; only the programs it needs are built.
demo: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target tessarin-sim
	build/default/tools/sim/tessarin-sim

# The window on this machine's real HID devices.
run: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target tessarin-config
	build/default/tools/config/linux/tessarin-config

# make test's stages that run side by side, one a line. Each builds presets of its own; a preset
# two of them need (the Windows builds) is built once, before both. Their builds take turns
# (build_lock), each with all the cores, while the stages already built run their tests.
side_by_side = \
  test-windows \
  test-wine-kernel \
  test-package-windows \
  test-fresh \
  test-sanitize \
  test-linux \
  fuzz \
  test-strict \
  test-clang \
  tidy \
  test-package-names \
  test-package-apart

# The order of those turns in make test: first the builds whose tests take longest (the Wine
# suites and the MSIs'), so that those tests run beside the later builds, and last those with
# little or nothing after them; then the last build is all that the stages wait for.
# Each configuration runs as soon as it can; only the builds wait for their turn.
build_turns = build-windows-x86 build-windows-x64 windows-vendor build-sanitize build package build-strict \
              build-clang build-fuzz tidy test-package-names

# Installing the .deb on this machine waits until the others are done: their tests look for
# programs on the PATH. Each stage's output is printed whole when it ends.
test: deps-all
	$(MAKE) --no-print-directory -j --output-sync=target TESSARIN_BUILD_TURNS=1 $(side_by_side)
	$(call check_deb,--only here)

ifdef TESSARIN_BUILD_TURNS
previous_turn :=
$(foreach turn,$(build_turns),$(if $(previous_turn),$(eval $(turn): | $(previous_turn)))$(eval previous_turn := $(turn)))
endif

# A build at a time: two at full width would only share the cores and the memory.
build_lock = mkdir -p build && flock build/.build-lock

# The real-kernel Wine test needs the Windows builds too: test-wine-kernel runs it.
test-linux: build
	ctest --preset default -j $(JOBS) -E '^linux_real_kernel_wine$$'

test-sanitize: build-sanitize
	ctest --preset sanitize -j $(JOBS)
build-sanitize: configure-sanitize
	$(build_lock) cmake --build --preset sanitize -j $(JOBS)

# Warnings as errors, and another vendor ID than the placeholder: the tests build their buses and
# expected lines from the configured ID. The real-kernel test runs once, in test-linux.
test-strict: build-strict
	ctest --preset strict -j $(JOBS) -E '^linux_real_kernel'
build-strict: configure-strict
	$(build_lock) cmake --build --preset strict -j $(JOBS)

# clang's errors and warnings (as errors), in everything and its tests. The real-kernel test
# runs once, in test-linux.
test-clang: build-clang
	ctest --preset clang -j $(JOBS) -E '^linux_real_kernel'
build-clang: configure-clang
	$(build_lock) cmake --build --preset clang -j $(JOBS)

# The README's set-up (make demo without a display, then its headless scenario) in a fresh,
# minimal Debian 12 chroot, as root; the base is made once in build/fresh-debian/ (a few minutes).
test-fresh: deps-all
	JOBS=$(JOBS) tools/fresh/readme-setup-test.sh build/fresh-debian

# The code's style, applied in place; and the checks that find real faults, on the default build
# (each finding fails it: .clang-tidy makes them errors).
format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

tidy: build
	$(build_lock) run-clang-tidy -p build/default -quiet -j $(JOBS) '(src|tools)/'

windows: build-windows-x86 build-windows-x64
build-windows-x86 build-windows-x64: build-%: configure-%
	$(build_lock) cmake --build --preset $* -j $(JOBS)

# The two architectures' suites at once, each in its own prefix and on its own display.
test-windows: windows
	tools/wine/run-tests.sh build/windows-x86 & x86=$$!; \
	tools/wine/run-tests.sh build/windows-x64; x64=$$?; \
	wait $$x86 && exit $$x64

# The Windows programs on the real kernel through Wine's HID stack: one qemu guest, with the
# default build's emulator and the Windows builds' programs.
test-wine-kernel: windows build
	ctest --preset default -R '^linux_real_kernel_wine$$'

fuzz: build-fuzz
	fuzz/run.sh build/fuzz 20
build-fuzz: configure-fuzz
	$(build_lock) cmake --build --preset fuzz -j $(JOBS) --target fuzz-targets

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	tools/bench/run.sh build/bench

# tessarinctl's own cost on the real kernel under qemu, beside a static C program (minutes).
bench-kernel: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target bench-kernel

# The .deb in build/package/, built without the tests (CI runs them once, above).
# debian/rules is a makefile of its own: it gets none of this make's flags.
package: deps-package
	$(build_lock) env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL JOBS=$(JOBS) tools/package/build-deb.sh build/package

# The MSI and the portable zip of both Windows builds, in build/package/.
package-windows: windows
	tools/package/build-windows.sh build/windows-x86 build/package
	tools/package/build-windows.sh build/windows-x64 build/package

# make package's placeholder build and then a vendor build into one folder: neither replaces the
# other's .deb, .changes or .buildinfo.
test-package-names: package
	$(build_lock) env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL JOBS=$(JOBS) tools/package/test-deb-names.sh \
	  --placeholder-from build/package build/package-names

# Installs the .deb on this machine (root or sudo), checks it and purges it.
test-package: package
	$(check_deb)
check_deb = tools/package/test-deb.sh $(1) build/package
# Of those checks the ones that install nothing on this machine: lintian, and piuparts in its
# own chroot. make test runs them beside the other stages, and the rest at its end.
test-package-apart: package
	$(call check_deb,--only apart)

# The 32-bit programs for another vendor ID: the MSI test's same-version rebuild.
windows-vendor: configure-windows-x86-vendor
	$(build_lock) cmake --build build/windows-x86-vendor -j $(JOBS) --target tessarin-config tessarin-bench tessarinctl

# Each architecture's MSI under Wine, in a prefix of its own, both at once; the 32-bit one is
# then replaced by the other vendor's rebuild and by the 64-bit MSI.
test-package-windows: windows windows-vendor
	tools/package/test-msi.sh build/windows-x86 --vendor-build build/windows-x86-vendor \
	  --other-arch-build build/windows-x64 & x86=$$!; \
	tools/package/test-msi.sh build/windows-x64; x64=$$?; \
	wait $$x86 && exit $$x64

clean:
	rm -rf build

# Each build's configuration, on its own: make test runs them all at once, ahead of the builds'
# turns.
configure-default configure-sanitize configure-strict configure-clang: configure-%: deps
	cmake --preset $*
configure-fuzz: deps-all
	cmake --preset fuzz
configure-windows-x86 configure-windows-x64: configure-%: deps-all
	cmake --preset $* $(vendor_option)
configure-windows-x86-vendor: deps-all
	cmake --preset windows-x86 -B build/windows-x86-vendor -DTESSARIN_TARGET_VENDOR_ID=1a2b -DTESSARIN_WITH_TESTS=OFF

# A PNG of the native window under Wine and Xvfb (not committed).
screenshot-windows: windows
	tools/wine/screenshot.sh build/windows-x86
