// The mutable walker: the default hooks and walks of `VisitMut` (Visit: visit.cpp).
#include "syntax/visit.hpp"
#include "syntax/visit_children.hpp"

namespace kalvex::syntax {

#define KALVEX_X(T, name)                                                  \
  void walk_##name(VisitMut& v, T& node) { walk::walk_children(v, node); } \
  void VisitMut::visit_##name(T& node) { walk_##name(*this, node); }
KALVEX_SYNTAX_NODE_KINDS(KALVEX_X)
#undef KALVEX_X

}  // namespace kalvex::syntax
