// The helper module of the clones and its token contract.
//
// Three parties agree on the tokens here, and a change to one side breaks the others:
// - The forwarding entries (entries.cpp): `target_cfg`, `target_cfg_attr`, `target_cfg_f`,
//   `match_target`, `selected_target` and `inherit_target` expand to `__kalvex::NAME! { ... }`,
//   with the contents `[ARGS] ITEM` for the attribute forms (`[]` without arguments), the bare
//   input for the function-like ones, nothing for `selected_target`, and the printed function
//   for `inherit_target`. Resolved by name, `__kalvex` is the module of the innermost clone.
// - This module: one `macro_rules!` per forwarding entry, whose rules match exactly those
//   contents, re-exported by `pub(crate) use` so that paths reach them. It adds the clone's
//   features: `target_features = "F1,F2"` (byte order, no spaces; empty in the default clone)
//   before the forwarded arguments, `#[target_feature(enable = "F")]` attributes before a
//   function given to `inherit_target`, and the feature literals of `selected_target!`.
// - The internal macros (cfg.cpp, match_target.cpp): `target_cfg_impl`, `target_cfg_attr_impl`
//   and `target_cfg_f_impl` read `target_features = "..."` then the forwarded `cfg` arguments;
//   `match_target_impl` reads the feature list as a string literal, then the arms.
// The `;` after the rules of target_cfg, target_cfg_attr and target_cfg_f, and the order of the
// re-exports, are part of the generated tokens and stay as they are.
#include "expand/clone_body.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "syntax/quote.hpp"
#include "tokens/literal.hpp"

namespace kalvex {

namespace {

constexpr std::string_view kHelperModule = R"(
    #[doc(hidden)]
    #[allow(unused)]
    pub mod __kalvex {
        macro_rules! selected_target {
            {} => { kalvex::target_features::TargetFeatures::enabled_for_target().with(kalvex::target_features::target_features!(#feature_literals)) }
        }
        macro_rules! inherit_target {
            { $f:item } => { #feature_attributes $f }
        }
        macro_rules! target_cfg {
            { [$cfg:meta] $($attached:tt)* } => { #[kalvex::target::target_cfg_impl(target_features = #feature_list, $cfg)] $($attached)* };
        }
        macro_rules! target_cfg_attr {
            { [$cfg:meta, $attr:meta] $($attached:tt)* } => { #[kalvex::target::target_cfg_attr_impl(target_features = #feature_list, $cfg, $attr)] $($attached)* };
        }
        macro_rules! target_cfg_f {
            { $cfg:meta } => { kalvex::target::target_cfg_f_impl!(target_features = #feature_list, $cfg) };
        }
        macro_rules! match_target {
            { $($arms:tt)* } => { kalvex::target::match_target_impl! { #feature_list $($arms)* } }
        }
        pub(crate) use inherit_target;
        pub(crate) use selected_target;
        pub(crate) use target_cfg;
        pub(crate) use target_cfg_attr;
        pub(crate) use target_cfg_f;
        pub(crate) use match_target;
    }
)";

// The module for the features of `target` (none for the default clone).
TokenStream fill_module(const Target* target, const TokenStream& feature_attrs) {
  // Lexed once per process; its hole-free groups are shared by every module it fills.
  static const Template tmpl(kHelperModule);
  const Span cs = Span::call_site();
  TokenStream literals;
  std::string list;
  if (target) {
    literals.reserve(2 * target->features.size());
    for (size_t i = 0; i < target->features.size(); ++i) {
      if (i > 0) {
        literals.push(TokenTree::punct(',', Spacing::Alone, cs));
        list += ',';
      }
      literals.push(make_string_literal(target->features[i], cs));
      list += target->features[i];
    }
  }
  return tmpl.fill({{"feature_literals", std::move(literals)},
                    {"feature_attributes", feature_attrs},
                    {"feature_list", make_string_literal(list, cs)}});
}

}  // namespace

TokenStream helper_module(const Target* target, const TokenStream& feature_attrs) {
  if ((!target || target->features.empty()) && feature_attrs.empty()) {
    // The default clone's module is the same in every expansion: built once per process and
    // never changed after.
    static const TokenStream default_module = fill_module(nullptr, {});
    return default_module;
  }
  return fill_module(target, feature_attrs);
}

syntax::Block clone_body(const TokenStream& module, const syntax::Block& user_block) {
  // The user's block is nested in the clone's, which the compiler would flag as unnecessary
  // braces around a block return value, at the user's own braces (an error under
  // `deny(warnings)`) — hence the `allow` on it.
  static const TokenStream allow_unused_braces = KX_TEMPLATE("#[allow(unused_braces)]").fill();
  TokenStream inner;
  inner.reserve(module.size() + allow_unused_braces.size() + 1);
  inner.append(module);
  inner.append(allow_unused_braces);
  // The user's block prints as its brace group, whose contents are shared, not copied.
  user_block.to_tokens(inner);
  // The brace group is all a block holds until a walk needs its statements: nothing reads them.
  syntax::Block body;
  body.brace = TokenTree::group(Delimiter::Brace, std::move(inner), Span::call_site());
  return body;
}

}  // namespace kalvex
