// Helpers shared by the parser files; not part of the syntax layer's interface.
#pragma once

#include <optional>

#include "syntax/parse.hpp"

// Keeps a parse function out of its caller, so that a deep recursion carries only the frames
// of the forms it passes through (sanitizer builds give every local its own stack slot).
#define KX_NOINLINE [[gnu::noinline]]

namespace kalvex::syntax::detail {

// Restrictions of an expression position.
struct ExprFlags {
  bool no_struct = false;  // a path followed by `{` is not a struct literal (if/while/match heads)
  bool stmt = false;       // a block-like expression ends the expression unless `.` or `?` follows
};

// Bounds the depth of the trees that loops build by wrapping a node in a new node (postfix
// chains, left-associative operators, `else if` ladders). Such a chain is flat input and costs
// the parser no stack, but printing, copying, walking and destroying its tree recurse once per
// link; so a link costs a fraction of a nesting level: one level per kLinksPerLevel links (the
// first link included). Long flat chains (hundreds of terms) parse; a chain of thousands still
// meets the bound. The levels are released at scope end.
class DepthCounter {
public:
  static constexpr int kLinksPerLevel = 8;
  explicit DepthCounter(Cursor& c) : c_(c) {}
  ~DepthCounter() {
    for (int i = 0; i < n_; ++i) c_.ascend();
  }
  DepthCounter(const DepthCounter&) = delete;
  DepthCounter& operator=(const DepthCounter&) = delete;
  Status add() {
    if (links_++ % kLinksPerLevel != 0) return Ok{};
    KX_CHECK(c_.descend());
    ++n_;
    return Ok{};
  }

private:
  Cursor& c_;
  int n_ = 0;
  int links_ = 0;
};

// Runs `parse` on the whole of `input` (a leftover token is "unexpected token").
template <class F>
auto parse_all(const TokenStream& input, F&& parse) -> decltype(parse(std::declval<Cursor&>())) {
  Cursor c(input);
  auto r = parse(c);
  if (!r.ok()) return r;
  KX_CHECK(c.expect_end());
  return r;
}

// Runs `parse` on the contents of `group`, which must all be consumed.
template <class F>
auto parse_group_all(const Cursor& outer, const TokenTree& group, F&& parse)
    -> decltype(parse(std::declval<Cursor&>())) {
  Cursor c = outer.enter(group);
  auto r = parse(c);
  if (!r.ok()) return r;
  KX_CHECK(c.expect_end());
  return r;
}

// CommaList: (Item `,`)* Item?, running to the end of the cursor (a group's contents).
// The step after each item: the last item goes in without a separator, any other must be
// followed by `,` (else "expected `,`").
template <class T>
Status push_comma_separated(Cursor& c, Punctuated<T>& list, T&& item) {
  if (c.empty()) {
    list.push(std::move(item));
    return Ok{};
  }
  KX_TRY(auto comma, c.expect_punct(','));
  list.push(std::move(item), std::move(comma));
  return Ok{};
}

// The items of a CommaList after those already in `list`, each read by `item`.
template <class T>
Status parse_comma_list_into(Cursor& c, Punctuated<T>& list, Result<T> (*item)(Cursor&)) {
  while (!c.empty()) {
    KX_TRY(auto x, item(c));
    KX_CHECK(push_comma_separated(c, list, std::move(x)));
  }
  return Ok{};
}

// A CommaList filling the rest of the cursor, each item read by `item`.
template <class T>
Result<Punctuated<T>> parse_comma_list(Cursor& c, Result<T> (*item)(Cursor&)) {
  Punctuated<T> list;
  KX_CHECK(parse_comma_list_into(c, list, item));
  return list;
}

enum class PathStyle {
  Type,  // generic arguments directly after a segment: `Vec<T>`, `Fn(A) -> B`
  Expr,  // generic arguments only after `::`: `Vec::<T>::new`
};

// Whether the tokens ahead are an outer attribute `#[` / an inner attribute `#![`.
bool peek_outer_attr(const Cursor& c);
bool peek_inner_attr(const Cursor& c);
// Whether the next token can be a path segment identifier (non-keyword, raw, or one of
// `self`, `Self`, `super`, `crate`).
bool peek_path_segment_ident(const Cursor& c, size_t n = 0);
// Whether the tokens ahead are `::` (two joint colons).
inline bool peek_colon2(const Cursor& c, size_t n = 0) { return c.peek_puncts("::", n); }
// A single `:` that is not the start of `::`.
bool peek_single_colon(const Cursor& c, size_t n = 0);
// A single `=` that is not `==` or `=>`.
bool peek_single_eq(const Cursor& c, size_t n = 0);
// An invisible group holding one brace group: a `$body:block` fragment.
bool peek_block_fragment(const Cursor& c, size_t n = 0);
// A single `|` that is not `||` or `|=`.
bool peek_single_or(const Cursor& c, size_t n = 0);

Result<Path> parse_path_styled(Cursor& c, PathStyle style);
// MacroInvocation: SimplePath `!` DelimTokenTree. Whether `!` and a delimited group follow the
// path just read (not `!=`, not an invisible group).
bool peek_macro_after_path(const Cursor& c);
// The `!` and the group after the path (peek_macro_after_path); the tokens stay unparsed.
Macro finish_macro(Cursor& c, Path path);
// `<T as Trait>::rest` starting at `<`; returns the QSelf and the path after `>`.
Result<std::pair<QSelf, Path>> parse_qpath(Cursor& c, PathStyle style);
Result<AngleBracketedArgs> parse_angle_args(Cursor& c, std::optional<TokenStream> colon2);
Result<Type> parse_type_impl(Cursor& c, bool allow_plus);
// `-> Type` where the type takes no `+` (function pointers, the Fn sugar).
Result<ReturnType> parse_return_type_no_plus(Cursor& c);
// A const generic argument or const parameter default: literal, `-lit`, block, or path.
Result<Expr> parse_const_arg(Cursor& c);
Result<TraitBound> parse_trait_bound(Cursor& c);
// A `+`-joined list of lifetimes (trailing `+` accepted), possibly empty.
Result<Punctuated<Lifetime>> parse_lifetime_bounds(Cursor& c);
Result<LifetimeParam> parse_lifetime_param(Cursor& c);

Result<Expr> parse_expr_flags(Cursor& c, ExprFlags flags);
// Whether an expression can start at the cursor.
bool can_begin_expr(const Cursor& c, bool no_struct);
Result<Block> parse_block_token(Cursor& c, const TokenTree& brace);

// Runs `parse` with block statements parsed (inside types), restoring the setting afterwards.
template <class F>
auto with_blocks_parsed(Cursor& c, F&& parse) -> decltype(parse()) {
  bool saved = c.parse_blocks();
  c.set_parse_blocks(true);
  auto r = parse();
  c.set_parse_blocks(saved);
  return r;
}

}  // namespace kalvex::syntax::detail
