// The walk of every node kind's children, shared by the two walkers (visit.cpp: Visit,
// visit_mut.cpp: VisitMut), which are compiled as two units so that neither waits for the other.
// The children of every node kind are listed once, in `walk_children`, a template over the
// walker and the constness of the node. Not part of the syntax layer's interface.
#pragma once

#include <type_traits>
#include <variant>

#include "syntax/visit.hpp"

namespace kalvex::syntax {

namespace walk {

// Descends a Rust syntax tree one level at a time, in source order, handing children back to the
// walker between levels. `walk_children` picks a branch by the node's exact type at compile time
// and passes its child fields to `visit_node`, whose overloads unwrap boxes, optionals and lists
// and stop at tokens. The default hooks lead back into `walk_children`, so an override that does
// not walk on cuts off its subtree. Constness travels in the deduced `N`; `is_node` strips it, so
// one branch serves both walkers. The only state is the walker passed along.
template <class T, class N>
constexpr bool is_node = std::is_same_v<std::remove_const_t<N>, T>;

// Declared ahead because `visit_node` calls it before its definition: argument-dependent lookup
// searches the namespaces of the arguments, and `walk` is not one of those for the walkers.
template <class V, class N>
void walk_children(V& v, N& n);

// A child: through its hook when its kind has one, else straight to its children.
template <class V, class N>
void visit_node(V& v, N& n) {
  // Anything without a closer overload ends up here, so a wrapper type nobody handles reaches the
  // `static_assert` closing `walk_children` instead of being skipped silently.
  walk_children(v, n);
}
#define KALVEX_X(T, name)     \
  template <class V, class N> \
  requires is_node<T, N>      \
  void visit_node(V& v, N& n) { v.visit_##name(n); }
KALVEX_SYNTAX_NODE_KINDS(KALVEX_X)
#undef KALVEX_X

template <class V, class T>
void visit_node(V& v, Box<T>& b) {
  // There is no emptiness test here, unlike in the optional overloads: a box is expected to hold a
  // node.
  visit_node(v, *b);
}
template <class V, class T>
void visit_node(V& v, const Box<T>& b) {
  visit_node(v, *b);
}
template <class V, class T>
void visit_node(V& v, std::optional<T>& o) {
  // An absent child triggers no hook, so a walker that cares about absence has to look at the
  // parent node.
  if (o) visit_node(v, *o);
}
template <class V, class T>
void visit_node(V& v, const std::optional<T>& o) {
  if (o) visit_node(v, *o);
}
// Order of declaration matters among these wrappers: a body finds only the overloads declared
// above it and its own. A list of optionals or boxes unwraps properly, while an optional around a
// list would fall to the generic overload.
template <class V, class T>
void visit_node(V& v, std::vector<T>& list) {
  // Elements are passed by reference, so a mutable walker edits them in place. A hook must not
  // grow or shrink the list being walked, as that would invalidate the loop's iterators.
  for (auto& x : list) visit_node(v, x);
}
template <class V, class T>
void visit_node(V& v, const std::vector<T>& list) {
  for (auto& x : list) visit_node(v, x);
}
template <class V, class T, class P>
void visit_node(V& v, Punctuated<T, P>& list) {
  // Only the values are visited; the separators stored beside them reach no hook.
  for (auto& p : list.pairs) visit_node(v, p.value);
}
template <class V, class T, class P>
void visit_node(V& v, const Punctuated<T, P>& list) {
  for (auto& p : list.pairs) visit_node(v, p.value);
}
// Tokens are leaves.
template <class V>
void visit_node(V&, const TokenTree&) {}
// The mutable twin is needed for the same reason as with the wrappers: a non-const token would
// otherwise prefer the generic overload and fail to compile.
template <class V>
void visit_node(V&, TokenTree&) {}
template <class V>
void visit_node(V&, const TokenStream&) {}
template <class V>
void visit_node(V&, TokenStream&) {}
// Lets a variant with an empty alternative be visited: the visiting lambda must compile for each
// alternative, including the one that holds nothing.
template <class V>
void visit_node(V&, const std::monostate&) {}
template <class V>
void visit_node(V&, std::monostate&) {}

// Visits each alternative of a variant node through visit_node.
template <class V, class N>
void visit_alternative(V& v, N& n) {
  // `CapturedParam` keeps a plain `std::variant` in `v`; the other kinds sent here have a `v` with
  // its own `visit` member.
  if constexpr (is_node<CapturedParam, N>) {
    std::visit([&](auto& alt) { visit_node(v, alt); }, n.v);
  } else {
    n.v.visit([&](auto& alt) { visit_node(v, alt); });
  }
}

// Only the matching branch is instantiated, which is why branches may name fields other kinds
// lack. Children must go through `visit_node`, not directly to `walk_children`, or their
// overridden hooks would be bypassed. The order of the calls is the order walkers observe.
template <class V, class N>
void walk_children(V& v, N& n) {
  // Items and signatures.
  if constexpr (is_node<ItemFn, N>) {
    visit_node(v, n.attrs);
    visit_node(v, n.vis);
    visit_node(v, n.sig);
    visit_node(v, n.block);
  } else if constexpr (is_node<Signature, N>) {
    // Safety and ABI have no children to walk, but passing them on still lets a walker see them.
    visit_node(v, n.safety);
    visit_node(v, n.abi);
    visit_node(v, n.generics);  // the parameters, then the where clause
    visit_node(v, n.inputs);
    visit_node(v, n.variadic);
    visit_node(v, n.output);
  } else if constexpr (is_node<Visibility, N> || is_node<Attribute, N> || is_node<Abi, N> ||
                       is_node<Safety, N> || is_node<Lifetime, N> || is_node<TypeNever, N> ||
                       is_node<TypeInfer, N> || is_node<PatWild, N> || is_node<PatRest, N> ||
                       is_node<PatLit, N> || is_node<ExprLit, N> || is_node<ExprInfer, N> ||
                       is_node<StmtEmpty, N>) {
    // Leaves: attribute contents, visibility and literal tokens are not walked.
  } else if constexpr (is_node<StmtItem, N>) {
    visit_node(v, n.fn);  // other items stay tokens
  } else if constexpr (is_node<Meta, N>) {
    // Attributes are leaves above, so walking one does not lead here; the branch applies when a
    // `Meta` is itself visited.
    visit_alternative(v, n);
  } else if constexpr (is_node<MetaList, N>) {
    visit_node(v, n.path);
  } else if constexpr (is_node<MetaNameValue, N>) {
    visit_node(v, n.path);
    visit_node(v, n.value);
  } else if constexpr (is_node<FnArg, N> || is_node<GenericParam, N> ||
                       is_node<WherePredicate, N> || is_node<TypeParamBound, N> ||
                       is_node<GenericArgument, N> || is_node<Type, N> || is_node<Pat, N> ||
                       is_node<Expr, N> || is_node<Stmt, N> || is_node<CapturedParam, N>) {
    visit_alternative(v, n);
  } else if constexpr (is_node<Receiver, N>) {
    visit_node(v, n.attrs);
    visit_node(v, n.lifetime);
    visit_node(v, n.ty);
  } else if constexpr (is_node<PatType, N>) {
    visit_node(v, n.attrs);
    visit_node(v, n.pat);
    visit_node(v, n.ty);
  } else if constexpr (is_node<Variadic, N>) {
    visit_node(v, n.attrs);
    visit_node(v, n.pat);
  } else if constexpr (is_node<ReturnType, N>) {
    visit_node(v, n.ty);
    // Generics.
  } else if constexpr (is_node<Generics, N>) {
    visit_node(v, n.params);
    visit_node(v, n.where_clause);
  } else if constexpr (is_node<LifetimeParam, N>) {
    visit_node(v, n.attrs);
    // The declaration goes through the same hook as the uses: for `'a: 'b + 'c` the walker sees
    // `'a`, then `'b`, then `'c`.
    visit_node(v, n.lifetime);
    visit_node(v, n.bounds);
  } else if constexpr (is_node<TypeParam, N>) {
    visit_node(v, n.attrs);
    // The parameter's own name is not visited. For `T: Clone = u8` the walk reaches the bound
    // `Clone`, then the default `u8`.
    visit_node(v, n.bounds);
    visit_node(v, n.default_type);
  } else if constexpr (is_node<ConstParam, N>) {
    visit_node(v, n.attrs);
    visit_node(v, n.ty);
    visit_node(v, n.default_value);
  } else if constexpr (is_node<WhereClause, N>) {
    visit_node(v, n.predicates);
  } else if constexpr (is_node<PredicateLifetime, N>) {
    visit_node(v, n.attrs);
    visit_node(v, n.lifetime);
    visit_node(v, n.bounds);
  } else if constexpr (is_node<PredicateType, N>) {
    visit_node(v, n.attrs);
    // The binder comes first: in `for<'a> F: Fn(&'a u8)`, `'a` is seen as declared before the
    // bound that uses it.
    visit_node(v, n.lifetimes);
    visit_node(v, n.bounded_ty);
    visit_node(v, n.bounds);
  } else if constexpr (is_node<BoundLifetimes, N>) {
    visit_node(v, n.lifetimes);
  } else if constexpr (is_node<TraitBound, N>) {
    visit_node(v, n.lifetimes);
    visit_node(v, n.path);
  } else if constexpr (is_node<PreciseCapture, N>) {
    visit_node(v, n.params);
    // Paths.
  } else if constexpr (is_node<Path, N>) {
    visit_node(v, n.segments);
  } else if constexpr (is_node<PathSegment, N>) {
    // The segment's identifier reaches no hook of its own; a walker looking for names must read it
    // from the segment node.
    visit_node(v, n.arguments);
  } else if constexpr (is_node<PathArguments, N>) {
    // `v` is visited with `std::visit` directly, because `visit_alternative` does so only for
    // `CapturedParam`.
    std::visit([&](auto& alt) { visit_node(v, alt); }, n.v);
  } else if constexpr (is_node<AngleBracketedArgs, N>) {
    visit_node(v, n.args);
  } else if constexpr (is_node<ParenthesizedArgs, N>) {
    visit_node(v, n.inputs);
    visit_node(v, n.output);
  } else if constexpr (is_node<AssocType, N>) {
    visit_node(v, n.generics);
    visit_node(v, n.ty);
  } else if constexpr (is_node<AssocConst, N>) {
    visit_node(v, n.generics);
    visit_node(v, n.value);
  } else if constexpr (is_node<Constraint, N>) {
    visit_node(v, n.generics);
    visit_node(v, n.bounds);
  } else if constexpr (is_node<ConstArg, N>) {
    visit_node(v, n.expr);
  } else if constexpr (is_node<QSelf, N>) {
    visit_node(v, n.ty);
    visit_node(v, n.trait_path);
  } else if constexpr (is_node<Macro, N>) {
    visit_node(v, n.path);  // the delimited tokens are not walked
    // Types.
  } else if constexpr (is_node<TypePath, N>) {
    // The self type comes before the path, so in `<Vec<T> as Tr>::Out` the walker meets `Vec<T>`
    // first.
    visit_node(v, n.qself);
    visit_node(v, n.path);
  } else if constexpr (is_node<TypeReference, N>) {
    visit_node(v, n.lifetime);
    visit_node(v, n.elem);
  } else if constexpr (is_node<TypePtr, N> || is_node<TypeSlice, N> || is_node<TypeParen, N> ||
                       is_node<TypeGroup, N>) {
    visit_node(v, n.elem);
  } else if constexpr (is_node<TypeArray, N>) {
    visit_node(v, n.elem);
    visit_node(v, n.len);
  } else if constexpr (is_node<TypeTuple, N>) {
    visit_node(v, n.elems);
  } else if constexpr (is_node<TypeBareFn, N>) {
    visit_node(v, n.lifetimes);
    visit_node(v, n.abi);
    visit_node(v, n.inputs);
    visit_node(v, n.variadic);
    visit_node(v, n.output);
  } else if constexpr (is_node<BareFnArg, N>) {
    visit_node(v, n.attrs);
    visit_node(v, n.ty);
  } else if constexpr (is_node<BareVariadic, N>) {
    visit_node(v, n.attrs);
  } else if constexpr (is_node<TypeImplTrait, N> || is_node<TypeTraitObject, N>) {
    visit_node(v, n.bounds);
  } else if constexpr (is_node<TypeMacro, N> || is_node<PatMacro, N> || is_node<ExprMacro, N>) {
    visit_node(v, n.mac);
    // Patterns.
  } else if constexpr (is_node<PatIdent, N>) {
    visit_node(v, n.attrs);
    // The bound name is not visited: for `x @ Some(_)` only `Some(_)` is walked, so collecting
    // bindings means handling the `PatIdent` node itself.
    visit_node(v, n.subpat);
  } else if constexpr (is_node<PatRange, N>) {
    visit_node(v, n.start);
    visit_node(v, n.end);
  } else if constexpr (is_node<PatTuple, N> || is_node<PatSlice, N>) {
    visit_node(v, n.elems);
  } else if constexpr (is_node<PatParen, N> || is_node<PatGroup, N> || is_node<PatReference, N>) {
    visit_node(v, n.pat);
  } else if constexpr (is_node<PatTupleStruct, N>) {
    visit_node(v, n.qself);
    visit_node(v, n.path);
    visit_node(v, n.elems);
  } else if constexpr (is_node<PatStruct, N>) {
    visit_node(v, n.qself);
    visit_node(v, n.path);
    visit_node(v, n.fields);
    visit_node(v, n.rest_attrs);
  } else if constexpr (is_node<FieldPat, N>) {
    visit_node(v, n.attrs);
    visit_node(v, n.pat);
  } else if constexpr (is_node<PatPath, N> || is_node<ExprPath, N>) {
    visit_node(v, n.qself);
    visit_node(v, n.path);
  } else if constexpr (is_node<PatConst, N>) {
    visit_node(v, n.expr);
  } else if constexpr (is_node<PatOr, N>) {
    visit_node(v, n.cases);
    // Expressions.
  } else if constexpr (is_node<Block, N>) {
    visit_node(v, n.stmts);
  } else if constexpr (is_node<Label, N>) {
    visit_node(v, n.name);
  } else if constexpr (is_node<ExprUnary, N> || is_node<ExprReference, N> ||
                       is_node<ExprParen, N> || is_node<ExprGroup, N> || is_node<ExprTry, N>) {
    // These kinds share a branch because their one child has the same field name; operators are
    // not visited.
    visit_node(v, n.expr);
  } else if constexpr (is_node<ExprBinary, N>) {
    visit_node(v, n.left);
    visit_node(v, n.right);
  } else if constexpr (is_node<ExprRange, N>) {
    visit_node(v, n.start);
    visit_node(v, n.end);
  } else if constexpr (is_node<ExprCast, N>) {
    visit_node(v, n.expr);
    visit_node(v, n.ty);
  } else if constexpr (is_node<ExprLet, N>) {
    // Written order, not evaluation order: in `let Some(x) = y` the pattern is walked before `y`,
    // which matters to a walker that tracks scopes.
    visit_node(v, n.pat);
    visit_node(v, n.expr);
  } else if constexpr (is_node<ExprClosure, N>) {
    visit_node(v, n.lifetimes);
    visit_node(v, n.inputs);
    visit_node(v, n.output);
    visit_node(v, n.body);
  } else if constexpr (is_node<ClosureParam, N>) {
    visit_node(v, n.attrs);
    visit_node(v, n.pat);
    visit_node(v, n.ty);
  } else if constexpr (is_node<ExprBlock, N>) {
    visit_node(v, n.label);
    visit_node(v, n.block);
  } else if constexpr (is_node<ExprIf, N>) {
    visit_node(v, n.cond);
    visit_node(v, n.then_branch);
    visit_node(v, n.else_branch);
  } else if constexpr (is_node<ExprMatch, N>) {
    visit_node(v, n.expr);
    visit_node(v, n.arms);
  } else if constexpr (is_node<ExprWhile, N>) {
    visit_node(v, n.label);
    visit_node(v, n.cond);
    visit_node(v, n.body);
  } else if constexpr (is_node<ExprLoop, N>) {
    visit_node(v, n.label);
    visit_node(v, n.body);
  } else if constexpr (is_node<ExprForLoop, N>) {
    visit_node(v, n.label);
    // As with `let`, the pattern precedes the iterated expression, although its bindings are
    // visible only in the body.
    visit_node(v, n.pat);
    visit_node(v, n.expr);
    visit_node(v, n.body);
  } else if constexpr (is_node<ExprCall, N>) {
    visit_node(v, n.func);
    visit_node(v, n.args);
  } else if constexpr (is_node<ExprMethodCall, N>) {
    // In a chain such as `a.b().c()` the outer call `c` is visited first and the walk then moves
    // inward through the receiver. Method names are not visited.
    visit_node(v, n.receiver);
    visit_node(v, n.turbofish);
    visit_node(v, n.args);
  } else if constexpr (is_node<ExprField, N> || is_node<ExprAwait, N>) {
    visit_node(v, n.base);
  } else if constexpr (is_node<ExprIndex, N>) {
    visit_node(v, n.expr);
    visit_node(v, n.index);
  } else if constexpr (is_node<ExprTuple, N> || is_node<ExprArray, N>) {
    visit_node(v, n.elems);
  } else if constexpr (is_node<ExprRepeat, N>) {
    visit_node(v, n.expr);
    visit_node(v, n.len);
  } else if constexpr (is_node<ExprStruct, N>) {
    visit_node(v, n.qself);
    visit_node(v, n.path);
    visit_node(v, n.fields);
    visit_node(v, n.rest);
  } else if constexpr (is_node<FieldValue, N>) {
    visit_node(v, n.attrs);
    visit_node(v, n.expr);
  } else if constexpr (is_node<ExprReturn, N>) {
    visit_node(v, n.expr);
  } else if constexpr (is_node<ExprBreak, N>) {
    visit_node(v, n.label);
    visit_node(v, n.expr);
  } else if constexpr (is_node<ExprContinue, N>) {
    visit_node(v, n.label);
  } else if constexpr (is_node<Arm, N>) {
    visit_node(v, n.attrs);
    visit_node(v, n.pat);
    // The guard sits between pattern and body, so a walker has met the pattern's bindings before
    // either use of them.
    visit_node(v, n.guard);
    visit_node(v, n.body);
  } else if constexpr (is_node<Local, N>) {
    visit_node(v, n.attrs);
    visit_node(v, n.pat);
    visit_node(v, n.ty);
    visit_node(v, n.init);
    // The `else` block of a `let ... else` comes last, after the initialiser.
    visit_node(v, n.diverge);
  } else if constexpr (is_node<StmtExpr, N>) {
    visit_node(v, n.attrs);
    visit_node(v, n.expr);
  } else {
    // The condition depends on `N`, so it fires only when this branch is instantiated. A new node
    // kind must get a branch above, even an empty one for a leaf, before it can be walked.
    static_assert(sizeof(N) == 0, "node kind without children list");
  }
}

}  // namespace walk

}  // namespace kalvex::syntax
