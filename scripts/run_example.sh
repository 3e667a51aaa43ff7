#!/usr/bin/env bash
# Sets everything up, then counts plane trees (T = z * SEQ(T)) up to size 20 from the embedded
# example specification.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
.venv/bin/python -m tarnix check examples/plane_trees.json
.venv/bin/python -m tarnix count examples/plane_trees.json -n 20
