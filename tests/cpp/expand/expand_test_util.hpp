// Helpers of the expansion-unit tests: Rust text lexed into tokens, and printed back.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "tokens/error.hpp"
#include "tokens/lexer.hpp"

namespace kalvex::testing {

// The tokens of `text`; a test input that does not lex is a fault of the test.
inline LexedSource lexed(std::string_view text) {
  auto source = lex(text);
  if (!source) throw Failure("test input does not lex: " + source.error().message);
  return std::move(source).value();
}

// `text` lexed and printed back, the form in which expected outputs are written.
inline std::string printed(std::string_view text) { return lexed(text).tokens.to_string(); }

}  // namespace kalvex::testing
