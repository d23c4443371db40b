// The `kalvex` attribute: options, validation, and the Dispatcher they build.
#pragma once

#include "syntax/ast.hpp"
#include "tokens/error.hpp"
#include "tokens/tokens.hpp"

namespace kalvex {

// `attr` is the attribute's argument tokens as the compiler passed them; `func` the function.
Result<TokenStream> make_kalvexed_fn(TokenStream attr, syntax::ItemFn func);

}  // namespace kalvex
