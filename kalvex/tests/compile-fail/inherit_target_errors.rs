// `inherit_target` takes no arguments and applies to functions only. Its own errors come
// before anything is forwarded, so they are the same inside and outside a clone, and the
// item is not emitted.
#[kalvex::inherit_target(x)]
pub fn with_argument() {}

#[kalvex::inherit_target]
pub struct NotAFunction;

#[kalvex::kalvex(targets("x86_64+avx2"))]
pub fn in_a_clone() -> u32 {
    #[kalvex::inherit_target(enable = "fma")]
    fn inner() -> u32 {
        1
    }
    #[kalvex::inherit_target]
    const C: u32 = 2;
    inner() + C
}
