//! Versioned functions written by `macro_rules!`, and other code real users write that the
//! macros once refused or mishandled. A fragment (`$lt:lifetime`, `$p:path`, `$l:literal`,
//! `$t:ty`, ...) reaches a procedural macro inside an invisible group, which the parser must
//! look through wherever a lifetime, bound, literal or type can stand.

#[macro_use]
mod common;

use kalvex::{inherit_target, kalvex, match_target};

/// Lifetimes as fragments: a generic parameter, a reference type, a bound and a where clause,
/// under the versioning attribute (each dispatcher), the `target` attribute and
/// `inherit_target`.
macro_rules! with_lifetime {
    ($lt:lifetime, $name:ident, $inner:ident, $on_target:ident, $dispatcher:literal) => {
        #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"), dispatcher = $dispatcher)]
        fn $name<$lt, 'b, T: $lt + Copy>(x: &$lt T, y: &'b T) -> (T, &'static str)
        where
            'b: $lt,
        {
            #[inherit_target]
            fn $inner<$lt, U: $lt + Copy>(u: &$lt U) -> U
            where
                U: $lt,
            {
                *u
            }
            let _ = y;
            ($inner(x), clone_name!())
        }

        #[kalvex::target("x86_64")]
        fn $on_target<$lt>(x: &$lt u8) -> &$lt u8
        where
            $lt: $lt,
        {
            x
        }
    };
}
with_lifetime!('a, lt_static, lt_static_inner, lt_static_target, "static");
with_lifetime!('a, lt_direct, lt_direct_inner, lt_direct_target, "direct");
with_lifetime!('a, lt_default, lt_default_inner, lt_default_target, "default");

/// A lifetime parameter given as a fragment to a function that indirect dispatch can serve.
macro_rules! indirect_lifetime {
    ($lt:lifetime) => {
        #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"), dispatcher = "indirect")]
        fn lt_indirect<$lt>(x: &$lt u32) -> &$lt u32 {
            x
        }
    };
}
indirect_lifetime!('a);

pub trait Scale {
    fn scale(&self) -> u32;
}
impl Scale for u32 {
    fn scale(&self) -> u32 {
        self * 2
    }
}

/// Paths as fragments: in a bound, in a where clause, after `dyn` and after `impl`.
macro_rules! with_path {
    ($p:path) => {
        #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
        fn path_bound<T: $p>(x: T) -> u32 {
            x.scale()
        }

        #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"), dispatcher = "static")]
        fn path_where<T>(x: T) -> u32
        where
            T: $p,
        {
            x.scale()
        }

        #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"), dispatcher = "indirect")]
        fn path_dyn(x: &dyn $p) -> u32 {
            x.scale()
        }

        #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
        fn path_impl(x: impl $p) -> u32 {
            #[inherit_target]
            fn again(x: impl $p) -> u32 {
                x.scale()
            }
            again(x)
        }

        #[kalvex::target("x86_64")]
        fn path_target(x: &dyn $p) -> u32 {
            x.scale()
        }
    };
}
with_path!(Scale);

/// Literals as fragments: the target specifiers, the dispatcher, and the `target` attribute's
/// argument, as `$l:literal` and as `$e:expr`.
macro_rules! with_literals {
    ($name:ident, $first:literal, $second:expr, $dispatcher:literal) => {
        #[kalvex(targets($first, $second), dispatcher = $dispatcher)]
        fn $name() -> &'static str {
            clone_name!()
        }
    };
}
with_literals!(lit_static, "x86_64+avx2", "x86_64+sse4.1", "static");
with_literals!(lit_direct, "x86_64+avx2", "x86_64+sse4.1", "direct");
with_literals!(lit_indirect, "x86_64+avx2", "x86_64+sse4.1", "indirect");
with_literals!(lit_default, "x86_64+avx2", "x86_64+sse4.1", "default");

macro_rules! target_literal {
    ($l:literal, $e:expr) => {
        #[kalvex::target($l)]
        fn target_by_literal() -> u8 {
            1
        }
        #[kalvex::target($e)]
        fn target_by_expr() -> u8 {
            2
        }
    };
}
target_literal!("x86_64", "x86_64+sse2");

/// An `impl Trait` argument behind a `$t:ty` fragment: the default method must see it and pick
/// direct dispatch (indirect dispatch refuses it).
macro_rules! with_type {
    ($t:ty) => {
        #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
        fn impl_arg_fragment(x: $t) -> u32 {
            x.scale()
        }
    };
}
with_type!(impl Scale);

/// Function bodies and signatures as fragments.
macro_rules! whole_fn {
    ($body:block, $item:item) => {
        #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
        fn body_fragment() -> u32 $body

        #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
        fn body_after_where<T>() -> u32
        where
            T: Copy,
        $body

        #[kalvex(targets("x86_64+avx2"))]
        $item
    };
}
whole_fn!(
    { 7 },
    fn item_fragment() -> u32 {
        8
    }
);

#[test]
fn fragments_are_looked_through() {
    let (v, _) = lt_static(&3u8, &4u8);
    assert_eq!(v, 3);
    assert_eq!(lt_direct(&5u16, &6u16).0, 5);
    assert_eq!(lt_default(&7u32, &8u32).0, 7);
    assert_eq!(*lt_indirect(&9), 9);
    #[cfg(target_arch = "x86_64")]
    {
        assert_eq!(*lt_static_target(&1), 1);
        assert_eq!(*lt_direct_target(&2), 2);
        assert_eq!(*lt_default_target(&3), 3);
        assert_eq!(path_target(&5u32), 10);
        assert_eq!(target_by_literal(), 1);
        // SAFETY: sse2 is part of every x86_64 CPU.
        assert_eq!(unsafe { target_by_expr() }, 2);
    }
    assert_eq!(path_bound(1u32), 2);
    assert_eq!(path_where(2u32), 4);
    assert_eq!(path_dyn(&3u32), 6);
    assert_eq!(path_impl(4u32), 8);
    assert_eq!(impl_arg_fragment(6u32), 12);
    assert_eq!(body_fragment(), 7);
    assert_eq!(body_after_where::<u8>(), 7);
    assert_eq!(item_fragment(), 8);
    // The literal fragments name real targets: the clone that runs is one of them.
    for name in [lit_static(), lit_direct(), lit_indirect(), lit_default()] {
        assert!(
            name.ends_with("_avx2_version")
                || name.ends_with("_sse41_version")
                || name.ends_with("_default_version"),
            "{name}"
        );
    }
}

/// `gen` is an identifier before the 2024 edition.
#[kalvex(targets("x86_64+avx2"))]
fn gen(gen: u32) -> u32 {
    gen + 1
}

pub struct Offset<const N: i32>;
impl<const N: i32> Offset<N> {
    const VALUE: i32 = N;
}

/// A negative const generic argument without braces: `<-` comes as a joint `<` and `-`.
#[kalvex(targets("x86_64+avx2"))]
fn negative_const(_z: Offset<-3>) -> i32 {
    Offset::<-3>::VALUE
}

pub trait Project<'a> {
    type Out;
}
impl<'a> Project<'a> for u8 {
    type Out = u32;
}

/// A path fragment as the trait of a qualified path.
macro_rules! qualified {
    ($p:path) => {
        #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
        fn qualified(x: <u8 as $p>::Out) -> u32 {
            x * 3
        }
    };
}
qualified!(Project<'static>);

/// A lifetime that the arguments name only inside a projection does not constrain it, so the
/// function-pointer type of indirect dispatch would be refused: the default method picks direct.
#[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
fn projected<'a>(x: <u8 as Project<'a>>::Out) -> <u8 as Project<'a>>::Out {
    x + 1
}

/// An `impl Trait` in an item nested in an array length of the signature selects direct.
#[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
fn nested_item(
    x: [u8; {
        #[allow(dead_code)]
        fn g(_: impl Clone) {}
        2
    }],
) -> u8 {
    x[0] + x[1]
}

#[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
fn leading_bar_default() -> u32 {
    match_target! {
        "x86_64+avx2" => 2,
        "x86_64+sse4.1" => 1,
        | _ => 0,
    }
}

/// Long flat chains in `match_target!` arms are not deep nesting.
macro_rules! chains {
    ($($one:tt)*) => {
        #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
        fn long_sum() -> u32 {
            match_target! {
                "x86_64+avx2" => 0 $(+ $one)*,
                _ => 0 $(+ $one)*,
            }
        }

        #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
        fn long_method_chain() -> u32 {
            match_target! {
                "x86_64+avx2" => 0u32 $(.wrapping_add($one))*,
                _ => 0u32 $(.wrapping_add($one))*,
            }
        }
    };
}
chains! { 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 }

macro_rules! ladder {
    ($($one:tt)*) => {
        #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
        fn else_if_ladder(x: u32) -> u32 {
            let mut step = 0;
            match_target! {
                _ => if x == 0 { 0 } $(else if { step += $one; x == step } { step })* else { u32::MAX },
            }
        }
    };
}
ladder! { 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 }

#[test]
fn refused_code_is_accepted() {
    assert_eq!(gen(1), 2);
    assert_eq!(negative_const(Offset::<-3>), -3);
    assert_eq!(projected(4), 5);
    assert_eq!(qualified(2), 6);
    assert_eq!(nested_item([1, 2]), 3);
    assert!(leading_bar_default() <= 2);
    assert_eq!(long_sum(), 256);
    assert_eq!(long_method_chain(), 256);
    assert_eq!(else_if_ladder(300), 300);
    assert_eq!(else_if_ladder(301), u32::MAX);
}
