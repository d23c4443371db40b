//! The internal `_impl` macros invoked by hand, as the helper module of a clone invokes them:
//! their output must compile and mean what it says.

use kalvex::target::{match_target_impl, target_cfg_attr_impl, target_cfg_f_impl, target_cfg_impl};

#[target_cfg_impl(target_features = "avx,fma", all(target_feature = "fma", target_feature = "avx"))]
fn chosen() -> u32 {
    1
}

// Removed: without it the two definitions would clash.
#[target_cfg_impl(target_features = "avx,fma", not(target_feature = "avx"))]
fn chosen() -> u32 {
    2
}

#[target_cfg_attr_impl(target_features = "fma", target_feature = "fma", derive(Debug))]
struct Derived;

#[test]
fn cfg_forms() {
    assert_eq!(chosen(), 1);
    assert_eq!(format!("{:?}", Derived), "Derived");
    assert!(target_cfg_f_impl!(target_features = "avx,fma", target_feature = "fma"));
    assert!(!target_cfg_f_impl!(target_features = "avx", not(target_feature = "avx")));
    // Features of other clones, and the default clone, are left to the compiler.
    assert_eq!(
        target_cfg_f_impl!(target_features = "", target_feature = "sse2"),
        cfg!(target_feature = "sse2")
    );
    assert_eq!(
        target_cfg_f_impl!(target_features = "avx", any(target_feature = "sse2", unix)),
        cfg!(any(target_feature = "sse2", unix))
    );
}

#[test]
fn match_target_keeps_one_arm() {
    let value = 4;
    // A default that is not a block expression.
    let other = match_target_impl! { "" "s390x+vector" => 0, _ => value + 1 };
    assert_eq!(
        other,
        if cfg!(target_arch = "s390x") && cfg!(target_feature = "vector") { 0 } else { 5 }
    );

    let lone: &str = match_target_impl! { "avx" _ => "fallback" };
    assert_eq!(lone, "fallback");

    #[cfg(target_arch = "x86_64")]
    {
        // The clone's own features count as enabled; earlier arms win.
        let x: u32 = match_target_impl! {
            "avx,avx2"
            "x86_64+avx2+avx" => 1,
            "x86_64" => { 2 }
            "aarch64" | "x86" => 3,
            _ => 4,
        };
        assert_eq!(x, 1);
        let y =
            match_target_impl! { "" "aarch64+neon" | "x86_64" => "x86_64", "x86_64+avx" => "avx" };
        assert_eq!(y, "x86_64");
        // In statement position, with unit bodies.
        let mut hits = 0;
        match_target_impl! { "" "x86_64" => { hits += 1; } _ => {} }
        assert_eq!(hits, 1);
    }
}
