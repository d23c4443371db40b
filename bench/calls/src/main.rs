use kalvex::kalvex;
use std::hint::black_box;
use std::time::Instant;

#[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"), dispatcher = "static")]
#[inline(never)]
fn add_static(a: u64, b: u64) -> u64 {
    a.wrapping_mul(3) ^ b
}

#[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"), dispatcher = "direct")]
#[inline(never)]
fn add_direct(a: u64, b: u64) -> u64 {
    a.wrapping_mul(3) ^ b
}

#[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"), dispatcher = "indirect")]
#[inline(never)]
fn add_indirect(a: u64, b: u64) -> u64 {
    a.wrapping_mul(3) ^ b
}

#[cfg(target_arch = "x86_64")]
#[target_feature(enable = "avx2")]
#[inline(never)]
fn add_plain(a: u64, b: u64) -> u64 {
    a.wrapping_mul(3) ^ b
}

fn plain(a: u64, b: u64) -> u64 {
    // SAFETY: main checks for avx2 before any call.
    unsafe { add_plain(a, b) }
}

fn ns_per_call(f: fn(u64, u64) -> u64) -> f64 {
    const N: u64 = 20_000_000;
    let mut best = f64::MAX;
    for _ in 0..7 {
        let start = Instant::now();
        let mut acc = 0u64;
        for i in 0..N {
            acc = f(black_box(acc), black_box(i));
        }
        black_box(acc);
        best = best.min(start.elapsed().as_secs_f64() * 1e9 / N as f64);
    }
    best
}

fn main() {
    assert!(std::arch::is_x86_feature_detected!("avx2"), "this benchmark needs avx2");
    let base = ns_per_call(plain);
    println!("direct call of a #[target_feature] fn: {base:6.3} ns/call  1.00");
    for (name, f) in [
        ("static dispatch", add_static as fn(u64, u64) -> u64),
        ("direct dispatch", add_direct),
        ("indirect dispatch", add_indirect),
    ] {
        let t = ns_per_call(f);
        println!("{name:<38} {t:6.3} ns/call  {:.2}", t / base);
    }
}
