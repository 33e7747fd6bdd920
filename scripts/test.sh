#!/usr/bin/env bash
# Runs every test: installs what is missing, builds twice (GCC with warnings as errors; clang with
# AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz targets) and runs ctest on both builds.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
tarv_install_packages

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== sanitizer build (clang, ASan + UBSan, fuzz targets)"
tarv_build "$TARV_ROOT/build/asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTARV_SANITIZE=ON -DTARV_FUZZ=ON -DTARV_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$TARV_ROOT/build/asan" --output-on-failure -j "$jobs"

echo "== release build (GCC, -Werror)"
tarv_build "$TARV_ROOT/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARV_WERROR=ON
ctest --test-dir "$TARV_ROOT/build/release" --output-on-failure -j "$jobs"
