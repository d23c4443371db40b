// Signatures that indirect dispatch cannot call through a function pointer. The four
// signature refusals point at the attribute (the bounded lifetime at the function's name);
// a receiver is refused at `self`, also under the default method, which picks indirect
// dispatch for it. Only the error is emitted: the function is gone.
use kalvex::kalvex;

#[kalvex(targets("x86_64+avx"), dispatcher = "indirect")]
pub fn type_generic<T: Copy>(x: T) -> T {
    x
}

#[kalvex(targets("x86_64+avx"), dispatcher = "indirect")]
pub fn const_generic<const N: usize>(x: [u8; N]) -> usize {
    x.len()
}

// Checked before `async` and `impl Trait`: the first refusal that holds is the one reported.
#[kalvex(targets("x86_64+avx"), dispatcher = "indirect")]
pub async fn everything_at_once<T>(x: impl Copy, y: T) {}

#[kalvex(targets("x86_64+avx"), dispatcher = "indirect")]
pub async fn later(x: u32) -> u32 {
    x
}

#[kalvex(targets("x86_64+avx"), dispatcher = "indirect")]
pub fn impl_argument(x: impl Copy) {}

#[kalvex(targets("x86_64+avx"), dispatcher = "indirect")]
pub fn nested_impl_return() -> Box<impl std::fmt::Display> {
    Box::new(1)
}

#[kalvex(targets("x86_64+avx"), dispatcher = "indirect")]
pub fn bounded<'a: 'b, 'b>(x: &'a u8, _: &'b u8) -> &'b u8 {
    x
}

#[kalvex(targets("x86_64+avx"), dispatcher = "indirect")]
pub fn bounded_in_where<'a, 'b>(x: &'a u8, _: &'b u8) -> &'b u8
where
    'a: 'b,
{
    x
}

pub struct S;

impl S {
    #[kalvex(targets("x86_64+avx"), dispatcher = "indirect")]
    pub fn by_ref(&self, x: u8) -> u8 {
        x
    }

    #[kalvex(targets("x86_64+avx"))]
    pub fn by_ref_default_method(&self) {}

    #[kalvex(targets("x86_64+avx"))]
    pub fn boxed(self: Box<Self>) {}
}
