#!/usr/bin/env bash
# What a clean build of the `kalvex` package costs, next to the syn stack that a syn-based macro
# would pull in: `cargo build -p kalvex` (dev profile, fresh target directory) and the same for a
# small proc-macro crate on syn (full, visit, visit-mut, extra-traits) + quote + proc-macro2,
# on 2 cores (-j2) and on 8 cores (-j8), the two crates alternating in one run. Prints wall and
# CPU (user+sys of every process of the build) per build, and the build script's part of
# kalvex's build. A program, not a test: it checks nothing against a limit.
#
#   bench/build/run.sh [KALVEX_CHECKOUT...]   default: the checkout this script is in
#
# Several checkouts (before and after a change) are measured in the same run, alternating.
#
#   RUNS=3             builds of each crate per core count
#   CORES="2 8"        core counts to measure
#   CPUS_2=0,1 CPUS_8=0-7   the `taskset -c` list for each core count
#   WORK=/tmp/kalvex-build-bench   scratch directory (target directories, the anchor's copy)
#   KALVEX_SYN_ANCHOR=/work/shared/anchors/syn-full   the syn-based crate to build alongside
#
# A checkout is only read: its builds go to target directories under WORK, with --locked.
# The syn stack comes from Debian's packaged crates (a directory registry, offline).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || set -- "$here/../.."
checkouts=()
for c in "$@"; do
  [ -f "$c/kalvex/Cargo.toml" ] || { echo "$c is not a kalvex checkout" >&2; exit 1; }
  checkouts+=(--checkout "$(cd "$c" && pwd)")
done
anchor=${KALVEX_SYN_ANCHOR:-/work/shared/anchors/syn-full}
registry=/usr/share/cargo/registry

debian_pkgs=(librust-syn-dev librust-quote-dev librust-proc-macro2-dev librust-unicode-ident-dev)
need=()
for crate in syn quote proc-macro2 unicode-ident; do
  ls -d "$registry/$crate"-[0-9]* >/dev/null 2>&1 || need+=("$crate")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing the syn stack's Debian packages: ${debian_pkgs[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    apt-get install -y -q "${debian_pkgs[@]}" >/dev/null
  else
    echo "missing crates in $registry: ${need[*]}; install them with" >&2
    echo "  sudo apt-get install -y ${debian_pkgs[*]}" >&2
    exit 1
  fi
fi
command -v taskset >/dev/null 2>&1 || { echo "taskset is missing (package util-linux)" >&2; exit 1; }
[ -f "$anchor/Cargo.toml" ] || { echo "no syn anchor crate at $anchor" >&2; exit 1; }

exec python3 "$here/bench.py" "${checkouts[@]}" --anchor "$anchor" --registry "$registry"
