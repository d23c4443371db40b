//! A versioned f32 dot product: the clone for the best target this CPU has is chosen at run time
//! and compared with the same kernel compiled for the baseline target and with a hand-written
//! `#[target_feature]` version.
//!
//! Run with `cargo run --release -p kalvex --example dot`.

use kalvex::target_features::TargetFeatures;
use kalvex::{kalvex, selected_target};
use std::hint::black_box;
use std::time::{Duration, Instant};

const TARGETS_NOTE: &str = "x86_64+avx512f+avx512vl, x86_64+avx2+fma, x86_64+sse4.1, aarch64+neon";

/// The kernel body, shared by every variant below so that they compute exactly the same thing:
/// sixteen independent accumulators let the compiler use the widest vectors the target has.
macro_rules! dot_body {
    ($a:expr, $b:expr) => {{
        let n = $a.len().min($b.len());
        let (a, b) = (&$a[..n], &$b[..n]);
        let mut acc = [0.0f32; 16];
        let (ca, cb) = (a.chunks_exact(16), b.chunks_exact(16));
        let (ra, rb) = (ca.remainder(), cb.remainder());
        for (x, y) in ca.zip(cb) {
            for j in 0..16 {
                acc[j] += x[j] * y[j];
            }
        }
        let mut sum = 0.0f32;
        for x in acc {
            sum += x;
        }
        for (x, y) in ra.iter().zip(rb) {
            sum += x * y;
        }
        sum
    }};
}

#[kalvex(targets("x86_64+avx512f+avx512vl", "x86_64+avx2+fma", "x86_64+sse4.1", "aarch64+neon"))]
pub fn dot(a: &[f32], b: &[f32]) -> f32 {
    dot_body!(a, b)
}

#[kalvex(targets("x86_64+avx512f+avx512vl", "x86_64+avx2+fma", "x86_64+sse4.1", "aarch64+neon"))]
fn selected() -> TargetFeatures {
    selected_target!()
}

/// The same kernel for the compilation's own target.
fn dot_baseline(a: &[f32], b: &[f32]) -> f32 {
    dot_body!(a, b)
}

/// The hand-written alternative: one `#[target_feature]` function and a detection per call.
#[cfg(target_arch = "x86_64")]
fn dot_by_hand(a: &[f32], b: &[f32]) -> f32 {
    #[target_feature(enable = "avx2,fma")]
    unsafe fn avx2_fma(a: &[f32], b: &[f32]) -> f32 {
        dot_body!(a, b)
    }
    if is_x86_feature_detected!("avx2") && is_x86_feature_detected!("fma") {
        // SAFETY: the features were detected just above.
        unsafe { avx2_fma(a, b) }
    } else {
        dot_baseline(a, b)
    }
}
#[cfg(not(target_arch = "x86_64"))]
fn dot_by_hand(a: &[f32], b: &[f32]) -> f32 {
    dot_baseline(a, b)
}

type Kernel = fn(&[f32], &[f32]) -> f32;

/// Seconds per call of each kernel: the best of many rounds, the kernels interleaved round by
/// round so that clock changes and noise hit all of them alike.
fn time_all(kernels: &[Kernel], a: &[f32], b: &[f32], reps: u32) -> Vec<(f64, f32)> {
    let mut best = vec![(Duration::MAX, 0.0f32); kernels.len()];
    for _ in 0..25 {
        for (k, slot) in kernels.iter().zip(best.iter_mut()) {
            let start = Instant::now();
            let mut result = 0.0;
            for _ in 0..reps {
                result = k(black_box(a), black_box(b));
            }
            *slot = (slot.0.min(start.elapsed()), result);
        }
    }
    best.into_iter().map(|(d, r)| (d.as_secs_f64() / f64::from(reps), r)).collect()
}

fn main() {
    let n = 1 << 14;
    let a: Vec<f32> = (0..n).map(|i| ((i % 97) as f32) * 0.01).collect();
    let b: Vec<f32> = (0..n).map(|i| ((i % 89) as f32) * 0.02).collect();
    let reps = 2000;

    println!("targets: {TARGETS_NOTE}");
    println!("selected clone features: {}", selected());
    let times = time_all(&[dot, dot_baseline, dot_by_hand], &a, &b, reps);
    let [(t_kx, r_kx), (t_base, r_base), (t_hand, r_hand)] = times[..] else { unreachable!() };
    let gflops = |t: f64| 2.0 * n as f64 / t / 1e9;
    println!(
        "kalvex dot:        {:8.1} us/call  {:6.2} GFLOP/s  (sum {r_kx})",
        t_kx * 1e6,
        gflops(t_kx)
    );
    println!(
        "baseline target:   {:8.1} us/call  {:6.2} GFLOP/s  (sum {r_base})",
        t_base * 1e6,
        gflops(t_base)
    );
    println!(
        "hand-written:      {:8.1} us/call  {:6.2} GFLOP/s  (sum {r_hand})",
        t_hand * 1e6,
        gflops(t_hand)
    );
    println!("speed-up over baseline:          {:.2}x", t_base / t_kx);
    println!("kalvex against hand-written:     {:.3} (1.0 = as fast)", t_hand / t_kx);
}
