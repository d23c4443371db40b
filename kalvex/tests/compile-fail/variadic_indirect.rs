// A C-variadic function (with or without a pattern for `...`) cannot be called through the dispatch pointer: the expansion fails
// (a panic of the macro, which rustc reports as such, with its message). A receiver before
// the `...` is reported as a receiver instead.
use kalvex::kalvex;

#[kalvex(targets("x86_64+avx"), dispatcher = "indirect")]
pub unsafe extern "C" fn variadic(x: i32, ...) -> i32 {
    x
}

// The default method picks indirect dispatch for this signature too.
#[kalvex(targets("x86_64+avx"))]
pub unsafe extern "C" fn variadic_default_method(x: i32, _: ...) {}

pub struct S;

impl S {
    #[kalvex(targets("x86_64+avx"), dispatcher = "indirect")]
    pub unsafe extern "C" fn receiver_first(&self, mut rest: ...) {}
}
