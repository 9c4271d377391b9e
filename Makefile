# Thin wrapper over the CMake presets. Every target installs what is missing first.
JOBS ?= $(shell nproc)
CLI := build/halvon-siren
DEMO_DIR := build/demo

.PHONY: deps build run test bench fuzz demo clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default

# With a display the programmer window opens; without one the command-line tool builds the
# example set-up's image and prints what it holds.
run: build demo

demo:
	mkdir -p $(DEMO_DIR)
	$(CLI) build-image examples/gas-alarm.hfg -o $(DEMO_DIR)/gas-alarm.hmg --work-dir $(DEMO_DIR)/work
	$(CLI) inspect $(DEMO_DIR)/gas-alarm.hmg --extract $(DEMO_DIR)/extracted

bench:
	bash scripts/install-deps.sh --bench
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	bash bench/run.sh build-bench

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build build-bench build-fuzz
