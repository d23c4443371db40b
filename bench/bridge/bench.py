#!/usr/bin/env python3
"""Cost of the bridge on large inputs: what `kalvex::match_target!` adds to a compilation over
passing the same tokens to a `macro_rules!` macro directly.

Writes six small library crates and compiles each with rustc (`--emit metadata`, as
`cargo check` does) against an already built kalvex:

  base_empty / base_loose / base_group   sink! { }       sink! { TOKENS }       sink! { { TOKENS } }
  proc_empty / proc_loose / proc_group   match_target! { } ...                  ...

where `sink!` and the local `__kalvex::match_target!` both discard their input. The proc macro's
extra cost per token is ((proc_loose - proc_empty) - (base_loose - base_empty)) / TOKENS; the
empty cases take out loading the macro library and starting the compiler. The group cases
show what forwarding one unchanged group costs: the core hands it back as the compiler's own
tree, so the output side does not grow with its size (the input side still walks it).

Usage: bench.py --rlib PATH --deps DIR [--tokens N] [--runs R] [--callgrind]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# One chunk of tokens in the proc_macro sense (a group counts as one tree, plus its contents):
# idents, literals of several kinds, single and joint punctuation, a lifetime, small groups.
CHUNK = [
    ("alpha", 1), ("+", 1), ("42u32", 1), (",", 1), ('"text"', 1), ("=>", 2), ("(beta)", 2),
    (";", 1), ("'a", 2), ("::", 2), ("1.5e3", 1), ("[gamma, 7]", 4), ("r#match", 1), ("b'x'", 1),
]
CHUNK_TOKENS = sum(n for _, n in CHUNK)

HELPER = """\
#[allow(unused)]
mod __kalvex {
    macro_rules! match_target { ($($t:tt)*) => {} }
    pub(crate) use match_target;
}
"""
SINK = "macro_rules! sink { ($($t:tt)*) => {} }\n"


def tokens_text(n):
    chunks = max(1, round(n / CHUNK_TOKENS))
    line = " ".join(t for t, _ in CHUNK)
    return "\n".join([line] * chunks), chunks * CHUNK_TOKENS


def write_cases(work, n):
    body, count = tokens_text(n)
    cases = {
        "base_empty": SINK + "sink! {}\n",
        "base_loose": SINK + "sink! {\n" + body + "\n}\n",
        "base_group": SINK + "sink! { {\n" + body + "\n} }\n",
        "proc_empty": HELPER + "kalvex::match_target! {}\n",
        "proc_loose": HELPER + "kalvex::match_target! {\n" + body + "\n}\n",
        "proc_group": HELPER + "kalvex::match_target! { {\n" + body + "\n} }\n",
    }
    for name, text in cases.items():
        with open(os.path.join(work, name + ".rs"), "w") as f:
            f.write(text)
    return list(cases), count


def rustc_command(rustc, work, name, rlib, deps):
    return [rustc, os.path.join(work, name + ".rs"), "--edition", "2021", "--crate-type", "lib",
            "--crate-name", name, "--emit", "metadata", "-o", os.path.join(work, name + ".rmeta"),
            "--extern", "kalvex=" + rlib, "-L", "dependency=" + deps]


def run_once(cmd):
    start = time.perf_counter()
    res = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    if res.returncode != 0 or res.stderr.strip():
        sys.exit("benchmark case failed to compile cleanly:\n" + " ".join(cmd) + "\n" + res.stderr)
    return elapsed


def instructions(cmd, out_file):
    """Instructions executed by rustc under callgrind (all threads), or None."""
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file] + cmd,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    for line in out.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1].strip().replace(",", ""))
    return None


# Where the proc macro's instructions go: the bridge's Rust half walking the input, the C++
# core, and the Rust half building the output. Matched by symbol name, best effort: a renamed
# function just drops out of the breakdown.
PHASES = [
    ("whole expansion (bridge::expand)", "kalvex_macros::bridge::expand"),
    ("  input: flatten to bytes", "kalvex_macros::bridge::Tables::flatten"),
    ("  C++ core (kalvex_expand)", "kalvex_expand"),
    ("  output: rebuild tokens", "kalvex_macros::bridge::Tables::rebuild"),
]


def phases(out_file):
    if shutil.which("callgrind_annotate") is None:
        return {}
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out_file],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    found = {}
    for line in text.splitlines():
        parts = line.split(None, 2)
        if len(parts) < 3 or not parts[0].replace(",", "").isdigit():
            continue
        symbol = parts[2].split(":", 1)[-1].split(" [")[0]
        for _, name in PHASES:
            if symbol == name and name not in found:
                found[name] = int(parts[0].replace(",", ""))
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rlib", required=True)
    ap.add_argument("--deps", required=True)
    ap.add_argument("--rustc", default=None)
    ap.add_argument("--tokens", type=int, default=100_000)
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--callgrind", action="store_true")
    ap.add_argument("--keep", action="store_true", help="keep the generated crates")
    a = ap.parse_args()

    rustc = a.rustc
    if rustc is None:
        # The real compiler, not the rustup proxy: valgrind should not trace a launcher.
        sysroot = subprocess.check_output(["rustc", "--print", "sysroot"], text=True).strip()
        rustc = os.path.join(sysroot, "bin", "rustc")

    work = tempfile.mkdtemp(prefix="kalvex-bench-bridge-")
    try:
        names, count = write_cases(work, a.tokens)
        print(f"tokens per input: {count}   runs per case: {a.runs}   crates in {work}")
        times = {}
        for name in names:
            cmd = rustc_command(rustc, work, name, a.rlib, a.deps)
            run_once(cmd)  # warm the file cache
            samples = [run_once(cmd) for _ in range(a.runs)]
            times[name] = (min(samples), statistics.median(samples))
            print(f"  {name:<11} min {times[name][0] * 1e3:8.1f} ms   median {times[name][1] * 1e3:8.1f} ms")

        def extra(kind, pick):
            return ((times["proc_" + kind][pick] - times["proc_empty"][pick])
                    - (times["base_" + kind][pick] - times["base_empty"][pick]))

        print("proc macro's extra wall time (over the macro_rules baseline, empty cases subtracted):")
        for kind in ("loose", "group"):
            lo, med = extra(kind, 0), extra(kind, 1)
            print(f"  {kind:<6} {med * 1e3:8.1f} ms (min-based {lo * 1e3:.1f} ms)   "
                  f"= {med / count * 1e9:7.1f} ns per input token")
        print(f"  output side of {count} loose tokens vs one reused group: "
              f"{(extra('loose', 1) - extra('group', 1)) * 1e3:.1f} ms")

        if a.callgrind:
            if shutil.which("valgrind") is None:
                print("callgrind: valgrind not found, skipped")
            else:
                print("instructions (valgrind callgrind, one run each):")
                ir, split = {}, {}
                for name in names:
                    out_file = os.path.join(work, "callgrind." + name)
                    ir[name] = instructions(rustc_command(rustc, work, name, a.rlib, a.deps), out_file)
                    print(f"  {name:<11} {ir[name]:>15,}" if ir[name] else f"  {name}: no count")
                    if name.startswith("proc_") and ir[name]:
                        split[name] = phases(out_file)
                if all(ir.values()):
                    for kind in ("loose", "group"):
                        d = (ir["proc_" + kind] - ir["proc_empty"]) - (ir["base_" + kind] - ir["base_empty"])
                        print(f"  extra, {kind:<6} {d:>15,} = {d / count:8.1f} per input token")
                for name in ("proc_loose", "proc_group"):
                    if split.get(name):
                        print(f"  inside the proc macro, {name} (per input token):")
                        for label, sym in PHASES:
                            if sym in split[name]:
                                v = split[name][sym]
                                print(f"    {label:<34} {v:>13,} = {v / count:8.1f}")
    finally:
        if a.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
