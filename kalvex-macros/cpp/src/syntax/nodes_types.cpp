// Types and generic arguments: the nodes' printers, walks, hooks and special members, derived from
// their declarations in ast.hpp, and the nodes' own functions.
#include "syntax/node_fields.hpp"

namespace kalvex::syntax {

KALVEX_NODES_TYPES(KALVEX_DEFINE_NODE)

}  // namespace kalvex::syntax
