// Character classes of the language, from tables generated out of the Unicode data files.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kalvex::unicode {

bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);
// Alphabetic, or general category Nd, Nl or No.
bool is_letter_or_number(char32_t c);

// Rust's `char::escape_debug` writes a character as `\u{..}` when it is not printable (general
// category Zs but the space, Zl, Zp, Cc, Cf, Cs, Co or Cn) or is Grapheme_Extend (a combining
// mark). String literals made here escape the non-printable ones.
bool is_printable(char32_t c);
bool is_grapheme_extend(char32_t c);

// The version of the Unicode character database behind these tables, such as "15.0.0".
const char* unicode_version();

// Decodes one UTF-8 scalar at `pos` and advances `pos`; nullopt (pos unchanged) on bad input.
std::optional<char32_t> decode_utf8(std::string_view text, size_t& pos);

// What `char_at` gives past the end of the text or on bad UTF-8: no character of any class.
constexpr char32_t kNoChar = 0xFFFFFFFFu;
// The character at byte offset `pos` of `text` (kNoChar at the end or on bad UTF-8), and its
// length in bytes through `len`.
inline char32_t char_at(std::string_view text, size_t pos, size_t* len = nullptr) {
  if (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) {
    if (len) *len = 1;
    return static_cast<unsigned char>(text[pos]);
  }
  size_t p = pos;
  std::optional<char32_t> c = decode_utf8(text, p);
  if (len) *len = p - pos;
  return c ? *c : kNoChar;
}
// The first and the following characters of an identifier (`_` or XID_Start, then XID_Continue).
inline bool is_ident_start(char32_t c) { return c == '_' || (c != kNoChar && is_xid_start(c)); }
inline bool is_ident_continue(char32_t c) { return c != kNoChar && is_xid_continue(c); }

// The characters a punctuation token can be made of (the apostrophe of a lifetime aside).
inline bool is_punct_char(char32_t c) {
  switch (c) {
    case '=':
    case '<':
    case '>':
    case '!':
    case '~':
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '^':
    case '&':
    case '|':
    case '@':
    case '.':
    case ',':
    case ';':
    case ':':
    case '#':
    case '$':
    case '?':
      return true;
    default:
      return false;
  }
}

// Strict keywords and reserved words of the 2021 edition (`fn`, `self`, `async`, ...).
bool is_keyword(std::string_view word);

// Whether `text` can stand as one identifier token: `_`-or-XID_Start then XID_Continue, not `_`
// alone. With `r#` it must name a non-keyword or a keyword other than `crate`, `self`, `super`,
// `Self` and `_`.
bool is_valid_ident(std::string_view text);

}  // namespace kalvex::unicode
