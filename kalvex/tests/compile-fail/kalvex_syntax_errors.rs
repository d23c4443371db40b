// What is refused before or while the options are read: an `impl Trait` return type (even
// with malformed options), specifiers that do not parse, malformed option syntax, and an item
// that is not a function (reported alone, however bad the arguments).
use kalvex::kalvex;

#[kalvex(targets("x86_64+avx"))]
pub fn chars() -> impl Iterator<Item = char> {
    "ab".chars()
}

#[kalvex(targets = 1, 2)]
pub fn chars_bad_options() -> impl Iterator<Item = char> {
    "ab".chars()
}

#[kalvex(targets("x86_64+avx", "x86-64+avx"))]
pub fn bad_architecture() {}

#[kalvex(targets("x86_64+avx+"))]
pub fn empty_feature() {}

#[kalvex(targets("x86_64+avx" "x86_64+sse"))]
pub fn specifiers_without_comma() {}

#[kalvex(targets(x86_64))]
pub fn specifier_not_a_literal() {}

#[kalvex(targets("x86_64+avx") dispatcher = "direct")]
pub fn options_without_comma() {}

#[kalvex("x86_64+avx")]
pub fn literal_for_an_option() {}

#[kalvex(dispatcher("static"), targets("x86_64+avx"))]
pub fn dispatcher_with_parentheses() {}

#[kalvex(targets("x86_64+avx"), attrs = "inline")]
pub fn attrs_with_equals() {}

#[kalvex(targets = simd)]
pub fn simd_not_a_literal() {}

#[kalvex(targets("x86_64+avx"), targets(this is not read))]
pub struct NotAFunction;
