#!/usr/bin/env bash
# Sets everything up, then counts plane trees (T = z * SEQ(T)) up to size 20 from the embedded
# example specification, and draws three random plane trees of 20 to 30 nodes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
.venv/bin/python -m tarnix check examples/plane_trees.json
.venv/bin/python -m tarnix count examples/plane_trees.json -n 20
.venv/bin/python -m tarnix sample examples/plane_trees.json --param z=0.249 --window 20..30 -n 3
