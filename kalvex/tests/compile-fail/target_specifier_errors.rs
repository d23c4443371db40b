// Specifier errors point at the literal; the architecture is checked before the features.
#[kalvex::target("x86-64+avx")]
pub unsafe fn hyphen() {}

#[kalvex::target("+avx")]
pub unsafe fn no_arch() {}

#[kalvex::target("x86_64++avx")]
pub unsafe fn empty_feature() {}

#[kalvex::target("x86_64+avx+")]
pub unsafe fn trailing_plus() {}
