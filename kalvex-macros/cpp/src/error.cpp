/*
 * Turns an error value into a macro call that makes the user's build fail with its message.
 */
#include "error.hpp"

#include "literal.hpp"

namespace kalvex {

TokenStream Error::to_compile_error() const {
  TokenStream out;
  // The leading `::` keeps a user's own item named `core` from capturing the path.
  push_punct(out, "::", start);
  out.push(TokenTree::ident("core", start));
  push_punct(out, "::", start);
  out.push(TokenTree::ident("compile_error", start));
  out.push(TokenTree::punct('!', Spacing::Alone, start));
  TokenStream inner;
  inner.push(make_string_literal(message, end));
  out.push(TokenTree::group(Delimiter::Brace, std::move(inner), end));
  return out;
}

}  // namespace kalvex
