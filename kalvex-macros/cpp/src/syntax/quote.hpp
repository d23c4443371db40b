// The quasi-quoting builder: generated code written as Rust source text with named holes.
//
//     quote("unsafe { #name::<#params>(#args) #awaits }",
//           {{"name", name}, {"params", params}, {"args", args}, {"awaits", awaits}})
//
// `#word` (a `#` token, then an identifier token) is a hole, replaced by the tokens bound to
// `word`, inside groups too; `#` followed by anything else (`#[`, `#!`) is written as it stands.
// Tokens written by the template carry the call-site span, group delimiters included; the
// tokens of a hole keep their own spans. Punctuation written right before a hole is Alone (the
// `#` made it joint). A hole without a binding, or a template that does not lex, throws Failure.
// The template is lexed on every call, holes filled in the same pass: linear in the template and
// the tokens put in.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/node.hpp"
#include "tokens/tokens.hpp"

namespace kalvex {

// Anything that can fill a hole: a token stream, a token, or a node with `to_tokens`.
class Hole {
public:
  Hole(TokenStream tokens) : tokens_(std::move(tokens)) {}
  Hole(const TokenTree& token) { tokens_.push(token); }
  template <class Node,
            class = decltype(std::declval<const Node&>().to_tokens(std::declval<TokenStream&>()))>
  Hole(const Node& node) {
    node.to_tokens(tokens_);
  }
  const TokenStream& tokens() const { return tokens_; }

private:
  TokenStream tokens_;
};

TokenStream quote(std::string_view tmpl,
                  std::initializer_list<std::pair<std::string_view, Hole>> holes = {});

using Holes = std::initializer_list<std::pair<std::string_view, Hole>>;

// A template lexed once and filled many times, for code that fills the same template in a loop:
// `fill` gives the tokens `quote` gives for the same text and holes (a hole is written `#name`,
// the name right after the `#`). Groups of the template without holes are shared, not copied,
// by every stream it fills. The text must outlive the template.
class Template {
public:
  explicit Template(std::string_view text);
  TokenStream fill(Holes holes) const;

private:
  const TokenStream& lookup(Holes holes, const std::string& name) const;
  // Fills `in` into `out` and returns true when `in` holds a hole; else returns false and leaves
  // `out` alone (the caller then keeps the group `in` came from, sharing its contents).
  bool fill(const TokenStream& in, Holes holes, TokenStream& out) const;

  std::string_view text_;
  TokenStream tokens_;
};

// Appends `items` (token streams, tokens or nodes, printed) to `out` with `sep` (call-site
// punctuation such as "," or "+") between two, none after the last.
template <class T>
void push_separated(TokenStream& out, const std::vector<T>& items, std::string_view sep) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      if (sep.size() == 1) {
        out.push(TokenTree::punct(sep[0], Spacing::Alone, Span::call_site()));
      } else {
        push_punct(out, sep, Span::call_site());
      }
    }
    syntax::print(out, items[i]);
  }
}
inline void push_separated(TokenStream& out, const std::vector<TokenStream>& items,
                           std::string_view sep) {
  push_separated<TokenStream>(out, items, sep);
}
// The same as a new stream.
template <class T>
TokenStream separated(const std::vector<T>& items, std::string_view sep) {
  TokenStream out;
  push_separated(out, items, sep);
  return out;
}

}  // namespace kalvex
