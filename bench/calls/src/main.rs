//! The cost of one call of a tiny versioned function, `add(a, b) = a + b`, under static, direct
//! and indirect dispatch, against a plain call of the same code compiled for AVX2 (a
//! `#[target_feature(enable = "avx2")]` function called in `unsafe`). Prints nanoseconds per call
//! and each method's ratio to the plain call. Not a test: nothing is checked against a limit.
//!
//! Every function measured, the reference included, is one `#[inline(never)]` function called
//! directly (for the versioned ones the attribute stays on the outer function, whose clones may
//! be inlined into it), so that each call costs one call instruction plus what dispatch adds.
//! The arguments go through `black_box`, and each call takes the previous result, so that calls
//! cannot overlap.
//!
//! Static dispatch decides at compile time: without `-C target-feature=+avx2` (or
//! `-C target-cpu=native`) it calls the default clone, with it the AVX2 clone; either way there is
//! no run-time check. Run `run.sh`.

use std::hint::black_box;
use std::time::Instant;

#[cfg(target_arch = "x86_64")]
mod versioned {
    use kalvex::kalvex;

    #[kalvex(targets("x86_64+avx2"), dispatcher = "static")]
    #[inline(never)]
    pub fn add_static(a: u64, b: u64) -> u64 {
        a.wrapping_add(b)
    }

    #[kalvex(targets("x86_64+avx2"), dispatcher = "direct")]
    #[inline(never)]
    pub fn add_direct(a: u64, b: u64) -> u64 {
        a.wrapping_add(b)
    }

    #[kalvex(targets("x86_64+avx2"), dispatcher = "indirect")]
    #[inline(never)]
    pub fn add_indirect(a: u64, b: u64) -> u64 {
        a.wrapping_add(b)
    }

    /// The reference: the same code for AVX2, called directly.
    #[target_feature(enable = "avx2")]
    #[inline(never)]
    pub unsafe fn add_avx2(a: u64, b: u64) -> u64 {
        a.wrapping_add(b)
    }
}

const CALLS: u64 = 50_000_000;
const ROUNDS: usize = 7;

/// Nanoseconds per call of `f`: the best of `ROUNDS` runs of `CALLS` dependent calls.
fn ns_per_call(mut f: impl FnMut(u64, u64) -> u64) -> f64 {
    let mut acc = black_box(1u64);
    for i in 0..CALLS / 10 {
        acc = f(black_box(i), acc); // warm up (and, for dispatch, resolve the clone)
    }
    let mut best = f64::INFINITY;
    for _ in 0..ROUNDS {
        let start = Instant::now();
        for i in 0..CALLS {
            acc = f(black_box(i), acc);
        }
        best = best.min(start.elapsed().as_secs_f64() * 1e9 / CALLS as f64);
    }
    black_box(acc);
    best
}

#[cfg(target_arch = "x86_64")]
fn main() {
    use versioned::*;
    if !std::arch::is_x86_feature_detected!("avx2") {
        println!("this CPU has no AVX2: the reference call cannot run here");
        return;
    }
    // SAFETY: AVX2 is present (checked above).
    let reference = ns_per_call(|a, b| unsafe { add_avx2(a, b) });
    let rows = [
        ("static", ns_per_call(add_static)),
        ("direct", ns_per_call(add_direct)),
        ("indirect", ns_per_call(add_indirect)),
    ];
    let static_clone = if cfg!(target_feature = "avx2") { "avx2 clone" } else { "default clone" };
    println!("call cost of `add(a, b)`, best of {ROUNDS} x {CALLS} dependent calls");
    println!("{:<36} {:>8} {:>7}", "", "ns/call", "ratio");
    println!("{:<36} {:>8.3} {:>7.2}", "#[target_feature(avx2)] fn, unsafe", reference, 1.0);
    for (name, ns) in rows {
        let label = if name == "static" {
            format!("kalvex, static ({static_clone})")
        } else {
            format!("kalvex, {name} dispatch")
        };
        println!("{:<36} {:>8.3} {:>7.2}", label, ns, ns / reference);
    }
}

#[cfg(not(target_arch = "x86_64"))]
fn main() {
    println!("the call-cost benchmark is written for x86_64 (its reference call is AVX2 code)");
}
