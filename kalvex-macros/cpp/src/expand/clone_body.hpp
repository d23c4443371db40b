// The body of every clone: the helper module `__kalvex` bound to the clone's target, then the
// user's block. The module is one side of a three-sided token contract, described in
// clone_body.cpp next to its template.
#pragma once

#include <vector>

#include "expand/target.hpp"
#include "syntax/ast.hpp"

namespace kalvex {

// The helper module for `target` (the default clone: null), whose feature attributes have the
// tokens `feature_attrs` (those that `inherit_target` puts on a nested function).
TokenStream helper_module(const Target* target, const TokenStream& feature_attrs);

// The clone body: `module`, then `user_block`, the user's block, kept as its brace group.
syntax::Block clone_body(const TokenStream& module, const syntax::Block& user_block);

}  // namespace kalvex
