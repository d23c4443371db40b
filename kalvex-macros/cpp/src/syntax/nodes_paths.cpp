// Lifetimes, paths, attributes and meta items: the nodes' printers, walks, hooks and special
// members, derived from their declarations in ast.hpp, and the nodes' own functions.
#include "syntax/node_fields.hpp"

namespace kalvex::syntax {

AngleBracketedArgs* PathArguments::angle_bracketed() {
  auto* b = std::get_if<Box<AngleBracketedArgs>>(&v);
  // `b` points at the Box held in the variant, so the first `*` gives the Box and the second the
  // arguments. Null means that another alternative is held.
  return b ? &**b : nullptr;
}

const AngleBracketedArgs* PathArguments::angle_bracketed() const {
  auto* b = std::get_if<Box<AngleBracketedArgs>>(&v);
  return b ? &**b : nullptr;
}

ParenthesizedArgs* PathArguments::parenthesized() {
  auto* b = std::get_if<Box<ParenthesizedArgs>>(&v);
  return b ? &**b : nullptr;
}

const ParenthesizedArgs* PathArguments::parenthesized() const {
  auto* b = std::get_if<Box<ParenthesizedArgs>>(&v);
  return b ? &**b : nullptr;
}

bool Path::is_ident(std::string_view word) const {
  const TokenTree* t = get_ident();
  return t && t->text() == word;
}

const TokenTree* Path::get_ident() const {
  // A leading `::`, a second segment or generic arguments rule the path out: `a` gives its token,
  // while `::a`, `a::b` and `a<T>` give null.
  if (leading_colon || segments.size() != 1 || !segments[0].arguments.is_none()) return nullptr;
  return &segments[0].ident;
}

void Meta::to_tokens(TokenStream& out) const {
  if (groups.empty()) {
    v.to_tokens(out);
    return;
  }
  // The item is printed into a stream of its own first, because print_in_groups takes the finished
  // contents and puts them inside `groups`.
  TokenStream inner;
  v.to_tokens(inner);
  print_in_groups(out, groups, std::move(inner));
}

const Path& Meta::path() const {
  if (const auto* list = get_if<MetaList>()) return list->path;
  if (const auto* name_value = get_if<MetaNameValue>()) return name_value->path;
  // With the list and name-value forms ruled out, the item is taken to be a bare path.
  return as<Path>();
}

KALVEX_NODES_PATHS(KALVEX_DEFINE_NODE)

}  // namespace kalvex::syntax
