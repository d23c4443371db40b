// Literal tokens: decoding of their source text and encoding of values as literals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tokens/tokens.hpp"

namespace kalvex {

enum class LiteralKind : uint8_t {
  Str,
  RawStr,
  ByteStr,
  RawByteStr,
  CStr,
  RawCStr,
  Char,
  Byte,
  Integer,
  Float,
};

struct LiteralInfo {
  LiteralKind kind;
  // For Str/RawStr/CStr/RawCStr and Char: the value after escapes, as UTF-8 (a C string may hold
  // other bytes through `\x80`..`\xFF`). For ByteStr, RawByteStr and Byte: the bytes. For Integer
  // and Float: the text as written without suffix (sign, base prefix and underscores kept).
  std::string value;
  std::string suffix;  // "" when none
};

// Decodes the source text of a literal token; nullopt when it is not a well-formed literal.
// The whole text must be one token: "1.foo" and "'a" are not literals. Suffixes are any
// identifier, as the compiler's tokens allow (`1foo`, `"a"x`); an integer with the suffix
// f16/f32/f64/f128 (`2f32`) is a Float. A leading `-` is accepted on numbers, since the
// compiler's API lets a negative number be one literal token.
std::optional<LiteralInfo> decode_literal(std::string_view text);

// The value of a plain or raw string literal (no suffix), or nullopt for any other token.
std::optional<std::string> string_literal_value(const TokenTree& token);

// Appends `c` as the escape `\u{HEX}` (lower-case hex digits, no leading zeros).
void push_unicode_escape(std::string& out, char32_t c);

// A plain string literal whose value is `value`, escaped as the language requires: `"`, `\` and
// control characters are escaped (\n \r \t \0, others as \u{..}), as are the other characters
// that are not printable (unicode::is_printable; among them the text-direction controls the
// compiler rejects in literals); printable characters stay as they are. Bytes that are not
// UTF-8 become U+FFFD.
TokenTree make_string_literal(std::string_view value, Span span);
// An unsuffixed or suffixed integer literal: `make_int_literal(1, "usize", span)` is `1usize`.
// Throws Failure when the suffix is not an identifier or would read as an exponent (`e3`).
TokenTree make_int_literal(uint64_t value, std::string_view suffix, Span span);

// For the lexer: where the literal token that starts `text` ends, by the compiler's lexing
// rules (`1..2` starts with the literal `1`, `1.` is a whole float, `'a` is a lifetime and not
// a literal). nullopt when no literal starts there. `terminated` is false for a quoted literal
// that runs to the end of the text (then `length` covers what was scanned). A literal that is
// found may still be malformed (bad escape, `0b2`): decode_literal tells.
struct LiteralExtent {
  size_t length;
  bool terminated;
};
std::optional<LiteralExtent> scan_literal(std::string_view text);

}  // namespace kalvex
