#!/usr/bin/env bash
# Installs the dependencies, builds the game optimised for the whole-game races and everything with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/deps.sh"
bash "$root/tools/check-format.sh"
# The whole-game races (ctest -L Demo) play an optimised build of the game (build-races: korvaxa and
# its shader compiler) in the sanitizer build's game root: under the sanitizers a race costs four to
# five times the processor. One race of each kind (the autoplay's, a driver's, the front door's) and
# every other test keep the sanitizer build's game (KORVAXA_RACE_GAME, see kx_discover_tests); the
# autoplay test's second, comparison run plays the optimised one. Building build-asan builds
# build-races' korvaxa again first (kx_race_game), so a race never plays a game older than its sources.
# The optimised game's own code is under a tenth of a race's processor time (most of it is Mesa's
# software renderer), so -O1 plays the races as fast as -O3 does, and compiles in a sixth less time.
# Both builds compile each engine library as one unit (KORVAXA_ENGINE_UNITY).
cmake -S "$root" -B "$root/build-races" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVAXA_TESTS=OFF \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG" -DKORVAXA_ENGINE_UNITY=ON
cmake --build "$root/build-races" --target korvaxa -j "$(nproc)"
# Line tables are all the sanitizers' reports need: full debug information makes the test build a
# tenth slower and its programs several gigabytes larger.
# Each test program's sources compile as one unit: the fewest headers parsed again, and every clash
# between two files of a program shows (development builds batch eight files, so that changing one
# test file recompiles a few, not a whole program).
# Each test program runs its cases in one process (the demo's games excepted): starting a
# sanitizer program costs more than most cases do. tools/testrun runs it, and when a case kills the
# program or runs past its own limit names that case and runs the ones after it; it has the
# sanitizers end a program with a status of their own (86), and names the case a leak report comes from.
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVAXA_SANITIZE=ON -DKORVAXA_TESTS=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DKORVAXA_TEST_UNITY_BATCH=0 -DKORVAXA_TEST_PROCESS=program \
  -DKORVAXA_RACE_GAME="$root/build-races/korvaxa" -DKORVAXA_ENGINE_UNITY=ON
cmake --build "$root/build-asan" -j "$(nproc)"
# Tests must never reach a display, a sound card or a browser.
export KORVAXA_NO_SHELL=1
export SDL_AUDIODRIVER=dummy
export ALSOFT_DRIVERS=null
# The sanitizer runtime of GCC 12 can take a dynamic TLS block of a loaded library (Mesa's, in every
# test that draws) for one with an old glibc header and read past it: the leak check at exit then
# dies in its tracer ("Tracer caught signal 11") after the test has passed. Not intercepting
# __tls_get_addr avoids that; the static TLS and every stack are still scanned.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$root/build-asan"
# ctest starts the costliest tests first by the times it keeps of the last run in the build folder.
# A fresh folder has none, and would start the test programs in the order they are defined (the
# longest, the demo's data checks, near the end, to run alone on one core): it starts from
# tools/test-costs.txt instead, the times of one run of the suite (ctest's own file; its times order
# the tests that have no COST of their own, after those that have).
if [ ! -f Testing/Temporary/CTestCostData.txt ]; then
  mkdir -p Testing/Temporary
  cp "$root/tools/test-costs.txt" Testing/Temporary/CTestCostData.txt
fi
ctest --output-on-failure -j "$(nproc)" "$@"
