/*
 * Turns Rust source text into a token tree and records where the tokens came from. `lex` fills a
 * span table in the result it returns, while `lex_with_span` gives every token one span and throws
 * `Failure` where `lex` returns an error. Both rest on `Lexer::run`, which checks the text for
 * UTF-8 and then alternates between skipping trivia and lexing one token at `pos_`. Open groups
 * sit on a stack: an opening delimiter pushes a frame, tokens go to the top frame, and the closing
 * delimiter pops it into a group token in its parent. The first error ends the run.
 */
#include "tokens/lexer.hpp"

#include <algorithm>
#include <optional>

#include "tokens/literal.hpp"
#include "tokens/unicode.hpp"

namespace kalvex {

namespace {

// Between tokens these two are the delimiters of a `Delimiter::None` group; inside a string or a
// comment they are ordinary text, since `run` does not look at them there.
constexpr char32_t kInvisibleOpen = 0xAB;   // «
constexpr char32_t kInvisibleClose = 0xBB;  // »

// Pattern_White_Space.
bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029;
}

// The doc string literal of a doc comment, escaped per character as the compiler does
// (`char::escape_debug`), so that `/// it's` gives `"it\'s"`.
std::string doc_literal(std::string_view content) {
  std::string out = "\"";
  size_t pos = 0;
  while (pos < content.size()) {
    size_t start = pos;
    char32_t c = *unicode::decode_utf8(content, pos);  // the lexer checked the text is UTF-8
    switch (c) {
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (!unicode::is_printable(c) || unicode::is_grapheme_extend(c))
          push_unicode_escape(out, c);
        else
          out.append(content.substr(start, pos - start));
    }
  }
  out += '"';
  return out;
}

const char* open_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return "(";
    case Delimiter::Bracket:
      return "[";
    case Delimiter::Brace:
      return "{";
    case Delimiter::None:
      return "\xC2\xAB";
  }
  return "";
}

// Length of the shebang line that starts a source file (`#!/usr/bin/env run`), or 0. As in the
// compiler, `#!` is a shebang unless the next token, past whitespace and plain comments, is `[`
// (then it opens an inner attribute).
size_t shebang_length(std::string_view text) {
  if (text.substr(0, 2) != "#!") return 0;
  size_t p = 2;
  while (p < text.size()) {
    size_t q = p;
    std::optional<char32_t> c = unicode::decode_utf8(text, q);
    if (c && is_whitespace(*c)) {
      p = q;
      continue;
    }
    // A doc comment is a token in its own right, so it is not skipped here and ends the search.
    if (text.substr(p, 2) == "//" &&
        !(text.substr(p, 3) == "//!" ||
          (text.substr(p, 3) == "///" && text.substr(p, 4) != "////"))) {
      p = text.find('\n', p);
      if (p == std::string_view::npos) p = text.size();
      continue;
    }
    if (text.substr(p, 2) == "/*") {
      bool doc = text.substr(p, 3) == "/*!" ||
                 (text.substr(p, 3) == "/**" && text.substr(p, 4) != "/***" &&
                  text.substr(p, 4) != "/**/");
      if (doc) break;
      size_t depth = 1;
      p += 2;
      while (p < text.size() && depth > 0) {
        if (text.substr(p, 2) == "/*") {
          ++depth;
          p += 2;
        } else if (text.substr(p, 2) == "*/") {
          --depth;
          p += 2;
        } else {
          ++p;
        }
      }
      continue;
    }
    break;
  }
  // `#![allow(x)]` stops at `p` = 2 on the `[` and gives 0, while `#!/usr/bin/env run` stops at 2
  // on a `/` and gives the 18 bytes up to the line end. The newline itself stays in the text, to
  // be skipped as whitespace.
  if (p < text.size() && text[p] == '[') return 0;
  size_t end = text.find('\n');
  return end == std::string_view::npos ? text.size() : end;
}

// One lexer serves one `run`, after `skip_shebang` if that is wanted, since both start from the
// initial `pos_`. With `fixed` set, tokens and lexing errors take that span and `spans` may be
// null; without it `spans` must point to a table that lives as long as the lexer, as must the
// text.
class Lexer {
public:
  Lexer(std::string_view text, uint32_t first_span, std::optional<Span> fixed,
        std::vector<SourceSpan>* spans)
      : text_(text), first_span_(first_span), fixed_(fixed), spans_(spans) {}

  Result<TokenStream> run();
  void skip_shebang() { pos_ = shebang_length(text_); }

private:
  // A group still open: its tokens so far and where it began. The bottom frame is the whole text
  // and has no delimiter of its own.
  struct Frame {
    Delimiter delim;
    Span open_span;
    size_t open_pos;
    TokenStream tokens;
  };

  char32_t char_at(size_t pos, size_t* len = nullptr) const {
    return unicode::char_at(text_, pos, len);
  }
  // Gives `'\0'` past the end, so that looking ahead needs no bounds check.
  char byte_at(size_t pos) const { return pos < text_.size() ? text_[pos] : '\0'; }

  // Line and column of `offset`; offsets are asked for in increasing order, so the walk is
  // linear over the whole text.
  void advance_position(size_t offset) {
    for (; pos_offset_ < offset && pos_offset_ < text_.size(); ++pos_offset_) {
      unsigned char b = static_cast<unsigned char>(text_[pos_offset_]);
      if (b == '\n') {
        ++line_;
        column_ = 1;
      } else if ((b & 0xC0) != 0x80) {
        ++column_;
      }
    }
  }

  // Hands out the next span number and records the matching table entry; the number is the table's
  // size plus the offset, so the two must grow together.
  Result<Span> new_span(size_t begin, size_t end) {
    if (fixed_) return *fixed_;
    // Added in 64 bits, so that a large `first_span_` cannot wrap past the limit check.
    uint64_t index = uint64_t{first_span_} + spans_->size();
    if (index >= Span::kMaxInput) return Error("too many tokens in one text", Span::call_site());
    advance_position(begin);
    spans_->push_back(
        SourceSpan{static_cast<uint32_t>(begin), static_cast<uint32_t>(end), line_, column_});
    return Span::input(static_cast<uint32_t>(index));
  }

  // Errors may point back before the current position (an unclosed delimiter), so their line
  // and column are counted afresh.
  Error error_at(size_t begin, size_t end, std::string message) {
    if (fixed_) return Error(std::move(message), *fixed_);
    uint32_t line = 1;
    uint32_t column = 1;
    for (size_t i = 0; i < begin && i < text_.size(); ++i) {
      unsigned char b = static_cast<unsigned char>(text_[i]);
      if (b == '\n') {
        ++line;
        column = 1;
      } else if ((b & 0xC0) != 0x80) {
        ++column;
      }
    }
    message += " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
    Span span = Span::call_site();
    uint64_t index = uint64_t{first_span_} + spans_->size();
    if (index < Span::kMaxInput) {
      spans_->push_back(SourceSpan{static_cast<uint32_t>(begin),
                                   static_cast<uint32_t>(std::min(end, text_.size())), line,
                                   column});
      span = Span::input(static_cast<uint32_t>(index));
    }
    return Error(std::move(message), span);
  }

  // The innermost open group; a reference into `stack_`, so it is stale once a frame is pushed or
  // popped.
  TokenStream& out() { return stack_.back().tokens; }
  // Skips whitespace and comments; doc comments become attribute tokens.
  Status skip_trivia();
  Status doc_comment(size_t begin, size_t end, std::string_view content, bool inner);
  Status punct();
  Status lifetime_or_char();
  Status literal();
  Status ident();
  Status open(Delimiter d, size_t len);
  Status close(Delimiter d, size_t len);

  // Whether the token at `pos` is punctuation: decides the spacing of the one before it.
  bool punct_follows(size_t pos) const {
    char c = byte_at(pos);
    if (!unicode::is_punct_char(static_cast<unsigned char>(c))) return false;
    return !(c == '/' && (byte_at(pos + 1) == '/' || byte_at(pos + 1) == '*'));
  }

  std::string_view text_;
  uint32_t first_span_;
  std::optional<Span> fixed_;
  std::vector<SourceSpan>* spans_;
  std::vector<Frame> stack_;
  size_t pos_ = 0;
  // How far `line_` and `column_` have been counted; it moves only when a span is made, apart from
  // `pos_`.
  size_t pos_offset_ = 0;
  uint32_t line_ = 1;
  uint32_t column_ = 1;
};

Status Lexer::doc_comment(size_t begin, size_t end, std::string_view content, bool inner) {
  // A CRLF line end stands for its newline; a lone CR is refused, as by the compiler.
  std::string cleaned;
  bool has_cr = content.find('\r') != std::string_view::npos;
  if (has_cr) {
    for (size_t i = 0; i < content.size(); ++i) {
      if (content[i] == '\r') {
        if (i + 1 < content.size() && content[i + 1] == '\n') continue;
        return error_at(begin, end, "bare CR not allowed in doc comment");
      }
      cleaned += content[i];
    }
    content = cleaned;
  }
  KX_TRY(Span span, new_span(begin, end));
  // Spells out the attribute: `/// hi` becomes `#` and `[doc = " hi"]`, the space after the marker
  // kept, and an inner `//! hi` gets a `!` between the two.
  out().push(TokenTree::punct('#', Spacing::Alone, span));
  if (inner) out().push(TokenTree::punct('!', Spacing::Alone, span));
  TokenStream attr;
  attr.reserve(3);
  attr.push(TokenTree::ident("doc", span));
  attr.push(TokenTree::punct('=', Spacing::Alone, span));
  attr.push(TokenTree::literal(doc_literal(content), span));
  out().push(TokenTree::group(Delimiter::Bracket, std::move(attr), span, span));
  return Ok{};
}

Status Lexer::skip_trivia() {
  while (pos_ < text_.size()) {
    size_t len;
    char32_t c = char_at(pos_, &len);
    if (is_whitespace(c)) {
      pos_ += len;
      continue;
    }
    if (c != '/') return Ok{};
    char next = byte_at(pos_ + 1);
    size_t begin = pos_;
    if (next == '/') {
      size_t end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
      pos_ = end;
      char third = byte_at(begin + 2);
      bool inner = third == '!';
      bool outer = third == '/' && byte_at(begin + 3) != '/';  // `////` is a plain comment
      if (inner || outer) {
        std::string_view content = text_.substr(begin + 3, end - begin - 3);
        // The `\r` of a CRLF line end has lost its newline to the cut above and would be refused
        // as a bare CR in `doc_comment`.
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        KX_CHECK(doc_comment(begin, end, content, inner));
      }
      continue;
    }
    if (next == '*') {
      size_t p = begin + 2;
      size_t depth = 1;
      while (depth > 0) {
        if (p + 1 >= text_.size()) {
          return error_at(begin, begin + 2, "unterminated block comment");
        }
        if (text_[p] == '/' && text_[p + 1] == '*') {
          ++depth;
          p += 2;
        } else if (text_[p] == '*' && text_[p + 1] == '/') {
          --depth;
          p += 2;
        } else {
          ++p;
        }
      }
      pos_ = p;
      char third = byte_at(begin + 2);
      bool inner = third == '!';
      // `/**/` and `/***...` are plain comments.
      bool outer = third == '*' && byte_at(begin + 3) != '*' && byte_at(begin + 3) != '/';
      if (inner || outer) {
        // The nested scan stopped inside the text: p - 2 >= begin + 3 for doc comments.
        KX_CHECK(doc_comment(begin, p, text_.substr(begin + 3, p - 2 - (begin + 3)), inner));
      }
      continue;
    }
    return Ok{};
  }
  return Ok{};
}

Status Lexer::punct() {
  char c = text_[pos_];
  KX_TRY(Span span, new_span(pos_, pos_ + 1));
  ++pos_;
  TokenTree t = TokenTree::punct(c, punct_follows(pos_) ? Spacing::Joint : Spacing::Alone, span);
  out().push(std::move(t));
  return Ok{};
}

Status Lexer::lifetime_or_char() {
  // scan_literal tells a character literal (`'a'`, `'\n'`, `'ab'`) from a lifetime (`'a`).
  if (scan_literal(text_.substr(pos_))) return literal();
  size_t begin = pos_;
  size_t name = pos_ + 1;
  bool raw = false;
  // `'r#name` is a raw lifetime; without an identifier start after the `#` the `r` is an ordinary
  // name, and the `#` is then refused as following a prefix below.
  if (byte_at(name) == 'r' && byte_at(name + 1) == '#' &&
      unicode::is_ident_start(char_at(name + 2))) {
    raw = true;
    name += 2;
  }
  size_t len;
  char32_t first = char_at(name, &len);
  if (first >= '0' && first <= '9') {
    return error_at(begin, name + 1, "lifetimes cannot start with a number");
  }
  if (!unicode::is_ident_start(first))
    return error_at(begin, begin + 1, "unterminated character literal");
  size_t end = name + len;
  while (unicode::is_ident_continue(char_at(end, &len))) end += len;
  std::string word(text_.substr(name, end - name));
  if (raw && !unicode::is_valid_ident("r#" + word)) {
    return error_at(begin, end, "`" + word + "` cannot be a raw lifetime");
  }
  if (!raw && byte_at(end) == '#') {
    return error_at(begin, end + 1,
                    "prefix `'" + word + "` is unknown (a space is needed after it)");
  }
  // A lifetime is two tokens, the quote and the name, each with its own span; for `'r#a` the
  // second covers `r#a`, while the word holds just `a`.
  KX_TRY(Span quote_span, new_span(begin, begin + 1));
  KX_TRY(Span name_span, new_span(raw ? name - 2 : name, end));
  out().push(TokenTree::punct('\'', Spacing::Joint, quote_span));
  out().push(TokenTree::ident(std::move(word), name_span, raw));
  pos_ = end;
  return Ok{};
}

Status Lexer::literal() {
  // Never empty here: both callers have already seen `scan_literal` succeed at this position.
  std::optional<LiteralExtent> ext = scan_literal(text_.substr(pos_));
  size_t begin = pos_;
  if (!ext->terminated) {
    char c = text_[begin];
    const char* what = c == '\'' || text_.substr(begin, 2) == "b'" ? "character literal"
                       : text_.substr(begin, 2) == "r#" || text_.substr(begin, 2) == "r\"" ||
                               text_.substr(begin, 2) == "br" || text_.substr(begin, 2) == "cr"
                           ? "raw string"
                           : "string literal";
    return error_at(begin, begin + 1, std::string("unterminated ") + what);
  }
  std::string_view source = text_.substr(begin, ext->length);
  // Decoded only to check it; the token keeps the source spelling, so `0x1F` stays `0x1F`.
  if (!decode_literal(source)) {
    return error_at(begin, begin + ext->length, "invalid literal `" + std::string(source) + "`");
  }
  KX_TRY(Span span, new_span(begin, begin + ext->length));
  out().push(TokenTree::literal(std::string(source), span));
  pos_ = begin + ext->length;
  return Ok{};
}

Status Lexer::ident() {
  size_t begin = pos_;
  // An `r#` that is not followed by an identifier start has already gone to `literal`, so here it
  // always means a raw identifier.
  bool raw = byte_at(pos_) == 'r' && byte_at(pos_ + 1) == '#';
  size_t name = raw ? pos_ + 2 : pos_;
  size_t len;
  char_at(name, &len);
  size_t end = name + len;
  while (unicode::is_ident_continue(char_at(end, &len))) end += len;
  std::string word(text_.substr(name, end - name));
  if (raw) {
    if (!unicode::is_valid_ident("r#" + word)) {
      return error_at(begin, end, "`" + word + "` cannot be a raw identifier");
    }
  } else {
    // Since the 2021 edition an identifier directly before `#`, `"` or `'` is a reserved prefix.
    char next = byte_at(end);
    if (next == '#' || next == '"' || next == '\'') {
      return error_at(begin, end + 1,
                      "prefix `" + word + "` is unknown (a space is needed after it)");
    }
  }
  pos_ = end;
  KX_TRY(Span span, new_span(begin, end));
  // The `r#` is carried by the flag and the span, not by the word.
  out().push(TokenTree::ident(std::move(word), span, raw));
  return Ok{};
}

Status Lexer::open(Delimiter d, size_t len) {
  // The bottom frame is counted in the size but is no delimiter, so up to `kMaxDepth` groups may
  // be open at once.
  if (stack_.size() > size_t(kMaxDepth)) {
    return error_at(pos_, pos_ + len, "delimiters nested too deeply");
  }
  KX_TRY(Span span, new_span(pos_, pos_ + len));
  // The group token is pushed only in `close`, once its contents and closing span are known.
  stack_.push_back(Frame{d, span, pos_, {}});
  pos_ += len;
  return Ok{};
}

Status Lexer::close(Delimiter d, size_t len) {
  if (stack_.size() == 1) return error_at(pos_, pos_ + len, "unexpected closing delimiter");
  if (stack_.back().delim != d) {
    return error_at(pos_, pos_ + len,
                    std::string("mismatched closing delimiter: `") +
                        open_text(stack_.back().delim) + "` is closed by `" +
                        std::string(text_.substr(pos_, len)) + "`");
  }
  KX_TRY(Span close_span, new_span(pos_, pos_ + len));
  pos_ += len;
  // Taken off the stack before `out()` is called, so that the group lands in the enclosing frame
  // and not in itself.
  Frame frame = std::move(stack_.back());
  stack_.pop_back();
  out().push(TokenTree::group(frame.delim, std::move(frame.tokens), frame.open_span, close_span));
  return Ok{};
}

Result<TokenStream> Lexer::run() {
  // Keeps each offset, the end included, within the 32 bits of a `SourceSpan`.
  if (text_.size() >= UINT32_MAX) return Error("source text too long", Span::call_site());
  // Checked once up front, so that comments and literals can be scanned byte by byte.
  for (size_t p = 0; p < text_.size();) {
    if (static_cast<unsigned char>(text_[p]) < 0x80) {
      ++p;
    } else if (!unicode::decode_utf8(text_, p)) {
      return error_at(p, p + 1, "invalid UTF-8 in source text");
    }
  }
  stack_.push_back(Frame{Delimiter::None, Span::call_site(), 0, {}});
  while (true) {
    KX_CHECK(skip_trivia());
    if (pos_ >= text_.size()) break;
    size_t len;
    char32_t c = char_at(pos_, &len);
    switch (c) {
      case '(':
        KX_CHECK(open(Delimiter::Parenthesis, 1));
        continue;
      case '[':
        KX_CHECK(open(Delimiter::Bracket, 1));
        continue;
      case '{':
        KX_CHECK(open(Delimiter::Brace, 1));
        continue;
      case kInvisibleOpen:
        // The two invisible delimiters take two bytes each in UTF-8, hence `len`.
        KX_CHECK(open(Delimiter::None, len));
        continue;
      case ')':
        KX_CHECK(close(Delimiter::Parenthesis, 1));
        continue;
      case ']':
        KX_CHECK(close(Delimiter::Bracket, 1));
        continue;
      case '}':
        KX_CHECK(close(Delimiter::Brace, 1));
        continue;
      case kInvisibleClose:
        KX_CHECK(close(Delimiter::None, len));
        continue;
      case '\'':
        KX_CHECK(lifetime_or_char());
        continue;
      default:
        break;
    }
    // The order matters: `scan_literal` comes before the identifier test, since `b"x"` and `r"x"`
    // also begin with a letter, and it declines `r#name`, which then goes on to `ident`.
    if (unicode::is_punct_char(c)) {
      KX_CHECK(punct());
    } else if (scan_literal(text_.substr(pos_))) {
      // Digits, quotes and the literal prefixes b' b" br" r" r#" c" cr".
      KX_CHECK(literal());
    } else if (unicode::is_ident_start(c)) {
      KX_CHECK(ident());
    } else {
      return error_at(pos_, pos_ + len, "unknown character in source text");
    }
  }
  if (stack_.size() > 1) {
    const Frame& f = stack_.back();
    return error_at(f.open_pos, f.open_pos + 1,
                    std::string("unclosed delimiter `") + open_text(f.delim) + "`");
  }
  return std::move(stack_.back().tokens);
}

}  // namespace

std::string_view LexedSource::text_of(Span span) const { return text_of(span, span); }

std::string_view LexedSource::text_of(Span first, Span last) const {
  if (!first.is_input() || !last.is_input()) return {};
  // An index below `first_span` wraps to a huge number here; the test below returns before either
  // is used.
  uint64_t a = uint64_t{first.input_index()} - first_span;
  uint64_t b = uint64_t{last.input_index()} - first_span;
  if (first.input_index() < first_span || last.input_index() < first_span || a >= spans.size() ||
      b >= spans.size()) {
    return {};
  }
  uint32_t begin = spans[a].begin;
  uint32_t end = spans[b].end;
  if (end < begin || end > text.size()) return {};
  return std::string_view(text).substr(begin, end - begin);
}

Result<LexedSource> lex(std::string_view text, uint32_t first_span) {
  LexedSource source;
  // Copied first because the lexer keeps a view of this string, and the offsets in `spans` refer
  // to it.
  source.text = std::string(text);
  source.first_span = first_span;
  Lexer lexer(source.text, first_span, std::nullopt, &source.spans);
  lexer.skip_shebang();
  KX_TRY(TokenStream tokens, lexer.run());
  source.tokens = std::move(tokens);
  return source;
}

TokenStream lex_with_span(std::string_view text, Span span) {
  // The null table is not reached with a fixed span, as `new_span` and `error_at` return before
  // they use it. No shebang is skipped, so a leading `#!` is lexed as tokens.
  Lexer lexer(text, 0, span, nullptr);
  Result<TokenStream> tokens = lexer.run();
  if (!tokens.ok()) {
    throw Failure("cannot lex `" + std::string(text) + "`: " + tokens.error().message);
  }
  return std::move(tokens).value();
}

}  // namespace kalvex
