// Parse functions, one per node kind. The `Cursor&` forms read one node from where the cursor
// stands and leave it after the node; the `const TokenStream&` forms parse the whole stream (a
// token left over is the error "unexpected token" at that token).
#pragma once

#include "syntax/ast.hpp"
#include "syntax/cursor.hpp"

namespace kalvex::syntax {

// ---- whole-input parses ----------------------------------------------------------------------

// A function item: outer attributes, visibility, signature, body (inner attributes moved into
// `attrs`).
Result<ItemFn> parse_item_fn(const TokenStream& input);
// One string literal token; else "expected string literal" at the token.
Result<TokenTree> parse_lit_str(const TokenStream& input);
// Nothing at all; else "unexpected token" at the first token.
Status parse_empty(const TokenStream& input);
// A comma-separated list of meta items; empty list and trailing comma allowed.
Result<Punctuated<Meta>> parse_meta_list(const TokenStream& input);
// One meta item.
Result<Meta> parse_meta(const TokenStream& input);
// One outer attribute `#[...]`.
Result<Attribute> parse_attribute_outer(const TokenStream& input);
// One expression.
Result<Expr> parse_expr(const TokenStream& input);
// One block: a brace group (its statements are not parsed).
Result<Block> parse_block(const TokenStream& input);
// A path with generic arguments in type style (`a::B<T>`).
Result<Path> parse_path(const TokenStream& input);
// One type.
Result<Type> parse_type(const TokenStream& input);
// One pattern, alternatives allowed (`a | b`).
Result<Pat> parse_pat(const TokenStream& input);
// A signature (`fn f<T>(x: T) -> T where ...`, with its qualifiers).
Result<Signature> parse_signature(const TokenStream& input);
// A comma-separated list of function arguments, as inside a signature's parentheses (no `...`).
Result<Punctuated<FnArg>> parse_fn_args(const TokenStream& input);
// A comma-separated list of function-pointer arguments (no `...`).
Result<Punctuated<BareFnArg>> parse_bare_fn_args(const TokenStream& input);
// A binder `for<'a, 'b>`.
Result<BoundLifetimes> parse_bound_lifetimes(const TokenStream& input);
// One lifetime `'a`.
Result<Lifetime> parse_lifetime(const TokenStream& input);
// A generic parameter list with its angle brackets (`<'a, T: Copy>`), without where clause.
Result<Generics> parse_generics(const TokenStream& input);
// A where clause (`where T: Copy`).
Result<WhereClause> parse_where_clause(const TokenStream& input);
// A visibility (possibly empty input: inherited).
Result<Visibility> parse_visibility(const TokenStream& input);
// One match arm.
Result<Arm> parse_arm(const TokenStream& input);

// ---- parses on a cursor --------------------------------------------------------------------

// String literal token (plain or raw): else "expected string literal".
Result<TokenTree> parse_lit_str(Cursor& c);
Result<ItemFn> parse_item_fn(Cursor& c);
Result<Signature> parse_signature(Cursor& c);
Result<Visibility> parse_visibility(Cursor& c);
// Outer attributes `#[...]` while they come (none is fine).
Result<std::vector<Attribute>> parse_outer_attributes(Cursor& c);
// Inner attributes `#![...]` while they come.
Result<std::vector<Attribute>> parse_inner_attributes(Cursor& c);
Result<Attribute> parse_attribute_outer(Cursor& c);
Result<Meta> parse_meta(Cursor& c);
// Meta items separated by commas until the cursor is empty.
Result<Punctuated<Meta>> parse_meta_list(Cursor& c);
// A path whose segments are any identifiers, keywords included, without generic arguments
// (attribute and meta paths).
Result<Path> parse_meta_path(Cursor& c);
// A path in type style: generic arguments without `::` (`Vec<T>`, `Fn(A) -> B`).
Result<Path> parse_path(Cursor& c);
// A path in expression style: generic arguments only after `::` (`Vec::<T>::new`).
Result<Path> parse_expr_path(Cursor& c);
Result<Lifetime> parse_lifetime(Cursor& c);
Result<BoundLifetimes> parse_bound_lifetimes(Cursor& c);
Result<Generics> parse_generics(Cursor& c);
Result<WhereClause> parse_where_clause(Cursor& c);
// One type; `+` bounds are accepted after a bare trait path and `impl`/`dyn`.
Result<Type> parse_type(Cursor& c);
// One type where `+` may not follow (after `&`, `*const`, `as`, `->` of a closure ...).
Result<Type> parse_type_no_plus(Cursor& c);
// Bounds joined by `+` (at least one unless `allow_empty`).
Result<Punctuated<TypeParamBound>> parse_bounds(Cursor& c, bool allow_empty);
Result<ReturnType> parse_return_type(Cursor& c);
Result<Punctuated<FnArg>> parse_fn_args(Cursor& c);
Result<Punctuated<BareFnArg>> parse_bare_fn_args(Cursor& c);
// One pattern with alternatives (`a | b`, leading `|` allowed).
Result<Pat> parse_pat(Cursor& c);
// One pattern without top-level alternatives (a function argument's pattern).
Result<Pat> parse_pat_single(Cursor& c);
// One expression.
Result<Expr> parse_expr(Cursor& c);
// One expression where a struct literal may not stand unparenthesised (`if`/`while`/`match`
// heads).
Result<Expr> parse_expr_no_struct(Cursor& c);
// A brace group as a block (statements parsed when the cursor parses blocks).
Result<Block> parse_block(Cursor& c);
// Statements until the cursor is empty.
Result<std::vector<Stmt>> parse_stmts(Cursor& c);
// One match arm, with the comma after it: a body that is not block-like needs the comma unless
// the arm is the last one.
Result<Arm> parse_arm(Cursor& c);

}  // namespace kalvex::syntax
