// Signature analysis for the versioned function: argument normalisation, function-pointer
// types, and the probes that decide between the dispatch methods.
#pragma once

#include <utility>
#include <vector>

#include "syntax/ast.hpp"
#include "syntax/visit.hpp"
#include "tokens/error.hpp"

namespace kalvex::util {

struct NormalizedSignature {
  syntax::Signature sig;           // every typed argument's pattern a plain identifier
  std::vector<syntax::Expr> args;  // one forwarding expression per argument, in order
};

// Gives every typed argument a plain identifier pattern (its own name without `ref`/`mut`, or
// the fresh name `arg_<index>` with mixed-site hygiene located at the argument) and builds the
// forwarding expressions.
NormalizedSignature normalize_signature(const syntax::Signature& sig);
// Forwarding expressions of a signature whose typed arguments all have identifier patterns;
// throws Failure ("pattern should have been ident") otherwise.
std::vector<syntax::Expr> arg_exprs(const syntax::Signature& sig);
// Identifiers of the type and const generic parameters, in declaration order.
std::vector<TokenTree> fn_params(const syntax::Signature& sig);
// `.` `await`.
TokenStream await_tokens();

// The function-pointer type of a signature with its lifetimes prefixed `__kx_inner_`. A receiver
// is the error "cannot determine type of associated fn" at its `self`; a C-variadic argument
// throws Failure("cannot kalvex function with variadic arguments").
Result<syntax::TypeBareFn> fn_type_from_signature(const syntax::Signature& sig);

// Puts `__kx_inner_` before every lifetime except `'static` and `'_`.
struct LifetimeRenamer : syntax::VisitMut {
  void visit_lifetime(syntax::Lifetime& lifetime) override;
};

// Whether an `impl Trait` type occurs anywhere in the signature.
bool impl_trait_present(const syntax::Signature& sig);
// Whether a lifetime parameter has bounds, or the where clause names one of them.
bool lifetime_bounds_present(const syntax::Signature& sig);
// Whether a lifetime parameter occurs in the return type but in no argument type (outside
// qualified paths, which do not constrain it): its
// function-pointer type would be rejected by the compiler, so indirect dispatch cannot serve.
bool return_only_lifetime_present(const syntax::Signature& sig);

}  // namespace kalvex::util
