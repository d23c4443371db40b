// The Dispatcher: everything needed to render one versioned function, and its renderers: the
// clones with their helper module, the clone calls, the static, direct and indirect dispatch
// blocks, and the assembled function.
#pragma once

#include <optional>
#include <vector>

#include "expand/target.hpp"
#include "syntax/ast.hpp"
#include "tokens/error.hpp"

namespace kalvex {

enum class DispatchMethod { Default, Static, Direct, Indirect };

struct Dispatcher {
  std::vector<syntax::Attribute> attrs;  // from `attrs(...)`: copied first onto every clone
  std::vector<Target> targets;           // validated: each has features, no two equal
  syntax::ItemFn func;                   // the user's function as parsed
  DispatchMethod method = DispatchMethod::Default;

  // One clone per target in list order, then the default clone.
  std::vector<syntax::ItemFn> feature_fns() const;
  // `unsafe { NAME::<P1, P2>(A1, A2) .await }` for the clone of `target` (default clone: null).
  syntax::Expr call_target_fn(const Target* target) const;
  syntax::Block static_dispatcher_fn() const;
  Result<syntax::Block> direct_dispatcher_fn() const;
  Result<syntax::Block> indirect_dispatcher_fn() const;
  // The versioned function around `dispatch_block`.
  syntax::ItemFn create_fn(syntax::Block dispatch_block) const;
  // The whole expansion: the versioned function, or a dispatch builder's compile error.
  TokenStream to_token_stream() const;
};

// The clone name `<name>_<features>_version` or `<name>_default_version`, with the span of
// `name`; throws Failure when the text cannot be an identifier.
TokenTree feature_fn_name(const TokenTree& name, const Target* target);

}  // namespace kalvex
