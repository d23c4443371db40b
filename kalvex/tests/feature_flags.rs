//! Behaviour that depends on the features enabled for the whole compilation. `tools/extra-checks`
//! also builds this test with `-C target-feature=+avx2,+fma` (and sets KALVEX_EXPECT_AVX2_BUILD),
//! where the outer guard must call the default clone directly and static dispatch must pick its
//! clone at compile time.

#[macro_use]
mod common;

use kalvex::kalvex;

const AVX2_FMA_BUILD: bool = cfg!(all(target_feature = "avx2", target_feature = "fma"));

// The first-listed x86_64 target is enabled for the whole build: no dispatch code is compiled
// and the default clone, built with those features, is called.
#[kalvex(targets("x86_64+avx2+fma", "x86_64+sse4.1"))]
fn guarded() -> &'static str {
    clone_name!()
}

// avx512f is not enabled, so the guard lets static dispatch decide: at compile time, by the
// features the build enables.
#[kalvex(targets("x86_64+avx512f", "x86_64+avx2+fma"), dispatcher = "static")]
fn static_choice() -> &'static str {
    clone_name!()
}

#[test]
fn the_build_is_the_one_expected() {
    if std::env::var_os("KALVEX_EXPECT_AVX2_BUILD").is_some() {
        assert!(AVX2_FMA_BUILD, "this build should enable avx2 and fma");
    }
}

#[test]
fn outer_guard_calls_the_default_clone_when_the_build_has_the_features() {
    if AVX2_FMA_BUILD {
        assert_eq!(guarded(), "guarded_default_version");
    } else if cfg!(target_arch = "x86_64")
        && std::arch::is_x86_feature_detected!("avx2")
        && std::arch::is_x86_feature_detected!("fma")
    {
        assert_eq!(guarded(), "guarded_avx2_fma_version");
    }
}

#[test]
fn static_dispatch_picks_its_clone_at_compile_time() {
    let expected = if cfg!(target_feature = "avx512f") {
        "static_choice_default_version"
    } else if AVX2_FMA_BUILD {
        "static_choice_avx2_fma_version"
    } else {
        "static_choice_default_version"
    };
    assert_eq!(static_choice(), expected);
}
