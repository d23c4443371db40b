// Refusals after the options are read: no `targets` option, or a target without features.
// Both point at the whole argument list (or at the attribute when there are no arguments),
// not at one literal.
use kalvex::kalvex;

#[kalvex]
pub fn no_arguments() {}

#[kalvex()]
pub fn empty_arguments() {}

#[kalvex(dispatcher = "static")]
pub fn no_targets_option() {}

#[kalvex(attrs(inline), dispatcher = "direct",)]
pub fn no_targets_option_trailing_comma() {}

#[kalvex(targets("x86_64+avx", "x86_64"))]
pub fn architecture_only() {}

// "simd" inside the list is a specifier like any other: architecture "simd", no features.
#[kalvex(targets("simd"))]
pub fn simd_as_a_specifier() {}

#[kalvex(targets("x86_64"), dispatcher = "indirect")]
pub fn architecture_only_first() {}
