#!/usr/bin/env bash
# Bridge benchmark: builds kalvex (release, offline), then times rustc on generated crates that
# pass 100,000 tokens through `kalvex::match_target!` and, as the baseline, straight to a
# `macro_rules!` macro. Not a test: it prints figures and checks nothing against a limit.
#
#   bench/bridge/run.sh [--tokens N] [--runs R] [--no-callgrind] [--keep]
#
# Instruction counts come from valgrind's callgrind when it is installed (`perf stat` has no
# hardware counters on most virtual machines); --no-callgrind skips them (they take a minute).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

callgrind=--callgrind
args=()
for arg in "$@"; do
  case $arg in
    --no-callgrind) callgrind= ;;
    *) args+=("$arg") ;;
  esac
done

cd "$root"
cargo build --release --offline -p kalvex --quiet
target=${CARGO_TARGET_DIR:-$root/target}
deps=$target/release/deps
rlib=$(ls -t "$deps"/libkalvex-*.rlib | head -n 1)
echo "kalvex: $rlib"
exec python3 "$here/bench.py" --rlib "$rlib" --deps "$deps" $callgrind "${args[@]}"
