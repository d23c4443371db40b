// A cursor over one token stream: lookahead, advancing, forking, entering groups, and the error
// values of a parse ("expected `,`", "unexpected end of input, expected ...").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tokens/error.hpp"
#include "tokens/tokens.hpp"

namespace kalvex::syntax {

// How deeply nested input may be (types in types, expressions in groups, ...): the bound of
// tokens.hpp. Deeper input is the error "nesting too deep" at the token where it is crossed.
using kalvex::kMaxDepth;

class Cursor {
public:
  // A cursor over `stream`, which must outlive it. `end_span` is where "unexpected end of
  // input" errors point: the close span of the enclosing group, or the call site at top level.
  explicit Cursor(const TokenStream& stream, Span end_span = Span::call_site());

  // Whether every token has been consumed.
  bool empty() const { return pos_ >= stream_->size(); }
  // The token `n` places ahead, or nullptr past the end.
  const TokenTree* peek(size_t n = 0) const {
    return pos_ + n < stream_->size() ? &(*stream_)[pos_ + n] : nullptr;
  }
  // Whether the token `n` ahead is the punctuation `ch`.
  bool peek_punct(char ch, size_t n = 0) const;
  // Whether the tokens ahead spell `chars` (e.g. "::", "=>", "..="), every token but the last
  // joint to the next.
  bool peek_puncts(std::string_view chars, size_t n = 0) const;
  // Whether the token `n` ahead is the (non-raw) identifier or keyword `word`.
  bool peek_keyword(std::string_view word, size_t n = 0) const;
  // Whether the token `n` ahead is an identifier (raw or not, keywords included).
  bool peek_ident(size_t n = 0) const;
  // Whether the token `n` ahead is a literal token.
  bool peek_literal(size_t n = 0) const;
  // Whether the token `n` ahead is a group with delimiter `d`.
  bool peek_group(Delimiter d, size_t n = 0) const;
  // Whether the tokens `n` ahead are a lifetime: `'` joint to an identifier, or an invisible
  // group holding exactly that (a `$lt:lifetime` fragment).
  bool peek_lifetime(size_t n = 0) const;
  // How many tokens the lifetime `n` ahead takes: 2, 1 for a fragment's group, 0 for none.
  size_t lifetime_width(size_t n = 0) const;

  // Consumes and returns the next token; the cursor must not be empty.
  const TokenTree& next();
  // Consumes `n` tokens.
  void skip(size_t n = 1);
  // A copy of this cursor: parsing on the fork leaves this one where it is.
  Cursor fork() const { return *this; }
  // Moves this cursor to where `fork` (made from it) stands.
  void advance_to(const Cursor& fork);
  // A cursor over the contents of `group` (a group token): its end span is the group's close
  // span; it shares this cursor's nesting depth and block setting.
  Cursor enter(const TokenTree& group) const;

  // Span of the next token, or the end span when empty.
  Span span() const;
  // Where "unexpected end of input" errors point.
  Span end_span() const { return end_span_; }
  // Span of the last token consumed (a group's close span); the span of the next token when
  // nothing has been consumed yet.
  Span last_span() const;
  // Number of tokens consumed so far.
  size_t position() const { return pos_; }
  // The stream the cursor walks.
  const TokenStream& stream() const { return *stream_; }
  // The tokens between `from` (an earlier fork of this cursor) and this cursor.
  TokenStream tokens_since(const Cursor& from) const;
  // The tokens not yet consumed (consumes nothing).
  TokenStream rest() const;

  // An error at the next token: "expected WHAT", or at the end "unexpected end of input,
  // expected WHAT". `what` is written as rustc does: "`,`", "identifier", "type".
  Error expected(std::string_view what) const;
  // An error with `message` at the next token (or at the end span).
  Error error(std::string message) const;
  // The whole-input rule: success when empty, else "unexpected token" at the next token.
  Status expect_end() const;

  // Consumes the punctuation `ch`, else "expected `ch`".
  Result<TokenTree> expect_punct(char ch);
  // Consumes the joint punctuation run `chars` (e.g. "=>"), else "expected `chars`".
  Result<TokenStream> expect_puncts(std::string_view chars);
  // Consumes the keyword `word`, else "expected `word`".
  Result<TokenTree> expect_keyword(std::string_view word);
  // Consumes an identifier that is not a reserved keyword (raw identifiers accepted), else
  // "expected identifier".
  Result<TokenTree> expect_ident();
  // Consumes any identifier, keywords included, else "expected identifier".
  Result<TokenTree> expect_any_ident();
  // Consumes a group with delimiter `d`, else "expected `(`" (or `[`, `{`).
  Result<TokenTree> expect_group(Delimiter d);
  // Consumes a string literal token (plain or raw, no suffix), else "expected string literal".
  // An invisible group holding just one (a `$l:literal` or `$e:expr` fragment) counts as the
  // literal, which is returned.
  Result<TokenTree> expect_lit_str();
  // Consumes a literal token of any kind, else "expected literal".
  Result<TokenTree> expect_literal();

  // Nesting: `descend()` enters one level (error "nesting too deep" past kMaxDepth), `ascend()`
  // leaves it. Parsers use DepthGuard rather than calling these directly.
  Status descend();
  void ascend() { --depth_; }
  int depth() const { return depth_; }

  // Whether blocks met by expression parsers are parsed into statements (set inside types,
  // where a walk must reach the lifetimes and types of array lengths and const arguments).
  bool parse_blocks() const { return parse_blocks_; }
  void set_parse_blocks(bool on) { parse_blocks_ = on; }

private:
  const TokenStream* stream_;
  size_t pos_ = 0;
  Span end_span_;
  int depth_ = 0;
  bool parse_blocks_ = false;
};

// Holds one nesting level of a cursor for a scope: `DepthGuard g(c); KX_CHECK(g.status());`.
class DepthGuard {
public:
  explicit DepthGuard(Cursor& c) : c_(c), status_(c.descend()) {}
  ~DepthGuard() {
    if (status_.ok()) c_.ascend();
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  const Status& status() const { return status_; }

private:
  Cursor& c_;
  Status status_;
};

// A lookahead that remembers what it peeked for, so that a failed choice reads
// "expected one of: `fn`, `unsafe`".
class Lookahead {
public:
  explicit Lookahead(const Cursor& c) : c_(c) {}
  // Each test records its expectation and says whether the next token matches.
  bool keyword(std::string_view word);
  bool punct(char ch);
  bool puncts(std::string_view chars);
  bool ident();
  bool literal();
  bool lifetime();
  bool group(Delimiter d);
  // Records a free-form expectation (e.g. "type") without testing anything.
  void expect(std::string what) { expected_.push_back(std::move(what)); }
  // "expected X" or "expected one of: X, Y" at the next token (end-of-input form at the end).
  Error error() const;

private:
  const Cursor& c_;
  std::vector<std::string> expected_;
};

// The token inside invisible groups that each hold exactly one token (fragments handed on by
// `macro_rules!`), or `t` itself.
const TokenTree* look_through(const TokenTree* t);

// Whether `word` is a reserved word of the language (strict and reserved keywords, 2021): the
// token layer's one list, so that `gen`, reserved only from 2024 on, is an identifier here too.
bool is_keyword(std::string_view word);

}  // namespace kalvex::syntax
