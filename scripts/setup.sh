#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine and builds the module into .venv.
# Safe to run again: it only installs what is missing and rebuilds incrementally.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(g++ cmake ninja-build ccache python3-venv python3-dev
                 libgmp-dev libmpfr-dev libflint-dev nlohmann-json3-dev libgtest-dev)
missing=()
for package in "${DEBIAN_PACKAGES[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
# A Python that is not Debian's (pyenv and the like) brings its own headers and venv.
if python3 -c 'import sys; sys.exit(0 if sys.prefix.startswith("/usr") else 1)'; then :; else
    missing=("${missing[@]/python3-venv}"); missing=("${missing[@]/python3-dev}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing Debian packages: ${missing[*]}"
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
# Ball arithmetic: FLINT 3 (Debian 13) has it inside; beside FLINT 2 (Debian 12) it is a package of
# its own.
if [ ! -e /usr/include/flint/arb.h ] && [ ! -e /usr/include/arb.h ]; then
    echo "Installing Debian packages: libflint-arb-dev"
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq libflint-arb-dev >/dev/null
fi

if [ ! -x .venv/bin/python ]; then
    python3 -m venv .venv
fi
.venv/bin/python -m pip install -q --upgrade pip
# Test tools: pytest; mypy (the type stubs are checked as a user's type checker finds them);
# jsonschema (a second judge of the specification schema).
.venv/bin/python -m pip install -q "scikit-build-core>=0.8" cmake ninja pytest mypy jsonschema
# The front end with its extras: pictures (matplotlib) and sampling on Dask workers.
.venv/bin/python -m pip install -q './sibling[plot,parallel]'
# No build isolation: the build directory under build/ is kept, so rebuilds are incremental.
.venv/bin/python -m pip install -q --no-build-isolation .
