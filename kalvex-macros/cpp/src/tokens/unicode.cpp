#include "tokens/unicode.hpp"

#include <algorithm>
#include <iterator>

#include "tokens/unicode_tables.hpp"

namespace kalvex::unicode {

namespace {

bool in_table(const tables::RangeTable& table, char32_t c) {
  const tables::CodeRange* end = table.ranges + table.size;
  // First range whose last code point is >= c.
  const tables::CodeRange* it = std::lower_bound(
      table.ranges, end, c, [](const tables::CodeRange& r, char32_t v) { return r.last < v; });
  return it != end && it->first <= c;
}

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Strict and reserved keywords of the 2021 edition, sorted for binary search. `gen` is reserved
// only from the 2024 edition on, and `_` is handled by the identifier rules themselves.
constexpr std::string_view kKeywords[] = {
    "Self",     "abstract", "as",      "async",    "await", "become", "box",    "break",  "const",
    "continue", "crate",    "do",      "dyn",      "else",  "enum",   "extern", "false",  "final",
    "fn",       "for",      "if",      "impl",     "in",    "let",    "loop",   "macro",  "match",
    "mod",      "move",     "mut",     "override", "priv",  "pub",    "ref",    "return", "self",
    "static",   "struct",   "super",   "trait",    "true",  "try",    "type",   "typeof", "unsafe",
    "unsized",  "use",      "virtual", "where",    "while", "yield",
};
static_assert(std::is_sorted(std::begin(kKeywords), std::end(kKeywords)));

}  // namespace

bool is_xid_start(char32_t c) {
  if (c < 0x80) return is_ascii_alpha(c);
  return in_table(tables::xid_start, c);
}

bool is_xid_continue(char32_t c) {
  if (c < 0x80) return is_ascii_alpha(c) || is_ascii_digit(c) || c == '_';
  return in_table(tables::xid_continue, c);
}

bool is_letter_or_number(char32_t c) {
  if (c < 0x80) return is_ascii_alpha(c) || is_ascii_digit(c);
  return in_table(tables::letter_or_number, c);
}

bool is_printable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  return !in_table(tables::not_printable, c);
}

bool is_grapheme_extend(char32_t c) {
  if (c < 0x300) return false;  // the first combining mark
  return in_table(tables::grapheme_extend, c);
}

const char* unicode_version() { return tables::kUnicodeVersion; }

std::optional<char32_t> decode_utf8(std::string_view text, size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  size_t len;
  char32_t c;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    c = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    c = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    c = b0 & 0x07;
    min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < len) return std::nullopt;
  for (size_t i = 1; i < len; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past the last scalar are not UTF-8.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  pos += len;
  return c;
}

bool is_keyword(std::string_view word) {
  return std::binary_search(std::begin(kKeywords), std::end(kKeywords), word);
}

bool is_valid_ident(std::string_view text) {
  bool raw = text.size() > 2 && text[0] == 'r' && text[1] == '#';
  std::string_view name = raw ? text.substr(2) : text;
  if (name.empty() || name == "_") return false;
  // ASCII names (the clone names, nearly every name) need no decoding or table look-up.
  auto ascii_letter = [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
  };
  size_t pos = 0;
  if (ascii_letter(name[0])) {
    pos = 1;
    while (pos < name.size() && (ascii_letter(name[pos]) || (name[pos] >= '0' && name[pos] <= '9')))
      ++pos;
  }
  bool first = pos == 0;
  while (pos < name.size()) {
    std::optional<char32_t> c = decode_utf8(name, pos);
    if (!c) return false;
    if (first ? !(*c == '_' || is_xid_start(*c)) : !is_xid_continue(*c)) return false;
    first = false;
  }
  // Path-segment keywords keep their meaning even when written raw, so the compiler refuses them.
  if (raw && (name == "crate" || name == "self" || name == "super" || name == "Self")) return false;
  return true;
}

}  // namespace kalvex::unicode
