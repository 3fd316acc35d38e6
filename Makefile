# Short commands around the CMake build.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build example test bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

# Compiles the bundled example network in a copy of examples/, so the
# source tree stays clean; the outputs are left in $(BUILD)/example.
example: build
	rm -rf $(BUILD)/example
	cp -r examples $(BUILD)/example
	cd $(BUILD)/example && ../tarvex
	@echo "Outputs are in $(BUILD)/example"

test: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

# Whole-run timings against the I/O baseline (see README.md).
bench: build
	$(BUILD)/bench/compile_bench $(BUILD)/tarvex

clean:
	rm -rf $(BUILD)
