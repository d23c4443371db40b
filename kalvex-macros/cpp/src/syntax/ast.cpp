// The special members of the variant nodes, defined once here rather than in every unit that
// copies or destroys a node (see Alternatives in node.hpp).
#include "syntax/ast.hpp"

#include <tuple>
#include <type_traits>

namespace kalvex::syntax {

template <class... Alts>
Alternatives<Alts...>::Alternatives() : p_(nullptr), index_(0) {
  p_ = new std::tuple_element_t<0, std::tuple<Alts...>>();
}

template <class... Alts>
Alternatives<Alts...>::Alternatives(const Alternatives& o) : p_(nullptr), index_(o.index_) {
  o.visit([&](const auto& alt) { p_ = new std::decay_t<decltype(alt)>(alt); });
}

template <class... Alts>
void Alternatives<Alts...>::destroy() {
  visit([](auto& alt) { delete &alt; });
  p_ = nullptr;
}

template <class... Alts>
void Alternatives<Alts...>::to_tokens(TokenStream& out) const {
  visit([&](const auto& alt) { alt.to_tokens(out); });
}

// Each variant node's storage, instantiated here and nowhere else.
#define KALVEX_VARIANT_STORAGE(Node)                          \
  template Node::Storage::Alternatives();                     \
  template Node::Storage::Alternatives(const Node::Storage&); \
  template void Node::Storage::destroy();                     \
  template void Node::Storage::to_tokens(TokenStream&) const;
KALVEX_VARIANT_STORAGE(Meta)
KALVEX_VARIANT_STORAGE(TypeParamBound)
KALVEX_VARIANT_STORAGE(GenericParam)
KALVEX_VARIANT_STORAGE(WherePredicate)
KALVEX_VARIANT_STORAGE(Type)
KALVEX_VARIANT_STORAGE(GenericArgument)
KALVEX_VARIANT_STORAGE(Pat)
KALVEX_VARIANT_STORAGE(Expr)
KALVEX_VARIANT_STORAGE(Stmt)
KALVEX_VARIANT_STORAGE(FnArg)
#undef KALVEX_VARIANT_STORAGE

}  // namespace kalvex::syntax
