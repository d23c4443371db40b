// The target match: arms whose patterns are target specifiers, rendered as one block in which
// `cfg` attributes leave exactly one arm.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "expand/target.hpp"
#include "syntax/ast.hpp"
#include "syntax/cursor.hpp"
#include "tokens/error.hpp"

namespace kalvex {

struct MatchTarget {
  TokenTree target_features;  // the clone's feature list string literal
  std::vector<std::pair<Target, syntax::Expr>> arms;
  std::optional<syntax::Expr> default_expr;

  static Result<MatchTarget> parse(syntax::Cursor& input);
  TokenStream into_token_stream() &&;
};

// Entry of `match_target_impl`.
TokenStream match_target_impl(const TokenStream& input);

}  // namespace kalvex
