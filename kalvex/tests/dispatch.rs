//! The versioning attribute end to end on this machine's CPU: which clone runs under each
//! dispatch method, and which signatures can be versioned.

#[macro_use]
mod common;

use kalvex::target_features::TargetFeatures;
use kalvex::{kalvex, selected_target};

/// Run-time detection of one feature by name.
fn has(feature: &str) -> bool {
    #[cfg(target_arch = "x86_64")]
    {
        match feature {
            "sse4.1" => std::arch::is_x86_feature_detected!("sse4.1"),
            "avx" => std::arch::is_x86_feature_detected!("avx"),
            "avx2" => std::arch::is_x86_feature_detected!("avx2"),
            "fma" => std::arch::is_x86_feature_detected!("fma"),
            "avx512f" => std::arch::is_x86_feature_detected!("avx512f"),
            "avx512bw" => std::arch::is_x86_feature_detected!("avx512bw"),
            _ => panic!("no detection for {feature}"),
        }
    }
    #[cfg(not(target_arch = "x86_64"))]
    {
        let _ = feature;
        false
    }
}

/// The clone that run-time dispatch must pick: the first target whose features are all there.
fn expected_runtime(name: &str, targets: &[&[&str]]) -> String {
    for t in targets {
        if cfg!(target_arch = "x86_64") && t.iter().all(|f| has(f)) {
            let fs: Vec<String> = t.iter().map(|f| f.replace('.', "").replace('-', "_")).collect();
            return format!("{name}_{}_version", fs.join("_"));
        }
    }
    format!("{name}_default_version")
}

const TARGETS: &[&[&str]] = &[&["avx512bw", "avx512f"], &["avx2", "fma"], &["sse4.1"]];

#[kalvex(
    targets("x86_64+avx512f+avx512bw", "x86_64+avx2+fma", "x86_64+sse4.1"),
    dispatcher = "direct"
)]
fn direct_pick() -> &'static str {
    clone_name!()
}

#[kalvex(
    targets("x86_64+avx512f+avx512bw", "x86_64+avx2+fma", "x86_64+sse4.1"),
    dispatcher = "indirect"
)]
fn indirect_pick() -> &'static str {
    clone_name!()
}

#[kalvex(targets("x86_64+avx512f+avx512bw", "x86_64+avx2+fma", "x86_64+sse4.1"))]
fn default_pick() -> &'static str {
    clone_name!()
}

#[kalvex(
    targets("x86_64+avx512f+avx512bw", "x86_64+avx2+fma", "x86_64+sse4.1"),
    dispatcher = "static"
)]
fn static_pick() -> &'static str {
    clone_name!()
}

#[test]
fn run_time_dispatch_picks_the_first_target_the_cpu_has() {
    // On a build with extra target features the outer guard may call the default clone
    // directly; the feature_flags test covers that build.
    if cfg!(target_feature = "avx512f") || cfg!(target_feature = "sse4.1") {
        return;
    }
    assert_eq!(direct_pick(), expected_runtime("direct_pick", TARGETS));
    assert_eq!(indirect_pick(), expected_runtime("indirect_pick", TARGETS));
    assert_eq!(default_pick(), expected_runtime("default_pick", TARGETS));
    // Cached: later calls agree with the first.
    for _ in 0..3 {
        assert_eq!(direct_pick(), expected_runtime("direct_pick", TARGETS));
        assert_eq!(indirect_pick(), expected_runtime("indirect_pick", TARGETS));
    }
}

#[test]
fn static_dispatch_decides_at_compile_time() {
    let expected = if cfg!(all(
        target_arch = "x86_64",
        target_feature = "avx512f",
        target_feature = "avx512bw"
    )) {
        "static_pick_avx512bw_avx512f_version"
    } else if cfg!(all(target_arch = "x86_64", target_feature = "avx2", target_feature = "fma")) {
        "static_pick_avx2_fma_version"
    } else if cfg!(all(target_arch = "x86_64", target_feature = "sse4.1")) {
        "static_pick_sse41_version"
    } else {
        "static_pick_default_version"
    };
    assert_eq!(static_pick(), expected);
}

// The clone's features as the helper module sees them.
#[kalvex(targets("x86_64+avx2+fma", "x86_64+avx512f"))]
fn features_here() -> TargetFeatures {
    selected_target!()
}

#[test]
fn selected_target_names_the_clone_features() {
    let f = features_here();
    if cfg!(target_arch = "x86_64") && has("avx2") && has("fma") {
        assert!(f.contains("avx2") && f.contains("fma"), "{f}");
    } else {
        assert_eq!(f, TargetFeatures::enabled_for_target());
    }
    assert!(!f.contains("avx512f") || has("avx512f") || cfg!(target_feature = "avx512f"));
}

// An empty target list leaves the default clone alone, under every method.
#[kalvex(targets())]
fn none_default() -> &'static str {
    clone_name!()
}
#[kalvex(targets(), dispatcher = "static")]
fn none_static() -> &'static str {
    clone_name!()
}
#[kalvex(targets(), dispatcher = "direct")]
fn none_direct() -> &'static str {
    clone_name!()
}
#[kalvex(targets(), dispatcher = "indirect")]
fn none_indirect() -> &'static str {
    clone_name!()
}

#[test]
fn empty_target_list_calls_the_default_clone() {
    assert_eq!(none_default(), "none_default_default_version");
    assert_eq!(none_static(), "none_static_default_version");
    assert_eq!(none_direct(), "none_direct_default_version");
    assert_eq!(none_indirect(), "none_indirect_default_version");
}

#[kalvex(targets = "simd")]
fn simd_sum(v: &[f32]) -> f32 {
    v.iter().sum()
}

#[kalvex(targets = "simd", dispatcher = "static")]
fn simd_sum_static(v: &[f32]) -> f32 {
    v.iter().sum()
}

#[test]
fn the_builtin_simd_list_compiles_and_runs() {
    let v: Vec<f32> = (1..=100).map(|x| x as f32).collect();
    assert_eq!(simd_sum(&v), 5050.0);
    assert_eq!(simd_sum_static(&v), 5050.0);
}

// ---- signatures --------------------------------------------------------------------------------

#[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
fn generic_sum<T: Copy + Into<f64>, const N: usize>(xs: [T; N]) -> f64 {
    xs.iter().map(|&x| x.into()).sum()
}

#[kalvex(targets("x86_64+avx2"))]
fn longest<'a>(a: &'a str, b: &'a str) -> &'a str {
    if a.len() >= b.len() {
        a
    } else {
        b
    }
}

// The lifetime is in the return type only: the default method must not pick indirect dispatch,
// whose function-pointer type the compiler would refuse.
#[kalvex(targets("x86_64+avx2"))]
fn name_of<'a>(x: u32) -> &'a str {
    if x == 0 {
        "zero"
    } else {
        "many"
    }
}

#[kalvex(targets("x86_64+avx2"))]
fn patterns((a, b): (u32, u32), _: u8, [c, d]: [u32; 2], mut e: u32) -> u32 {
    e += 1;
    a + b + c + d + e
}

#[kalvex(targets("x86_64+avx2"))]
unsafe fn raw_read(p: *const u32) -> u32 {
    *p
}

#[kalvex(targets("x86_64+avx2"))]
extern "C" fn c_abi(x: i32) -> i32 {
    x * 2
}

#[kalvex(targets("x86_64+avx2"))]
fn r#match(r#type: u32) -> u32 {
    r#type + 1
}

#[kalvex(targets("x86_64+avx2"), dispatcher = "indirect")]
fn shadow(current_fn: u32, current_ptr: u32) -> u32 {
    current_fn * 10 + current_ptr
}

/// Doc comments and the user's attributes stay on the outer function.
#[kalvex(targets("x86_64+avx2"), attrs(inline, allow(clippy::needless_return)))]
#[must_use]
pub fn with_attrs(x: u32) -> u32 {
    #![allow(unused_variables)]
    let unused = 1;
    return x + 1;
}

#[test]
fn signatures_forward_correctly() {
    assert_eq!(generic_sum([1u8, 2, 3]), 6.0);
    assert_eq!(generic_sum::<f32, 2>([0.5, 0.25]), 0.75);
    assert_eq!(longest("ab", "abc"), "abc");
    assert_eq!(name_of(0), "zero");
    assert_eq!(patterns((1, 2), 0, [3, 4], 5), 16);
    let v = 7u32;
    assert_eq!(unsafe { raw_read(&v) }, 7);
    assert_eq!(c_abi(21), 42);
    assert_eq!(r#match(1), 2);
    assert_eq!(shadow(3, 4), 34);
    assert_eq!(with_attrs(1), 2);
}

// ---- async -------------------------------------------------------------------------------------

#[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
async fn add_later(a: u32, b: u32) -> u32 {
    a + b
}

/// A minimal executor: polls a future to completion on this thread.
fn block_on<F: std::future::Future>(fut: F) -> F::Output {
    use std::task::{Context, Poll, RawWaker, RawWakerVTable, Waker};
    fn noop(_: *const ()) {}
    fn clone(p: *const ()) -> RawWaker {
        RawWaker::new(p, &VTABLE)
    }
    static VTABLE: RawWakerVTable = RawWakerVTable::new(clone, noop, noop, noop);
    // SAFETY: the vtable's functions do nothing and never touch the data pointer.
    let waker = unsafe { Waker::from_raw(RawWaker::new(std::ptr::null(), &VTABLE)) };
    let mut cx = Context::from_waker(&waker);
    let mut fut = std::pin::pin!(fut);
    loop {
        if let Poll::Ready(v) = fut.as_mut().poll(&mut cx) {
            return v;
        }
    }
}

#[test]
fn async_functions_await_their_clone() {
    assert_eq!(block_on(add_later(2, 3)), 5);
}

// ---- threads -----------------------------------------------------------------------------------

#[kalvex(targets("x86_64+avx512f", "x86_64+avx2+fma", "x86_64+sse4.1"), dispatcher = "indirect")]
fn racy_indirect(x: u64) -> u64 {
    x + 1
}
#[kalvex(targets("x86_64+avx512f", "x86_64+avx2+fma", "x86_64+sse4.1"), dispatcher = "direct")]
fn racy_direct(x: u64) -> u64 {
    x + 2
}

#[test]
fn first_calls_from_many_threads_at_once() {
    let barrier = std::sync::Barrier::new(16);
    std::thread::scope(|s| {
        for i in 0..16u64 {
            let barrier = &barrier;
            s.spawn(move || {
                barrier.wait();
                for j in 0..1000 {
                    assert_eq!(racy_indirect(i * j), i * j + 1);
                    assert_eq!(racy_direct(i * j), i * j + 2);
                }
            });
        }
    });
}
