// The read-only walker: the default hooks and walks of `Visit` (VisitMut: visit_mut.cpp).
#include "syntax/visit.hpp"

#include "syntax/visit_children.hpp"

namespace kalvex::syntax {

#define KALVEX_X(T, name)                                                     \
  void walk_##name(Visit& v, const T& node) { walk::walk_children(v, node); } \
  void Visit::visit_##name(const T& node) { walk_##name(*this, node); }
KALVEX_SYNTAX_NODE_KINDS(KALVEX_X)
#undef KALVEX_X

}  // namespace kalvex::syntax
