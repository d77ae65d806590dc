# Thin wrapper around CMake so the two everyday commands are short.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
ASAN_DIR := build/asan

.PHONY: deps build build-asan run check check-asan test bench clean format

deps:
	bash scripts/install-deps.sh
	@# The SARIF schema check needs validators from npm; without them that one test skips.
	-bash scripts/install-sarif-validator.sh

$(RELEASE_DIR)/build.ninja:
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release

$(ASAN_DIR)/build.ninja:
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON

build: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS)

build-asan: deps $(ASAN_DIR)/build.ninja
	cmake --build $(ASAN_DIR) -j $(JOBS)

# The main job on built-in defaults: judge a known squatted name against the built-in snapshot.
# Exit codes 0-2 are the verdict (2: blocked, as expected here); only 3, an error, fails make.
RUN_CMD := $(RELEASE_DIR)/cli/tarnwick --no-cache check huggingface-cli --offline
run: build
	@echo '$(RUN_CMD)'
	@$(RUN_CMD); code=$$?; echo "exit code $$code (0 allow, 1 warn, 2 block)"; [ $$code -le 2 ]

check: build
	ctest --test-dir $(RELEASE_DIR) --output-on-failure -j $(JOBS)

check-asan: build-asan
	ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

# Everything CI runs: the release build and the sanitizer build, each with all tests.
test: check check-asan

bench: build
	$(RELEASE_DIR)/bench/tarnwick_bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf build
