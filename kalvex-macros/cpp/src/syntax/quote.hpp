// The quasi-quoting builder: generated code written as Rust source text with named holes.
//
//     KX_TEMPLATE("unsafe { #name::<#params>(#args) #awaits }")
//         .fill({{"name", name}, {"params", params}, {"args", args}, {"awaits", awaits}})
//
// `#word` (a `#` token, then an identifier token) is a hole, replaced by the tokens bound to
// `word`, inside groups too; `#` followed by anything else (`#[`, `#!`) is written as it stands.
// Tokens written by the template carry the call-site span, group delimiters included; the
// tokens of a hole keep their own spans. Punctuation written right before a hole is Alone (the
// `#` made it joint). A hole without a binding, or a template that does not lex, throws Failure.
//
// A template is lexed once; `fill` copies the path from the top down to each hole and shares
// every group without a hole with the template, so filling costs the tokens around the holes,
// not the template's size. KX_TEMPLATE keeps one template per use site for the life of the
// process: built on first use by a thread-safe static initialisation and never changed after,
// so concurrent expansions may fill it at once.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "syntax/node.hpp"
#include "tokens/tokens.hpp"

namespace kalvex {

// Anything that can fill a hole: a token stream, a token, or a node with `to_tokens`. A named
// stream is only referred to, not copied: the holes live as long as the `fill` call they are
// written in, and so does every stream named in that call.
class Hole {
public:
  Hole(const TokenStream& tokens) : ref_(&tokens) {}
  Hole(TokenStream&& tokens) : own_(std::move(tokens)) {}
  Hole(const TokenTree& token) { own_.push(token); }
  template <class Node,
            class = decltype(std::declval<const Node&>().to_tokens(std::declval<TokenStream&>()))>
  Hole(const Node& node) {
    node.to_tokens(own_);
  }
  Hole(const Hole&) = delete;
  Hole& operator=(const Hole&) = delete;
  const TokenStream& tokens() const { return ref_ ? *ref_ : own_; }

private:
  const TokenStream* ref_ = nullptr;
  TokenStream own_;
};

using Holes = std::initializer_list<std::pair<std::string_view, Hole>>;

class Template {
public:
  // The text must outlive the template (string literals do).
  explicit Template(std::string_view text);
  // `holed_` holds the address of `tokens_`.
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;
  TokenStream fill(Holes holes = {}) const;

private:
  const TokenStream& lookup(Holes holes, const std::string& name) const;
  // A copy of `in`, a stream that holds a hole, filled; the groups without one are shared.
  TokenStream fill(const TokenStream& in, Holes holes) const;

  std::string_view text_;
  TokenStream tokens_;
  // The streams of `tokens_` (itself included) that hold a hole at any depth: fill walks only
  // these.
  std::unordered_set<const TokenStream*> holed_;
};

// The process-wide template for the literal `text` at this use site.
#define KX_TEMPLATE(text)                               \
  ([]() -> const ::kalvex::Template& {                  \
    static const ::kalvex::Template kx_template_(text); \
    return kx_template_;                                \
  }())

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
