# The project's front door. `make demo` and `make test` install what is
# missing (Debian packages, as root), build, and run.
SHELL := /bin/bash
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
export WINEDEBUG ?= -all

DEB_PACKAGES := cmake ninja-build g++ libgtest-dev libgmock-dev googletest libbenchmark-dev \
  libtinyxml2-dev nlohmann-json3-dev libstb-dev libtinygltf-dev \
  libocct-data-exchange-dev libtbb-dev occt-misc libxxhash-dev
DEB_WINDOWS := g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64
# libFuzzer comes with clang's runtime libraries (libclang_rt.fuzzer).
DEB_FUZZ := clang libclang-rt-dev
DEB_FORMAT := clang-format
# The Makefile's builds (and so CI's) take a warning as an error.
STRICT := -DLV_WERROR=ON
FUZZ_SECONDS ?= 60

.PHONY: deps deps-windows deps-fuzz deps-format check-format build build-asan build-win build-fuzz test test-native test-asan \
  test-win fuzz demo bench check-float-text soak clean

# Installs those of the Debian packages given that are missing (as root).
define install_missing
@missing=$$(for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
if [ -n "$$missing" ]; then echo "installing:" $$missing; \
  (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing) >/dev/null; fi
endef

deps:
	$(call install_missing,$(DEB_PACKAGES))

deps-windows:
	$(call install_missing,$(DEB_WINDOWS))

deps-fuzz:
	$(call install_missing,$(DEB_FUZZ))

deps-format:
	$(call install_missing,$(DEB_FORMAT))

# Every C++ file the repository tracks, against .clang-format.
check-format: deps-format
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(STRICT) >/dev/null
	cmake --build build -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLV_SANITIZE=ON -DLV_BENCH=OFF $(STRICT) >/dev/null
	cmake --build build-asan -j $(JOBS)

build-win: deps deps-windows
	cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake $(STRICT) >/dev/null
	cmake --build build-win -j $(JOBS)

test-native: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Each test program runs in a copy of one freshly booted wine prefix
# (cmake/wine-run.sh), so their registries are their own.
test-win: build-win
	root=$$(mktemp -d /tmp/lv-wine.XXXXXX) && \
	  WINEPREFIX=$$root/template /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1; \
	  WINEPREFIX=$$root/template /usr/lib/wine/wineserver -w; \
	  cd build-win && LV_WINE_PREFIXES=$$root ctest --output-on-failure -j $(JOBS); rc=$$?; \
	  rm -rf $$root; exit $$rc

build-fuzz: deps deps-fuzz
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DLV_FUZZ=ON -DLV_BENCH=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

# Every fuzzer for FUZZ_SECONDS; coverage and speed per fuzzer at the end.
fuzz: build-fuzz
	bash fuzz/run $(FUZZ_SECONDS)

test: test-native test-asan test-win

demo: build
	@bash tools/demo.sh

bench: build
	@bash bench/run

# The float text against printf for every non-negative float (a few minutes).
check-float-text: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(STRICT) >/dev/null
	cmake --build build -j $(JOBS) --target float_text_exhaustive
	build/bin/float_text_exhaustive

# The Render model test at length: SOAK_SEEDS random designs, SOAK_PRESSES
# presses each (the suite runs 20 by 15).
SOAK_SEEDS ?= 1000
SOAK_PRESSES ?= 20
soak: build
	cd build/bin && LVTEST_MODEL_SEEDS=$(SOAK_SEEDS) LVTEST_MODEL_PRESSES=$(SOAK_PRESSES) \
	  ./render_model_tests

clean:
	rm -rf build build-asan build-win build-fuzz
