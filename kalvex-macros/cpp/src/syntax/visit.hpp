// Walkers over syntax nodes: `Visit` (read only) and `VisitMut` (may change nodes in place).
//
// Both have one virtual hook per node kind of KALVEX_SYNTAX_NODE_KINDS (ast.hpp). The default of
// each hook walks the node's children in the order the language writes them, calling their hooks;
// an override that still wants the children calls the matching `walk_...` function:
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

class Visit {
public:
  virtual ~Visit() = default;
#define KALVEX_X(T, name, how) virtual void visit_##name(const T& node);
  KALVEX_SYNTAX_NODE_KINDS(KALVEX_X)
#undef KALVEX_X
};

class VisitMut {
public:
  virtual ~VisitMut() = default;
#define KALVEX_X(T, name, how) virtual void visit_##name(T& node);
  KALVEX_SYNTAX_NODE_KINDS(KALVEX_X)
#undef KALVEX_X
};

// The default walks: the children of a node, each through its hook.
#define KALVEX_X(T, name, how)               \
  void walk_##name(Visit& v, const T& node); \
  void walk_##name(VisitMut& v, T& node);
KALVEX_SYNTAX_NODE_KINDS(KALVEX_X)
#undef KALVEX_X

}  // namespace kalvex::syntax
