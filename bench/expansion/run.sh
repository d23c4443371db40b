#!/usr/bin/env bash
# Expansion cost of the `kalvex` attribute: `cargo check` of a crate of N versioned functions
# against the same crate already expanded (nightly `-Zunpretty=expanded`), for the three-target
# x86_64 list and for `targets = "simd"`; wall time always, instructions under callgrind when
# KALVEX_BENCH_CALLGRIND=1 (slow), with the proc macro's own share and its split between the C++
# core (`kalvex_expand`), the Rust half of the bridge, and rustc's proc-macro server (the calls
# the bridge makes into the compiler: lexing text, building and cloning token streams).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
n=${N:-200}
work=${WORK:-/tmp/kalvex-expansion-bench}
mkdir -p "$work"
cargo build --offline -q --manifest-path "$root/Cargo.toml" -p kalvex

check_time() {  # dir -> best wall seconds of 3 checks of the crate itself
  local dir=$1 best=999
  # The crate must build: a failing check is fast and would make any ratio meaningless.
  if ! cargo check --offline -q --manifest-path "$dir/Cargo.toml" --target-dir "$work/target" 2>"$work/check.err"; then
    echo "cargo check of $dir failed:" >&2
    head -20 "$work/check.err" >&2
    exit 1
  fi
  for _ in 1 2 3; do
    touch "$dir/src/lib.rs"
    local s e
    s=$(date +%s.%N)
    cargo check --offline -q --manifest-path "$dir/Cargo.toml" --target-dir "$work/target" 2>/dev/null
    e=$(date +%s.%N)
    best=$(python3 -c "print(min($best, $e - $s))")
  done
  echo "$best"
}

instructions() {  # dir [toggle] -> instructions of rustc checking the crate (or of the toggled functions)
  local dir=$1 toggle=${2:-}
  local wrapper="$work/callgrind-wrapper.sh"
  cat >"$wrapper" <<WRAP
#!/usr/bin/env bash
if [ "\${CARGO_CRATE_NAME:-}" = kalvex_expansion_bench ]; then
  exec valgrind --tool=callgrind --callgrind-out-file=$work/cg.out ${toggle:+--collect-atstart=no --toggle-collect=$toggle} "\$@"
fi
exec "\$@"
WRAP
  chmod +x "$wrapper"
  rm -f "$work/cg.out"
  touch "$dir/src/lib.rs"
  RUSTC_WORKSPACE_WRAPPER="$wrapper" cargo check --offline -q --manifest-path "$dir/Cargo.toml" \
    --target-dir "$work/target-cg" 2>/dev/null
  grep -E '^(summary|totals):' "$work/cg.out" | head -1 | awk '{print $2}'
}

# Inclusive instructions of the C++ core and of rustc's proc-macro server in the last profile.
split() {
  callgrind_annotate --inclusive=yes --threshold=100 "$work/cg.out" 2>/dev/null | python3 -c '
import re, sys
core = server = 0
for line in sys.stdin:
    m = re.match(r"\s*([\d,]+) .*?:(kalvex_expand|<rustc_proc_macro::bridge::server::Dispatcher<.*>>::dispatch) ", line)
    if m:
        v = int(m.group(1).replace(",", ""))
        if m.group(2) == "kalvex_expand":
            core = max(core, v)
        else:
            server = max(server, v)
print(core, server)
'
}

for list in three simd; do
  gen="$work/gen-$list"
  exp="$work/exp-$list"
  python3 "$here/gen.py" "$gen" "$n" "$list"
  python3 "$here/gen.py" "$exp" "$n" none
  cargo +nightly rustc --offline -q --manifest-path "$gen/Cargo.toml" --target-dir "$work/target-nightly" \
    --profile=check -- -Zunpretty=expanded >"$exp/src/lib.rs.new" 2>/dev/null
  # The expanded text opens with nightly-only prelude attributes; stable needs none of them.
  # Feature detection expands to std's internal `std_detect` paths, which only std itself can
  # name: those calls are put back as the `is_x86_feature_detected!` invocations that kalvex
  # wrote (the generated crate expands the same invocations, so the comparison stays fair).
  grep -v -E '^#!\[feature\(prelude_import\)\]|^#\[prelude_import\]|^use (::)?std::prelude::rust_20..::\*;|^#\[macro_use\]$|^extern crate std;' \
    "$exp/src/lib.rs.new" |
    python3 -c '
import re, sys
text = sys.stdin.read()
def detected(m):
    name = re.sub(r"^sse4_(\d)$", r"sse4.\1", m.group(1))
    return "::std::arch::is_x86_feature_detected!(\"%s\")" % name
sys.stdout.write(re.sub(r"::std_detect::detect::__is_feature_detected::(\w+)\(\)", detected, text))
' >"$exp/src/lib.rs"
  t_gen=$(check_time "$gen")
  t_exp=$(check_time "$exp")
  echo "list=$list N=$n: cargo check ${t_gen}s, pre-expanded ${t_exp}s, ratio $(python3 -c "print(round($t_gen/$t_exp, 3))")"
  if [ "${KALVEX_BENCH_CALLGRIND:-0}" = 1 ]; then
    i_gen=$(instructions "$gen")
    i_exp=$(instructions "$exp")
    i_mac=$(instructions "$gen" '*kalvex_macros*bridge*expand*')
    read -r i_core i_server < <(split)
    python3 - "$list" "$n" "$i_gen" "$i_exp" "$i_mac" "$i_core" "$i_server" <<'PY'
import sys
lst, n = sys.argv[1], int(sys.argv[2])
g, e, m, core, server = (int(v) for v in sys.argv[3:8])
per = lambda v: f"{v / n / 1e6:.2f} M"
print(f"list={lst} N={n}: instructions {g:,} vs pre-expanded {e:,}: ratio {g/e:.3f}; "
      f"inside the proc macro {m:,} = {per(m)} per function")
print(f"list={lst} N={n}: per function: C++ core {per(core)}, Rust bridge {per(m - core - server)}, "
      f"rustc proc-macro server {per(server)}")
PY
  fi
done
