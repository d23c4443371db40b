//! The target-conditional macros end to end, inside versioned functions: each clone sees its own
//! target's features as enabled, and only those.
//!
//! One body is versioned twice: once with an avx2 target under run-time dispatch (on a CPU with
//! avx2 its avx2 clone runs), once with no targets (only the default clone exists). The body
//! reports what every macro decided in the clone that ran; the expectations follow from which
//! clone that was and from the features the whole build enables.
#![cfg(target_arch = "x86_64")]

#[macro_use]
mod common;

use kalvex::target_features::TargetFeatures;
use kalvex::{kalvex, match_target, selected_target, target_cfg, target_cfg_attr, target_cfg_f};

/// What the macros decided inside one clone.
#[derive(Debug, PartialEq)]
struct Seen {
    clone: &'static str,
    cfg_f: bool,
    not_cfg_f: bool,
    /// Which of two same-named items `target_cfg` kept.
    kept_item: u32,
    /// `repr(align(32))` applied by `target_cfg_attr`, or not.
    align: usize,
    /// `derive(Default)` applied by `target_cfg_attr` (0), or the hand-written impl kept (7).
    default_field: u32,
    matched: &'static str,
    fallback: u32,
    /// The value of a nested `#[kalvex::inherit_target]` function.
    inherited: i32,
    features: TargetFeatures,
}

macro_rules! observer {
    ($name:ident, $($options:tt)*) => {
        #[kalvex($($options)*)]
        fn $name(value: u32) -> Seen {
            // Only the `_` arm of a match_target below reads it, and that arm is gone from
            // clones where an earlier arm qualifies.
            let _ = value;
            #[target_cfg(target_feature = "avx2")]
            fn kept_item() -> u32 {
                1
            }
            #[target_cfg(not(target_feature = "avx2"))]
            fn kept_item() -> u32 {
                2
            }

            #[target_cfg_attr(target_feature = "avx2", repr(align(32)))]
            struct Lane(#[allow(dead_code)] u8);

            #[target_cfg_attr(target_feature = "avx2", derive(Default))]
            struct Counter(u32);
            #[target_cfg(not(target_feature = "avx2"))]
            impl Default for Counter {
                fn default() -> Self {
                    Counter(7)
                }
            }

            // Where the function has the clone's avx2 feature, it may call an avx2 intrinsic
            // without `unsafe`: the intrinsics are safe inside a function with their features
            // (listed in its attributes; enabling them for the whole build does not count, so a
            // build with avx2 keeps this one out of its default clone).
            #[target_cfg(target_feature = "avx2")]
            #[cfg(not(target_feature = "avx2"))]
            #[kalvex::inherit_target]
            fn inherited(x: i32, y: i32) -> i32 {
                use std::arch::x86_64::*;
                _mm256_extract_epi32::<5>(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_set1_epi32(y)))
            }
            // In the default clone the nested function has no target features: only such a
            // function coerces to a safe `fn` pointer.
            #[target_cfg(not(target_feature = "avx2"))]
            #[kalvex::inherit_target]
            fn inherited(x: i32, y: i32) -> i32 {
                x + y + 1000
            }
            #[target_cfg(not(target_feature = "avx2"))]
            const _: fn(i32, i32) -> i32 = inherited;
            // A build with avx2 enabled: the same result, without intrinsics.
            #[cfg(target_feature = "avx2")]
            fn inherited(x: i32, y: i32) -> i32 {
                x + y
            }

            let matched = match_target! {
                "x86_64+avx512f" => "avx512f",
                "aarch64+neon" | "x86_64+avx2" => "avx2",
                "x86_64+sse2" => { "sse2" }
                _ => "none",
            };

            Seen {
                clone: clone_name!(),
                cfg_f: target_cfg_f!(target_feature = "avx2"),
                not_cfg_f: target_cfg_f!(not(target_feature = "avx2")),
                kept_item: kept_item(),
                align: std::mem::align_of::<Lane>(),
                default_field: Counter::default().0,
                matched,
                fallback: match_target! { "x86_64+avx2" => 1, _ => value + 1 },
                inherited: inherited(20, 22),
                features: selected_target!(),
            }
        }
    };
}

observer!(in_avx2, targets("x86_64+avx2"), dispatcher = "direct");
observer!(in_default, targets());

/// What the body must report in a clone that sees avx2 as enabled, or one that does not.
fn expected(clone: &'static str, avx2: bool) -> Seen {
    Seen {
        clone,
        cfg_f: avx2,
        not_cfg_f: !avx2,
        kept_item: if avx2 { 1 } else { 2 },
        align: if avx2 { 32 } else { 1 },
        default_field: if avx2 { 0 } else { 7 },
        matched: if cfg!(target_feature = "avx512f") {
            "avx512f"
        } else if avx2 {
            "avx2"
        } else {
            "sse2"
        },
        fallback: if avx2 { 1 } else { 42 },
        inherited: if avx2 { 42 } else { 1042 },
        features: if clone.ends_with("_avx2_version") {
            TargetFeatures::enabled_for_target()
                .with(kalvex::target_features::target_features!("avx2"))
        } else {
            TargetFeatures::enabled_for_target()
        },
    }
}

#[test]
fn the_avx2_clone_sees_avx2() {
    // A build that enables avx2 calls the default clone directly; without avx2 in the CPU the
    // dispatcher picks the default clone as well.
    if cfg!(target_feature = "avx2") || !std::arch::is_x86_feature_detected!("avx2") {
        assert_eq!(in_avx2(41), expected("in_avx2_default_version", cfg!(target_feature = "avx2")));
        return;
    }
    let seen = in_avx2(41);
    assert!(seen.features.contains("avx2"), "{}", seen.features);
    assert_eq!(seen, expected("in_avx2_avx2_version", true));
}

#[test]
fn the_default_clone_sees_only_the_build_features() {
    let seen = in_default(41);
    assert_eq!(seen.features.contains("avx2"), cfg!(target_feature = "avx2"));
    assert_eq!(seen, expected("in_default_default_version", cfg!(target_feature = "avx2")));
}

// match_target picks the first arm that qualifies, in source order, even when later arms are
// more specific; a `_` alone is the whole match.
#[kalvex(targets("x86_64+avx2+fma", "x86_64+avx2"), dispatcher = "static")]
fn first_arm() -> (&'static str, &'static str, u8) {
    let a = match_target! {
        "x86_64" => "x86_64",
        "x86_64+avx2" => "avx2",
    };
    let b = match_target! {
        "x86" | "aarch64" => "other",
        | "x86_64+avx2" | "x86_64" => "either",
        _ => "none",
    };
    let c: u8 = match_target! { _ => 9 };
    (a, b, c)
}

#[test]
fn match_target_takes_the_first_qualifying_arm() {
    assert_eq!(first_arm(), ("x86_64", "either", 9));
}
