// The target condition rewrite: tests of the clone's own features become `all()`.
#pragma once

#include <string>
#include <vector>

#include "syntax/ast.hpp"
#include "tokens/error.hpp"

namespace kalvex::cfg {

// `target_features = "f1,f2", PREDICATE`: the rewritten predicate. Throws Failure when the list
// does not hold exactly two items or the first value is not a string literal.
Result<syntax::Meta> transform(syntax::Punctuated<syntax::Meta> args);

// Rewrites `meta` for the clone feature names `features`.
Result<syntax::Meta> transform_recursive(const std::vector<std::string>& features,
                                         syntax::Meta meta);

// Entries of `target_cfg_impl`, `target_cfg_attr_impl` and `target_cfg_f_impl`.
TokenStream target_cfg_impl(const TokenStream& args, TokenStream item);
TokenStream target_cfg_attr_impl(const TokenStream& args, TokenStream item);
TokenStream target_cfg_f_impl(const TokenStream& input);

}  // namespace kalvex::cfg
