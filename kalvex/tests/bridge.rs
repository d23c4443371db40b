//! The bridge end to end: tokens go through the forwarding macros (Rust → C++ core → Rust) and
//! must come back unchanged. This file's own `__kalvex` module stands in for a clone's helper
//! module; its macros turn whatever they receive into a description of the token trees, which
//! is compared with the description of the same tokens that never went through the procedural
//! macro.
//!
//! Descriptions, not plain `stringify!`: rustc prints a stream with the spacing it remembers
//! from the source (`a::b` versus `a :: b`), and for identifiers, literals and brace delimiters
//! that memory does not survive any procedural macro, which can only say whether a punctuation
//! mark is joined to the next one. The description writes every token tree on its own and
//! groups with their delimiters, so it shows exactly what a macro can tell apart: a
//! punctuation run glued into one operator (`=>`) or not (`= >`), a lifetime as one tree, a
//! literal's source text.

/// Each token tree as text, separated by spaces; groups as their delimiters around their
/// contents.
macro_rules! describe {
    ($($t:tt)*) => { concat!($(describe_tree!($t), " ",)*) };
}
macro_rules! describe_tree {
    (( $($t:tt)* )) => { concat!("(", describe!($($t)*), ")") };
    ([ $($t:tt)* ]) => { concat!("[", describe!($($t)*), "]") };
    ({ $($t:tt)* }) => { concat!("{", describe!($($t)*), "}") };
    ($t:tt) => { stringify!($t) };
}

#[allow(unused_macros)]
mod __kalvex {
    macro_rules! match_target {
        ($($t:tt)*) => { describe!($($t)*) };
    }
    macro_rules! target_cfg_f {
        ($($t:tt)*) => { describe!($($t)*) };
    }
    macro_rules! selected_target {
        ($($t:tt)*) => { describe!($($t)*) };
    }
    // The attribute forms replace an item, so they leave the description in a constant.
    macro_rules! target_cfg {
        ($($t:tt)*) => {
            const TARGET_CFG: &str = describe!($($t)*);
        };
    }
    macro_rules! target_cfg_attr {
        ($($t:tt)*) => {
            const TARGET_CFG_ATTR: &str = describe!($($t)*);
        };
    }
    pub(crate) use {match_target, selected_target, target_cfg, target_cfg_attr, target_cfg_f};
}

/// Asserts that `kalvex::match_target!` and `kalvex::target_cfg_f!` hand the helper module
/// exactly these tokens.
macro_rules! round_trip {
    ($($t:tt)*) => {{
        let expected = describe!($($t)*);
        assert_eq!(kalvex::match_target! { $($t)* }, expected, "match_target");
        assert_eq!(kalvex::target_cfg_f!($($t)*), expected, "target_cfg_f");
    }};
}

#[test]
fn literals_of_every_kind() {
    round_trip!("plain" "esc\"aped\\ \n\t\r\0 \x7f \u{e9}\u{1F600}" "größe 日本" "multi
        line");
    round_trip!(r"raw \n" r#"raw "quoted""# r##"a "# b"## r"");
    round_trip!(b"bytes\x00\xff\n" br"raw bytes" br#"raw "b""#);
    round_trip!(c"c string" c"\xff\u{e9}" cr"raw c" cr#"raw "c""#);
    round_trip!('c' '\'' '\\' '\n' '\u{1F600}' 'ß' b'x' b'\'' b'\xff');
    round_trip!(0 1u8 255u8 0xffi64 0o17u16 0b1010_1010 1_000usize 340282366920938463463374607431768211455u128);
    round_trip!(1.0 1.5f32 1e-3f64 2.5E+10 6.02e23 1_000.000_1 0.0f64);
    // A sign is a punctuation token of its own.
    round_trip!(-1 - 2.5 - 1i32);
}

#[test]
fn identifiers_lifetimes_and_keywords() {
    round_trip!(r#match r#type r#fn plain _ _x größe 日本 café);
    round_trip!(fn self Self crate super async await dyn union macro_rules);
    round_trip!('a 'static '_ 'größe &'a mut T);
    round_trip!('r#fn);
}

#[test]
fn joint_punctuation() {
    round_trip!(=> :: ..= <<= >>= -> <- != == <= >= && || ... .. += -= *= /= %= ^= &= |= << >>);
    round_trip!(# $ ? @ ~ ! ; , . : = < > + - * / % ^ & |);
    // Joint runs that are not one operator stay as the user wrote them.
    round_trip!(a::<Vec<Vec<u8>>>::new() x=>>y);
    round_trip!(::std::vec![1, 2] | x | -x);
    // Marks written apart stay apart: a lost `Alone` would glue them into one operator.
    round_trip!(= > : : . . = < - & & | | < < =);
}

#[test]
fn groups_of_every_delimiter() {
    round_trip!(() [] {});
    round_trip!((a, [b; 3], {c}) {[( (()) )]} [{}, {}]);
    round_trip!(f(g[h{i(j)}]) { let x = [1, (2, {3})]; x });
    round_trip!(match x {
        0 => {}
        _ => (1, [2]),
    });
}

/// A group the core does not touch comes back as the compiler's own tree: even the source
/// spacing inside it, which a rebuilt group would lose, is still there for `stringify!`.
#[test]
fn unchanged_groups_come_back_as_they_came() {
    mod exact {
        #[allow(unused_macros)]
        pub mod __kalvex {
            macro_rules! match_target {
                ($($t:tt)*) => { stringify!($($t)*) };
            }
            pub(crate) use match_target;
        }
        pub fn tight() -> &'static str {
            kalvex::match_target! { (a::<Vec<u8>>::new()-1 x=>>y &'a [b;3]{c}) }
        }
    }
    assert_eq!(exact::tight(), "(a::<Vec<u8>>::new()-1 x=>>y &'a [b;3]{c})");
}

#[test]
fn a_whole_match_target_input() {
    round_trip!(
        "x86_64+avx2" | "aarch64+neon" => fast::<'a>(&mut v[..], 1e-3f64),
        "x86_64+sse4.1" => { #[inline] fn g() -> u8 { b'\n' } g() },
        _ => r#"fallback"#,
    );
}

#[test]
fn selected_target_forwards_empty_input() {
    assert_eq!(kalvex::selected_target!(), "");
}

#[test]
fn attribute_forms_forward_arguments_then_item() {
    #[kalvex::target_cfg(target_feature = "avx", any(unix, windows))]
    fn f() -> &'static str {
        "f"
    }
    assert_eq!(
        TARGET_CFG,
        describe!([target_feature = "avx", any(unix, windows)] fn f() -> &'static str { "f" })
    );

    #[kalvex::target_cfg_attr(target_feature = "avx", inline(always))]
    pub(crate) struct S<'a, T: ?Sized>(&'a T);
    assert_eq!(
        TARGET_CFG_ATTR,
        describe!([target_feature = "avx", inline(always)] pub(crate) struct S<'a, T: ?Sized>(&'a T);)
    );
}

#[test]
fn attribute_without_arguments_forwards_an_empty_bracket_group() {
    #[kalvex::target_cfg]
    enum E {
        A = 1,
    }
    assert_eq!(TARGET_CFG, describe!([] enum E { A = 1, }));
}

/// A macro fragment such as `$e:expr` arrives as an invisible group (`Delimiter::None`).
///
/// rustc treats an invisible group that a procedural macro returns as a tree of its own as
/// transparent (its tokens are read as if the delimiters were not there); only one kept inside
/// an unchanged group, which rustc receives back as its own stream, stays a group. So the
/// fragment at the top level arrives with its tokens in order, and the fragment inside a
/// group arrives as one expression.
mod invisible_groups {
    #[allow(unused_macros)]
    mod __kalvex {
        macro_rules! match_target {
            // One token tree when the group survived; three when it was dissolved.
            (count ($($t:tt)*)) => { [$(stringify!($t)),*].len() };
            // `2 * (1 + 2)` when the group survived, `2 * 1 + 2` when it was dissolved.
            (times_two ($($t:tt)*)) => { 2 * $($t)* };
            (top $($t:tt)*) => { stringify!($($t)*) };
        }
        pub(crate) use match_target;
    }

    macro_rules! in_group {
        ($mode:ident $e:expr) => {
            kalvex::match_target! { $mode ($e) }
        };
    }

    macro_rules! at_top {
        ($e:expr) => {
            kalvex::match_target! { top $e }
        };
    }

    #[test]
    fn expression_fragment_in_a_group_stays_one_expression() {
        assert_eq!(in_group!(count 1 + 2), 1);
        assert_eq!(in_group!(times_two 1 + 2), 6);
    }

    #[test]
    fn expression_fragment_at_top_level_keeps_its_tokens() {
        assert_eq!(at_top!(1 + 2 * f(x)), "1 + 2 * f(x)");
    }
}

/// A function body whose source text shows that it does not start with an attribute goes to the
/// core withheld whole. A body from a `macro_rules!` transcription has the transcriber's text
/// (`$($body)*`), not that of its tokens, and a comment hides what follows it: such bodies must
/// be read, so that their inner attribute is taken out for the clones as when written plainly.
#[test]
fn a_transcribed_body_keeps_its_inner_attributes() {
    use kalvex_macros::__expansion_dump as dump;
    macro_rules! transcribed {
        ($($body:tt)*) => {
            dump!(1 (targets("x86_64+avx2")) { fn f() -> u32 { $($body)* } })
        };
    }
    let direct = dump!(1 (targets("x86_64+avx2")) {
        fn f() -> u32 { #![allow(unused_mut)] let mut x = 1; x }
    });
    assert_eq!(transcribed!(#![allow(unused_mut)] let mut x = 1; x), direct);
    // Nor does a comment before the first token tell what that token is.
    let commented = dump!(1 (targets("x86_64+avx2")) {
        fn f() -> u32 {
            // The attribute still comes first.
            #![allow(unused_mut)] let mut x = 1; x
        }
    });
    assert_eq!(commented, direct);
}
