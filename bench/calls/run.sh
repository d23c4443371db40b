#!/usr/bin/env bash
# Builds the call-cost benchmark in release mode (offline) and prints ns per call and ratios.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cargo run --offline --release -q --manifest-path "$here/Cargo.toml" --target-dir "${TARGET_DIR:-/tmp/kalvex-call-cost}"
