// A lexer from Rust source text to tokens, for tests, fuzzers and tools (never on the compiler's
// road, where the compiler hands the tokens over already lexed).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tokens/error.hpp"
#include "tokens/tokens.hpp"

namespace kalvex {

// Where an input span of a lexed text points: it covers text[begin, end).
struct SourceSpan {
  uint32_t begin;
  uint32_t end;
  uint32_t line;    // 1-based
  uint32_t column;  // 1-based, in characters
};

struct LexedSource {
  TokenStream tokens;
  // Entry i describes Span::input(first_span + i).
  std::vector<SourceSpan> spans;
  std::string text;
  uint32_t first_span = 0;

  // The source text covered by `span` ("" for spans that are not input spans).
  std::string_view text_of(Span span) const;
  // The source text from the start of `first` to the end of `last`.
  std::string_view text_of(Span first, Span last) const;
};

// Lexes `text` as the compiler's lexer does (2021 edition). Comments are skipped; doc comments
// become `#[doc = "..."]` / `#![doc = "..."]`, the string holding the text after the `///`, `//!`,
// `/**` or `/*!` marker escaped as the compiler escapes it. A punctuation character is Joint
// when the next token, with nothing in between, is punctuation too; the `'` of a lifetime is
// always Joint. `_` is an identifier token, as the compiler hands it over. A first line starting
// with `#!` is a shebang and skipped, unless `[` follows (`#![attr]`). CRLF line ends count as
// the newlines they stand for in doc comments and string literals, as in a source file.
//
// Every token, group delimiters included, gets a fresh input span; a group's span is that of its
// opening delimiter and its close_span that of its closing one. The tokens of one doc comment
// share one span, covering the comment. `first_span` numbers the spans from an offset, so that
// several lexed inputs can share one span table. Errors (unbalanced delimiters, an unterminated
// literal or comment, a malformed literal, a stray character, nesting deeper than 256) are error
// values, their message ending with the line and column.
//
// Test-only extension: `«` and `»` (U+00AB, U+00BB), which Rust source cannot contain, open and
// close an invisible (Delimiter::None) group, as `TokenStream::to_string(true)` prints one.
Result<LexedSource> lex(std::string_view text, uint32_t first_span = 0);

// Lexes text that is known to be well formed; throws Failure otherwise. All tokens, group
// delimiters included, get `span`.
TokenStream lex_with_span(std::string_view text, Span span);

}  // namespace kalvex
