//! Function versioning by CPU target.
//!
//! Put [`#[kalvex(targets(...))]`](macro@kalvex) on a function and list the CPU targets that
//! deserve a version of their own. The attribute compiles one clone of the function per target,
//! with that target's CPU features enabled, plus a default clone without extra features, and
//! leaves in the function's place a function of the same name and signature that calls the
//! clone of the first listed target the CPU supports. The choice is made at compile time, or
//! once at run time by feature detection whose result is cached.
//!
//! Inside the clones, helper macros make code depend on the clone's target:
//! [`selected_target!`], [`match_target!`], [`target_cfg_f!`], [`#[target_cfg]`](macro@target_cfg),
//! [`#[target_cfg_attr]`](macro@target_cfg_attr) and [`#[inherit_target]`](macro@inherit_target).
//! [`#[kalvex::target]`](macro@target) specialises a single function for a single target,
//! without clones or dispatch.
//!
//! # Quick start
//!
//! ```
//! use kalvex::kalvex;
//!
//! // One clone per target (the most capable first for each architecture) and a default clone.
//! #[kalvex(targets("x86_64+avx2+fma", "x86_64+sse4.1", "aarch64+neon"))]
//! pub fn dot(a: &[f32], b: &[f32]) -> f32 {
//!     a.iter().zip(b).map(|(x, y)| x * y).sum()
//! }
//!
//! // Called like any function. On x86_64 the first call detects the CPU's features and
//! // remembers the clone to use: `dot_avx2_fma_version` on a CPU with AVX2 and FMA, else
//! // `dot_sse41_version` with SSE4.1, else `dot_default_version`.
//! assert_eq!(dot(&[1.0, 2.0, 3.0], &[4.0, 5.0, 6.0]), 32.0);
//! ```
//!
//! Each clone is the same body compiled again with other `#[target_feature]`s, so the compiler
//! vectorises it for that instruction set; the body may also use the target's intrinsics
//! (guarded by [`#[target_cfg]`](macro@target_cfg) or [`match_target!`], so that the other
//! clones still compile; see [intrinsics in a clone](#intrinsics-in-a-clone)).
//!
//! kalvex needs Rust 1.89 or later: the clones of a safe function are safe `#[target_feature]`
//! functions (accepted since 1.86), and `targets = "simd"` names AVX-512 features (stable since
//! 1.89).
//!
//! # Target specifiers
//!
//! A target is written as a string: an architecture, then features, each preceded by `+`:
//! `"x86_64+avx2+fma"`, `"aarch64+neon"`, `"s390x+vector+vector-enhancements-1"`.
//!
//! - The architecture is the text before the first `+`, as `cfg(target_arch = "...")` names it:
//!   `x86_64`, `x86`, `aarch64`, `arm`, `riscv64`, `loongarch64`, `s390x`, `powerpc64`, ...
//!   It must be non-empty and consist of letters, digits and `_` only
//!   (error: "invalid architecture specifier").
//! - A feature is any non-empty text without `+` (error: "feature string cannot be empty"),
//!   taken as written: nothing is trimmed and no list of known features is consulted. The names
//!   are those of `#[target_feature(enable = "...")]`; the compiler checks them when it compiles
//!   for that architecture, and only then.
//! - The features are sorted (by byte value) and duplicates are dropped, so
//!   `"x86_64+fma+avx2+fma"` is the same target as `"x86_64+avx2+fma"`.
//! - Everything is case-sensitive: `"x86_64+AVX2"` is not `"x86_64+avx2"`.
//!
//! A target of `#[kalvex]` needs at least one feature; [`#[kalvex::target]`](macro@target) and
//! the arms of [`match_target!`] also accept a bare architecture such as `"aarch64"`.
//!
//! # Options
//!
//! `#[kalvex(targets(...), attrs(...), dispatcher = "...")]`: the options come in any order,
//! each at most once, separated by commas (a trailing comma is accepted). `targets` is required.
//!
//! ## `targets(...)`
//!
//! `targets("x86_64+avx2+fma", "x86_64+sse4.1", "aarch64+neon")` lists the targets. For the
//! architecture being compiled for, the dispatcher tries its targets in the listed order and
//! takes the first whose features are all available; there is no ranking of its own, so list
//! the most demanding target of each architecture first. Targets of several architectures may
//! be mixed in any order; only those of the architecture being compiled for are compiled. A
//! target repeated (equal after sorting its features) is dropped, the first kept.
//! `targets()` is accepted: the function then has only its default clone.
//!
//! ## `targets = "simd"`
//!
//! The built-in list of 14 targets, in this order (for `x86_64` and `x86`, the feature sets of the
//! x86-64-v4, -v3 and -v2 levels):
//!
//! ```text
//! x86_64       x86_64+avx+avx2+avx512bw+avx512cd+avx512dq+avx512f+avx512vl+bmi1+bmi2+cmpxchg16b+f16c+fma+lzcnt+movbe+popcnt+sse3+sse4.1+sse4.2+ssse3+xsave
//!              x86_64+avx+avx2+bmi1+bmi2+cmpxchg16b+f16c+fma+lzcnt+movbe+popcnt+sse3+sse4.1+sse4.2+ssse3+xsave
//!              x86_64+cmpxchg16b+popcnt+sse3+sse4.1+sse4.2+ssse3
//! x86          x86+avx+avx2+avx512bw+avx512cd+avx512dq+avx512f+avx512vl+bmi1+bmi2+cmpxchg16b+f16c+fma+lzcnt+movbe+popcnt+sse3+sse4.1+sse4.2+ssse3+xsave
//!              x86+avx+avx2+bmi1+bmi2+cmpxchg16b+f16c+fma+lzcnt+movbe+popcnt+sse3+sse4.1+sse4.2+ssse3+xsave
//!              x86+cmpxchg16b+popcnt+sse3+sse4.1+sse4.2+ssse3
//!              x86+sse+sse2
//! aarch64      aarch64+fp16+sve+sve2
//!              aarch64+fp16+sve
//! loongarch64  loongarch64+lasx
//! s390x        s390x+vector+vector-enhancements-1+vector-enhancements-2+vector-enhancements-3
//!              s390x+vector+vector-enhancements-1+vector-enhancements-2
//!              s390x+vector+vector-enhancements-1
//!              s390x+vector
//! ```
//!
//! Other architectures (arm, mips, powerpc, riscv, ...) get only the default clone. `"simd"` is
//! the only value accepted after `targets =`, exactly so spelled (error: "expected a list of
//! features or \"simd\"").
//!
//! ## `attrs(...)`
//!
//! `attrs(inline, cfg_attr(test, allow(dead_code)))`: each item becomes an attribute on every
//! clone, the default clone included (`#[inline]`, `#[cfg_attr(test, allow(dead_code))]`). The
//! function's own attributes (doc comments, `#[inline]`, lint levels, ...) stay on the outer
//! function and go on no clone.
//!
//! ## `dispatcher = "..."`
//!
//! `"default"` (the same as leaving the option out), `"static"`, `"direct"` or `"indirect"`:
//! the dispatch method, below.
//!
//! # Dispatch methods
//!
//! | method | chooses the clone | cost of a call | first call |
//! |---|---|---|---|
//! | `static` | at compile time, from the features the build enables | nothing: a direct call | nothing special |
//! | `direct` | at run time | one relaxed atomic load and a `match` on the cached index | detects the features (in a `#[cold]` function) and caches the clone's index |
//! | `indirect` | at run time | one relaxed atomic load and a call through a function pointer | goes to a `#[cold]` resolver, which detects the features, stores the clone's address and calls the clone |
//!
//! - **Static** dispatch tests `cfg!(target_feature = "...")`: it sees only the features the
//!   build enables (`-C target-feature=...`, `-C target-cpu=...`), never the CPU the program
//!   runs on. Without such flags it calls the default clone. It is the only method that works
//!   in a `const fn`.
//! - **Direct** and **indirect** dispatch detect the features at run time with the standard
//!   library's `is_x86_feature_detected!` (`is_aarch64_feature_detected!`, ...) for the
//!   architecture being compiled for. The cache is a static inside the versioned function: one
//!   per function, shared by all its calls and, for a generic function, by all its
//!   instantiations. It is read and written with relaxed ordering and no lock; threads that
//!   race on the first call may each run the detection, which gives the same answer on one
//!   machine.
//! - The **default** picks direct dispatch when indirect dispatch cannot serve the signature:
//!   when it has type or const generic parameters, is `async`, has an `impl Trait` type
//!   anywhere (`x: impl Iterator<Item = u32>`, `Vec<impl Clone>`), bounds a lifetime parameter
//!   (`<'a: 'b, 'b>`, or a `where` clause that names one), or has a lifetime parameter used
//!   only in the return type. Every other function gets indirect dispatch.
//!
//! Asking for `dispatcher = "indirect"` where it cannot serve is an error: "indirect function
//! dispatch does not support type generic or const generic parameters" (or "... async
//! functions", "... impl trait", "... bounded lifetimes").
//!
//! # The outer guard
//!
//! Before any dispatch the versioned function asks two questions at compile time. If the
//! architecture being compiled for is not among the targets' architectures, or if the build
//! already enables every feature of that architecture's first-listed target, the function calls
//! the default clone directly and holds no dispatch code at all: no static, no detection. The
//! default clone is compiled with the build's own features, so in the second case it is at
//! least as good as the first target's clone (a build with `-C target-cpu=native` on a machine
//! with AVX2 and FMA, for the quick start above). This is one more reason to list the most
//! capable target of each architecture first.
//!
//! # Target-aware code inside the clones
//!
//! Every clone's body starts with a small hidden module bound to the clone's target, and the
//! helper macros expand to calls into it. So they work only inside the body of a function
//! versioned with `#[kalvex]` (items nested in that body included); anywhere else the compiler
//! reports that `__kalvex` cannot be found. In the default clone they see no extra features:
//! only those the build enables.
//!
//! | macro | inside a clone |
//! |---|---|
//! | [`selected_target!()`](selected_target!) | a [`TargetFeatures`](target_features::TargetFeatures): the clone's features and those the build enables |
//! | [`#[inherit_target]`](macro@inherit_target) on a nested `fn` | gives it the clone's `#[target_feature(enable = "...")]` attributes |
//! | [`#[target_cfg(PRED)]`](macro@target_cfg) on an item | keeps the item only where `PRED` holds |
//! | [`#[target_cfg_attr(PRED, ATTR)]`](macro@target_cfg_attr) on an item | applies `ATTR` only where `PRED` holds |
//! | [`target_cfg_f!(PRED)`](target_cfg_f!) | `true` or `false`: whether `PRED` holds |
//! | [`match_target! { "x86_64+avx2" => a, _ => b }`](match_target!) | the first arm whose target fits |
//!
//! `PRED` is a `cfg` predicate in which a test `target_feature = "F"` counts as true when `F` is
//! one of the clone's features, spelled as in the target specifier. Everything else
//! (other features, `target_arch`, `unix`, `test`, ...) is left to the compiler, as in `cfg`, so
//! features that the whole build enables count too. Code that a predicate removes is not
//! compiled, so it may use the intrinsics of other targets.
//!
//! **Implied features are not counted.** Only the features written in the clone's target
//! specifier are the clone's: in the clone for `"x86_64+avx512f"` the arm `"x86_64+avx2"` of
//! [`match_target!`] does not fit and `target_feature = "avx2"` is false, although AVX-512F
//! implies AVX2 (unless the whole build enables AVX2). The fix is to list in the target every
//! feature that the arms and predicates test for: `"x86_64+avx2+avx512f"`, or
//! `"x86_64+avx+avx2"` where code tests for `avx` in the AVX2 clone.
//!
//! ```
//! use kalvex::{kalvex, match_target, selected_target, target_cfg_f};
//!
//! #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1", "aarch64+neon"))]
//! fn describe() -> (usize, bool, String) {
//!     let lanes = match_target! {
//!         "x86_64+avx2" => 8,
//!         "aarch64+neon" | "x86_64+sse4.1" => 4,
//!         _ => 1,
//!     };
//!     let avx2 = target_cfg_f!(target_feature = "avx2");
//!     (lanes, avx2, selected_target!().to_string())
//! }
//!
//! let (lanes, avx2, features) = describe();
//! assert_eq!(lanes == 8, avx2);
//! assert_eq!(avx2, features.split(',').any(|f| f == "avx2"));
//! ```
//!
//! # Intrinsics in a clone
//!
//! An arm or item kept for a target may call that target's intrinsics. Most `std::arch`
//! intrinsics are safe `#[target_feature]` functions, safe to call in a clone that has their
//! features. The default clone has no `#[target_feature]` of its own, though, and it takes the
//! arms that the *build's* features fit: under `-C target-cpu=native` on a CPU with AVX2 (or
//! `-C target-feature=+avx2`), it takes the `"x86_64+avx2"` arm too. There, a bare intrinsic
//! call fails with E0133 ("call to function with `#[target_feature]` is unsafe"), while wrapping
//! it in `unsafe { ... }` warns `unused_unsafe` in the AVX2 clone of a normal build.
//!
//! What compiles without warnings in both builds: put the intrinsics into an `unsafe fn` with
//! the arm's `#[target_feature]` and call it in an `unsafe` block. Calling an `unsafe fn` needs
//! `unsafe` everywhere, so the block is neither missing nor unused, and inside the function the
//! intrinsics have their features whatever the clone.
//!
//! ```
//! use kalvex::{kalvex, match_target};
//!
//! #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
//! pub fn sum8(v: &[i32; 8]) -> i32 {
//!     match_target! {
//!         "x86_64+avx2" => {
//!             #[target_feature(enable = "avx2")]
//!             unsafe fn sum8_avx2(v: &[i32; 8]) -> i32 {
//!                 use std::arch::x86_64::*;
//!                 // SAFETY: `v` holds 32 bytes; the load needs no alignment.
//!                 let x = unsafe { _mm256_loadu_si256(v.as_ptr().cast()) };
//!                 let s = _mm256_hadd_epi32(x, x);
//!                 let s = _mm256_hadd_epi32(s, s);
//!                 _mm256_extract_epi32::<0>(s) + _mm256_extract_epi32::<4>(s)
//!             }
//!             // SAFETY: this arm is compiled only where AVX2 is enabled: in the AVX2 clone,
//!             // which runs only on a CPU with AVX2, or in a build for such CPUs.
//!             unsafe { sum8_avx2(v) }
//!         },
//!         _ => v.iter().sum(),
//!     }
//! }
//!
//! assert_eq!(sum8(&[1, 2, 3, 4, 5, 6, 7, 8]), 36);
//! ```
//!
//! # Depending on kalvex under another name
//!
//! The code that the helper macros generate names the runtime support by the path `kalvex::...`
//! (`kalvex::target::match_target_impl!`, `kalvex::target_features::TargetFeatures`): a
//! procedural macro cannot learn under which name the calling crate knows this library. With a
//! renamed dependency, such as `kv = { package = "kalvex", path = "..." }`, `#[kv::kalvex]`
//! itself works, but every helper macro fails with "cannot find module or crate `kalvex`". One
//! line at the crate root puts the name back in scope for the whole crate:
//!
//! ```text
//! // src/lib.rs or src/main.rs of the crate that depends on `kv = { package = "kalvex", ... }`
//! extern crate kv as kalvex;
//!
//! use kv::{kalvex, match_target};
//! ```
//!
//! `extern crate ... as ...` at the crate root adds the name to the extern prelude, which every
//! path in the crate resolves against, inside macro expansions too.
//!
//! # What cannot be versioned
//!
//! - A function returning `impl Trait` ("cannot kalvex function with `impl Trait` return
//!   type"). `impl Trait` in argument position is fine (with direct dispatch).
//! - A method with a receiver (`self`, `&self`, `self: Box<Self>`, ...). The clones are
//!   functions nested in the versioned function's body, and a nested function cannot take
//!   `self`: under static or direct dispatch the compiler rejects the clones, and indirect
//!   dispatch (so also the default method) refuses with "cannot determine type of associated
//!   fn". Associated functions without a receiver can be versioned, with any dispatch method,
//!   as long as they name neither `Self` nor the generic parameters of the enclosing `impl` or
//!   trait: nested functions cannot name those of the outer item (error E0401), in the
//!   signature or in the body. Write the type out instead.
//! - A C-variadic function (`...`) under indirect dispatch, including the default method when
//!   it picks indirect: the expansion fails with "cannot kalvex function with variadic
//!   arguments".
//! - A `const fn` with run-time dispatch: use `dispatcher = "static"`.
//! - Functions that a clone calls are not cloned: they are compiled once, with the build's
//!   features (unless the compiler inlines them). Helpers defined inside the body can take the
//!   clone's features with [`#[inherit_target]`](macro@inherit_target).
//! - The helper macros work only inside a versioned function's body.
//!
//! # Errors
//!
//! Mistakes in the attribute's arguments are compile errors at the offending tokens, and the
//! function is then not emitted at all:
//!
//! | message | cause |
//! |---|---|
//! | expected `targets` | no `targets` option |
//! | target must have features specified | a target without features, such as `"x86_64"` |
//! | invalid architecture specifier | an empty architecture, or one with other characters than letters, digits and `_` |
//! | feature string cannot be empty | `++`, or a `+` at the end |
//! | expected a list of features or "simd" | `targets = "..."` with another value than `"simd"` |
//! | can't specify `targets` or `simd` multiple times | a second `targets` option |
//! | can't specify `attrs` multiple times, can't specify `dispatcher` multiple times | a repeated option |
//! | expected `default`, `static`, `direct`, or `indirect` | another `dispatcher` value |
//! | unrecognized option | an option name other than `targets`, `attrs`, `dispatcher` |
//! | cannot kalvex function with `impl Trait` return type | see above |
//! | indirect function dispatch does not support ... | see [Dispatch methods](#dispatch-methods) |
//! | cannot determine type of associated fn | a method with a receiver under indirect dispatch |
//!
//! Two clone names can coincide when feature lists differ only by dots, hyphens or where the
//! names are cut (`"x86_64+sse4.1"` and `"x86_64+sse41"` both make `<name>_sse41_version`); the
//! compiler then reports the duplicate definition. A feature holding characters that an
//! identifier cannot hold (a space, a comma) makes the expansion fail.
//!
//! # Generated code
//!
//! For `pub fn dot(a: &[f32], b: &[f32]) -> f32` with `targets("x86_64+avx2+fma", "aarch64+neon")`
//! the expansion is, in outline:
//!
//! ```text
//! pub fn dot(a: &[f32], b: &[f32]) -> f32 {
//!     #[target_feature(enable = "avx2")] #[target_feature(enable = "fma")]
//!     #[cfg(target_arch = "x86_64")]
//!     fn dot_avx2_fma_version(a: &[f32], b: &[f32]) -> f32 { /* helper module */ { BODY } }
//!     #[target_feature(enable = "neon")] #[cfg(target_arch = "aarch64")]
//!     fn dot_neon_version(a: &[f32], b: &[f32]) -> f32 { /* helper module */ { BODY } }
//!     #[inline(always)]
//!     pub fn dot_default_version(a: &[f32], b: &[f32]) -> f32 { /* helper module */ { BODY } }
//!     #[cfg(GUARD)] { return unsafe { dot_default_version::<>(a, b) } }
//!     #[cfg(not(GUARD))] { /* the dispatch block */ }
//! }
//! ```
//!
//! Clones are named `<name>_<features>_version` (the features joined with `_`, dots removed,
//! hyphens made `_`; the architecture is not part of the name) and `<name>_default_version`.
//! The outer function keeps the attributes, visibility and signature of the original, except
//! that every argument pattern becomes a plain name so that it can be passed on: `mut x: u32`
//! becomes `x: u32`, and a pattern that is not a name, such as `(a, b): (u32, u32)`, becomes
//! `arg_<index>` (which is also what rustdoc shows); the clones keep the patterns as written.

#![warn(missing_docs)]

/// Versions a function by CPU target: one clone per target, a default clone, and a dispatcher.
///
/// ```text
/// #[kalvex(targets("ARCH+FEATURE+...", ...) | targets = "simd",
///          attrs(META, ...),
///          dispatcher = "default" | "static" | "direct" | "indirect")]
/// ```
///
/// `targets` is required; the other options are optional. The [crate documentation](crate)
/// describes the [target specifiers](crate#target-specifiers), the [options](crate#options),
/// the [dispatch methods](crate#dispatch-methods) and what [cannot be
/// versioned](crate#what-cannot-be-versioned).
///
/// # Examples
///
/// A generic function gets direct dispatch; `attrs(inline)` marks every clone `#[inline]`:
///
/// ```
/// use kalvex::kalvex;
///
/// #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1", "aarch64+neon"), attrs(inline))]
/// pub fn sum<T: Copy + std::iter::Sum<T>>(v: &[T]) -> T {
///     v.iter().copied().sum()
/// }
///
/// assert_eq!(sum(&[1, 2, 3]), 6);
/// assert_eq!(sum(&[0.5f32, 0.25]), 0.75);
/// ```
///
/// The built-in target list, and static dispatch, which needs no detection and so also serves a
/// `const fn`:
///
/// ```
/// use kalvex::kalvex;
///
/// #[kalvex(targets = "simd")]
/// fn scale(v: &mut [f32], by: f32) {
///     for x in v {
///         *x *= by;
///     }
/// }
///
/// #[kalvex(targets("x86_64+bmi1", "aarch64+neon"), dispatcher = "static")]
/// const fn low_bit(x: u64) -> u64 {
///     x & x.wrapping_neg()
/// }
///
/// let mut v = [1.0, 2.5];
/// scale(&mut v, 2.0);
/// assert_eq!(v, [2.0, 5.0]);
/// const BIT: u64 = low_bit(0b1100);
/// assert_eq!(BIT, 0b100);
/// ```
///
/// Which clone runs, seen from inside with [`selected_target!`]:
///
/// ```
/// use kalvex::{kalvex, selected_target};
/// use kalvex::target_features::TargetFeatures;
///
/// #[kalvex(targets("x86_64+avx2+fma", "x86_64+sse4.1", "aarch64+neon"))]
/// fn features() -> TargetFeatures {
///     selected_target!()
/// }
///
/// let features = features();
/// #[cfg(target_arch = "x86_64")]
/// {
///     let avx2_fma = is_x86_feature_detected!("avx2") && is_x86_feature_detected!("fma");
///     assert_eq!(features.contains("avx2") && features.contains("fma"), avx2_fma);
/// }
/// # let _ = features;
/// ```
///
/// The `targets` option is required:
///
/// ```compile_fail
/// #[kalvex::kalvex(dispatcher = "static")] // error: expected `targets`
/// fn f() {}
/// ```
///
/// A method with a receiver cannot be versioned:
///
/// ```compile_fail
/// struct Counter(u32);
///
/// impl Counter {
///     #[kalvex::kalvex(targets("x86_64+avx2"))]
///     fn get(&self) -> u32 { // error: cannot determine type of associated fn
///         self.0
///     }
/// }
/// ```
#[doc(inline)]
pub use kalvex_macros::kalvex;

/// Specialises one function for one target, without clones or dispatch.
///
/// `#[kalvex::target("ARCH+FEATURE+...")]` puts `#[cfg(target_arch = "ARCH")]` and one
/// `#[target_feature(enable = "FEATURE")]` per feature on the function and leaves it otherwise
/// as written: it exists only when compiling for that architecture, and is compiled with those
/// features enabled. The specifier is written as for [`#[kalvex]`](macro@kalvex)
/// (see [target specifiers](crate#target-specifiers)); a bare architecture such as `"x86_64"`
/// is accepted and gives only the `cfg`.
///
/// It is the caller's job to call the function only on a CPU that has the features. The
/// function may be a safe `fn` or an `unsafe fn`; calling it from code without those features
/// needs `unsafe` either way.
///
/// # Examples
///
/// ```
/// #[kalvex::target("x86_64+avx2")]
/// unsafe fn sum_avx2(v: &[i32]) -> i32 {
///     v.iter().sum()
/// }
///
/// #[cfg(target_arch = "x86_64")]
/// if is_x86_feature_detected!("avx2") {
///     // SAFETY: the CPU has AVX2.
///     assert_eq!(unsafe { sum_avx2(&[1, 2, 3]) }, 6);
/// }
/// ```
#[doc(inline)]
pub use kalvex_macros::target;

/// Gives a function nested in a clone the clone's target features.
///
/// `#[inherit_target]` on a function defined inside the body of a
/// [`#[kalvex]`](macro@kalvex) function puts the enclosing clone's
/// `#[target_feature(enable = "...")]` attributes on it (and no architecture `cfg`), so that a
/// helper that the compiler does not inline is compiled for the same target as its caller. In
/// the default clone it leaves the function as it is. It takes no arguments and accepts only a
/// function.
///
/// A call from the clone to the helper is safe: both have the same features.
///
/// Like all helper macros it works only inside the body of a versioned function.
///
/// # Examples
///
/// ```
/// use kalvex::{inherit_target, kalvex};
///
/// #[kalvex(targets("x86_64+avx2", "aarch64+neon"))]
/// fn sum_of_squares(v: &[f32]) -> f32 {
///     #[inherit_target]
///     #[inline(never)]
///     fn square_all(v: &[f32]) -> Vec<f32> {
///         v.iter().map(|x| x * x).collect()
///     }
///     square_all(v).iter().sum()
/// }
///
/// assert_eq!(sum_of_squares(&[1.0, 2.0, 3.0]), 14.0);
/// ```
#[doc(inline)]
pub use kalvex_macros::inherit_target;

/// The features of the running clone, as a [`TargetFeatures`](target_features::TargetFeatures).
///
/// `selected_target!()` evaluates to the clone's own features together with those the build
/// enables for the whole compilation (`cfg!(target_feature = "...")` as the `kalvex` crate was
/// compiled, which in a normal build has the same flags as yours; among the features the
/// library knows for the architecture). In the default clone it is the build's features alone.
/// The clone's features are those of its target specifier as written, without the features
/// they imply. It takes no arguments.
///
/// Like all helper macros it works only inside the body of a [`#[kalvex]`](macro@kalvex)
/// function.
///
/// # Examples
///
/// ```
/// use kalvex::{kalvex, selected_target};
/// use kalvex::target_features::TargetFeatures;
///
/// #[kalvex(targets("x86_64+avx2", "aarch64+neon"))]
/// fn selected() -> TargetFeatures {
///     selected_target!()
/// }
///
/// let features = selected();
/// println!("running the clone for {features}");
/// #[cfg(target_arch = "x86_64")]
/// assert_eq!(features.contains("avx2"), is_x86_feature_detected!("avx2"));
/// ```
///
/// Outside a versioned function there is no clone to ask:
///
/// ```compile_fail,E0433
/// fn not_versioned() -> kalvex::target_features::TargetFeatures {
///     kalvex::selected_target!() // error[E0433]: cannot find module or crate `__kalvex`
/// }
/// ```
#[doc(inline)]
pub use kalvex_macros::selected_target;

/// Keeps an item only in the clones whose target satisfies a `cfg` predicate.
///
/// `#[target_cfg(PREDICATE)]` works like `#[cfg(PREDICATE)]`, except that a test
/// `target_feature = "F"` counts as true when `F` is one of the enclosing clone's features (see
/// [target-aware code](crate#target-aware-code-inside-the-clones)). All other tests are left to
/// the compiler. An item removed this way is not compiled, so it may use intrinsics that the
/// other clones cannot.
///
/// Features that the clone's features imply are not counted: `target_feature = "avx2"` is false
/// in the clone for `"x86_64+avx512f"`. List every feature that the predicates test for in the
/// target (`"x86_64+avx2+avx512f"`).
///
/// Like all helper macros it works only inside the body of a [`#[kalvex]`](macro@kalvex)
/// function.
///
/// # Examples
///
/// ```
/// use kalvex::{kalvex, target_cfg};
///
/// #[kalvex(targets("x86_64+avx2", "aarch64+neon"))]
/// fn kernel() -> &'static str {
///     #[target_cfg(target_feature = "avx2")]
///     fn name() -> &'static str {
///         "avx2"
///     }
///     #[target_cfg(not(target_feature = "avx2"))]
///     fn name() -> &'static str {
///         "portable"
///     }
///     name()
/// }
///
/// let name = kernel();
/// #[cfg(target_arch = "x86_64")]
/// assert_eq!(name == "avx2", is_x86_feature_detected!("avx2"));
/// # let _ = name;
/// ```
#[doc(inline)]
pub use kalvex_macros::target_cfg;

/// Applies an attribute only in the clones whose target satisfies a `cfg` predicate.
///
/// `#[target_cfg_attr(PREDICATE, ATTRIBUTE)]` works like `#[cfg_attr(PREDICATE, ATTRIBUTE)]`,
/// except that a test `target_feature = "F"` counts as true when `F` is one of the enclosing
/// clone's features (see [target-aware code](crate#target-aware-code-inside-the-clones)). It
/// takes exactly one attribute. As with [`#[target_cfg]`](macro@target_cfg), features that the
/// clone's features imply are not counted.
///
/// Like all helper macros it works only inside the body of a [`#[kalvex]`](macro@kalvex)
/// function.
///
/// # Examples
///
/// A buffer aligned for 256-bit loads in the AVX2 clone only:
///
/// ```
/// use kalvex::{kalvex, target_cfg_attr, target_cfg_f};
///
/// #[kalvex(targets("x86_64+avx2", "aarch64+neon"))]
/// fn buffer_alignment() -> (usize, bool) {
///     #[target_cfg_attr(target_feature = "avx2", repr(align(32)))]
///     struct Lanes([f32; 8]);
///
///     let lanes = Lanes([0.0; 8]);
///     assert_eq!(lanes.0.len(), 8);
///     (std::mem::align_of_val(&lanes), target_cfg_f!(target_feature = "avx2"))
/// }
///
/// let (align, avx2) = buffer_alignment();
/// assert_eq!(align == 32, avx2);
/// ```
#[doc(inline)]
pub use kalvex_macros::target_cfg_attr;

/// Tests a `cfg` predicate against the clone's target, as a `bool`.
///
/// `target_cfg_f!(PREDICATE)` works like `cfg!(PREDICATE)`, except that a test
/// `target_feature = "F"` counts as true when `F` is one of the enclosing clone's features (see
/// [target-aware code](crate#target-aware-code-inside-the-clones)). The value is a constant of
/// each clone, so a branch on it costs nothing; both branches must compile in every clone,
/// though (use [`#[target_cfg]`](macro@target_cfg) or [`match_target!`] for code that must not).
/// As with [`#[target_cfg]`](macro@target_cfg), features that the clone's features imply are
/// not counted.
///
/// Like all helper macros it works only inside the body of a [`#[kalvex]`](macro@kalvex)
/// function.
///
/// # Examples
///
/// ```
/// use kalvex::{kalvex, target_cfg_f};
///
/// #[kalvex(targets("x86_64+avx2+fma", "x86_64+sse4.1"))]
/// fn block_size() -> usize {
///     if target_cfg_f!(all(target_feature = "avx2", target_feature = "fma")) {
///         64
///     } else if target_cfg_f!(target_feature = "sse4.1") {
///         32
///     } else {
///         16
///     }
/// }
///
/// let size = block_size();
/// #[cfg(target_arch = "x86_64")]
/// if is_x86_feature_detected!("avx2") && is_x86_feature_detected!("fma") {
///     assert_eq!(size, 64);
/// }
/// # let _ = size;
/// ```
#[doc(inline)]
pub use kalvex_macros::target_cfg_f;

/// Chooses an expression by the clone's target, like a `match` on targets.
///
/// ```text
/// match_target! {
///     "ARCH+FEATURE+..." => EXPRESSION,
///     "ARCH+..." | "ARCH+..." => EXPRESSION,
///     _ => EXPRESSION,
/// }
/// ```
///
/// The value is that of the first arm, in source order, whose architecture is the one being
/// compiled for and each of whose features is one of the enclosing clone's features or enabled
/// for the whole build; when none fits, that of the `_` arm. The choice is made at compile time
/// and only the chosen arm is compiled, so the others may use intrinsics of other targets.
///
/// Features that the clone's features merely imply are not counted: the clone for
/// `"x86_64+avx512f"` does not take an arm `"x86_64+avx2"`, nor the clone for `"x86_64+avx2"`
/// an arm `"x86_64+avx"` (unless the whole build enables those features). List in the target
/// every feature that the arms it should take need, `"x86_64+avx2+avx512f"`, or give its own
/// target as one more alternative of the arm: `"x86_64+avx512f" | "x86_64+avx2" => ...`.
///
/// The patterns are [target specifiers](crate#target-specifiers) (a bare architecture such as
/// `"aarch64"` is accepted), alternatives of them joined with `|`, or `_`, which must come last.
/// Guards and attributes on arms are not accepted. Without a `_` arm, a clone for which no arm
/// fits fails to compile with "no matching target".
///
/// Like all helper macros it works only inside the body of a [`#[kalvex]`](macro@kalvex)
/// function.
///
/// # Examples
///
/// ```
/// use kalvex::{kalvex, match_target};
///
/// #[kalvex(targets("x86_64+avx2", "x86_64+sse4.1", "aarch64+neon"))]
/// fn lanes() -> usize {
///     match_target! {
///         "x86_64+avx2" => 8,
///         "aarch64+neon" | "x86_64+sse4.1" => 4,
///         _ => 1,
///     }
/// }
///
/// let lanes = lanes();
/// #[cfg(target_arch = "x86_64")]
/// assert_eq!(lanes == 8, is_x86_feature_detected!("avx2"));
/// # let _ = lanes;
/// ```
///
/// The clone's features are those written in its target, not those they imply:
///
/// ```
/// use kalvex::{kalvex, match_target};
///
/// // AVX2 implies AVX, but the target does not list avx: its clone takes the `_` arm.
/// #[kalvex(targets("x86_64+avx2"))]
/// fn avx_arm_as_written() -> bool {
///     match_target! { "x86_64+avx" => true, _ => false }
/// }
///
/// // Listing the feature that the arm needs makes the clone take it.
/// #[kalvex(targets("x86_64+avx+avx2"))]
/// fn avx_arm_listed() -> bool {
///     match_target! { "x86_64+avx" => true, _ => false }
/// }
///
/// #[cfg(target_arch = "x86_64")]
/// if is_x86_feature_detected!("avx2") && !cfg!(target_feature = "avx") {
///     assert!(!avx_arm_as_written());
///     assert!(avx_arm_listed());
/// }
/// ```
///
/// Only the chosen arm is compiled, so an arm may call architecture-specific code (for
/// intrinsics that need the clone's features, see
/// [intrinsics in a clone](crate#intrinsics-in-a-clone)). SSE2 is part
/// of every `x86_64` build, so the first arm serves all `x86_64` clones here:
///
/// ```
/// use kalvex::{kalvex, match_target};
///
/// #[kalvex(targets("x86_64+avx2", "aarch64+neon"))]
/// fn first_lane_doubled(v: [f32; 4]) -> f32 {
///     match_target! {
///         "x86_64+sse2" => unsafe {
///             use std::arch::x86_64::*;
///             let x = _mm_loadu_ps(v.as_ptr());
///             _mm_cvtss_f32(_mm_add_ps(x, x))
///         },
///         _ => v[0] * 2.0,
///     }
/// }
///
/// assert_eq!(first_lane_doubled([1.5, 0.0, 0.0, 0.0]), 3.0);
/// ```
#[doc(inline)]
pub use kalvex_macros::match_target;

/// The internal macros that the helper module of every clone invokes.
#[doc(hidden)]
pub mod target {
    pub use kalvex_macros::{
        match_target_impl, target_cfg_attr_impl, target_cfg_f_impl, target_cfg_impl,
    };
}

pub mod target_features;
