// Outside a clone body no `__kalvex` module is in scope: the compiler's own resolution error
// is what the user sees, at the forwarded invocation.
pub fn f() -> u32 {
    kalvex::match_target! { "x86_64+avx" => 1, _ => 0 }
}

#[kalvex::target_cfg(target_feature = "avx")]
pub fn g() {}
