// Walkers over syntax nodes: `Visit` (read only) and `VisitMut` (may change nodes in place).
//
// Both have one virtual hook per node kind of KALVEX_SYNTAX_NODE_KINDS. The default of each hook
// walks the node's children in the order the language writes them, calling their hooks; an
// override that still wants the children calls the matching `walk_...` function:
//
//     struct Renamer : VisitMut {
//       void visit_lifetime(Lifetime& l) override { l.ident = ...; }
//     };
//     struct Probe : Visit {
//       bool found = false;
//       void visit_type_impl_trait(const TypeImplTrait&) override { found = true; }  // no descent
//     };
//
// What the walk reaches: attributes (as nodes; their tokens are not walked), generics and where
// clauses, arguments (a receiver's type only where written out), types at any depth, patterns,
// and expressions with the types, patterns and blocks nested in them (statements of blocks only
// where they were parsed: inside types). The tokens of a macro invocation are not walked, only
// its path.
#pragma once

#include "syntax/ast.hpp"

namespace kalvex::syntax {

// Every node kind with a hook: X(Type, hook_name).
// clang-format off
#define KALVEX_SYNTAX_NODE_KINDS(X)           \
  X(ItemFn, item_fn)                          \
  X(Signature, signature)                     \
  X(Visibility, visibility)                   \
  X(Attribute, attribute)                     \
  X(Meta, meta)                               \
  X(Abi, abi)                                 \
  X(Safety, safety)                           \
  X(FnArg, fn_arg)                            \
  X(Receiver, receiver)                       \
  X(PatType, pat_type)                        \
  X(Variadic, variadic)                       \
  X(ReturnType, return_type)                  \
  X(Generics, generics)                       \
  X(GenericParam, generic_param)              \
  X(LifetimeParam, lifetime_param)            \
  X(TypeParam, type_param)                    \
  X(ConstParam, const_param)                  \
  X(WhereClause, where_clause)                \
  X(WherePredicate, where_predicate)          \
  X(PredicateLifetime, predicate_lifetime)    \
  X(PredicateType, predicate_type)            \
  X(BoundLifetimes, bound_lifetimes)          \
  X(Lifetime, lifetime)                       \
  X(TypeParamBound, type_param_bound)         \
  X(TraitBound, trait_bound)                  \
  X(PreciseCapture, precise_capture)          \
  X(Path, path)                               \
  X(PathSegment, path_segment)                \
  X(PathArguments, path_arguments)            \
  X(AngleBracketedArgs, angle_bracketed_args) \
  X(ParenthesizedArgs, parenthesized_args)    \
  X(GenericArgument, generic_argument)        \
  X(QSelf, qself)                             \
  X(Macro, macro)                             \
  X(Type, type)                               \
  X(TypePath, type_path)                      \
  X(TypeReference, type_reference)            \
  X(TypePtr, type_ptr)                        \
  X(TypeSlice, type_slice)                    \
  X(TypeArray, type_array)                    \
  X(TypeTuple, type_tuple)                    \
  X(TypeParen, type_paren)                    \
  X(TypeGroup, type_group)                    \
  X(TypeBareFn, type_bare_fn)                 \
  X(BareFnArg, bare_fn_arg)                   \
  X(BareVariadic, bare_variadic)              \
  X(TypeImplTrait, type_impl_trait)           \
  X(TypeTraitObject, type_trait_object)       \
  X(TypeNever, type_never)                    \
  X(TypeInfer, type_infer)                    \
  X(TypeMacro, type_macro)                    \
  X(Pat, pat)                                 \
  X(PatIdent, pat_ident)                      \
  X(PatOr, pat_or)                            \
  X(FieldPat, field_pat)                      \
  X(Expr, expr)                               \
  X(Block, block)                             \
  X(Stmt, stmt)                               \
  X(Local, local)                             \
  X(Arm, arm)                                 \
  X(Label, label)                             \
  X(ClosureParam, closure_param)              \
  X(FieldValue, field_value)
// clang-format on

class Visit {
public:
  virtual ~Visit() = default;
#define KALVEX_X(T, name) virtual void visit_##name(const T& node);
  KALVEX_SYNTAX_NODE_KINDS(KALVEX_X)
#undef KALVEX_X
};

class VisitMut {
public:
  virtual ~VisitMut() = default;
#define KALVEX_X(T, name) virtual void visit_##name(T& node);
  KALVEX_SYNTAX_NODE_KINDS(KALVEX_X)
#undef KALVEX_X
};

// The default walks: the children of a node, each through its hook.
#define KALVEX_X(T, name)                    \
  void walk_##name(Visit& v, const T& node); \
  void walk_##name(VisitMut& v, T& node);
KALVEX_SYNTAX_NODE_KINDS(KALVEX_X)
#undef KALVEX_X

}  // namespace kalvex::syntax
