//! A versioned fixed-point dot product: 16-bit samples multiplied into 32-bit sums, as audio
//! filters and quantised neural networks compute them. The clone for the best target this CPU
//! has is chosen at run time and compared with the same kernel compiled for the baseline target
//! (what the default clone runs) and with a hand-written `#[target_feature]` version.
//!
//! Integer sums may be computed in any order, so the compiler vectorises this kernel as wide as
//! the target allows: with AVX2 it multiplies and adds sixteen samples per instruction, where the
//! baseline x86_64 target (SSE2) has eight lanes and lacks the widening loads of SSE4.1.
//!
//! Run with `cargo run --release -p kalvex --example dot`.

use kalvex::target_features::TargetFeatures;
use kalvex::{kalvex, selected_target};
use std::hint::black_box;
use std::time::{Duration, Instant};

/// The kernel body, shared by every variant below so that they compute exactly the same thing.
/// The sum wraps on overflow, as the 32-bit lanes of the vector instructions do.
macro_rules! dot_body {
    ($a:expr, $b:expr) => {
        $a.iter().zip($b).map(|(&x, &y)| i32::from(x) * i32::from(y)).fold(0i32, i32::wrapping_add)
    };
}

#[kalvex(targets("x86_64+avx512bw+avx512f", "x86_64+avx2", "x86_64+sse4.1", "aarch64+neon"))]
pub fn dot(a: &[i16], b: &[i16]) -> i32 {
    dot_body!(a, b)
}

/// Which clone of `dot` runs: this function has the same targets, so its dispatcher takes the
/// same choice, and the name of its running clone carries that choice's suffix.
#[kalvex(targets("x86_64+avx512bw+avx512f", "x86_64+avx2", "x86_64+sse4.1", "aarch64+neon"))]
fn selected() -> (String, TargetFeatures) {
    fn marker() {}
    // `...::selected::selected_<features>_version::marker`
    let path = std::any::type_name_of_val(&marker);
    let clone = path.rsplit("::").nth(1).unwrap_or(path);
    let suffix = clone.strip_prefix("selected").unwrap_or(clone);
    (format!("dot{suffix}"), selected_target!())
}

/// The same kernel compiled for the compilation's own target, as the default clone is.
fn dot_baseline(a: &[i16], b: &[i16]) -> i32 {
    dot_body!(a, b)
}

/// The hand-written alternative: one `#[target_feature]` function and a detection per call.
#[cfg(target_arch = "x86_64")]
fn dot_by_hand(a: &[i16], b: &[i16]) -> i32 {
    #[target_feature(enable = "avx2")]
    fn avx2(a: &[i16], b: &[i16]) -> i32 {
        dot_body!(a, b)
    }
    if is_x86_feature_detected!("avx2") {
        // SAFETY: the CPU has AVX2, detected just above.
        unsafe { avx2(a, b) }
    } else {
        dot_baseline(a, b)
    }
}
#[cfg(not(target_arch = "x86_64"))]
fn dot_by_hand(a: &[i16], b: &[i16]) -> i32 {
    dot_baseline(a, b)
}

type Kernel = fn(&[i16], &[i16]) -> i32;

/// Seconds per call of each kernel: the best of many rounds, the kernels interleaved round by
/// round so that clock changes and noise hit all of them alike.
fn time_all(kernels: &[Kernel], a: &[i16], b: &[i16], reps: u32) -> Vec<(f64, i32)> {
    let mut best = vec![(Duration::MAX, 0); kernels.len()];
    for _ in 0..25 {
        for (k, slot) in kernels.iter().zip(best.iter_mut()) {
            let start = Instant::now();
            let mut result = 0;
            for _ in 0..reps {
                result = k(black_box(a), black_box(b));
            }
            *slot = (slot.0.min(start.elapsed()), result);
        }
    }
    best.into_iter().map(|(d, r)| (d.as_secs_f64() / f64::from(reps), r)).collect()
}

fn main() {
    // 8 KiB per vector: both stay in the first-level cache, so the arithmetic is measured and
    // not the memory.
    let n = 4096;
    let a: Vec<i16> = (0..n).map(|i| (i * 37 % 1999) as i16 - 1000).collect();
    let b: Vec<i16> = (0..n).map(|i| (i * 53 % 2003) as i16 - 1000).collect();
    let reps = 5000;

    let (clone, features) = selected();
    println!("targets: x86_64+avx512bw+avx512f, x86_64+avx2, x86_64+sse4.1, aarch64+neon");
    println!("selected clone: {clone} (features {features})");
    let times = time_all(&[dot, dot_baseline, dot_by_hand], &a, &b, reps);
    let [(t_kx, r_kx), (t_base, r_base), (t_hand, r_hand)] = times[..] else { unreachable!() };
    assert!(r_kx == r_base && r_kx == r_hand, "the variants disagree: {r_kx}, {r_base}, {r_hand}");
    let rate = |t: f64| n as f64 / t / 1e9;
    println!("dot of {n} i16 pairs (result {r_kx}):");
    println!("  kalvex dot:         {:7.0} ns/call  {:5.2} G pairs/s", t_kx * 1e9, rate(t_kx));
    println!("  baseline target:    {:7.0} ns/call  {:5.2} G pairs/s", t_base * 1e9, rate(t_base));
    println!("  hand-written:       {:7.0} ns/call  {:5.2} G pairs/s", t_hand * 1e9, rate(t_hand));
    println!("speed-up over the baseline clone: {:.2}x", t_base / t_kx);
    println!(
        "ratio to hand-written code:       {:.3} (1.0 = as fast, higher = kalvex faster)",
        t_hand / t_kx
    );
}
