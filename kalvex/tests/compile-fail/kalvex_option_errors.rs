// Refusals of the option reader: each points at the option that is wrong, from its name
// through the value that was read. A repeated option is refused at its second occurrence,
// before its value is read, and option errors come before the target checks.
use kalvex::kalvex;

#[kalvex(targets("x86_64+avx"), targets("x86_64+sse"))]
pub fn targets_twice() {}

#[kalvex(targets = "simd", simd)]
pub fn simd_after_targets() {}

#[kalvex(targets = "SIMD")]
pub fn simd_in_capitals() {}

#[kalvex(attrs(), attrs(inline), targets("x86_64+avx"))]
pub fn attrs_twice() {}

#[kalvex(targets("x86_64+avx"), dispatcher = "static", dispatcher = "direct")]
pub fn dispatcher_twice() {}

#[kalvex(dispatcher = "Static", targets("x86_64"))]
pub fn dispatcher_in_capitals() {}

#[kalvex(simd)]
pub fn bare_simd() {}

#[kalvex(Targets("x86_64+avx"))]
pub fn targets_in_capitals() {}

#[kalvex(self::targets("x86_64+avx"))]
pub fn targets_with_a_path() {}

#[kalvex(targets("x86_64+avx"), inline)]
pub fn unknown_after_a_good_option() {}
