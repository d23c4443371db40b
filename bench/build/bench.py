#!/usr/bin/env python3
"""Clean-build cost of the `kalvex` package next to the syn-full anchor; run through run.sh.

With several checkouts (say, before and after a change), their builds alternate with the
anchor's in one run, so that a load that comes and goes falls on all of them alike.

Each build runs in a fresh target directory under `taskset -c CPUS cargo build -jN`. Wall time
is measured around cargo; CPU time is the user+sys time of cargo and of every process it waited
for (rustc, the build script, the C++ compiler under it), from wait4's resource usage. The
build script's part comes from cargo's `--timings` report (the wall time of its run).
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time


def run_build(cmd, cwd, cpus, env):
    """Runs one build pinned to `cpus`; returns (wall seconds, CPU seconds)."""
    start = time.monotonic()
    proc = subprocess.Popen(["taskset", "-c", cpus] + cmd, cwd=cwd, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # wait4 rather than communicate(): the resource usage of this build alone.
    stderr = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.stderr.write(stderr.decode(errors="replace"))
        sys.exit(f"build failed: {' '.join(cmd)}")
    return wall, usage.ru_utime + usage.ru_stime


def build_script_seconds(target_dir):
    """Wall time of the kalvex-macros build script's run, from cargo's timings report."""
    report = os.path.join(target_dir, "cargo-timings", "cargo-timing.html")
    try:
        text = open(report, encoding="utf-8").read()
    except OSError:
        return None
    m = re.search(r"const UNIT_DATA = (\[.*?\n\]);", text, re.S)
    if not m:
        return None
    for unit in json.loads(m.group(1)):
        if unit.get("name") == "kalvex-macros" and unit.get("mode") == "run-custom-build":
            return unit.get("duration")
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--checkout", required=True, action="append")
    ap.add_argument("--anchor", required=True)
    ap.add_argument("--registry", required=True)
    args = ap.parse_args()

    work = os.environ.get("WORK", "/tmp/kalvex-build-bench")
    runs = int(os.environ.get("RUNS", "3"))
    cores = [int(c) for c in os.environ.get("CORES", "2 8").split()]
    cpus_for = {n: os.environ.get(f"CPUS_{n}", "0,1" if n == 2 else f"0-{n - 1}") for n in cores}
    os.makedirs(work, exist_ok=True)

    env = dict(os.environ)
    # The command line decides the target directory and the job count.
    for var in ("CARGO_TARGET_DIR", "CARGO_BUILD_TARGET_DIR", "CARGO_BUILD_JOBS"):
        env.pop(var, None)

    # The anchor is copied so that its lock file is written here, not next to it.
    syn_dir = os.path.join(work, "syn-full")
    shutil.rmtree(syn_dir, ignore_errors=True)
    shutil.copytree(args.anchor, syn_dir)
    for root, dirs, files in os.walk(syn_dir):
        os.chmod(root, 0o755)
        for f in files:
            os.chmod(os.path.join(root, f), 0o644)
    registry = [
        "--config", 'source.crates-io.replace-with="debian"',
        "--config", f'source.debian.directory="{args.registry}"',
        "--config", "net.offline=true",
    ]
    subprocess.run(["cargo"] + registry + ["generate-lockfile"], cwd=syn_dir, env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    target = os.path.join(work, "target")
    # One label per checkout: "kalvex" alone, else "kalvex1", "kalvex2", ... in argument order.
    labels = {}
    for i, checkout in enumerate(args.checkout):
        label = "kalvex" if len(args.checkout) == 1 else f"kalvex{i + 1}"
        labels[label] = checkout
    cxx = subprocess.run([env.get("CXX", "c++").split()[-1], "--version"], capture_output=True,
                         text=True).stdout.split("\n")[0]
    for label, checkout in labels.items():
        commit = subprocess.run(["git", "-C", checkout, "log", "-1", "--format=%h %s"],
                                capture_output=True, text=True).stdout.strip()
        print(f"{label}: {checkout} ({commit or 'not a git checkout'})")
    print(f"C++ compiler: {cxx}; {subprocess.run(['rustc', '--version'], capture_output=True, text=True).stdout.strip()}")
    print(f"clean dev builds, {runs} of each crate per core count, alternating; load average "
          f"{os.getloadavg()[0]:.1f} at the start\n")

    for n in cores:
        cpus = cpus_for[n]
        print(f"{n} cores (taskset -c {cpus}, cargo build -j{n}):")
        rows = {name: [] for name in list(labels) + ["syn-full"]}
        for r in range(runs):
            for name in rows:
                shutil.rmtree(target, ignore_errors=True)
                if name in labels:
                    manifest = os.path.join(labels[name], "Cargo.toml")
                    cmd = ["cargo", "build", "-p", "kalvex", "--manifest-path", manifest,
                           "--offline", "--locked"]
                    cwd = work
                else:
                    cmd = ["cargo"] + registry + ["build", "--locked"]
                    cwd = syn_dir
                cmd += ["--target-dir", target, f"-j{n}", "--timings"]
                wall, cpu = run_build(cmd, cwd, cpus, env)
                line = f"  {name:8} run {r + 1}: wall {wall:6.2f} s  CPU {cpu:6.2f} s"
                if name in labels:
                    bs = build_script_seconds(target)
                    if bs is not None:
                        line += f"  build script {bs:5.2f} s ({100 * bs / wall:.0f}% of wall)"
                rows[name].append((wall, cpu))
                print(line, flush=True)
        shutil.rmtree(target, ignore_errors=True)
        for name, vals in rows.items():
            walls = [w for w, _ in vals]
            cpus_s = [c for _, c in vals]
            print(f"  {name:8} median: wall {statistics.median(walls):6.2f} s  "
                  f"CPU {statistics.median(cpus_s):6.2f} s   "
                  f"(wall {min(walls):.2f}-{max(walls):.2f})")
        s = rows["syn-full"]
        for label in labels:
            k = rows[label]
            print(f"  {label} / syn-full: "
                  f"wall {statistics.median(w for w, _ in k) / statistics.median(w for w, _ in s):.2f}, "
                  f"CPU {statistics.median(c for _, c in k) / statistics.median(c for _, c in s):.2f}")
        print()


if __name__ == "__main__":
    main()
