#!/usr/bin/env bash
# Sets everything up, then runs the whole test suite: the C++ unit tests (ctest), the Python
# tests (pytest), and both again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
PYTHON="$PWD/.venv/bin/python"
export PATH="$PWD/.venv/bin:$PATH"
JOBS=${JOBS:-2}

echo "== C++ unit tests"
cmake -S . -B build/tests -G Ninja -DTARNIX_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/tests -j "$JOBS"
ctest --test-dir build/tests --output-on-failure -j "$JOBS"

echo "== Python tests"
"$PYTHON" -m pytest -q tests/python

if [ "${SKIP_SANITIZERS:-0}" != "1" ]; then
    echo "== C++ unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
    cmake -S . -B build/asan -G Ninja -DTARNIX_BUILD_TESTS=ON -DTARNIX_BUILD_MODULE=ON \
        -DTARNIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPython_EXECUTABLE="$PYTHON" >/dev/null
    cmake --build build/asan -j "$JOBS"
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build/asan --output-on-failure -j "$JOBS"

    echo "== Python tests under AddressSanitizer + UndefinedBehaviorSanitizer"
    # The interpreter is not instrumented: the runtime is preloaded (with the C++ runtime, so that
    # exceptions thrown in the module are intercepted correctly), and leak checking is off because
    # the interpreter keeps memory until exit by design.
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
        LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)" \
        PYTHONPATH="$PWD/build/asan" TARNIX_SANITIZED=1 \
        "$PYTHON" -m pytest -q -p no:cacheprovider tests/python
fi
