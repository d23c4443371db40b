// Without a `_` arm, a clone in which no arm qualifies fails to compile. The default clone
// has no features of its own, so an arm for a target's features alone does not cover it.
use kalvex::{kalvex, match_target};

#[kalvex(targets("x86_64+avx2"))]
pub fn only_other_architectures() -> u32 {
    match_target! { "aarch64+neon" => 1, "x86" => 2 }
}

#[kalvex(targets("x86_64+avx2"))]
pub fn default_clone_uncovered() -> u32 {
    match_target! { "x86_64+avx2" => 1 }
}

#[kalvex(targets())]
pub fn no_arms() -> u32 {
    match_target! {}
}
