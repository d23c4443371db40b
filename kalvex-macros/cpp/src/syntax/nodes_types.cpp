// Types and generic arguments: the nodes' printers, walks, hooks and special members, derived from
// their declarations in ast.hpp, and the nodes' own functions.
#include "syntax/node_fields.hpp"

namespace kalvex::syntax {

KALVEX_NODES_TYPES(KALVEX_DEFINE_NODE)

const Type& Type::look_through() const {
  const Type* t = this;
  while (const auto* group = t->get_if<TypeGroup>()) t = &*group->elem;
  return *t;
}

}  // namespace kalvex::syntax
