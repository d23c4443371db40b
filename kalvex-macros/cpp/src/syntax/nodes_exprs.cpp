// Expressions, blocks and statements: the nodes' printers, walks, hooks and special members,
// derived from their declarations in ast.hpp, and the nodes' own functions.
#include "syntax/node_fields.hpp"

namespace kalvex::syntax {

std::string ExprBinary::op_text() const {
  std::string s;
  for (const TokenTree& t : op) s += t.text();
  return s;
}

bool Expr::is_block_like() const {
  if (auto* b = get_if<ExprBlock>())
    return b->qualifiers.empty() || !b->qualifiers[0].is_ident("async");
  if (auto* m = get_if<ExprMacro>()) return m->mac.group.is_group(Delimiter::Brace);
  return is<ExprIf>() || is<ExprMatch>() || is<ExprWhile>() || is<ExprLoop>() || is<ExprForLoop>();
}

void Block::to_tokens(TokenStream& out) const {
  if (group) {
    Block bare = *this;
    bare.group.reset();
    print_group(out, *group, bare.tokens());
    return;
  }
  detail::GroupPrinter p(out);
  each_field(p);
}

KALVEX_NODES_EXPRS(KALVEX_DEFINE_NODE)

}  // namespace kalvex::syntax
