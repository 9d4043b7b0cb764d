# The two commands of the quick start are 'make demo' and 'make test'.
BUILD      ?= build
BENCHBUILD ?= build/release
JOBS       ?= $(shell nproc)

.PHONY: setup configure build test demo bench format format-check clean

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEST_SANITIZE=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

# The class listing of kestdemo (its reports only when it fails), then the scripted edit session.
demo: build
	@$(BUILD)/bin/kestdemo 2>$(BUILD)/kestdemo.log || { cat $(BUILD)/kestdemo.log; exit 1; }
	@echo
	@$(BUILD)/bin/kesthost host/demo.kest

# Every benchmark program, each writing its figures as JSON too; then one table of them all.
bench:
	@scripts/setup --bench
	@cmake -S . -B $(BENCHBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEST_SANITIZE=OFF >/dev/null
	@cmake --build $(BENCHBUILD) -j $(JOBS)
	@rm -rf $(BENCHBUILD)/results && mkdir -p $(BENCHBUILD)/results
	@for b in $(BENCHBUILD)/bin/bench_*; do [ -x "$$b" ] || continue; \
	  "$$b" --benchmark_out=$(BENCHBUILD)/results/$$(basename $$b).json \
	    --benchmark_out_format=json || exit 1; done
	@echo
	@scripts/bench_table $(BENCHBUILD)/results

format:
	@git ls-files '*.h' '*.cpp' | xargs clang-format -i

# Fails, naming each place, when a tracked source file differs from what clang-format makes of it.
format-check: setup
	@git ls-files '*.h' '*.cpp' | xargs clang-format --dry-run -Werror

clean:
	@rm -rf $(BUILD)
