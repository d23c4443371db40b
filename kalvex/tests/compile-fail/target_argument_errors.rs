// The argument must be one string literal. It is read before the item, so a struct under a
// bad argument reports only the literal; a second argument reports the `,`.
#[kalvex::target(1)]
pub struct NotAFunction;

#[kalvex::target("x86_64+avx", x)]
pub unsafe fn two_arguments() {}
