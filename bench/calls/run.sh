#!/usr/bin/env bash
# Call cost of a versioned function under each dispatch method (see src/main.rs): builds in
# release (offline) and prints ns per call and the ratios to a plain #[target_feature] call.
#
#   bench/calls/run.sh                 TARGET_DIR=... sets the target directory
#   RUSTFLAGS="-C target-cpu=native" bench/calls/run.sh   static dispatch then picks the AVX2 clone
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cargo run --offline --release -q --manifest-path "$here/Cargo.toml" --target-dir "${TARGET_DIR:-/tmp/kalvex-call-cost}"
