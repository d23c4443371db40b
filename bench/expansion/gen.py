#!/usr/bin/env python3
"""Writes a crate with N versioned functions, each with a body of about 500 tokens.

usage: gen.py OUT_DIR N LIST   (LIST: "simd" or "three")
"""
import os
import sys

out, n, which = sys.argv[1], int(sys.argv[2]), sys.argv[3]
attr = {
    "simd": '#[kalvex(targets = "simd")]',
    "three": '#[kalvex(targets("x86_64+avx512f+avx512bw", "x86_64+avx2+fma", "x86_64+sse4.1"))]',
    "none": "",
}[which]
kalvex_path = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "kalvex"))
os.makedirs(os.path.join(out, "src"), exist_ok=True)
with open(os.path.join(out, "Cargo.toml"), "w") as f:
    f.write(f"""[package]
name = "kalvex-expansion-bench"
version = "0.0.0"
edition = "2021"
publish = false

[workspace]

[dependencies]
kalvex = {{ path = "{kalvex_path}" }}
""")
with open(os.path.join(out, "src", "lib.rs"), "w") as f:
    f.write("#![allow(unused, clippy::all)]\nuse kalvex::kalvex;\n\n")
    for i in range(n):
        f.write(f"{attr}\npub fn kernel_{i}(a: &[f32], b: &[f32], k: f32) -> f32 {{\n")
        f.write("    let n = a.len().min(b.len());\n    let mut acc = 0.0f32;\n")
        # 24 statements of ~20 tokens each, plus the frame: about 500 tokens.
        for j in range(24):
            f.write(f"    let x{j} = a[({j} + {i}) % n] * k + b[({j} * 3) % n] - {j}.5f32;\n")
            f.write(f"    acc += x{j};\n") if j % 2 else None
        f.write("    acc\n}\n\n")
