// The token layer: the C++ core's model of the compiler's token trees.
//
// A TokenStream is a vector of TokenTree values. A group keeps its contents behind a shared,
// immutable pointer, so copying a group (or a whole function body) is O(1). A token that came
// from the compiler remembers its position in the host's input table (`origin`); the bridge hands
// such a token back as the compiler's own handle instead of rebuilding it. Every mutation clears
// the origin, so a changed token is never mistaken for the original.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvex {

// Opaque span handle. The core stores and compares spans and never interprets them.
class Span {
public:
  static constexpr uint32_t kCallSite = 0xFFFFFFFFu;
  static constexpr uint32_t kMixedSite = 0xFFFFFFFEu;
  static constexpr uint32_t kMixedLocatedBit = 0x80000000u;
  static constexpr uint32_t kMaxInput = 0x7FFFFFF0u;

  constexpr Span() = default;
  static constexpr Span call_site() { return Span(kCallSite); }
  static constexpr Span mixed_site() { return Span(kMixedSite); }
  // The span of input token number `index` in the host's span table.
  static constexpr Span input(uint32_t index) { return Span(index); }
  static constexpr Span from_raw(uint32_t raw) { return Span(raw); }

  // Mixed-site hygiene, located at this span's source position.
  constexpr Span mixed_site_located_here() const {
    if (is_input()) return Span(raw_ | kMixedLocatedBit);
    if (is_mixed_located()) return *this;
    return mixed_site();
  }
  // Joining is the compiler's to grant; the bridge cannot ask it (no callbacks), so it is
  // always declined and callers fall back as their rules say.
  static std::optional<Span> join(Span, Span) { return std::nullopt; }

  constexpr bool is_call_site() const { return raw_ == kCallSite; }
  constexpr bool is_mixed_site() const { return raw_ == kMixedSite; }
  constexpr bool is_input() const { return raw_ < kMixedLocatedBit; }
  constexpr bool is_mixed_located() const { return raw_ >= kMixedLocatedBit && raw_ < kMixedSite; }
  // For input spans and mixed-located spans: the input position.
  constexpr uint32_t input_index() const { return raw_ & ~kMixedLocatedBit; }
  constexpr uint32_t raw() const { return raw_; }

  friend constexpr bool operator==(Span a, Span b) { return a.raw_ == b.raw_; }
  friend constexpr bool operator!=(Span a, Span b) { return a.raw_ != b.raw_; }

private:
  constexpr explicit Span(uint32_t raw) : raw_(raw) {}
  uint32_t raw_ = kCallSite;
};

enum class TokenKind : uint8_t { Ident, Punct, Literal, Group };
enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : uint8_t { Alone, Joint };

class TokenStream;

class TokenTree {
public:
  // Constructors of created tokens (origin: none). `text` of an identifier excludes `r#`.
  static TokenTree ident(std::string text, Span span, bool raw = false);
  static TokenTree punct(char ch, Spacing spacing, Span span);
  static TokenTree literal(std::string text, Span span);
  static TokenTree group(Delimiter delim, TokenStream stream, Span span);
  static TokenTree group(Delimiter delim, TokenStream stream, Span span, Span close_span);
  static TokenTree group_shared(Delimiter delim, std::shared_ptr<const TokenStream> stream,
                                Span span, Span close_span);
  // An input group whose contents the host did not send, because no rule reads them (the
  // bridge withholds the groups nested in a function body, see bridge.hpp): its stream is empty.
  // It may only go back to the host unchanged, by its origin.
  static TokenTree withheld_group(Delimiter delim, Span span, Span close_span);

  // Copies and the destructor are out of line (tokens.cpp): a token is copied and destroyed in
  // every parse function, and the inlined string and shared-pointer code would be repeated at
  // every one of those places. Moves, the most frequent operation, stay inline.
  TokenTree(const TokenTree& o);
  TokenTree(TokenTree&& o) noexcept = default;
  TokenTree& operator=(const TokenTree& o);
  TokenTree& operator=(TokenTree&& o) noexcept = default;
  ~TokenTree();

  TokenKind kind() const { return kind_; }
  bool is_ident() const { return kind_ == TokenKind::Ident; }
  bool is_punct() const { return kind_ == TokenKind::Punct; }
  bool is_literal() const { return kind_ == TokenKind::Literal; }
  bool is_group() const { return kind_ == TokenKind::Group; }

  // Identifier text (without `r#`), punctuation character as a one-byte text, or literal source.
  const std::string& text() const { return text_; }
  bool is_raw() const { return (flags_ & kRaw) != 0; }
  // Groups: whether the contents were withheld (see `withheld_group`).
  bool is_withheld() const { return (flags_ & kWithheld) != 0; }
  char punct_char() const { return text_.empty() ? '\0' : text_[0]; }
  Spacing spacing() const { return spacing_; }
  Delimiter delimiter() const { return delim_; }
  const TokenStream& stream() const;
  const std::shared_ptr<const TokenStream>& shared_stream() const { return stream_; }

  Span span() const { return span_; }
  // Groups: the span of the closing delimiter. Other tokens: their span.
  Span close_span() const { return close_span_; }

  // Tests on the token's text.
  bool is_ident(std::string_view text) const {
    return kind_ == TokenKind::Ident && !is_raw() && text_ == text;
  }
  bool is_punct(char ch) const { return kind_ == TokenKind::Punct && text_[0] == ch; }
  bool is_group(Delimiter d) const { return kind_ == TokenKind::Group && delim_ == d; }

  // Mutations clear the origin.
  void set_span(Span span);
  void set_spacing(Spacing spacing);
  TokenTree with_span(Span span) const {
    TokenTree t = *this;
    t.set_span(span);
    return t;
  }

  // Host input position of the tree this token is an unchanged copy of, or -1.
  int32_t origin() const { return origin_; }
  void set_origin(int32_t origin) { origin_ = origin; }

  // Structural equality: kind, text, rawness, spacing, delimiter, contents. Spans are ignored.
  friend bool operator==(const TokenTree& a, const TokenTree& b);

private:
  TokenTree() = default;
  TokenKind kind_ = TokenKind::Punct;
  Spacing spacing_ = Spacing::Alone;
  Delimiter delim_ = Delimiter::None;
  // Bits: kRaw (identifiers), kWithheld (groups); one byte, so that a token stays 64 bytes.
  static constexpr uint8_t kRaw = 1;
  static constexpr uint8_t kWithheld = 2;
  uint8_t flags_ = 0;
  int32_t origin_ = -1;
  Span span_;
  Span close_span_;
  std::string text_;
  std::shared_ptr<const TokenStream> stream_;
};

class TokenStream {
public:
  TokenStream() = default;
  TokenStream(std::initializer_list<TokenTree> trees);
  // Out of line, as TokenTree's.
  TokenStream(const TokenStream& o);
  TokenStream(TokenStream&& o) noexcept;
  TokenStream& operator=(const TokenStream& o);
  TokenStream& operator=(TokenStream&& o) noexcept;
  ~TokenStream();

  bool empty() const { return trees_.empty(); }
  size_t size() const { return trees_.size(); }
  const TokenTree& operator[](size_t i) const { return trees_[i]; }
  TokenTree& operator[](size_t i) { return trees_[i]; }
  auto begin() const { return trees_.begin(); }
  auto end() const { return trees_.end(); }
  const TokenTree& front() const { return trees_.front(); }
  const TokenTree& back() const { return trees_.back(); }

  void push(const TokenTree& tree);
  void push(TokenTree&& tree);
  void append(const TokenStream& other);
  void append(TokenStream&& other);
  void reserve(size_t n) { trees_.reserve(n); }
  size_t capacity() const { return trees_.capacity(); }
  const std::vector<TokenTree>& trees() const { return trees_; }

  // Canonical text: tokens separated by one space, a joint punctuation glued to what follows,
  // groups with their delimiters (an invisible group prints its contents between «…» marks only
  // when `show_invisible` is set). Used by tests and messages, never by the bridge.
  std::string to_string(bool show_invisible = false) const;

  friend bool operator==(const TokenStream& a, const TokenStream& b);

private:
  void grow_for(size_t extra);
  std::vector<TokenTree> trees_;
};

// How deeply nested token trees and the nodes read from them may be: deeper input is an error of
// the lexer and of the parsers, as token trees and nodes are walked recursively.
inline constexpr int kMaxDepth = 256;

// --- helpers of the token-stream layer --------------------------------------------------------

// An identifier from text with a span; a leading `r#` makes it raw. Throws Failure when the text
// cannot be an identifier of the language.
TokenTree make_ident(std::string_view text, Span span);
// Punctuation from a run of characters such as "::" or "=>": every character but the last is
// joint, the last is alone.
void push_punct(TokenStream& out, std::string_view chars, Span span);
// Comparison of an identifier token with text (raw identifiers compare by their name).
inline bool ident_eq(const TokenTree& t, std::string_view text) {
  return t.is_ident() && t.text() == text;
}
// Identifier text as written: with `r#` for raw identifiers.
std::string ident_source(const TokenTree& t);

}  // namespace kalvex
