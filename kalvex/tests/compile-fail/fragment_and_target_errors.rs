// Refusals that must hold however the code is written: behind a `macro_rules!` fragment, inside
// an item nested in the signature, and for a target string that cannot name a clone.
use kalvex::kalvex;

// The `impl Trait` return type is refused when it comes as a `$t:ty` fragment too.
macro_rules! returning {
    ($t:ty) => {
        #[kalvex(targets("x86_64+avx2"))]
        pub fn returns_impl() -> $t {
            1u8
        }
    };
}
returning!(impl Copy);

// An `impl Trait` inside an item nested in an array length of the signature: indirect dispatch
// refuses it like any other.
#[kalvex(targets("x86_64+avx2"), dispatcher = "indirect")]
pub fn nested_item(
    x: [u8; {
        #[allow(dead_code)]
        fn g(_: impl Clone) {}
        2
    }],
) -> u8 {
    x[0]
}

// A comma instead of `+`: a compile error at the literal, not a failed macro.
#[kalvex(targets("x86_64+sse4.1", "x86_64+avx2,fma"))]
pub fn comma_joined() {}

// The same when the literal comes as a fragment.
macro_rules! with_target {
    ($t:literal) => {
        #[kalvex(targets($t))]
        pub fn through_fragment() {}
    };
}
with_target!("x86_64+avx 2");
