# Velmora: `make run` starts the program, `make test` runs every test. Both install what is missing first.
.PHONY: deps build run test bench clean

BUILD := build/cmake
JOBS ?= $(shell nproc)

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) --target vlm_dsp_wasm -j $(JOBS)
	scripts/assemble-web
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run-app

test: build
	scripts/run-tests

bench: build
	scripts/run-bench

clean:
	rm -rf build
