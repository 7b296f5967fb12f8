# Kelp: the two commands of the README.
#   make run   installs what is missing, builds, and starts the proxy on the console
#   make test  installs what is missing, builds, and runs every test, then again
#              in an AddressSanitizer + UBSan build, then every fuzz target for 30 s
#   make fuzz  builds the fuzz targets with clang and libFuzzer and runs each one
#              for FUZZ_SECONDS (installs clang when it is missing)
#   make bench builds, then measures the HTML filters on one core against the lexer
#              (bench/html_filters_bench.sh) and the proxy against a local nginx, directly
#              and through Kelp (bench/proxy_bench.sh; installs nginx and wrk)
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
RUN_DIR    ?= run
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
FUZZ_SEED ?= 0
# Empty: every fuzz/*_fuzz.cpp.
FUZZ_TARGETS ?=

# Debian packages the build and the tests need.
PACKAGES = g++ cmake ninja-build make zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev \
           curl file imagemagick gifsicle libpython3.11-testsuite libjs-underscore \
           wget chromium nginx squid tinyproxy python3-pyftpdlib lftp

# Debian packages only the fuzzing needs.
FUZZ_PACKAGES = clang libclang-rt-dev

# Debian packages only the benchmarks need (valgrind counts the HTML filters' instructions).
BENCH_PACKAGES = nginx wrk curl python3 valgrind

.PHONY: all deps build build-sanitize test test-plain test-sanitize test-fuzz fuzz bench run clean

all: build

deps:
	@bash tools/install_packages.sh $(PACKAGES)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

$(SAN_BUILD)/build.ninja:
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELP_SANITIZE=ON -DKELP_BUILD_BENCH=OFF $(CMAKE_ARGS)

build-sanitize: deps $(SAN_BUILD)/build.ninja
	cmake --build $(SAN_BUILD) -j $(JOBS)

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

test-sanitize: build-sanitize
	cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

# Every fuzz target for FUZZ_SECONDS with a fixed seed, so a run can be repeated.
test-fuzz:
	$(MAKE) fuzz FUZZ_SEED=1

test: test-plain test-sanitize test-fuzz

# libFuzzer with AddressSanitizer and UBSan (see fuzz/run_fuzz.sh); crashes are
# kept in $(FUZZ_BUILD)/artifacts/.
fuzz: deps
	@bash tools/install_packages.sh $(FUZZ_PACKAGES)
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_SEED=$(FUZZ_SEED) JOBS=$(JOBS) bash fuzz/run_fuzz.sh $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Loopback only, a few seconds per load (BENCH_SECONDS); exits 2 when a target is missed.
bench: build
	@bash tools/install_packages.sh $(BENCH_PACKAGES)
	status=0; bash bench/html_filters_bench.sh $(BUILD) || status=$$?; \
	  bash bench/proxy_bench.sh $(BUILD)/kelp && exit $$status

# The run folder holds the program, its configuration, logs and data; the
# HTTP root and the report templates are the source tree's own folders.
run: build
	mkdir -p $(RUN_DIR)
	cp $(BUILD)/kelp $(RUN_DIR)/kelp
	[ -f $(RUN_DIR)/kelp.cfg ] || cp config/kelp.cfg $(RUN_DIR)/kelp.cfg
	[ -f $(RUN_DIR)/categories.cfg ] || cp config/categories.cfg $(RUN_DIR)/categories.cfg
	[ -e $(RUN_DIR)/httproot ] || ln -s ../httproot $(RUN_DIR)/httproot
	[ -e $(RUN_DIR)/templates ] || ln -s ../templates $(RUN_DIR)/templates
	cd $(RUN_DIR) && ./kelp -d

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
