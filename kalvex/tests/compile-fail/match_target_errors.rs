// Arms that match_target refuses, inside versioned functions. Every clone expands the body;
// rustc reports an error that all clones share once.
use kalvex::{kalvex, match_target};

#[kalvex(targets("x86_64+avx2"))]
pub fn attribute_on_arm() -> u32 {
    match_target! {
        #[inline] "x86_64" => 1,
        _ => 0,
    }
}

#[kalvex(targets("x86_64+avx2"))]
pub fn number_pattern() -> bool {
    match_target! { 1 => true, _ => false }
}

#[kalvex(targets("x86_64+avx2"))]
pub fn number_alternative() -> bool {
    match_target! { "x86_64" | 1 => true, _ => false }
}

#[kalvex(targets("x86_64+avx2"))]
pub fn wildcard_alternative() -> bool {
    match_target! { "x86_64" | _ => true }
}

#[kalvex(targets("x86_64+avx2"))]
pub fn identifier_pattern() -> bool {
    match_target! { avx2 => true, _ => false }
}

#[kalvex(targets("x86_64+avx2"))]
pub fn guarded_pattern() -> bool {
    match_target! { "x86_64" if true => true, _ => false }
}

#[kalvex(targets("x86_64+avx2"))]
pub fn arm_after_wildcard() -> u32 {
    match_target! { _ => 0, "x86_64" => 1 }
}

#[kalvex(targets("x86_64+avx2"))]
pub fn two_wildcards() -> u32 {
    match_target! { "x86_64" => 1, _ => 0, _ => 2 }
}

#[kalvex(targets("x86_64+avx2"))]
pub fn empty_feature() -> u32 {
    match_target! { "x86_64+" => 1, _ => 0 }
}

#[kalvex(targets("x86_64+avx2"))]
pub fn bad_architecture() -> u32 {
    match_target! { "aarch64+neon" | "x86 64" => 1, _ => 0 }
}

#[kalvex(targets("x86_64+avx2"))]
pub fn missing_comma() -> u32 {
    match_target! { "x86_64" => 1 _ => 0 }
}
