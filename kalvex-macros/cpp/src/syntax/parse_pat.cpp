// Patterns.
#include "syntax/parse_internal.hpp"

namespace kalvex::syntax {

using namespace detail;

namespace {
bool peek_range_op(const Cursor& c) { return c.peek_puncts(".."); }

// `..=`, `...` or `..`.
TokenStream take_range_op(Cursor& c) {
  TokenStream op;
  op.push(c.next());
  op.push(c.next());
  if (op[1].spacing() == Spacing::Joint && (c.peek_punct('=') || c.peek_punct('.'))) {
    op.push(c.next());
  }
  return op;
}

bool peek_range_end(const Cursor& c) {
  return c.peek_literal() || (c.peek_punct('-') && c.peek_literal(1)) ||
         peek_path_segment_ident(c) || peek_colon2(c) || c.peek_punct('<') ||
         (c.peek_keyword("const") && c.peek_group(Delimiter::Brace, 1));
}

Result<Pat> parse_pat_inner(Cursor& c);

// A range end: a literal (possibly negative), a path, or a const block.
// RangePatternBound: `-`? Literal | PathExpression | `const` BlockExpression
KX_NOINLINE Result<Pat> parse_range_end(Cursor& c) {
  if (c.peek_literal()) {
    PatLit lit;
    lit.lit = c.next();
    return Pat(std::move(lit));
  }
  if (c.peek_punct('-') && c.peek_literal(1)) {
    PatLit l;
    l.minus = c.next();
    l.lit = c.next();
    return Pat(std::move(l));
  }
  if (c.peek_keyword("const")) {
    ExprBlock b;
    b.qualifiers.push(c.next());
    KX_TRY(b.block, parse_block(c));
    PatConst konst;
    konst.expr = Expr(std::move(b));
    return Pat(std::move(konst));
  }
  if (c.peek_punct('<')) {
    KX_TRY(auto qp, parse_qpath(c, PathStyle::Expr));
    PatPath p;
    p.qself = std::move(qp.first);
    p.path = std::move(qp.second);
    return Pat(std::move(p));
  }
  KX_TRY(auto path, parse_expr_path(c));
  PatPath p;
  p.path = std::move(path);
  return Pat(std::move(p));
}

// GCC 12 warns falsely that a range node just built "may be used uninitialized" when its
// out-of-line constructor is compiled in the same unit (build.rs joins sources into units).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// After a range start: `..=END`, `...END`, `..END` or `..`.
// RangePattern: RangePatternBound (`..=` | `...` | `..`) RangePatternBound?
KX_NOINLINE Result<Pat> finish_range(Cursor& c, Pat start) {
  PatRange r;
  r.start = Box<Pat>(std::move(start));
  r.limits = take_range_op(c);
  bool half_open = r.limits.size() == 2;
  if (!half_open || peek_range_end(c)) {
    KX_TRY(auto end, parse_range_end(c));
    r.end = Box<Pat>(std::move(end));
  }
  return Pat(std::move(r));
}

// Elements of a tuple, slice or tuple-struct pattern.
Result<Punctuated<Pat>> parse_pat_list(Cursor& g) { return parse_comma_list(g, parse_pat); }

// StructPatternElements inside the braces.
// StructPatternElements: (StructPatternField `,`)* (StructPatternField | OuterAttribute* `..`)?
// StructPatternField: OuterAttribute* (IDENT | TUPLE_INDEX) `:` Pattern | `ref`? `mut`? IDENT
Status parse_field_pats(Cursor& g, PatStruct& s) {
  while (!g.empty()) {
    KX_TRY(auto attrs, parse_outer_attributes(g));
    if (g.peek_puncts("..") && !g.peek_puncts("..=")) {
      s.rest_attrs = std::move(attrs);
      TokenStream dots;
      dots.push(g.next());
      dots.push(g.next());
      s.rest = std::move(dots);
      return g.expect_end();
    }
    FieldPat f;
    f.attrs = std::move(attrs);
    if ((g.peek_ident() || g.peek_literal()) && peek_single_colon(g, 1)) {
      f.member = g.next();
      f.colon = g.next();
      KX_TRY(f.pat, parse_pat(g));
    } else {
      // Shorthand: `box`? `ref`? `mut`? IDENT
      PatIdent id;
      if (g.peek_keyword("ref")) id.by_ref = g.next();
      if (g.peek_keyword("mut")) id.mut_token = g.next();
      KX_TRY(id.ident, g.expect_ident());
      f.pat = Pat(std::move(id));
    }
    KX_CHECK(push_comma_separated(g, s.fields, std::move(f)));
  }
  return Ok{};
}

// MacroInvocation (in pattern position)
KX_NOINLINE Result<Pat> finish_macro_pat(Cursor& c, Path path) {
  PatMacro m;
  m.mac = finish_macro(c, std::move(path));
  return Pat(std::move(m));
}

// TupleStructPattern: PathInExpression `(` TupleStructItems? `)`
KX_NOINLINE Result<Pat> finish_tuple_struct_pat(Cursor& c, std::optional<QSelf> qself, Path path) {
  PatTupleStruct ts;
  ts.qself = std::move(qself);
  ts.path = std::move(path);
  ts.parens = c.next();
  KX_TRY(ts.elems, parse_group_all(c, ts.parens, parse_pat_list));
  return Pat(std::move(ts));
}

// StructPattern: PathInExpression `{` StructPatternElements? `}`
KX_NOINLINE Result<Pat> finish_struct_pat(Cursor& c, std::optional<QSelf> qself, Path path) {
  PatStruct s;
  s.qself = std::move(qself);
  s.path = std::move(path);
  s.braces = c.next();
  Cursor g = c.enter(s.braces);
  KX_CHECK(parse_field_pats(g, s));
  return Pat(std::move(s));
}

// PathPattern: PathExpression (a single identifier is an IdentifierPattern)
KX_NOINLINE Result<Pat> finish_plain_path_pat(Cursor& c, std::optional<QSelf> qself, Path path) {
  PatPath pp;
  pp.qself = std::move(qself);
  pp.path = std::move(path);
  Pat p(std::move(pp));
  if (peek_range_op(c)) return finish_range(c, std::move(p));
  return p;
}

// What may follow a path in a pattern: a macro, a tuple struct, a struct, a range, or nothing.
// One function per form keeps the frames of a deep recursion small.
Result<Pat> finish_path_pat(Cursor& c, std::optional<QSelf> qself, Path path) {
  if (!qself && peek_macro_after_path(c)) return finish_macro_pat(c, std::move(path));
  if (c.peek_group(Delimiter::Parenthesis)) {
    return finish_tuple_struct_pat(c, std::move(qself), std::move(path));
  }
  if (c.peek_group(Delimiter::Brace))
    return finish_struct_pat(c, std::move(qself), std::move(path));
  return finish_plain_path_pat(c, std::move(qself), std::move(path));
}

// One function per form, so that the frames on a deep recursion stay small.

// an invisible group holding a Pattern
KX_NOINLINE Result<Pat> parse_pat_group(Cursor& c) {
  PatGroup g;
  g.group = c.next();
  KX_TRY(g.pat, parse_group_all(c, g.group, [](Cursor& s) { return parse_pat(s); }));
  return Pat(std::move(g));
}

// `..=END` / `...END` / `..END`, or the rest pattern `..`.
KX_NOINLINE Result<Pat> parse_pat_dots(Cursor& c) {
  Cursor f = c.fork();
  TokenStream op = take_range_op(f);
  if (op.size() == 3 || peek_range_end(f)) {
    PatRange r;
    r.limits = take_range_op(c);
    KX_TRY(auto end, parse_range_end(c));
    r.end = Box<Pat>(std::move(end));
    return Pat(std::move(r));
  }
  PatRest rest;
  rest.dots.push(c.next());
  rest.dots.push(c.next());
  return Pat(std::move(rest));
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// ReferencePattern: (`&` | `&&`) `mut`? PatternWithoutRange
KX_NOINLINE Result<Pat> parse_pat_reference(Cursor& c) {
  PatReference r;
  r.and_token = c.next();
  if (c.peek_keyword("mut")) r.mut_token = c.next();
  KX_TRY(r.pat, parse_pat_single(c));
  return Pat(std::move(r));
}

// TuplePatternItems after the first: (`,` Pattern)* `,`?
KX_NOINLINE Result<Pat> finish_tuple_pat(Cursor& g, TokenTree parens, Pat first) {
  PatTuple tup;
  tup.parens = std::move(parens);
  KX_CHECK(push_comma_separated(g, tup.elems, std::move(first)));
  KX_CHECK(parse_comma_list_into(g, tup.elems, parse_pat));
  return Pat(std::move(tup));
}

// `()`, `(p)`, `(p,)`, `(a, b)`, `(..)`.
KX_NOINLINE Result<Pat> parse_pat_parenthesized(Cursor& c) {
  TokenTree parens = c.next();
  Cursor g = c.enter(parens);
  if (g.empty()) {
    PatTuple unit;
    unit.parens = std::move(parens);
    return Pat(std::move(unit));
  }
  KX_TRY(auto first, parse_pat(g));
  if (g.empty() && !first.is<PatRest>()) {
    PatParen p;
    p.parens = std::move(parens);
    p.pat = std::move(first);
    return Pat(std::move(p));
  }
  return finish_tuple_pat(g, std::move(parens), std::move(first));
}

// SlicePattern: `[` (Pattern `,`)* Pattern? `]`
KX_NOINLINE Result<Pat> parse_pat_slice(Cursor& c) {
  PatSlice s;
  s.brackets = c.next();
  KX_TRY(s.elems, parse_group_all(c, s.brackets, parse_pat_list));
  return Pat(std::move(s));
}

// LiteralPattern: `-`? Literal | `true` | `false`
KX_NOINLINE Result<Pat> parse_pat_lit(Cursor& c) {
  PatLit l;
  if (c.peek_punct('-')) l.minus = c.next();
  l.lit = c.next();
  Pat p(std::move(l));
  if (peek_range_op(c)) return finish_range(c, std::move(p));
  return p;
}

// `const` BlockExpression
KX_NOINLINE Result<Pat> parse_pat_const(Cursor& c) {
  KX_TRY(auto p, parse_range_end(c));
  if (peek_range_op(c)) return finish_range(c, std::move(p));
  return p;
}

// IdentifierPattern: `ref`? `mut`? IDENT (`@` PatternNoTopAlt)?
KX_NOINLINE Result<Pat> parse_pat_ident(Cursor& c) {
  PatIdent id;
  if (c.peek_keyword("ref")) id.by_ref = c.next();
  if (c.peek_keyword("mut")) id.mut_token = c.next();
  KX_TRY(id.ident, c.expect_ident());
  if (c.peek_punct('@')) {
    id.at = c.next();
    KX_TRY(auto sub, parse_pat_single(c));
    id.subpat = Box<Pat>(std::move(sub));
  }
  return Pat(std::move(id));
}

// QualifiedPathInExpression, then what may follow a path
KX_NOINLINE Result<Pat> parse_pat_qpath(Cursor& c) {
  KX_TRY(auto qp, parse_qpath(c, PathStyle::Expr));
  return finish_path_pat(c, std::move(qp.first), std::move(qp.second));
}

// PathInExpression, then what may follow a path
KX_NOINLINE Result<Pat> parse_pat_path(Cursor& c) {
  KX_TRY(auto path, parse_expr_path(c));
  return finish_path_pat(c, std::nullopt, std::move(path));
}

// PatternNoTopAlt: PatternWithoutRange | RangePattern
Result<Pat> parse_pat_inner(Cursor& c) {
  const TokenTree* t = c.peek();
  if (!t) return c.expected("pattern");
  if (t->is_group(Delimiter::None)) return parse_pat_group(c);
  if (t->is_ident("_")) {
    PatWild wild;
    wild.underscore = c.next();
    return Pat(std::move(wild));
  }
  if (peek_range_op(c)) return parse_pat_dots(c);
  if (t->is_punct('&')) return parse_pat_reference(c);
  if (t->is_group(Delimiter::Parenthesis)) return parse_pat_parenthesized(c);
  if (t->is_group(Delimiter::Bracket)) return parse_pat_slice(c);
  if (t->is_literal() || (t->is_punct('-') && c.peek_literal(1)) || t->is_ident("true") ||
      t->is_ident("false")) {
    return parse_pat_lit(c);
  }
  if (t->is_ident("const") && c.peek_group(Delimiter::Brace, 1)) return parse_pat_const(c);
  bool plain_ident = t->is_ident() && (t->is_raw() || !is_keyword(t->text()));
  if (t->is_ident("ref") || t->is_ident("mut")) return parse_pat_ident(c);
  // An identifier is an identifier pattern unless it starts a path.
  if (plain_ident && !peek_colon2(c, 1) && !(c.peek_punct('!', 1) && !c.peek_puncts("!=", 1)) &&
      !c.peek_group(Delimiter::Parenthesis, 1) && !c.peek_group(Delimiter::Brace, 1) &&
      !c.peek_puncts("..", 1)) {
    return parse_pat_ident(c);
  }
  if (t->is_punct('<')) return parse_pat_qpath(c);
  if (peek_path_segment_ident(c) || peek_colon2(c)) return parse_pat_path(c);
  return c.expected("pattern");
}
}  // namespace

// PatternNoTopAlt
Result<Pat> parse_pat_single(Cursor& c) {
  DepthGuard guard(c);
  KX_CHECK(guard.status());
  return parse_pat_inner(c);
}

namespace {
// The alternatives after the first: `| b | c`.
KX_NOINLINE Result<Pat> finish_or_pat(Cursor& c, std::optional<TokenTree> leading, Pat first) {
  PatOr alt;
  alt.leading_vert = std::move(leading);
  while (peek_single_or(c)) {
    TokenTree vert = c.next();
    alt.cases.push(std::move(first), std::move(vert));
    KX_TRY(auto next, parse_pat_single(c));
    first = std::move(next);
  }
  alt.cases.push(std::move(first));
  return Pat(std::move(alt));
}
}  // namespace

// Pattern: `|`? PatternNoTopAlt (`|` PatternNoTopAlt)*
Result<Pat> parse_pat(Cursor& c) {
  std::optional<TokenTree> leading;
  if (peek_single_or(c)) leading = c.next();
  KX_TRY(auto first, parse_pat_single(c));
  if (!leading && !peek_single_or(c)) return first;
  return finish_or_pat(c, std::move(leading), std::move(first));
}

}  // namespace kalvex::syntax
