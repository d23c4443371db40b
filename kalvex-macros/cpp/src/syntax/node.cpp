#include "syntax/node.hpp"

#include <utility>
#include <vector>

namespace kalvex::syntax {

TokenTree blank_token() { return TokenTree::punct('?', Spacing::Alone, Span::call_site()); }

void wrong_alternative() {
  throw Failure("kalvex: internal error: a syntax node is not of the kind it was read as");
}

Span first_span_of(const TokenStream& printed) {
  return printed.empty() ? Span::call_site() : printed.front().span();
}

Span last_span_of(const TokenStream& printed) {
  return printed.empty() ? Span::call_site() : printed.back().close_span();
}

namespace {
bool same_leaf(const TokenTree& a, const TokenTree& b) {
  return a.kind() == b.kind() && a.span() == b.span() && a.close_span() == b.close_span() &&
         a.origin() == b.origin() && a.spacing() == b.spacing() && a.is_raw() == b.is_raw() &&
         a.delimiter() == b.delimiter() && a.text() == b.text();
}
}  // namespace

// Iterative, so that deeply nested groups cannot exhaust the stack.
bool identical(const TokenStream& a, const TokenStream& b) {
  std::vector<std::pair<const TokenStream*, const TokenStream*>> todo{{&a, &b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x == y) continue;
    if (x->size() != y->size()) return false;
    for (size_t i = 0; i < x->size(); ++i) {
      const TokenTree& s = (*x)[i];
      const TokenTree& t = (*y)[i];
      if (!same_leaf(s, t)) return false;
      if (s.is_group() && s.shared_stream() != t.shared_stream()) {
        todo.emplace_back(&s.stream(), &t.stream());
      }
    }
  }
  return true;
}

void print_group(TokenStream& out, const TokenTree& original, TokenStream contents) {
  if (original.is_group() && identical(contents, original.stream())) {
    out.push(original);
    return;
  }
  out.push(TokenTree::group(original.is_group() ? original.delimiter() : Delimiter::None,
                            std::move(contents), original.span(), original.close_span()));
}

void print_in_groups(TokenStream& out, const std::vector<TokenTree>& groups, TokenStream contents) {
  for (size_t i = groups.size(); i-- > 0;) {
    TokenStream wrapped;
    print_group(wrapped, groups[i], std::move(contents));
    contents = std::move(wrapped);
  }
  out.append(std::move(contents));
}

}  // namespace kalvex::syntax
