// Helpers of the syntax-layer tests: lex Rust text, parse it, print it back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "syntax/syntax.hpp"
#include "tokens/lexer.hpp"

namespace kalvex::syntax::testing {

inline LexedSource lexed(std::string_view text) {
  auto r = lex(text);
  EXPECT_TRUE(r.ok()) << "lex failed: " << text;
  if (!r.ok()) return LexedSource{};
  return std::move(r).value();
}

// The source text under a node (from its first to its last token).
template <class N>
std::string text_of(const LexedSource& src, const N& node) {
  return std::string(src.text_of(node.first_span(), node.last_span()));
}

// The message and the source text under an error: "message @ text".
inline std::string describe(const LexedSource& src, const Error& e) {
  return e.message + " @ " + std::string(src.text_of(e.start, e.end));
}

// Parses `text` with `parse`, prints the node and checks that the printed stream is the input,
// token for token with the same spans; returns the node.
template <class F>
auto round_trip(const LexedSource& src, F&& parse) {
  auto r = parse(src.tokens);
  EXPECT_TRUE(r.ok()) << src.text << "\n  error: " << (r.ok() ? "" : describe(src, r.error()));
  if (r.ok()) {
    TokenStream printed = to_token_stream(*r);
    EXPECT_TRUE(identical(printed, src.tokens))
        << src.text << "\n  printed: " << printed.to_string();
  }
  return r;
}

// The error of a parse expected to fail, described as "message @ text".
template <class F>
std::string error_of(std::string_view text, F&& parse) {
  LexedSource src = lexed(text);
  auto r = parse(src.tokens);
  if (r.ok()) return "<no error>";
  return describe(src, r.error());
}

}  // namespace kalvex::syntax::testing
