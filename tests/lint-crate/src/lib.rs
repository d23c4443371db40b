#![deny(warnings)]
#![warn(clippy::all, clippy::pedantic)]
#![allow(clippy::missing_panics_doc, clippy::must_use_candidate)]

use kalvex::target_features::TargetFeatures;
use kalvex::{
    inherit_target, kalvex, match_target, selected_target, target_cfg, target_cfg_attr,
    target_cfg_f,
};

/// Sums a slice.
#[kalvex(targets("x86_64+avx2+fma", "x86_64+sse4.1", "aarch64+neon"))]
pub fn sum(v: &[f32]) -> f32 {
    v.iter().sum()
}

/// Indirect dispatch on a plain function.
#[kalvex(targets("x86_64+avx2"), dispatcher = "indirect")]
pub fn scale(v: &mut [f32], by: f32) {
    for x in v {
        *x *= by;
    }
}

/// Direct dispatch on a generic function.
#[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"), dispatcher = "direct")]
pub fn largest<T: PartialOrd + Copy>(v: &[T]) -> Option<T> {
    v.iter().copied().fold(None, |m, x| match m {
        Some(m) if m >= x => Some(m),
        _ => Some(x),
    })
}

/// Static dispatch with pattern arguments.
#[kalvex(targets("x86_64+avx2"), dispatcher = "static")]
pub fn add_pair((a, b): (u32, u32)) -> u32 {
    a + b
}

/// The built-in target list.
#[kalvex(targets = "simd")]
pub fn dot(a: &[f32], b: &[f32]) -> f32 {
    a.iter().zip(b).map(|(x, y)| x * y).sum()
}

/// The helper macros inside a clone.
#[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
pub fn helpers() -> (TargetFeatures, bool, u32) {
    #[target_cfg(target_feature = "avx2")]
    fn width() -> u32 {
        8
    }
    #[target_cfg(not(target_feature = "avx2"))]
    fn width() -> u32 {
        4
    }
    #[target_cfg_attr(target_feature = "avx2", inline)]
    fn twice(x: u32) -> u32 {
        x * 2
    }
    #[inherit_target]
    fn inner() -> u32 {
        1
    }
    let lanes: u32 = match_target! {
        "x86_64+avx2" => 8,
        "x86_64+sse4.1" | "aarch64+neon" => 4,
        _ => 1,
    };
    (selected_target!(), target_cfg_f!(target_feature = "avx2"), width() + twice(lanes) + inner())
}

/// A kernel specialised for one target.
///
/// # Safety
/// The CPU must have avx2.
#[cfg(target_arch = "x86_64")]
#[kalvex::target("x86_64+avx2")]
pub unsafe fn only_avx2(x: u32) -> u32 {
    x + 1
}
