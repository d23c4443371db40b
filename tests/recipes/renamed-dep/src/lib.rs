//! Every helper macro, used in a crate that knows kalvex as `kv`.

// The code that the helper macros generate names `kalvex::target::...` and
// `kalvex::target_features::...`: an `extern crate` at the crate root puts that name in scope
// for the whole crate.
extern crate kv as kalvex;

use kv::target_features::TargetFeatures;
use kv::{
    inherit_target, match_target, selected_target, target_cfg, target_cfg_attr, target_cfg_f,
};

#[kv::kalvex(targets("x86_64+avx2", "x86_64+sse4.1", "aarch64+neon"))]
pub fn lanes() -> usize {
    match_target! { "x86_64+avx2" => 8, "x86_64+sse4.1" | "aarch64+neon" => 4, _ => 1 }
}

#[kv::kalvex(targets("x86_64+avx2", "x86_64+sse4.1", "aarch64+neon"))]
pub fn features() -> TargetFeatures {
    selected_target!()
}

pub mod nested {
    use kv::{inherit_target, kalvex, target_cfg, target_cfg_attr, target_cfg_f};

    /// The helper macros resolve `kalvex` from any module of the crate.
    #[kalvex(targets("x86_64+avx2", "aarch64+neon"), dispatcher = "direct")]
    pub fn report() -> (bool, &'static str, usize) {
        #[target_cfg(target_feature = "avx2")]
        fn name() -> &'static str {
            "avx2"
        }
        #[target_cfg(not(target_feature = "avx2"))]
        fn name() -> &'static str {
            "other"
        }
        #[inherit_target]
        fn twice(x: usize) -> usize {
            2 * x
        }
        #[target_cfg_attr(target_feature = "avx2", repr(align(32)))]
        struct Block([u8; 4]);
        let block = Block([0; 4]);
        (
            target_cfg_f!(target_feature = "avx2"),
            name(),
            twice(std::mem::align_of_val(&block) + block.0.len()),
        )
    }
}

/// The same helpers, imported at the root.
#[kv::kalvex(targets("x86_64+avx2"), dispatcher = "static")]
pub fn static_report() -> (bool, bool) {
    #[target_cfg(target_feature = "avx2")]
    #[target_cfg_attr(all(), inline)]
    #[inherit_target]
    fn has_avx2() -> bool {
        true
    }
    #[target_cfg(not(target_feature = "avx2"))]
    fn has_avx2() -> bool {
        false
    }
    (has_avx2(), target_cfg_f!(target_feature = "avx2"))
}

#[cfg(test)]
mod tests {
    use super::*;

    fn cpu_has_avx2() -> bool {
        #[cfg(target_arch = "x86_64")]
        return std::arch::is_x86_feature_detected!("avx2");
        #[cfg(not(target_arch = "x86_64"))]
        return false;
    }

    #[test]
    fn helper_macros_work_under_the_renamed_dependency() {
        let avx2 = cpu_has_avx2();
        assert_eq!(lanes() == 8, avx2);
        assert_eq!(features().contains("avx2"), avx2);
        let (flag, name, twice) = nested::report();
        assert_eq!(flag, avx2);
        assert_eq!(name, if avx2 { "avx2" } else { "other" });
        assert_eq!(twice, if avx2 { 2 * (32 + 4) } else { 2 * (1 + 4) });
        // Static dispatch sees only the build's features.
        let build_avx2 = cfg!(target_feature = "avx2");
        assert_eq!(static_report(), (build_avx2, build_avx2));
    }
}
