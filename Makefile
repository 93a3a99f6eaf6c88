# The project's commands. Each first makes sure the machine has what it needs.
BUILD := build
CMAKE_FLAGS := -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
JOBS ?= $(shell nproc)

.PHONY: all bootstrap build test run bench release windows-kit clean

all: build

bootstrap:
	@tools/bootstrap

$(BUILD)/CMakeCache.txt:
	@tools/bootstrap
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	tools/run-tests $(BUILD) $(JOBS)

run: build
	tools/run-demo $(if $(WINEPREFIX),--prefix $(WINEPREFIX))

# The utility against the alternatives, then how well the suite uses the cores (see
# docs/reliability.md).
bench: build
	tools/bench
	tools/bench-suite $(BUILD) $(JOBS)

# dist/: RavokShortcut-<version>.zip (the exe, signed when SIGN_CERT and SIGN_KEY are given,
# its usage note and the licence) and SHA256SUMS, from a work tree with no changes and after
# the release checks (see tools/release).
release: build
	SIGN_CERT="$(SIGN_CERT)" SIGN_KEY="$(SIGN_KEY)" SIGN_PASS_FILE="$(SIGN_PASS_FILE)" \
	  SIGN_TIMESTAMP="$(SIGN_TIMESTAMP)" SIGN_TIME="$(SIGN_TIME)" \
	  tools/release $(BUILD) dist

# dist/RavokShortcut-tests-<version>.zip: the test programs, their fixtures and the utility,
# with run-tests.cmd at the top, for a Windows of any code page (see tools/windows-kit).
windows-kit: build
	tools/windows-kit $(BUILD) dist

clean:
	rm -rf $(BUILD)
