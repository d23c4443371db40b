/*
 * Walks a token stream by index and builds the messages for input that does not fit. The peek
 * functions test tokens without moving; the expect functions that take tokens run such a test
 * first, so a mismatch returns an Error with the position unchanged. A nested group gets its own
 * cursor through enter(), while the outer cursor passes the group as one token. Position, nesting
 * depth and block setting are held by value, so a fork can run ahead and advance_to() then commits
 * its position. Lookahead tests alternatives against one cursor and merges what it looked for into
 * a single error.
 */
#include "syntax/cursor.hpp"

#include <algorithm>
#include <array>

#include "tokens/unicode.hpp"

namespace kalvex::syntax {

namespace {
// "`text`", built by appending (GCC 12 warns falsely on `"`" + std::string(...)` at -O2).
std::string quoted(std::string_view text) {
  std::string out = "`";
  out.append(text);
  out += '`';
  return out;
}

// The backticks are part of the result, so it goes into a message as it is, without quoted(). The
// return after the switch covers a value outside the enumerators.
const char* open_delim(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return "`(`";
    case Delimiter::Brace:
      return "`{`";
    case Delimiter::Bracket:
      return "`[`";
    case Delimiter::None:
      return "invisible group";
  }
  return "group";
}
}  // namespace

bool is_keyword(std::string_view word) { return unicode::is_keyword(word); }

Cursor::Cursor(const TokenStream& stream, Span end_span) : stream_(&stream), end_span_(end_span) {}

// Ignores spacing, so peek_punct('=') also matches the first token of `==`; test for the longer
// operator first.
bool Cursor::peek_punct(char ch, size_t n) const {
  const TokenTree* t = peek(n);
  return t && t->is_punct(ch);
}

bool Cursor::peek_puncts(std::string_view chars, size_t n) const {
  for (size_t i = 0; i < chars.size(); ++i) {
    const TokenTree* t = peek(n + i);
    if (!t || !t->is_punct(chars[i])) return false;
    // The last token's spacing is left unchecked: "::" matches at the start of `::<`, while `= >`
    // fails for "=>" because its `=` is not joint.
    if (i + 1 < chars.size() && t->spacing() != Spacing::Joint) return false;
  }
  return !chars.empty();
}

bool Cursor::peek_keyword(std::string_view word, size_t n) const {
  const TokenTree* t = peek(n);
  return t && t->is_ident(word);
}

bool Cursor::peek_ident(size_t n) const {
  const TokenTree* t = peek(n);
  return t && t->is_ident();
}

bool Cursor::peek_literal(size_t n) const {
  const TokenTree* t = peek(n);
  return t && t->is_literal();
}

bool Cursor::peek_group(Delimiter d, size_t n) const {
  const TokenTree* t = peek(n);
  return t && t->is_group(d);
}

namespace {
bool is_lifetime_pair(const TokenTree* apostrophe, const TokenTree* ident) {
  return apostrophe && ident && apostrophe->is_punct('\'') &&
         apostrophe->spacing() == Spacing::Joint && ident->is_ident();
}
}  // namespace

bool Cursor::peek_lifetime(size_t n) const { return lifetime_width(n) != 0; }

size_t Cursor::lifetime_width(size_t n) const {
  const TokenTree* t = peek(n);
  if (!t) return 0;
  // A fragment's group is one token of this stream although it holds two, hence 1. The result is
  // therefore the count skip() needs to pass the lifetime.
  if (t->is_group(Delimiter::None)) {
    const TokenStream& inner = t->stream();
    return inner.size() == 2 && is_lifetime_pair(&inner[0], &inner[1]) ? 1 : 0;
  }
  return is_lifetime_pair(t, peek(n + 1)) ? 2 : 0;
}

const TokenTree* look_through(const TokenTree* t) {
  while (t && t->is_group(Delimiter::None) && t->stream().size() == 1) t = &t->stream()[0];
  return t;
}

// There is no bounds check here, so callers peek first. The reference points into the stream, not
// into the cursor.
const TokenTree& Cursor::next() { return (*stream_)[pos_++]; }

// Unlike next(), this stops at the end: skip(3) with two tokens left leaves the cursor empty.
void Cursor::skip(size_t n) { pos_ = std::min(pos_ + n, stream_->size()); }

// Takes over the position alone; depth and block setting stay as they were. The index makes sense
// only when both cursors walk the same stream.
void Cursor::advance_to(const Cursor& fork) { pos_ = fork.pos_; }

Cursor Cursor::enter(const TokenTree& group) const {
  Cursor c(group.stream(), group.close_span());
  // Carrying the depth over lets kMaxDepth bound nesting across groups; a fresh count would
  // restart at zero inside the group. Later changes in the new cursor do not flow back.
  c.depth_ = depth_;
  c.parse_blocks_ = parse_blocks_;
  return c;
}

Span Cursor::span() const { return empty() ? end_span_ : (*stream_)[pos_].span(); }

Span Cursor::last_span() const {
  if (pos_ == 0) return span();
  return (*stream_)[pos_ - 1].close_span();
}

TokenStream Cursor::tokens_since(const Cursor& from) const {
  TokenStream out;
  // The position of `from` is applied to this cursor's stream, so both must walk the same one. A
  // `from` at or past this position yields an empty stream.
  for (size_t i = from.pos_; i < pos_ && i < stream_->size(); ++i) out.push((*stream_)[i]);
  return out;
}

TokenStream Cursor::rest() const {
  TokenStream out;
  for (size_t i = pos_; i < stream_->size(); ++i) out.push((*stream_)[i]);
  return out;
}

Error Cursor::expected(std::string_view what) const {
  std::string message = empty() ? "unexpected end of input, expected " : "expected ";
  message.append(what);
  return Error(std::move(message), empty() ? end_span_ : span());
}

Error Cursor::error(std::string message) const { return Error(std::move(message), span()); }

Status Cursor::expect_end() const {
  if (empty()) return Ok{};
  return Error("unexpected token", span());
}

Result<TokenTree> Cursor::expect_punct(char ch) {
  if (peek_punct(ch)) return next();
  return expected(quoted(std::string_view(&ch, 1)));
}

Result<TokenStream> Cursor::expect_puncts(std::string_view chars) {
  if (!peek_puncts(chars)) return expected(quoted(chars));
  TokenStream out;
  for (size_t i = 0; i < chars.size(); ++i) out.push(next());
  return out;
}

Result<TokenTree> Cursor::expect_keyword(std::string_view word) {
  if (peek_keyword(word)) return next();
  return expected(quoted(word));
}

Result<TokenTree> Cursor::expect_ident() {
  const TokenTree* t = peek();
  // Rawness is tested before the keyword list, so `r#type` is accepted where `type` is refused.
  if (t && t->is_ident() && (t->is_raw() || !is_keyword(t->text()))) return next();
  return expected("identifier");
}

Result<TokenTree> Cursor::expect_any_ident() {
  if (peek_ident()) return next();
  return expected("identifier");
}

Result<TokenTree> Cursor::expect_group(Delimiter d) {
  if (peek_group(d)) return next();
  return expected(open_delim(d));
}

namespace {
// A plain or raw string literal without suffix: "..." or r#"..."#.
bool is_lit_str(const TokenTree& t) {
  if (!t.is_literal()) return false;
  const std::string& s = t.text();
  // A suffixed literal such as `"a"u8` ends in neither character and is refused here.
  if (s.size() < 2 || (s.back() != '"' && s.back() != '#')) return false;
  if (s.front() == '"') return s.back() == '"';
  if (s.front() == 'r') {
    size_t i = 1;
    while (i < s.size() && s[i] == '#') ++i;
    size_t hashes = i - 1;
    if (i >= s.size() || s[i] != '"') return false;
    // There must be room for two separate quotes. For `r#"#`, i is 2 and hashes is 1, so 5
    // characters are needed and 4 are there; without this test the opening quote would also pass
    // as the closing one.
    if (s.size() < i + 1 + 1 + hashes) return false;
    for (size_t k = 0; k < hashes; ++k) {
      if (s[s.size() - 1 - k] != '#') return false;
    }
    return s[s.size() - 1 - hashes] == '"';
  }
  return false;
}
}  // namespace

Result<TokenTree> Cursor::expect_lit_str() {
  const TokenTree* t = look_through(peek());
  if (t && is_lit_str(*t)) {
    // The literal may sit inside invisible groups, where next() would return the outer group. So
    // the inner token is copied for the result, and next() consumes the one outer token.
    TokenTree literal = *t;
    next();
    return literal;
  }
  return expected("string literal");
}

Result<TokenTree> Cursor::expect_literal() {
  if (peek_literal()) return next();
  return expected("literal");
}

Status Cursor::descend() {
  // A refused descent leaves depth_ unchanged, which is why DepthGuard calls ascend() only after
  // success.
  if (depth_ >= kMaxDepth) return Error("nesting too deep", span());
  ++depth_;
  return Ok{};
}

bool Lookahead::keyword(std::string_view word) {
  expected_.push_back(quoted(word));
  return c_.peek_keyword(word);
}

bool Lookahead::punct(char ch) {
  expected_.push_back(quoted(std::string_view(&ch, 1)));
  return c_.peek_punct(ch);
}

bool Lookahead::puncts(std::string_view chars) {
  expected_.push_back(quoted(chars));
  return c_.peek_puncts(chars);
}

bool Lookahead::ident() {
  expected_.push_back("identifier");
  return c_.peek_ident();
}

bool Lookahead::literal() {
  expected_.push_back("literal");
  return c_.peek_literal();
}

bool Lookahead::lifetime() {
  expected_.push_back("lifetime");
  return c_.peek_lifetime();
}

bool Lookahead::group(Delimiter d) {
  expected_.push_back(open_delim(d));
  return c_.peek_group(d);
}

// After failed tests for `fn` and `unsafe`, `what` is "one of: `fn`, `unsafe`", and expected()
// adds the prefix. The cursor is held by reference, so it must still stand where the tests ran for
// the reported position to fit them.
Error Lookahead::error() const {
  std::string what;
  if (expected_.size() == 1) {
    what = expected_[0];
  } else {
    what = "one of: ";
    for (size_t i = 0; i < expected_.size(); ++i) {
      if (i) what += ", ";
      what += expected_[i];
    }
  }
  return c_.expected(what);
}

}  // namespace kalvex::syntax
