// The target model: one code-generation target (an architecture and CPU features), parsed from a
// target specifier literal such as "x86_64+avx+avx2", and its renderers into generated code.
#pragma once

#include <string>
#include <vector>

#include "syntax/ast.hpp"
#include "tokens/error.hpp"
#include "tokens/tokens.hpp"

namespace kalvex {

struct Target {
  // The architecture as written, case kept: letters, numbers and `_`, never empty.
  std::string arch;
  // The feature names, sorted by bytes, without duplicates; each non-empty, without `+`.
  std::vector<std::string> features;

  // Parses a string literal token holding a target specifier. Errors at the literal's span:
  // "invalid architecture specifier", "feature string cannot be empty".
  static Result<Target> parse(const TokenTree& literal);

  // `#[cfg(target_arch = ARCH)]`.
  syntax::Attribute target_arch() const;
  // Its tokens, for those who only print it.
  TokenStream target_arch_tokens() const;
  // `#[target_feature(enable = F)]` per feature, in feature order.
  std::vector<syntax::Attribute> target_feature() const;
  // `#[target_feature(enable = F)]` for one feature.
  static syntax::Attribute feature_attribute(const std::string& feature);
  // Its tokens, for those who only print it.
  static TokenStream feature_attribute_tokens(const std::string& feature);
  // The target_feature attributes, then the target_arch attribute.
  std::vector<syntax::Attribute> fn_attrs() const;
  // The clone-name fragment: features joined with `_`, dots deleted, hyphens made `_`.
  std::string features_string() const;
  // `true && ::core::cfg!(target_feature = F1) && ...`.
  TokenStream features_enabled() const;
  // `true && ::std::arch::is_<arch>_feature_detected!(F1) && ...`; throws Failure when the
  // detection macro's name cannot be an identifier.
  TokenStream features_detected() const;

  friend bool operator==(const Target& a, const Target& b) = default;
};

// The contents of `targets(...)`: string literals separated by commas, a trailing comma allowed.
Result<std::vector<Target>> parse_target_list(const TokenStream& input);

// Whether an element of `list` equals `target`.
bool list_contains(const std::vector<Target>& list, const Target& target);

// The work of the `target` attribute: the architecture attribute, the feature attributes, then
// the function unchanged.
Result<TokenStream> make_target_fn(const TokenTree& literal, const syntax::ItemFn& func);

}  // namespace kalvex
