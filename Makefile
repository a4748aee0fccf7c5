# Velmora: `make run` starts the program, `make test` runs every test. Both install what is missing first.
# VLM_BUILD names the build folder (default build/), so that several builds can live side by side.
.PHONY: deps build run test bench clean

export VLM_BUILD ?= build
CMAKE_DIR := $(VLM_BUILD)/cmake
JOBS ?= $(shell nproc)

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(CMAKE_DIR) -DCMAKE_BUILD_TYPE=Release -DVLM_BUILD_ROOT=$(abspath $(VLM_BUILD)) >/dev/null
	cmake --build $(CMAKE_DIR) --target vlm_dsp_wasm -j $(JOBS)
	scripts/assemble-web
	cmake --build $(CMAKE_DIR) -j $(JOBS)

run: build
	scripts/run-app

test: build
	scripts/run-tests

bench: build
	scripts/run-bench

clean:
	rm -rf $(VLM_BUILD)
