//! Golden expansion test: the exact tokens that each macro hands the compiler (text, spacing,
//! delimiters and the kind of every span) for a fixed set of inputs covering every entry,
//! dispatcher and option, compared with `tests/golden/expansion.txt`.
//!
//! The descriptions come from `kalvex_macros::__expansion_dump!`, which runs a macro of the
//! table through the real bridge, inside a real macro call, and describes what it rebuilt.
//!
//! An intended change of the generated tokens shows as a diff of the expectation file:
//! regenerate it with `KALVEX_GOLDEN_UPDATE=1 cargo test -p kalvex --test golden` and review
//! the diff before committing it.

use kalvex_macros::__expansion_dump as dump;

/// Macro numbers of the table (`kalvex-macros/src/lib.rs`).
const CASES: &[(&str, &str)] = &[
    (
        "kalvex: default dispatcher, helper macros in the body",
        dump!(1 (targets("x86_64+avx512f+avx512bw", "x86_64+avx2+fma", "x86_64+sse4.1")) {
            /// Sums the values.
            pub fn sum(v: &[u32], value: u32) -> u32 {
                #[target_cfg(target_feature = "avx2")]
                fn kept() -> u32 { 1 }
                #[target_cfg_attr(target_feature = "avx2", repr(align(32)))]
                struct Lane(u8);
                let m = match_target! {
                    "x86_64+avx512f" => "avx512f",
                    "aarch64+neon" | "x86_64+avx2" => "avx2",
                    _ => "other",
                };
                let f = target_cfg_f!(not(target_feature = "avx2"));
                let s = selected_target!();
                #[kalvex::inherit_target]
                fn inner(x: i32) -> i32 { x + 1 }
                v.iter().sum::<u32>() + value + kept()
            }
        }),
    ),
    (
        "kalvex: static dispatcher",
        dump!(1 (targets("x86_64+avx512f+avx512bw", "x86_64+avx2+fma", "x86_64+sse4.1"), dispatcher = "static") {
            fn pick() -> &'static str { "x" }
        }),
    ),
    (
        "kalvex: direct dispatcher",
        dump!(1 (targets("x86_64+avx512f+avx512bw", "x86_64+avx2+fma", "x86_64+sse4.1"), dispatcher = "direct") {
            fn pick(x: u64) -> u64 { x + 2 }
        }),
    ),
    (
        "kalvex: indirect dispatcher, parameters named like the dispatcher's own names",
        dump!(1 (targets("x86_64+avx2"), dispatcher = "indirect") {
            fn shadow(current_fn: u32, current_ptr: u32) -> u32 { current_fn * 10 + current_ptr }
        }),
    ),
    (
        "kalvex: explicit default dispatcher, targets of several architectures",
        dump!(1 (targets("x86_64+avx2+fma", "aarch64+neon", "x86_64+sse4.1"), dispatcher = "default") {
            fn dot(a: &[f32], b: &[f32]) -> f32 { a.iter().zip(b).map(|(x, y)| x * y).sum() }
        }),
    ),
    ("kalvex: empty target list", dump!(1 (targets()) { fn none() -> u8 { 0 } })),
    (
        "kalvex: empty target list, static",
        dump!(1 (targets(), dispatcher = "static") { fn none() -> u8 { 0 } }),
    ),
    (
        "kalvex: empty target list, indirect",
        dump!(1 (targets(), dispatcher = "indirect") { fn none() -> u8 { 0 } }),
    ),
    (
        "kalvex: simd",
        dump!(1 (targets = "simd") { fn simd_sum(v: &[f32]) -> f32 { v.iter().sum() } }),
    ),
    (
        "kalvex: simd, static",
        dump!(1 (targets = "simd", dispatcher = "static") {
            fn simd_sum(v: &[f32]) -> f32 { v.iter().sum() }
        }),
    ),
    (
        "kalvex: simd, indirect, with attrs",
        dump!(1 (targets = "simd", dispatcher = "indirect", attrs(inline)) {
            fn simd_max(v: &[i16]) -> i16 { *v.iter().max().unwrap() }
        }),
    ),
    (
        "kalvex: generics, const generics and a where clause",
        dump!(1 (targets("x86_64+avx2", "x86_64+sse4.1")) {
            fn generic_sum<T: Copy + Into<f64>, const N: usize>(xs: [T; N]) -> f64
            where
                T: Default,
            {
                xs.iter().map(|&x| x.into()).sum()
            }
        }),
    ),
    (
        "kalvex: lifetimes, one of them unused by the parameters",
        dump!(1 (targets("x86_64+avx2")) {
            fn longest<'a, 'b: 'a>(a: &'a str, b: &'b str) -> &'a str { if a.len() >= b.len() { a } else { b } }
        }),
    ),
    (
        "kalvex: late-bound lifetime only in the return type",
        dump!(1 (targets("x86_64+avx2"), dispatcher = "indirect") {
            fn name_of<'a>(x: u32) -> &'a str { if x == 0 { "zero" } else { "other" } }
        }),
    ),
    (
        "kalvex: patterns as parameters",
        dump!(1 (targets("x86_64+avx2")) {
            fn patterns((a, b): (u32, u32), _: u8, [c, d]: [u32; 2], mut e: u32) -> u32 {
                e += 1;
                a + b + c + d + e
            }
        }),
    ),
    (
        "kalvex: unsafe, extern \"C\", raw identifiers",
        dump!(1 (targets("x86_64+avx2"), dispatcher = "direct") {
            pub unsafe extern "C" fn r#match(r#type: *const u32) -> u32 { *r#type + 1 }
        }),
    ),
    (
        "kalvex: attrs, the user's attributes, doc comments and inner attributes",
        dump!(1 (targets("x86_64+avx2"), attrs(inline, allow(clippy::needless_return))) {
            /// Doubles.
            #[must_use]
            pub fn with_attrs(x: u32) -> u32 {
                #![allow(unused_variables)]
                #[allow(unused)]
                let y = 1;
                return x * 2;
            }
        }),
    ),
    (
        "kalvex: async",
        dump!(1 (targets("x86_64+avx2", "x86_64+sse4.1")) {
            async fn add_later(a: u32, b: u32) -> u32 { a + b }
        }),
    ),
    (
        "kalvex: const",
        dump!(1 (targets("x86_64+avx2")) { const fn konst(x: u32) -> u32 { x + 1 } }),
    ),
    (
        "kalvex: associated function without self",
        dump!(1 (targets("x86_64+avx2", "x86_64+sse4.1"), dispatcher = "static") {
            pub(crate) fn make(n: usize) -> Self { Self { n } }
        }),
    ),
    (
        "target: generics, where clause, the function's own attributes",
        dump!(2 ("x86_64+avx2+fma") {
            #[inline]
            #[must_use]
            pub(crate) unsafe fn fused_sum<'a, T>(a: &'a [f32; 8], c: T) -> f32
            where
                T: Into<f32> + Copy,
            {
                let mut lanes = [0f32; 8];
                lanes.iter().sum::<f32>() + a[0] + c.into()
            }
        }),
    ),
    (
        "target: extern \"C\" with export_name",
        dump!(2 ("x86_64+avx2") {
            #[export_name = "kalvex_target_attr_exported"]
            pub unsafe extern "C" fn exported(x: u32) -> u32 { x * 3 }
        }),
    ),
    ("target: no features", dump!(2 ("x86_64") { pub fn plain(x: u64) -> u64 { x + 1 } })),
    (
        "target: another architecture",
        dump!(2 ("aarch64+neon") { #[allow(dead_code)] unsafe fn neon_only() -> u32 { 1 } }),
    ),
    (
        "inherit_target",
        dump!(3 () {
            /// Adds the pair to the value.
            #[must_use]
            pub(crate) unsafe extern "Rust" fn add<'a, T: Copy + From<u8>>(x: &'a T, (a, mut b): (u8, u8)) -> T
            where
                T: Default,
            {
                #![allow(unused_mut)]
                *x + T::from(a) + T::from(b)
            }
        }),
    ),
    ("selected_target", dump!(4 {})),
    (
        "target_cfg",
        dump!(5 (target_feature = "avx", any(unix, windows)) { fn f() -> &'static str { "f" } }),
    ),
    ("target_cfg without arguments", dump!(5 () { enum E { A = 1 } })),
    (
        "target_cfg_attr",
        dump!(6 (target_feature = "avx", inline(always)) { pub(crate) struct S<'a, T: ?Sized>(&'a T); }),
    ),
    ("target_cfg_f", dump!(7 { not(target_feature = "avx2") })),
    (
        "target_cfg_impl: kept",
        dump!(8 (target_features = "avx,fma", all(target_feature = "fma", target_feature = "avx")) {
            fn chosen() -> u32 { 1 }
        }),
    ),
    (
        "target_cfg_impl: removed",
        dump!(8 (target_features = "avx,fma", not(target_feature = "avx")) { fn chosen() -> u32 { 2 } }),
    ),
    (
        "target_cfg_impl: left to the compiler",
        dump!(8 (target_features = "avx", any(target_feature = "sse2", unix)) { fn other() {} }),
    ),
    (
        "target_cfg_attr_impl: applied",
        dump!(9 (target_features = "fma", target_feature = "fma", derive(Debug)) { struct Derived; }),
    ),
    (
        "target_cfg_attr_impl: left to the compiler",
        dump!(9 (target_features = "", target_feature = "sse2", derive(Debug, Clone)) { struct Other; }),
    ),
    ("target_cfg_f_impl: true", dump!(10 { target_features = "avx,fma", target_feature = "fma" })),
    (
        "target_cfg_f_impl: false",
        dump!(10 { target_features = "avx", not(target_feature = "avx") }),
    ),
    (
        "target_cfg_f_impl: left to the compiler",
        dump!(10 { target_features = "avx", any(target_feature = "sse2", unix) }),
    ),
    (
        "match_target",
        dump!(11 {
            "x86_64+avx512f" => "avx512f",
            "aarch64+neon" | "x86_64+avx2" => { "avx2" }
            _ => value + 1,
        }),
    ),
    (
        "match_target_impl: the clone's features decide",
        dump!(12 {
            "avx,avx2"
            "x86_64+avx2+avx" => 1,
            "x86_64" => { 2 }
            "aarch64" | "x86" => 3,
            _ => 4,
        }),
    ),
    (
        "match_target_impl: a default that is not a block",
        dump!(12 { "" "s390x+vector" => 0, _ => value + 1 }),
    ),
    ("match_target_impl: the default alone", dump!(12 { "avx" _ => "fallback" })),
    (
        "match_target_impl: statement position, no default",
        dump!(12 { "" "aarch64+neon" | "x86_64" => { hits += 1; } "x86_64+avx" => {} }),
    ),
];

#[test]
fn expansion_tokens_are_the_recorded_ones() {
    let mut actual = String::new();
    for (name, tokens) in CASES {
        actual.push_str("=== ");
        actual.push_str(name);
        actual.push('\n');
        actual.push_str(tokens);
    }
    let path = concat!(env!("CARGO_MANIFEST_DIR"), "/tests/golden/expansion.txt");
    if std::env::var_os("KALVEX_GOLDEN_UPDATE").is_some_and(|v| v == "1") {
        std::fs::write(path, &actual).unwrap();
        return;
    }
    let expected = std::fs::read_to_string(path).unwrap_or_default();
    if actual == expected {
        return;
    }
    let (mut case, mut line) = ("", 0);
    for (n, (a, e)) in actual.lines().zip(expected.lines()).enumerate() {
        if let Some(name) = e.strip_prefix("=== ") {
            case = name;
        }
        if a != e {
            line = n + 1;
            eprintln!("first difference at line {line} (case \"{case}\"):\n  now:      {a}\n  recorded: {e}");
            break;
        }
    }
    panic!(
        "the expansion's tokens differ from {path} (line {line}; {} lines now, {} recorded); \
         if the change is intended, rerun with KALVEX_GOLDEN_UPDATE=1 and review the diff",
        actual.lines().count(),
        expected.lines().count()
    );
}
