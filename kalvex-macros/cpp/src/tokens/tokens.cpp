/*
 * Builds, edits, compares and prints token trees and the streams that hold them. Each factory
 * fills a default token, whose origin is -1. Groups with contents pass through `group_shared`,
 * while a withheld group keeps a null stream pointer. Readers go through `TokenTree::stream()`,
 * which turns that null into an empty stream. Printing and equality recurse through nested groups,
 * so their stack use grows with nesting depth.
 */
#include "tokens/tokens.hpp"

#include <algorithm>

#include "tokens/error.hpp"
#include "tokens/unicode.hpp"

namespace kalvex {

namespace {
// One static object, so the reference that `stream()` returns for a token without contents stays
// valid after that token is gone.
const TokenStream& empty_stream() {
  static const TokenStream empty;
  return empty;
}
}  // namespace

// Memberwise copy: a copied group shares its contents with the source, and the origin is copied
// too.
TokenTree::TokenTree(const TokenTree& o) = default;
TokenTree& TokenTree::operator=(const TokenTree& o) = default;
TokenTree::~TokenTree() = default;

// Elements of an initializer list are const, so the tokens are copied here, not moved.
TokenStream::TokenStream(std::initializer_list<TokenTree> trees) : trees_(trees) {}
TokenStream::TokenStream(const TokenStream& o) = default;
TokenStream::TokenStream(TokenStream&& o) noexcept = default;
TokenStream& TokenStream::operator=(const TokenStream& o) = default;
TokenStream& TokenStream::operator=(TokenStream&& o) noexcept = default;
TokenStream::~TokenStream() = default;

void TokenStream::push(const TokenTree& tree) { trees_.push_back(tree); }
void TokenStream::push(TokenTree&& tree) { trees_.push_back(std::move(tree)); }

// Grows geometrically: reserving exactly the new size on every append made appending in a loop
// copy the whole stream each time.
void TokenStream::grow_for(size_t extra) {
  // With size and capacity 10, adding 1 reserves 20, while adding 15 reserves the 25 needed.
  // Nothing happens when the tokens already fit.
  const size_t needed = trees_.size() + extra;
  if (needed > trees_.capacity()) trees_.reserve(std::max(needed, 2 * trees_.capacity()));
}

void TokenStream::append(const TokenStream& other) {
  grow_for(other.trees_.size());
  trees_.insert(trees_.end(), other.trees_.begin(), other.trees_.end());
}

void TokenStream::append(TokenStream&& other) {
  // Takes over the other buffer only when that loses no reserved room: an empty stream with
  // capacity 100 keeps its buffer and moves the tokens in one by one.
  if (trees_.empty() && other.trees_.capacity() >= trees_.capacity()) {
    trees_ = std::move(other.trees_);
    return;
  }
  grow_for(other.trees_.size());
  // The source keeps its size here but holds moved-from tokens, so its contents must not be relied
  // on afterwards.
  for (auto& t : other.trees_) trees_.push_back(std::move(t));
}

namespace {
void print_stream(const TokenStream& s, std::string& out, bool show_invisible);

void print_tree(const TokenTree& t, std::string& out, bool show_invisible) {
  switch (t.kind()) {
    case TokenKind::Ident:
      if (t.is_raw()) out += "r#";
      out += t.text();
      break;
    case TokenKind::Punct:
    case TokenKind::Literal:
      out += t.text();
      break;
    case TokenKind::Group: {
      const char* open = "";
      const char* close = "";
      switch (t.delimiter()) {
        case Delimiter::Parenthesis:
          open = "(";
          close = ")";
          break;
        case Delimiter::Brace:
          open = "{";
          close = "}";
          break;
        case Delimiter::Bracket:
          open = "[";
          close = "]";
          break;
        case Delimiter::None:
          if (show_invisible) {
            open = "\xC2\xAB";
            close = "\xC2\xBB";
          }
          break;
      }
      out += open;
      // Contents go to a separate string first, because the padding depends on whether they print
      // anything: `()` stays tight, while `( a )` gets spaces. A delimiter that prints as nothing
      // adds no padding.
      std::string inner;
      print_stream(t.stream(), inner, show_invisible);
      if (!inner.empty()) {
        if (*open) out += ' ';
        out += inner;
        if (*close) out += ' ';
      }
      out += close;
      break;
    }
  }
}

void print_stream(const TokenStream& s, std::string& out, bool show_invisible) {
  // Starts true so that no space leads the text. `a`, a joint `:`, an alone `:` and `b` print as
  // `a :: b`.
  bool glue = true;
  for (const TokenTree& t : s) {
    if (!glue) out += ' ';
    print_tree(t, out, show_invisible);
    glue = t.is_punct() && t.spacing() == Spacing::Joint;
  }
}
}  // namespace

std::string TokenStream::to_string(bool show_invisible) const {
  std::string out;
  print_stream(*this, out, show_invisible);
  return out;
}

bool operator==(const TokenStream& a, const TokenStream& b) { return a.trees_ == b.trees_; }

TokenTree TokenTree::ident(std::string text, Span span, bool raw) {
  TokenTree t;
  t.kind_ = TokenKind::Ident;
  t.text_ = std::move(text);
  t.flags_ = raw ? kRaw : 0;
  t.span_ = t.close_span_ = span;
  return t;
}

TokenTree TokenTree::punct(char ch, Spacing spacing, Span span) {
  TokenTree t;
  t.kind_ = TokenKind::Punct;
  t.text_ = std::string(1, ch);
  t.spacing_ = spacing;
  t.span_ = t.close_span_ = span;
  return t;
}

TokenTree TokenTree::literal(std::string text, Span span) {
  TokenTree t;
  t.kind_ = TokenKind::Literal;
  t.text_ = std::move(text);
  t.span_ = t.close_span_ = span;
  return t;
}

TokenTree TokenTree::group(Delimiter delim, TokenStream stream, Span span) {
  return group(delim, std::move(stream), span, span);
}

TokenTree TokenTree::group(Delimiter delim, TokenStream stream, Span span, Span close_span) {
  // The contents are moved behind the shared pointer once; later copies of the group only share
  // it.
  return group_shared(delim, std::make_shared<const TokenStream>(std::move(stream)), span,
                      close_span);
}

TokenTree TokenTree::group_shared(Delimiter delim, std::shared_ptr<const TokenStream> stream,
                                  Span span, Span close_span) {
  TokenTree t;
  t.kind_ = TokenKind::Group;
  t.delim_ = delim;
  t.stream_ = std::move(stream);
  t.span_ = span;
  t.close_span_ = close_span;
  return t;
}

TokenTree TokenTree::withheld_group(Delimiter delim, Span span, Span close_span) {
  TokenTree t;
  t.kind_ = TokenKind::Group;
  t.delim_ = delim;
  // The flag is what tells this group from a truly empty one, as `stream()` gives an empty stream
  // for both.
  t.flags_ = kWithheld;
  t.span_ = span;
  t.close_span_ = close_span;
  return t;
}

const TokenStream& TokenTree::stream() const { return stream_ ? *stream_ : empty_stream(); }

// A group's closing delimiter gets the same span, so a separate close span is lost.
void TokenTree::set_span(Span span) {
  span_ = close_span_ = span;
  origin_ = -1;
}

void TokenTree::set_spacing(Spacing spacing) {
  // Setting the spacing the token already has leaves it unchanged, so the origin survives.
  if (spacing_ != spacing) origin_ = -1;
  spacing_ = spacing;
}

bool operator==(const TokenTree& a, const TokenTree& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case TokenKind::Ident:
      return a.is_raw() == b.is_raw() && a.text_ == b.text_;
    case TokenKind::Punct:
      return a.text_ == b.text_ && a.spacing_ == b.spacing_;
    case TokenKind::Literal:
      return a.text_ == b.text_;
    case TokenKind::Group:
      // Groups sharing one stream compare equal without a walk through their contents. Flags are
      // not compared, so a withheld group equals an empty group with the same delimiter.
      return a.delim_ == b.delim_ && (a.stream_ == b.stream_ || a.stream() == b.stream());
  }
  return false;
}

TokenTree make_ident(std::string_view text, Span span) {
  // The check sees the whole text, including any `r#`, before the prefix is split off.
  if (!unicode::is_valid_ident(text)) {
    throw Failure("`" + std::string(text) + "` is not a valid identifier");
  }
  // `r#type` becomes the raw identifier `type`. The size test keeps the name from ending up empty.
  if (text.size() > 2 && text.substr(0, 2) == "r#") {
    return TokenTree::ident(std::string(text.substr(2)), span, true);
  }
  return TokenTree::ident(std::string(text), span);
}

// `=>` gives a joint `=` and an alone `>`, both with the same span; empty text pushes nothing.
void push_punct(TokenStream& out, std::string_view chars, Span span) {
  for (size_t i = 0; i < chars.size(); ++i) {
    out.push(
        TokenTree::punct(chars[i], i + 1 < chars.size() ? Spacing::Joint : Spacing::Alone, span));
  }
}

std::string ident_source(const TokenTree& t) { return t.is_raw() ? "r#" + t.text() : t.text(); }

}  // namespace kalvex
