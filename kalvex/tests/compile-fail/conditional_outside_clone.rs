// The target-conditional forms name the helper module of the clone around them; outside a
// versioned function's body (in an ordinary function, or in one under `target`, which has no
// clones) the compiler reports that `__kalvex` does not resolve.
use kalvex::{inherit_target, selected_target, target_cfg, target_cfg_attr, target_cfg_f};

pub fn ordinary() -> bool {
    #[target_cfg(target_feature = "avx2")]
    fn inner() {}
    target_cfg_f!(target_feature = "avx2")
}

#[target_cfg_attr(target_feature = "avx2", inline)]
pub fn module_level() {}

#[inherit_target]
pub fn inherits_nothing() {}

#[kalvex::target("x86_64+avx2")]
pub fn single_target() -> bool {
    let _ = selected_target!();
    true
}
