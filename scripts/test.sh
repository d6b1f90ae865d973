#!/usr/bin/env bash
# Installs what is missing, checks the format (scripts/format.sh), builds with warnings as
# errors (TELORIN_WERROR) and runs every test; CI (.ci/run) runs the same.
#   scripts/test.sh              plain build (build/test)
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer (build/asan)
#   scripts/test.sh --tsan       ThreadSanitizer, the threaded layers (build/tsan)
#   scripts/test.sh --sanitize --fuzz
#                                the same with clang, plus the libFuzzer targets and a short
#                                fuzz run of each (build/fuzz)
# Extra arguments after "--" go to ctest (for example -R Terminal).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

mode=plain
fuzz=0
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) mode=asan ;;
    --tsan) mode=tsan ;;
    --fuzz) fuzz=1 ;;
    --) shift; ctest_args+=("$@"); break ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/deps.sh
bash scripts/format.sh

cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELORIN_TESTS=ON)
case "$mode" in
  plain) dir=build/test ;;
  asan)
    dir=build/asan
    cmake_args+=(-DTELORIN_SANITIZE=address)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
    ;;
  tsan)
    dir=build/tsan
    # Only the layers with threads of their own; the widget layers run in one thread.
    cmake_args+=(-DTELORIN_SANITIZE=thread -DTELORIN_GUI=OFF)
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
    ;;
esac

if [ $fuzz -eq 1 ]; then
  [ "$mode" = asan ] || { echo "--fuzz goes with --sanitize" >&2; exit 2; }
  dir=build/fuzz
  cmake_args+=(-DTELORIN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)
fi

cmake -S . -B "$dir" "${cmake_args[@]}"
cmake --build "$dir" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j 2 "${ctest_args[@]}"
