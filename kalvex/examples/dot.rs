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
        let (a, b) = ($a, $b);
        let n = a.len().min(b.len());
        let mut acc = [0.0f32; 16];
        let (mut i, end) = (0, n - n % 16);
        while i < end {
            for j in 0..16 {
                acc[j] += a[i + j] * b[i + j];
            }
            i += 16;
        }
        let mut sum = 0.0f32;
        for x in acc {
            sum += x;
        }
        while i < n {
            sum += a[i] * b[i];
            i += 1;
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

/// Best time of several rounds of `reps` calls, in seconds per call.
fn time(f: fn(&[f32], &[f32]) -> f32, a: &[f32], b: &[f32], reps: u32) -> (f64, f32) {
    let mut best = Duration::MAX;
    let mut result = 0.0;
    for _ in 0..7 {
        let start = Instant::now();
        for _ in 0..reps {
            result = f(black_box(a), black_box(b));
        }
        best = best.min(start.elapsed());
    }
    (best.as_secs_f64() / f64::from(reps), result)
}

fn main() {
    let n = 1 << 20;
    let a: Vec<f32> = (0..n).map(|i| ((i % 97) as f32) * 0.01).collect();
    let b: Vec<f32> = (0..n).map(|i| ((i % 89) as f32) * 0.02).collect();
    let reps = 50;

    println!("targets: {TARGETS_NOTE}");
    println!("selected clone features: {}", selected());
    let (t_kx, r_kx) = time(dot, &a, &b, reps);
    let (t_base, r_base) = time(dot_baseline, &a, &b, reps);
    let (t_hand, r_hand) = time(dot_by_hand, &a, &b, reps);
    let gflops = |t: f64| 2.0 * n as f64 / t / 1e9;
    println!("kalvex dot:        {:8.1} us/call  {:6.2} GFLOP/s  (sum {r_kx})", t_kx * 1e6, gflops(t_kx));
    println!("baseline target:   {:8.1} us/call  {:6.2} GFLOP/s  (sum {r_base})", t_base * 1e6, gflops(t_base));
    println!("hand-written:      {:8.1} us/call  {:6.2} GFLOP/s  (sum {r_hand})", t_hand * 1e6, gflops(t_hand));
    println!("speed-up over baseline:          {:.2}x", t_base / t_kx);
    println!("kalvex against hand-written:     {:.3} (1.0 = as fast)", t_hand / t_kx);
}
