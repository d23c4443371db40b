//! Procedural macros of [kalvex](https://docs.rs/kalvex): function versioning by CPU target.
//!
//! Use them through the `kalvex` crate, which re-exports them and holds the runtime support that
//! the generated code names. Each macro here hands its token streams to the C++ core through
//! the bridge; the table below is the whole interface to the compiler.

extern crate proc_macro;

mod bridge;
#[cfg(feature = "expansion-dump")]
mod dump;

use proc_macro::TokenStream;

#[cfg_attr(doc, doc = "The versioning attribute. See `kalvex::kalvex`.")]
#[proc_macro_attribute]
pub fn kalvex(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(1, Some(args), item)
}

#[cfg_attr(doc, doc = "Specialises one function for one target. See `kalvex::target`.")]
#[proc_macro_attribute]
pub fn target(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(2, Some(args), item)
}

#[cfg_attr(
    doc,
    doc = "Forwards to the helper module of the enclosing clone. See `kalvex::inherit_target`."
)]
#[proc_macro_attribute]
pub fn inherit_target(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(3, Some(args), item)
}

#[cfg_attr(
    doc,
    doc = "Forwards to the helper module of the enclosing clone. See `kalvex::selected_target!`."
)]
#[proc_macro]
pub fn selected_target(input: TokenStream) -> TokenStream {
    bridge::expand(4, None, input)
}

#[cfg_attr(
    doc,
    doc = "Forwards to the helper module of the enclosing clone. See `kalvex::target_cfg`."
)]
#[proc_macro_attribute]
pub fn target_cfg(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(5, Some(args), item)
}

#[cfg_attr(
    doc,
    doc = "Forwards to the helper module of the enclosing clone. See `kalvex::target_cfg_attr`."
)]
#[proc_macro_attribute]
pub fn target_cfg_attr(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(6, Some(args), item)
}

#[cfg_attr(
    doc,
    doc = "Forwards to the helper module of the enclosing clone. See `kalvex::target_cfg_f!`."
)]
#[proc_macro]
pub fn target_cfg_f(input: TokenStream) -> TokenStream {
    bridge::expand(7, None, input)
}

/// Internal: `cfg` with the clone's features counted as enabled.
#[proc_macro_attribute]
pub fn target_cfg_impl(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(8, Some(args), item)
}

/// Internal: `cfg_attr` with the clone's features counted as enabled.
#[proc_macro_attribute]
pub fn target_cfg_attr_impl(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(9, Some(args), item)
}

/// Internal: `cfg!` with the clone's features counted as enabled.
#[proc_macro]
pub fn target_cfg_f_impl(input: TokenStream) -> TokenStream {
    bridge::expand(10, None, input)
}

#[cfg_attr(
    doc,
    doc = "Forwards to the helper module of the enclosing clone. See `kalvex::match_target!`."
)]
#[proc_macro]
pub fn match_target(input: TokenStream) -> TokenStream {
    bridge::expand(11, None, input)
}

/// Internal: the target match with the clone's features.
#[proc_macro]
pub fn match_target_impl(input: TokenStream) -> TokenStream {
    bridge::expand(12, None, input)
}

/// Internal: kalvex's golden expansion test describes with it the tokens that a macro of this
/// table hands the compiler. Only with the `expansion-dump` feature, which kalvex's own tests
/// turn on: the table users get holds the twelve macros above.
#[cfg(feature = "expansion-dump")]
#[doc(hidden)]
#[proc_macro]
pub fn __expansion_dump(input: TokenStream) -> TokenStream {
    dump::dump(input)
}
