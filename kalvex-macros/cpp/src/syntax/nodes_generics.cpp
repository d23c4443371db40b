// Generics: parameters, bounds and where clauses: the nodes' printers, walks, hooks and special
// members, derived from their declarations in ast.hpp, and the nodes' own functions.
#include "syntax/node_fields.hpp"

namespace kalvex::syntax {

std::vector<const LifetimeParam*> Generics::lifetime_params() const {
  std::vector<const LifetimeParam*> out;
  for (const GenericParam& p : params) {
    if (auto* l = p.get_if<LifetimeParam>()) out.push_back(l);
  }
  return out;
}

void Generics::where_to_tokens(TokenStream& out) const { print(out, where_clause); }

KALVEX_NODES_GENERICS(KALVEX_DEFINE_NODE)

}  // namespace kalvex::syntax
