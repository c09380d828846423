#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test: CTest (GoogleTest) and
# pytest on the release build, then both again under ASan/UBSan.
#   SKIP_ASAN=1 scripts/test.sh   skips the sanitizer pass
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="$(nproc)"

BUILD_DIR=build SANITIZE=OFF scripts/setup.sh
echo "== C++ tests (CTest)"
ctest --test-dir build --output-on-failure -j"$JOBS" --timeout 600
echo "== Python tests (pytest)"
SKYROOK_BUILD="$PWD/build" /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/python

if [ "${SKIP_ASAN:-0}" != "1" ]; then
  echo "== C++ tests under AddressSanitizer/UndefinedBehaviorSanitizer"
  BUILD_DIR=build-asan SANITIZE=ON scripts/setup.sh
  LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$JOBS" --timeout 900
  # The interpreter is not built with the sanitizers: their runtimes are preloaded so that the
  # extension modules and native libraries find them first. The interpreter keeps its own
  # objects until exit, which the leak checker would report: leaks are checked by CTest above.
  echo "== Python tests (pytest) under AddressSanitizer/UndefinedBehaviorSanitizer"
  LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)" \
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    SKYROOK_BUILD="$PWD/build-asan" /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/python
fi
