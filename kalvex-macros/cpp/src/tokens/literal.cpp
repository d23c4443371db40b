/*
 * Measures, decodes and builds Rust literals. `scan_literal` only finds where a literal ends,
 * which the lexer needs to cut a token; `decode_literal` runs the same scanners, then demands that
 * they used up the whole text and that the body is well formed. The scanners record offsets for
 * body, suffix and end instead of copying, and the decoder slices out the parts and unescapes the
 * body by a mode for strings, bytes or C strings. Malformed text decodes to an empty optional. In
 * the other direction, `make_string_literal` and `make_int_literal` write the source text for a
 * value.
 */
#include "tokens/literal.hpp"

#include "tokens/error.hpp"
#include "tokens/unicode.hpp"

namespace kalvex {

namespace {

using unicode::char_at;
using unicode::is_ident_continue;
using unicode::is_ident_start;
using unicode::kNoChar;
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return static_cast<int>(c - 'A' + 10);
}

// End of the identifier that may start at `pos` (== pos when none does).
size_t eat_identifier(std::string_view text, size_t pos) {
  size_t len;
  if (!is_ident_start(char_at(text, pos, &len))) return pos;
  pos += len;
  while (is_ident_continue(char_at(text, pos, &len))) pos += len;
  return pos;
}

char peek(std::string_view text, size_t pos) { return pos < text.size() ? text[pos] : '\0'; }

// --- numbers --------------------------------------------------------------------------------

struct NumberScan {
  // The text up to `suffix_begin` is the number itself; from there to `end` runs the suffix, empty
  // when both are equal.
  size_t suffix_begin = 0;
  size_t end = 0;
  int base = 10;
  bool is_float = false;
  // The two flags mark a number that is cut out as one token but refused on decoding, such as `0x`
  // or `1e+`.
  bool empty_int = false;
  bool empty_exponent = false;
};

// Advances `pos` past digits and `_`; true only if there was a digit, so `0b_` counts as empty.
bool eat_decimal_digits(std::string_view text, size_t& pos) {
  bool any = false;
  while (pos < text.size() && (is_digit(text[pos]) || text[pos] == '_')) {
    any |= text[pos] != '_';
    ++pos;
  }
  return any;
}

bool eat_hex_digits(std::string_view text, size_t& pos) {
  bool any = false;
  while (pos < text.size() && (is_hex(text[pos]) || text[pos] == '_')) {
    any |= text[pos] != '_';
    ++pos;
  }
  return any;
}

bool eat_exponent(std::string_view text, size_t& pos) {
  if (peek(text, pos) == '+' || peek(text, pos) == '-') ++pos;
  return eat_decimal_digits(text, pos);
}

// Follows the compiler's lexer: the digits, then a fraction only when the `.` is followed by
// neither another `.` nor an identifier (`1..2`, `1.foo`), then an exponent, then a suffix.
NumberScan scan_number(std::string_view text, size_t pos) {
  // For `0x1F_u8` the digits run up to and including the `_`, giving base 16, `suffix_begin` 5 and
  // `end` 7. For `2.5e3f32` the fraction and exponent end at 5 and the suffix `f32` at 8.
  NumberScan s;
  char first = text[pos++];
  bool only_int = false;
  if (first == '0') {
    char c = peek(text, pos);
    if (c == 'b' || c == 'o') {
      s.base = c == 'b' ? 2 : 8;
      ++pos;
      // Decimal digits are taken even in base 2 or 8, so that `0b12` stays one token;
      // `decode_number` refuses the 2.
      if (!eat_decimal_digits(text, pos)) {
        s.empty_int = true;
        only_int = true;
      }
    } else if (c == 'x') {
      s.base = 16;
      ++pos;
      if (!eat_hex_digits(text, pos)) {
        s.empty_int = true;
        only_int = true;
      }
    } else if (is_digit(c) || c == '_') {
      eat_decimal_digits(text, pos);
    } else if (c != '.' && c != 'e' && c != 'E') {
      only_int = true;
    }
  } else {
    eat_decimal_digits(text, pos);
  }
  if (!only_int) {
    char c = peek(text, pos);
    if (c == '.' && peek(text, pos + 1) != '.' && !is_ident_start(char_at(text, pos + 1))) {
      ++pos;
      s.is_float = true;
      if (is_digit(peek(text, pos))) {
        eat_decimal_digits(text, pos);
        if (peek(text, pos) == 'e' || peek(text, pos) == 'E') {
          ++pos;
          s.empty_exponent = !eat_exponent(text, pos);
        }
      }
    } else if (c == 'e' || c == 'E') {
      ++pos;
      s.is_float = true;
      s.empty_exponent = !eat_exponent(text, pos);
    }
  }
  s.suffix_begin = pos;
  s.end = eat_identifier(text, pos);
  return s;
}

// --- quoted literals ------------------------------------------------------------------------

// Raw strings take at most this many `#`s, as in the compiler.
constexpr size_t kMaxRawHashes = 255;

enum class Quoted : uint8_t { None, Str, RawStr, ByteStr, RawByteStr, CStr, RawCStr, Char, Byte };

// Offsets of a quoted literal: the body between the quotes, then the suffix, then the end. `None`
// as the kind means that no quoted literal starts here. An unterminated or badly delimited one
// keeps its kind, so the lexer can still tell it from an identifier and report it.
struct QuotedScan {
  Quoted kind = Quoted::None;
  size_t body_begin = 0;
  size_t body_end = 0;
  size_t suffix_begin = 0;
  size_t end = 0;
  bool terminated = true;
  size_t hashes = 0;
  bool bad_delimiter = false;  // raw string: something other than `"` after the `#`s
};

// `"..."` from the opening quote at `pos`.
void scan_double_quoted(std::string_view text, size_t pos, QuotedScan& s) {
  s.body_begin = ++pos;
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '"') {
      s.body_end = pos;
      s.suffix_begin = pos + 1;
      s.end = eat_identifier(text, pos + 1);
      return;
    }
    // A backslash takes the next byte with it, so the quote in `"a\"b"` does not end the string;
    // what the escape means is left to the decoder.
    pos += (c == '\\' && pos + 1 < text.size()) ? 2 : 1;
  }
  s.terminated = false;
  s.body_end = s.suffix_begin = s.end = text.size();
}

// `#*"..."#*` from the first `#` or quote at `pos`.
void scan_raw(std::string_view text, size_t pos, QuotedScan& s) {
  while (peek(text, pos) == '#') {
    ++s.hashes;
    ++pos;
  }
  // Past the compiler's limit the literal is refused; stopping here also keeps the search for
  // the closing delimiter linear.
  if (peek(text, pos) != '"' || s.hashes > kMaxRawHashes) {
    // `terminated` stays true, so the lexer calls this an invalid literal rather than an
    // unterminated one.
    s.bad_delimiter = true;
    s.body_begin = s.body_end = s.suffix_begin = s.end = pos;
    return;
  }
  s.body_begin = ++pos;
  while (pos < text.size()) {
    if (text[pos] == '"') {
      // A quote closes only with as many `#`s after it as before the body. In `r#"a"#` the body is
      // [3, 4) and the suffix starts at 4 + 1 + 1 = 6.
      size_t n = 0;
      while (n < s.hashes && peek(text, pos + 1 + n) == '#') ++n;
      if (n == s.hashes) {
        s.body_end = pos;
        s.suffix_begin = pos + 1 + n;
        s.end = eat_identifier(text, s.suffix_begin);
        return;
      }
    }
    ++pos;
  }
  s.terminated = false;
  s.body_end = s.suffix_begin = s.end = text.size();
}

// `'...'` from the opening quote at `pos`, as the compiler's lexer finds its end (it stops an
// unterminated one at a line end or a `/`, for a better message).
void scan_single_quoted(std::string_view text, size_t pos, QuotedScan& s) {
  s.body_begin = ++pos;
  size_t first_len;
  char32_t first = char_at(text, pos, &first_len);
  // One character followed by a quote is settled first, or `'/'` would stop at the slash in the
  // loop below. It also takes `'''`, whose body `unescape_char` then refuses.
  if (first != '\\' && first != kNoChar && peek(text, pos + first_len) == '\'') {
    s.body_end = pos + first_len;
    s.suffix_begin = s.body_end + 1;
    s.end = eat_identifier(text, s.suffix_begin);
    return;
  }
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '\'') {
      s.body_end = pos;
      s.suffix_begin = pos + 1;
      s.end = eat_identifier(text, pos + 1);
      return;
    }
    if (c == '/' || (c == '\n' && peek(text, pos + 1) != '\'')) break;
    pos += (c == '\\' && pos + 1 < text.size()) ? 2 : 1;
  }
  s.terminated = false;
  s.body_end = s.suffix_begin = s.end = pos;
}

// Whether the `'` at `pos` opens a lifetime rather than a character literal.
bool quote_starts_lifetime(std::string_view text, size_t pos) {
  size_t len;
  char32_t first = char_at(text, pos + 1, &len);
  // A quote at the end of the text goes on as a character literal, to be reported as unterminated.
  if (first == kNoChar) return false;
  if (peek(text, pos + 1 + len) == '\'') return false;
  // Digits are let through so that `'1x` counts as a lifetime, which the lexer refuses with its
  // own message.
  if (!is_ident_start(first) && !is_digit(first)) return false;
  // `'ab'` is a (malformed) character literal, `'ab` a lifetime.
  size_t end = pos + 1 + len;
  while (is_ident_continue(char_at(text, end, &len))) end += len;
  return peek(text, end) != '\'';
}

// Picks the literal form from at most three leading characters and hands the matching scanner the
// position of the first quote or `#` after the prefix. `kind` is set before scanning, and a return
// without it means a lifetime, an identifier or anything else.
QuotedScan scan_quoted(std::string_view text) {
  QuotedScan s;
  char c0 = peek(text, 0);
  char c1 = peek(text, 1);
  char c2 = peek(text, 2);
  if (c0 == '"') {
    s.kind = Quoted::Str;
    scan_double_quoted(text, 0, s);
  } else if (c0 == '\'') {
    if (quote_starts_lifetime(text, 0)) return s;
    s.kind = Quoted::Char;
    scan_single_quoted(text, 0, s);
  } else if (c0 == 'r' && (c1 == '"' || c1 == '#')) {
    // `r#name` is an identifier. With `br#` and `cr#` there is no such test, as only a lone `r`
    // makes raw identifiers.
    if (c1 == '#' && is_ident_start(char_at(text, 2))) return s;  // raw identifier
    s.kind = Quoted::RawStr;
    scan_raw(text, 1, s);
  } else if (c0 == 'b' && c1 == '\'') {
    s.kind = Quoted::Byte;
    scan_single_quoted(text, 1, s);
  } else if (c0 == 'b' && c1 == '"') {
    s.kind = Quoted::ByteStr;
    scan_double_quoted(text, 1, s);
  } else if (c0 == 'b' && c1 == 'r' && (c2 == '"' || c2 == '#')) {
    s.kind = Quoted::RawByteStr;
    scan_raw(text, 2, s);
  } else if (c0 == 'c' && c1 == '"') {
    s.kind = Quoted::CStr;
    scan_double_quoted(text, 1, s);
  } else if (c0 == 'c' && c1 == 'r' && (c2 == '"' || c2 == '#')) {
    s.kind = Quoted::RawCStr;
    scan_raw(text, 2, s);
  }
  return s;
}

// --- escapes --------------------------------------------------------------------------------

enum class Mode : uint8_t { Str, Bytes, CStr };

// Encodes one code point of at most 0x10FFFF, which the caller has checked. U+00E9 takes two
// bytes: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void push_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One escape after the backslash at `pos`; advances `pos` past it. Line continuations are the
// caller's. Appends the value to `out`.
bool unescape_one(std::string_view body, size_t& pos, Mode mode, std::string& out) {
  ++pos;  // the backslash
  if (pos >= body.size()) return false;
  char c = body[pos++];
  switch (c) {
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case '\\':
      out += '\\';
      return true;
    case '\'':
      out += '\'';
      return true;
    case '"':
      out += '"';
      return true;
    case '0':
      if (mode == Mode::CStr) return false;
      out += '\0';
      return true;
    case 'x': {
      if (pos + 2 > body.size() || !is_hex(body[pos]) || !is_hex(body[pos + 1])) return false;
      int v = hex_value(body[pos]) * 16 + hex_value(body[pos + 1]);
      pos += 2;
      if (mode == Mode::Str && v > 0x7F) return false;
      if (mode == Mode::CStr && v == 0) return false;
      out += static_cast<char>(v);
      return true;
    }
    case 'u': {
      if (mode == Mode::Bytes) return false;
      if (peek(body, pos) != '{') return false;
      ++pos;
      if (!is_hex(peek(body, pos))) return false;  // also refuses a leading `_` and `\u{}`
      uint32_t v = 0;
      int digits = 0;
      while (pos < body.size() && body[pos] != '}') {
        char d = body[pos++];
        if (d == '_') continue;
        // Six hex digits reach at most 0xFFFFFF, so `v` cannot overflow; a `_` is not counted.
        if (!is_hex(d) || ++digits > 6) return false;
        v = v * 16 + static_cast<uint32_t>(hex_value(d));
      }
      if (pos >= body.size()) return false;
      ++pos;  // `}`
      // Surrogates and values past 0x10FFFF are not characters and have no UTF-8 form.
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
      if (mode == Mode::CStr && v == 0) return false;
      push_utf8(out, v);
      return true;
    }
    default:
      return false;
  }
}

// The value of a non-raw string body.
bool unescape_string(std::string_view body, Mode mode, std::string& out) {
  size_t pos = 0;
  while (pos < body.size()) {
    char c = body[pos];
    if (c == '\\') {
      char next = peek(body, pos + 1);
      if (next == '\n' || (next == '\r' && peek(body, pos + 2) == '\n')) {
        // Line continuation: the newline and the whitespace after it are dropped.
        pos += 2;
        // For a CRLF the step above covered only the backslash and the `\r`; the newline goes with
        // the blanks here.
        while (pos < body.size() &&
               (body[pos] == ' ' || body[pos] == '\t' || body[pos] == '\n' || body[pos] == '\r')) {
          ++pos;
        }
        continue;
      }
      if (!unescape_one(body, pos, mode, out)) return false;
      continue;
    }
    if (c == '\r') {
      // A CRLF line end counts as the newline it stands for; a lone CR is refused.
      if (peek(body, pos + 1) != '\n') return false;
      // Only the `\r` is dropped; the next round appends the newline.
      ++pos;
      continue;
    }
    size_t len;
    char32_t ch = char_at(body, pos, &len);
    if (ch == kNoChar) return false;
    if (mode == Mode::Bytes && ch >= 0x80) return false;
    if (mode == Mode::CStr && ch == 0) return false;
    out.append(body.substr(pos, len));
    pos += len;
  }
  return true;
}

// Like `unescape_string`, but a backslash is an ordinary character: `r"\n"` has a value of two
// characters.
bool raw_string_value(std::string_view body, Mode mode, std::string& out) {
  size_t pos = 0;
  while (pos < body.size()) {
    size_t len;
    char32_t ch = char_at(body, pos, &len);
    if (ch == kNoChar) return false;
    if (ch == '\r') {
      if (peek(body, pos + 1) != '\n') return false;
      ++pos;
      continue;
    }
    if (mode == Mode::Bytes && ch >= 0x80) return false;
    if (mode == Mode::CStr && ch == 0) return false;
    out.append(body.substr(pos, len));
    pos += len;
  }
  return true;
}

// The value of a character or byte literal body: exactly one unit.
bool unescape_char(std::string_view body, Mode mode, std::string& out) {
  if (body.empty()) return false;
  size_t pos = 0;
  if (body[0] == '\\') {
    if (!unescape_one(body, pos, mode, out)) return false;
  } else {
    size_t len;
    char32_t ch = char_at(body, 0, &len);
    if (ch == kNoChar || ch == '\n' || ch == '\r' || ch == '\t' || ch == '\'') return false;
    if (mode == Mode::Bytes && ch >= 0x80) return false;
    out.append(body.substr(0, len));
    pos = len;
  }
  // Anything left over means more than one character: in `'ab'` `pos` is 1 and the size 2.
  return pos == body.size();
}

std::optional<LiteralInfo> decode_number(std::string_view text) {
  // A leading `-` is accepted here though `scan_literal` never yields one, and it stays in the
  // value: `-5i8` gives the value `-5` and the suffix `i8`.
  size_t start = text[0] == '-' ? 1 : 0;
  if (start >= text.size() || !is_digit(text[start])) return std::nullopt;
  NumberScan s = scan_number(text, start);
  // The number has to fill the text, so `1.foo` is refused, its scan ending at 1.
  if (s.end != text.size() || s.empty_int || s.empty_exponent) return std::nullopt;
  if (s.is_float && s.base != 10) return std::nullopt;
  if (s.base == 2 || s.base == 8) {
    // Checks the digits after `0b` or `0o` that the scan let through: in `0b12` the 2 is not below
    // the base 2.
    for (size_t i = start + 2; i < s.suffix_begin; ++i) {
      if (text[i] != '_' && text[i] - '0' >= s.base) return std::nullopt;
    }
  }
  LiteralInfo info{s.is_float ? LiteralKind::Float : LiteralKind::Integer,
                   std::string(text.substr(0, s.suffix_begin)),
                   std::string(text.substr(s.suffix_begin))};
  // `1f32` has no point or exponent but is a float by its suffix. In `0x1f32` those characters are
  // hex digits and no suffix is left.
  if (!s.is_float && s.base == 10 &&
      (info.suffix == "f16" || info.suffix == "f32" || info.suffix == "f64" ||
       info.suffix == "f128")) {
    info.kind = LiteralKind::Float;
  }
  return info;
}

}  // namespace

// Gives the extent of the literal at the start of `text` without judging it; text after it is
// ignored. Numbers are always terminated.
std::optional<LiteralExtent> scan_literal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (is_digit(text[0])) return LiteralExtent{scan_number(text, 0).end, true};
  QuotedScan s = scan_quoted(text);
  if (s.kind == Quoted::None) return std::nullopt;
  return LiteralExtent{s.end, s.terminated};
}

std::optional<LiteralInfo> decode_literal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (is_digit(text[0]) || text[0] == '-') return decode_number(text);
  QuotedScan s = scan_quoted(text);
  // Unlike in `scan_literal`, text after the literal is refused.
  if (s.kind == Quoted::None || !s.terminated || s.bad_delimiter || s.end != text.size()) {
    return std::nullopt;
  }
  // The compiler refuses `_` alone as a suffix (on numbers it is just a digit separator).
  if (s.end - s.suffix_begin == 1 && text[s.suffix_begin] == '_') return std::nullopt;
  std::string_view body = text.substr(s.body_begin, s.body_end - s.body_begin);
  LiteralInfo info{LiteralKind::Str, {}, std::string(text.substr(s.suffix_begin))};
  bool ok = false;
  switch (s.kind) {
    case Quoted::None:
      return std::nullopt;
    case Quoted::Str:
      info.kind = LiteralKind::Str;
      ok = unescape_string(body, Mode::Str, info.value);
      break;
    case Quoted::ByteStr:
      info.kind = LiteralKind::ByteStr;
      ok = unescape_string(body, Mode::Bytes, info.value);
      break;
    case Quoted::CStr:
      info.kind = LiteralKind::CStr;
      ok = unescape_string(body, Mode::CStr, info.value);
      break;
    case Quoted::RawStr:
      info.kind = LiteralKind::RawStr;
      ok = raw_string_value(body, Mode::Str, info.value);
      break;
    case Quoted::RawByteStr:
      info.kind = LiteralKind::RawByteStr;
      ok = raw_string_value(body, Mode::Bytes, info.value);
      break;
    case Quoted::RawCStr:
      info.kind = LiteralKind::RawCStr;
      ok = raw_string_value(body, Mode::CStr, info.value);
      break;
    case Quoted::Char:
      info.kind = LiteralKind::Char;
      ok = unescape_char(body, Mode::Str, info.value);
      break;
    case Quoted::Byte:
      info.kind = LiteralKind::Byte;
      ok = unescape_char(body, Mode::Bytes, info.value);
      break;
  }
  if (!ok) return std::nullopt;
  return info;
}

// The value of a plain or raw string token without a suffix; everything else, byte and C strings
// included, gives none.
std::optional<std::string> string_literal_value(const TokenTree& token) {
  if (!token.is_literal()) return std::nullopt;
  std::string_view text = token.text();
  // Cheap refusal of numbers and other kinds before decoding.
  if (text.empty() || (text[0] != '"' && text[0] != 'r')) return std::nullopt;
  std::optional<LiteralInfo> info = decode_literal(text);
  if (!info || !info->suffix.empty()) return std::nullopt;
  if (info->kind != LiteralKind::Str && info->kind != LiteralKind::RawStr) return std::nullopt;
  return std::move(info->value);
}

void push_unicode_escape(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kHex[c & 0xF];
    c >>= 4;
  } while (c != 0);
  out += "\\u{";
  while (n > 0) out += digits[--n];
  out += '}';
}

// Writes `value` as a literal that decodes back to it, save for bytes that are not UTF-8, which
// become U+FFFD.
TokenTree make_string_literal(std::string_view value, Span span) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  // The printable ASCII run at the start is copied as it is (a feature name is all of it).
  size_t pos = 0;
  while (pos < value.size() && value[pos] >= 0x20 && value[pos] < 0x7F && value[pos] != '"' &&
         value[pos] != '\\')
    ++pos;
  out.append(value.substr(0, pos));
  while (pos < value.size()) {
    unsigned char b = static_cast<unsigned char>(value[pos]);
    if (b < 0x80) {
      ++pos;
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\0':
          out += "\\0";
          break;
        default:
          if (b < 0x20 || b == 0x7F)
            push_unicode_escape(out, b);
          else
            out += static_cast<char>(b);
      }
      continue;
    }
    size_t start = pos;
    std::optional<char32_t> c = unicode::decode_utf8(value, pos);
    if (!c) {
      ++pos;
      out += "\xEF\xBF\xBD";  // U+FFFD
      continue;
    }
    // Non-printable characters include the text-direction controls the compiler denies in
    // literals.
    bool escape = !unicode::is_printable(*c);
    if (escape)
      push_unicode_escape(out, *c);
    else
      out.append(value.substr(start, pos - start));
  }
  out += '"';
  return TokenTree::literal(std::move(out), span);
}

TokenTree make_int_literal(uint64_t value, std::string_view suffix, Span span) {
  if (!suffix.empty()) {
    // The suffix has to be an identifier, and not one starting with `e`: 1 with `e5` would read as
    // the float `1e5`.
    if (eat_identifier(suffix, 0) != suffix.size() || suffix[0] == 'e' || suffix[0] == 'E') {
      throw Failure("`" + std::string(suffix) + "` cannot be an integer literal suffix");
    }
  }
  std::string text = std::to_string(value);
  text += suffix;
  return TokenTree::literal(std::move(text), span);
}

}  // namespace kalvex
