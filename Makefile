# Thin wrapper over the CMake presets. Every target installs what is missing first.
JOBS ?= $(shell nproc)
CLI := build/halvon-siren
DEMO_DIR := build/demo
# CI builds with WERROR=ON (warnings fail the build); developers' builds keep them as warnings.
WERROR ?= OFF
WERROR_OPTION := -DHALVON_WARNINGS_AS_ERRORS=$(WERROR)

.PHONY: deps build run test test-asan package-test format-check bench fuzz demo medium clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake --preset default $(WERROR_OPTION)
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default

# Every tracked C++ file as .clang-format has it; CI fails on one that differs.
format-check: deps
	bash scripts/check-format.sh

# Only the Debian packages: cpack -G DEB into a temporary folder, their contents and lintian.
# `make test` runs this test too.
package-test: build
	ctest --preset default -L package

# The whole suite once more, everything built with AddressSanitizer and UBSan in build-asan.
test-asan: deps
	cmake --preset asan $(WERROR_OPTION)
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

# Where a display exists the programmer window opens on a simulated siren; without one the
# command-line tool programs a simulated siren with the example set-up.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  mkdir -p $(DEMO_DIR); \
	  HALVON_CABLE=sim:$(DEMO_DIR)/siren.bin build/halvon-siren-programmer; \
	else \
	  $(MAKE) --no-print-directory demo; \
	fi

# A simulated siren (its flash is the file siren.bin) is programmed with the example set-up,
# verified, read back, and what it holds is printed.
demo:
	mkdir -p $(DEMO_DIR)
	$(CLI) program examples/gas-alarm.hfg --verify --cable sim:$(DEMO_DIR)/siren.bin --work-dir $(DEMO_DIR)/work
	$(CLI) read $(DEMO_DIR)/read-back.hmg --cable sim:$(DEMO_DIR)/siren.bin
	$(CLI) inspect $(DEMO_DIR)/read-back.hmg --extract $(DEMO_DIR)/extracted

# The installation medium in medium/: Halvon Autorun at its root, the installation guide in
# InstallHelp/ and the installer with its payload in Programs/.
medium: build
	bash scripts/make-medium build medium

bench:
	bash scripts/install-deps.sh --bench
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	bash bench/run.sh build-bench

fuzz:
	bash scripts/install-deps.sh --fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build build-asan build-bench build-fuzz medium
