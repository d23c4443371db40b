// Functions: signatures, arguments and the function item: the nodes' printers, walks, hooks and
// special members, derived from their declarations in ast.hpp, and the nodes' own functions.
#include "syntax/node_fields.hpp"

namespace kalvex::syntax {

Safety Safety::unsafe_token(Span span) {
  Safety s;
  s.kind = Kind::Unsafe;
  s.token = TokenTree::ident("unsafe", span);
  return s;
}

Safety Safety::safe_token(Span span) {
  Safety s;
  s.kind = Kind::Safe;
  s.token = TokenTree::ident("safe", span);
  return s;
}

std::vector<const Attribute*> ItemFn::inner_attrs() const {
  std::vector<const Attribute*> out;
  for (const Attribute& a : attrs) {
    if (a.is_inner()) out.push_back(&a);
  }
  return out;
}

void ItemFn::to_tokens(TokenStream& out) const {
  if (!groups.empty()) {
    ItemFn bare = *this;
    bare.groups.clear();
    print_in_groups(out, groups, bare.tokens());
    return;
  }
  if (body_group) {
    // Printed without it, the body is the last token: that one goes back into the group.
    ItemFn bare = *this;
    bare.body_group.reset();
    const TokenStream printed = bare.tokens();
    for (size_t i = 0; i + 1 < printed.size(); ++i) out.push(printed[i]);
    print_group(out, *body_group, TokenStream{printed.back()});
    return;
  }
  bool any_inner = false;
  for (const Attribute& a : attrs) {
    if (a.is_inner()) {
      any_inner = true;
    } else {
      a.to_tokens(out);
    }
  }
  vis.to_tokens(out);
  sig.to_tokens(out);
  if (!any_inner && !written_body) {
    block.to_tokens(out);
    return;
  }
  TokenStream contents;
  for (const Attribute& a : attrs) {
    if (a.is_inner()) a.to_tokens(contents);
  }
  if (block.parsed) {
    print(contents, block.stmts);
  } else {
    contents.append(block.brace.stream());
  }
  print_group(out, written_body ? *written_body : block.brace, std::move(contents));
}

KALVEX_NODES_ITEMS(KALVEX_DEFINE_NODE)

}  // namespace kalvex::syntax
