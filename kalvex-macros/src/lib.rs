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

/// The number of each macro in the table, in table order: the C++ core's `KALVEX_MACROS` list
/// (cpp/src/expand/entries.hpp) gives the same numbers to its entries.
pub(crate) mod macro_id {
    pub const KALVEX: u32 = 1;
    pub const TARGET: u32 = 2;
    pub const INHERIT_TARGET: u32 = 3;
    pub const SELECTED_TARGET: u32 = 4;
    pub const TARGET_CFG: u32 = 5;
    pub const TARGET_CFG_ATTR: u32 = 6;
    pub const TARGET_CFG_F: u32 = 7;
    pub const TARGET_CFG_IMPL: u32 = 8;
    pub const TARGET_CFG_ATTR_IMPL: u32 = 9;
    pub const TARGET_CFG_F_IMPL: u32 = 10;
    pub const MATCH_TARGET: u32 = 11;
    pub const MATCH_TARGET_IMPL: u32 = 12;
}

#[cfg_attr(doc, doc = "The versioning attribute. See `kalvex::kalvex`.")]
#[proc_macro_attribute]
pub fn kalvex(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(macro_id::KALVEX, Some(args), item)
}

#[cfg_attr(doc, doc = "Specialises one function for one target. See `kalvex::target`.")]
#[proc_macro_attribute]
pub fn target(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(macro_id::TARGET, Some(args), item)
}

#[cfg_attr(
    doc,
    doc = "Forwards to the helper module of the enclosing clone. See `kalvex::inherit_target`."
)]
#[proc_macro_attribute]
pub fn inherit_target(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(macro_id::INHERIT_TARGET, Some(args), item)
}

#[cfg_attr(
    doc,
    doc = "Forwards to the helper module of the enclosing clone. See `kalvex::selected_target!`."
)]
#[proc_macro]
pub fn selected_target(input: TokenStream) -> TokenStream {
    bridge::expand(macro_id::SELECTED_TARGET, None, input)
}

#[cfg_attr(
    doc,
    doc = "Forwards to the helper module of the enclosing clone. See `kalvex::target_cfg`."
)]
#[proc_macro_attribute]
pub fn target_cfg(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(macro_id::TARGET_CFG, Some(args), item)
}

#[cfg_attr(
    doc,
    doc = "Forwards to the helper module of the enclosing clone. See `kalvex::target_cfg_attr`."
)]
#[proc_macro_attribute]
pub fn target_cfg_attr(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(macro_id::TARGET_CFG_ATTR, Some(args), item)
}

#[cfg_attr(
    doc,
    doc = "Forwards to the helper module of the enclosing clone. See `kalvex::target_cfg_f!`."
)]
#[proc_macro]
pub fn target_cfg_f(input: TokenStream) -> TokenStream {
    bridge::expand(macro_id::TARGET_CFG_F, None, input)
}

/// Internal: `cfg` with the clone's features counted as enabled.
#[proc_macro_attribute]
pub fn target_cfg_impl(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(macro_id::TARGET_CFG_IMPL, Some(args), item)
}

/// Internal: `cfg_attr` with the clone's features counted as enabled.
#[proc_macro_attribute]
pub fn target_cfg_attr_impl(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::expand(macro_id::TARGET_CFG_ATTR_IMPL, Some(args), item)
}

/// Internal: `cfg!` with the clone's features counted as enabled.
#[proc_macro]
pub fn target_cfg_f_impl(input: TokenStream) -> TokenStream {
    bridge::expand(macro_id::TARGET_CFG_F_IMPL, None, input)
}

#[cfg_attr(
    doc,
    doc = "Forwards to the helper module of the enclosing clone. See `kalvex::match_target!`."
)]
#[proc_macro]
pub fn match_target(input: TokenStream) -> TokenStream {
    bridge::expand(macro_id::MATCH_TARGET, None, input)
}

/// Internal: the target match with the clone's features.
#[proc_macro]
pub fn match_target_impl(input: TokenStream) -> TokenStream {
    bridge::expand(macro_id::MATCH_TARGET_IMPL, None, input)
}

#[cfg(test)]
mod tests {
    use super::macro_id;

    /// The numbers here and in the core's list must agree, or a macro would run another's entry.
    #[test]
    fn macro_ids_agree_with_the_core() {
        let rust = [
            ("kalvex", macro_id::KALVEX),
            ("target", macro_id::TARGET),
            ("inherit_target", macro_id::INHERIT_TARGET),
            ("selected_target", macro_id::SELECTED_TARGET),
            ("target_cfg", macro_id::TARGET_CFG),
            ("target_cfg_attr", macro_id::TARGET_CFG_ATTR),
            ("target_cfg_f", macro_id::TARGET_CFG_F),
            ("target_cfg_impl", macro_id::TARGET_CFG_IMPL),
            ("target_cfg_attr_impl", macro_id::TARGET_CFG_ATTR_IMPL),
            ("target_cfg_f_impl", macro_id::TARGET_CFG_F_IMPL),
            ("match_target", macro_id::MATCH_TARGET),
            ("match_target_impl", macro_id::MATCH_TARGET_IMPL),
        ];
        let header = include_str!("../cpp/src/expand/entries.hpp");
        let core: Vec<(String, u32)> = header
            .lines()
            .filter_map(|line| {
                let inner = line.trim().strip_prefix("X(")?.split(')').next()?;
                let fields: Vec<&str> = inner.split(',').map(str::trim).collect();
                Some((fields.get(2)?.to_string(), fields.first()?.parse().ok()?))
            })
            .collect();
        let rust: Vec<(String, u32)> = rust.iter().map(|(n, id)| (n.to_string(), *id)).collect();
        assert_eq!(rust, core);
    }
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
