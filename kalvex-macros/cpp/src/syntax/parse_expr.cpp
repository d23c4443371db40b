// Expressions (a precedence parser over the whole expression grammar), blocks, statements and
// match arms. Blocks stay brace-group tokens unless the cursor parses blocks (inside types).
#include "syntax/parse_internal.hpp"

namespace kalvex::syntax {

using namespace detail;

namespace {

// Binding strengths: a larger value binds tighter, and parse_prec takes an operator only if its
// value is at least `min_prec`. In `a * b + c` the right side of `*` is read with a minimum of 12,
// so `+` (10) is left for the outer loop; in `a + b * c` the right side of `+` is read with 11, so
// `*` (11) goes into it.
enum Prec : int {
  kAssign = 1,
  kRange = 2,
  kOr = 3,
  kAnd = 4,
  kCompare = 5,
  kBitOr = 6,
  kBitXor = 7,
  kBitAnd = 8,
  kShift = 9,
  kArith = 10,
  kTerm = 11,
  kCast = 12,
};

// An operator found ahead but not yet consumed. `len` is the number of punctuation tokens to take,
// which equals its number of characters: 3 for `<<=`.
struct BinOp {
  size_t len;
  int prec;
  bool assign;
};

// The binary operator ahead, if any (`=>`, `->`, `::`, `..` and `.` are not binary operators).
std::optional<BinOp> peek_binop(const Cursor& c) {
  struct Entry {
    const char* text;
    int prec;
    bool assign;
  };
  // The first match wins, so a longer operator must stand before its own prefixes: `<<=` before
  // `<<` before `<`. Entries with precedence 0 are stops, not operators. Without `=>` here, the
  // arrow of a match arm would match `=` and be read as an assignment; without `->`, it would
  // match `-`.
  static constexpr Entry kOps[] = {
      {"<<=", kAssign, true},  {">>=", kAssign, true},  {"=>", 0, false},
      {"->", 0, false},        {"::", 0, false},        {"..", 0, false},
      {"==", kCompare, false}, {"!=", kCompare, false}, {"<=", kCompare, false},
      {">=", kCompare, false}, {"&&", kAnd, false},     {"||", kOr, false},
      {"<<", kShift, false},   {">>", kShift, false},   {"+=", kAssign, true},
      {"-=", kAssign, true},   {"*=", kAssign, true},   {"/=", kAssign, true},
      {"%=", kAssign, true},   {"^=", kAssign, true},   {"&=", kAssign, true},
      {"|=", kAssign, true},   {"=", kAssign, true},    {"<", kCompare, false},
      {">", kCompare, false},  {"+", kArith, false},    {"-", kArith, false},
      {"*", kTerm, false},     {"/", kTerm, false},     {"%", kTerm, false},
      {"^", kBitXor, false},   {"&", kBitAnd, false},   {"|", kBitOr, false},
  };
  // The table holds punctuation only, so an identifier, a literal, a group or the end of input
  // needs no search.
  if (!c.peek() || !c.peek()->is_punct()) return std::nullopt;
  for (const Entry& e : kOps) {
    if (c.peek_puncts(e.text)) {
      if (e.prec == 0) return std::nullopt;
      return BinOp{std::char_traits<char>::length(e.text), e.prec, e.assign};
    }
  }
  return std::nullopt;
}

// `..=` passes this test as well, since it begins with `..`; take_range_limits sorts the two
// apart.
bool peek_range_limits(const Cursor& c) { return c.peek_puncts("..") && !c.peek_puncts("..."); }

// Must be called with a range operator ahead, as the first two tokens are taken without a check.
TokenStream take_range_limits(Cursor& c) {
  TokenStream op;
  op.push(c.next());
  op.push(c.next());
  // The `=` belongs to the operator only when it is joined to the second dot: `..=b` gives three
  // tokens, while in `.. =` the `=` stays on the cursor.
  if (op[1].spacing() == Spacing::Joint && c.peek_punct('=')) op.push(c.next());
  return op;
}

Result<Expr> parse_prec(Cursor& c, ExprFlags flags, int min_prec);
Result<Expr> parse_unary(Cursor& c, ExprFlags flags);
Result<Expr> parse_primary(Cursor& c, ExprFlags flags);
Result<Expr> parse_postfix(Cursor& c, Expr e);
Result<Expr> parse_expr_block(Cursor& c);

// Comma-separated expressions filling a group.
Result<Punctuated<Expr>> parse_expr_list(Cursor& g) { return parse_comma_list(g, parse_expr); }

// Looks ahead without moving the cursor. `n` counts the qualifiers present, which must come in
// this fixed order: `async move |x|` reaches `|` with n = 2, while `async move { }` meets a brace
// there and is no closure.
bool peek_closure_start(const Cursor& c) {
  size_t n = 0;
  if (c.peek_keyword("for") && c.peek_punct('<', 1)) {
    // `for<...>` then the closure: skip the binder.
    Cursor f = c.fork();
    // A `for <` that does not read as a binder is no closure, so parse_primary goes on to try it
    // as a loop.
    if (!parse_bound_lifetimes(f).ok()) return false;
    return peek_closure_start(f);
  }
  if (c.peek_keyword("const", n)) ++n;
  if (c.peek_keyword("static", n)) ++n;
  if (c.peek_keyword("async", n)) ++n;
  if (c.peek_keyword("move", n)) ++n;
  return c.peek_punct('|', n);
}

// Whether a block-like expression starts here (used for the statement rule).
bool peek_block_like_start(const Cursor& c) {
  // Must agree with Expr::is_block_like, which later decides whether the separator may be missing.
  // An `async` block is left out of both, so it is read as an ordinary expression that operators
  // may follow.
  if (c.peek_group(Delimiter::Brace)) return true;
  // A lifetime counts here only as a label, that is, with a single `:` right after it.
  if (c.peek_lifetime() && peek_single_colon(c, c.lifetime_width())) return true;
  if (c.peek_keyword("if") || c.peek_keyword("match") || c.peek_keyword("loop") ||
      c.peek_keyword("while")) {
    return true;
  }
  // `for <` may open the binder of a closure, which is not block-like.
  if (c.peek_keyword("for") && !c.peek_punct('<', 1)) return true;
  if ((c.peek_keyword("unsafe") || c.peek_keyword("const")) && c.peek_group(Delimiter::Brace, 1)) {
    return true;
  }
  if (peek_path_segment_ident(c) || peek_colon2(c)) {
    // A macro invocation with braces: `path! { ... }`.
    Cursor f = c.fork();
    // The path can have many segments, so it is read on the fork to find what follows it; the
    // caller's cursor stays at its start.
    if (!parse_expr_path(f).ok()) return false;
    return f.peek_punct('!') && !f.peek_puncts("!=") && f.peek_group(Delimiter::Brace, 1);
  }
  return false;
}

// The head of a closure: binder, qualifiers and `|params|`.
// ClosureExpression: ForLifetimes? `const`? `static`? `async`? `move`? (`||` | `|`
// ClosureParameters? `|`) ClosureParam: OuterAttribute* PatternNoTopAlt (`:` Type)?
KX_NOINLINE Status parse_closure_head(Cursor& c, ExprClosure& cl) {
  if (c.peek_keyword("for")) {
    KX_TRY(auto bl, parse_bound_lifetimes(c));
    cl.lifetimes = std::move(bl);
  }
  if (c.peek_keyword("const")) cl.const_token = c.next();
  if (c.peek_keyword("static")) cl.static_token = c.next();
  if (c.peek_keyword("async")) cl.async_token = c.next();
  if (c.peek_keyword("move")) cl.move_token = c.next();
  // An empty parameter list is still two `|` tokens, kept apart in `or1` and `or2` as for a list
  // with parameters.
  if (c.peek_puncts("||")) {
    cl.or1 = c.next();
    cl.or2 = c.next();
    return Ok{};
  }
  KX_TRY(cl.or1, c.expect_punct('|'));
  while (!c.peek_punct('|')) {
    ClosureParam p;
    KX_TRY(p.attrs, parse_outer_attributes(c));
    // The pattern is read without top-level alternatives, because a `|` after it closes the
    // parameter list.
    KX_TRY(p.pat, parse_pat_single(c));
    if (peek_single_colon(c)) {
      p.colon = c.next();
      KX_TRY(auto ty, parse_type(c));
      p.ty = Box<Type>(std::move(ty));
    }
    // The last parameter is pushed without a comma, and the closing `|` stays on the cursor for
    // `or2`.
    if (c.peek_punct('|')) {
      cl.inputs.push(std::move(p));
      break;
    }
    if (!c.peek_punct(',')) {
      Lookahead la(c);
      la.punct(',');
      la.punct('|');
      return la.error();
    }
    // The comma is stored with its parameter. After a trailing comma, as in `|a, |`, the loop
    // condition sees the closing `|` and ends.
    cl.inputs.push(std::move(p), c.next());
  }
  // Both ways out of the loop leave `|` ahead, so it needs no check.
  cl.or2 = c.next();
  return Ok{};
}

// `->` TypeNoBounds BlockExpression
KX_NOINLINE Status parse_closure_typed_body(Cursor& c, ExprClosure& cl) {
  KX_TRY(auto ret, parse_return_type_no_plus(c));
  cl.output = std::move(ret);
  // The brace is checked first because parse_expr_block would take other tokens before a brace as
  // block qualifiers.
  if (!c.peek_group(Delimiter::Brace)) return c.expected("`{`");
  KX_TRY(cl.body, parse_expr_block(c));
  return Ok{};
}

KX_NOINLINE Result<Expr> parse_closure(Cursor& c, ExprFlags flags) {
  ExprClosure cl;
  KX_CHECK(parse_closure_head(c, cl));
  if (c.peek_puncts("->")) {
    KX_CHECK(parse_closure_typed_body(c, cl));
  } else {
    // Starting from the weakest level gives the body everything to its right: in `|x| x + 1` the
    // body is `x + 1`. `no_struct` is passed on, so a closure in an `if` head still leaves the
    // brace to the `if`.
    KX_TRY(cl.body, parse_prec(c, ExprFlags{flags.no_struct, false}, kAssign));
  }
  return Expr(std::move(cl));
}

// IfExpression: `if` Conditions BlockExpression (`else` (BlockExpression | IfExpression))?
// `if c {} else if c {} ... else {}`: the ladder is read in a loop (it is flat input), then its
// links are nested from the last one back.
KX_NOINLINE Result<Expr> parse_if(Cursor& c) {
  DepthGuard guard(c);
  KX_CHECK(guard.status());
  // The guard covers the recursion into this function. The ladder does not recurse, but the result
  // nests one level per link, so its links are counted separately.
  DepthCounter ladder(c);
  std::vector<ExprIf> links;
  std::optional<Expr> last_else;
  while (true) {
    ExprIf e;
    e.if_token = c.next();
    // `no_struct` makes the brace in `if x { }` open the branch, not a struct literal named `x`.
    KX_TRY(e.cond, parse_prec(c, ExprFlags{true, false}, kAssign));
    KX_TRY(e.then_branch, parse_block(c));
    if (!c.peek_keyword("else")) {
      links.push_back(std::move(e));
      break;
    }
    e.else_token = c.next();
    links.push_back(std::move(e));
    if (c.peek_keyword("if")) {
      KX_CHECK(ladder.add());
      continue;
    }
    // A final `else` takes a plain brace group. Without this check parse_expr_block would accept
    // qualifiers, as in `else unsafe { }`.
    if (!c.peek_group(Delimiter::Brace)) return c.expected("`{`");
    KX_TRY(auto block, parse_expr_block(c));
    last_else = std::move(block);
    break;
  }
  // The closing `else` belongs to the last `if` read, not to the first.
  if (last_else) links.back().else_branch = Box<Expr>(std::move(*last_else));
  Expr result(std::move(links.back()));
  links.pop_back();
  // Each round makes the expression built so far the `else` of the link before it. For `if a {}
  // else if b {} else {}` the links are [a, b]: b already has the final block, then a receives b,
  // and a is the result.
  while (!links.empty()) {
    links.back().else_branch = Box<Expr>(std::move(result));
    result = Expr(std::move(links.back()));
    links.pop_back();
  }
  return result;
}

// InfiniteLoopExpression: LoopLabel? `loop` BlockExpression
KX_NOINLINE Result<Expr> parse_loop(Cursor& c, std::optional<Label> label) {
  ExprLoop e;
  e.label = std::move(label);
  // The keyword was peeked by parse_labelled, so it is taken without a check; parse_while and
  // parse_for rely on the same.
  e.loop_token = c.next();
  KX_TRY(e.body, parse_block(c));
  return Expr(std::move(e));
}

// PredicateLoopExpression: LoopLabel? `while` Conditions BlockExpression
KX_NOINLINE Result<Expr> parse_while(Cursor& c, std::optional<Label> label) {
  ExprWhile e;
  e.label = std::move(label);
  e.while_token = c.next();
  KX_TRY(e.cond, parse_prec(c, ExprFlags{true, false}, kAssign));
  KX_TRY(e.body, parse_block(c));
  return Expr(std::move(e));
}

// IteratorLoopExpression: LoopLabel? `for` Pattern `in` Expression BlockExpression
KX_NOINLINE Result<Expr> parse_for(Cursor& c, std::optional<Label> label) {
  ExprForLoop e;
  e.label = std::move(label);
  e.for_token = c.next();
  KX_TRY(e.pat, parse_pat(c));
  KX_TRY(e.in_token, c.expect_keyword("in"));
  // With struct literals off, the brace in `for x in xs { }` is the loop body and not `xs { }`.
  KX_TRY(e.expr, parse_prec(c, ExprFlags{true, false}, kAssign));
  KX_TRY(e.body, parse_block(c));
  return Expr(std::move(e));
}

// LabelBlockExpression: LoopLabel BlockExpression
KX_NOINLINE Result<Expr> parse_labelled_block(Cursor& c, std::optional<Label> label) {
  // No qualifiers are set on a labelled block, so is_block_like counts it as block-like and it
  // needs no `;` as a statement.
  ExprBlock b;
  b.label = std::move(label);
  KX_TRY(b.block, parse_block(c));
  return Expr(std::move(b));
}

// Loops and blocks after an optional label.
KX_NOINLINE Result<Expr> parse_labelled(Cursor& c, std::optional<Label> label) {
  if (c.peek_keyword("loop")) return parse_loop(c, std::move(label));
  if (c.peek_keyword("while")) return parse_while(c, std::move(label));
  if (c.peek_keyword("for")) return parse_for(c, std::move(label));
  if (c.peek_group(Delimiter::Brace)) return parse_labelled_block(c, std::move(label));
  // The error is built from the four openers tried above; a form added there belongs here too.
  Lookahead la(c);
  la.keyword("loop");
  la.keyword("while");
  la.keyword("for");
  la.punct('{');
  return la.error();
}

// MatchExpression: `match` Scrutinee `{` MatchArms? `}`
KX_NOINLINE Result<Expr> parse_match(Cursor& c) {
  ExprMatch m;
  m.match_token = c.next();
  // As in an `if` head, the brace after the scrutinee must stay on the cursor: it holds the arms.
  KX_TRY(m.expr, parse_prec(c, ExprFlags{true, false}, kAssign));
  KX_TRY(m.braces, c.expect_group(Delimiter::Brace));
  // When the cursor does not parse blocks, `arms` stays empty and `parsed` false, and the arms
  // exist only as tokens inside `braces`. Test `parsed` before taking an empty `arms` for a match
  // without arms.
  if (c.parse_blocks()) {
    Cursor g = c.enter(m.braces);
    // Inner attributes are read only to reject them, so that the error stands at the attribute
    // rather than at a failed pattern.
    KX_TRY(auto inner_attrs, parse_inner_attributes(g));
    if (!inner_attrs.empty())
      return Error("unexpected inner attribute", inner_attrs[0].first_span());
    while (!g.empty()) {
      KX_TRY(auto arm, parse_arm(g));
      m.arms.push_back(std::move(arm));
    }
    m.parsed = true;
  }
  return Expr(std::move(m));
}

// Fields of a struct literal inside its braces.
// StructExprFields: StructExprField (`,` StructExprField)* (`,` StructBase | `,`?)
// StructExprField: OuterAttribute* (IDENT | (IDENT | TUPLE_INDEX) `:` Expression)
Status parse_struct_fields(Cursor& g, ExprStruct& s) {
  // A trailing comma needs no case of its own: push_comma_separated deals with the comma, and the
  // loop ends once the group is empty.
  while (!g.empty()) {
    if (g.peek_puncts("..") && !g.peek_puncts("..=")) {
      TokenStream dots;
      dots.push(g.next());
      dots.push(g.next());
      s.dot2 = std::move(dots);
      // `S { a, .. }` is accepted with `dot2` set and `rest` left empty.
      if (!g.empty()) {
        KX_TRY(auto base, parse_expr(g));
        s.rest = Box<Expr>(std::move(base));
      }
      // The base must be the last thing in the braces, so even a comma after it is an error.
      return g.expect_end();
    }
    FieldValue f;
    KX_TRY(f.attrs, parse_outer_attributes(g));
    // A literal names a field of a tuple struct, as in `S { 0: x }`.
    if (g.peek_literal()) {
      f.member = g.next();
    } else {
      KX_TRY(f.member, g.expect_ident());
    }
    if (peek_single_colon(g)) {
      f.colon = g.next();
      KX_TRY(auto e, parse_expr(g));
      f.expr = Box<Expr>(std::move(e));
    } else if (!f.member.is_ident()) {
      // The shorthand `S { x }` leaves `colon` and `expr` unset. It works only for an identifier;
      // a literal such as `0` needs its value.
      return g.expected("`:`");
    }
    KX_CHECK(push_comma_separated(g, s.fields, std::move(f)));
  }
  return Ok{};
}

// What may follow a path in an expression: a macro invocation, a struct literal, or nothing.
KX_NOINLINE Result<Expr> finish_macro_expr(Cursor& c, Path path) {
  ExprMacro m;
  m.mac = finish_macro(c, std::move(path));
  return Expr(std::move(m));
}

// StructExpression: PathInExpression `{` (StructExprFields | StructBase)? `}`
KX_NOINLINE Result<Expr> finish_struct_expr(Cursor& c, std::optional<QSelf> qself, Path path) {
  ExprStruct s;
  s.qself = std::move(qself);
  s.path = std::move(path);
  s.braces = c.next();
  // The fields are parsed whether or not the cursor parses blocks, unlike the arms of a match.
  Cursor g = c.enter(s.braces);
  KX_CHECK(parse_struct_fields(g, s));
  return Expr(std::move(s));
}

// What may follow a path in an expression: a macro invocation, a struct literal, or nothing.
Result<Expr> finish_path_expr(Cursor& c, ExprFlags flags, std::optional<QSelf> qself, Path path) {
  // A path with a qualified self, `<T>::a`, cannot name a macro, so a `!` after it is not looked
  // at.
  if (!qself && peek_macro_after_path(c)) return finish_macro_expr(c, std::move(path));
  // With `no_struct` set the brace is left for the caller: in `match x { }` the result is the path
  // `x` alone.
  if (!flags.no_struct && c.peek_group(Delimiter::Brace)) {
    return finish_struct_expr(c, std::move(qself), std::move(path));
  }
  ExprPath p;
  p.qself = std::move(qself);
  p.path = std::move(path);
  return Expr(std::move(p));
}

// One function per form, so that the frames on a deep recursion stay small.

// an invisible group holding an Expression
KX_NOINLINE Result<Expr> parse_expr_group(Cursor& c) {
  // The group stays one operand whatever it contains. If it holds `1 + 2` and `* 3` follows, the
  // product has the whole sum as its left side.
  ExprGroup g;
  g.group = c.next();
  KX_TRY(g.expr, parse_group_all(c, g.group, [](Cursor& s) { return parse_expr(s); }));
  return Expr(std::move(g));
}

// The elements after the first of a tuple or array: `, b, c`.
KX_NOINLINE Status parse_more_elems(Cursor& g, Punctuated<Expr>& elems, Expr first) {
  // `first` was read by the caller to tell the forms apart, so its comma is handled here before
  // the rest of the list is read.
  KX_CHECK(push_comma_separated(g, elems, std::move(first)));
  return parse_comma_list_into(g, elems, parse_expr);
}

// `()`, `(x)`, `(x,)`, `(a, b)`.
KX_NOINLINE Result<Expr> parse_expr_parenthesized(Cursor& c) {
  TokenTree parens = c.next();
  Cursor g = c.enter(parens);
  // The contents choose the node: nothing gives an empty tuple, one expression with nothing after
  // it gives ExprParen, and the rest a tuple. The comma alone makes `(x,)` a tuple of one element.
  if (g.empty()) {
    ExprTuple unit;
    unit.parens = std::move(parens);
    return Expr(std::move(unit));
  }
  KX_TRY(auto first, parse_expr(g));
  if (g.empty()) {
    ExprParen p;
    p.parens = std::move(parens);
    p.expr = std::move(first);
    return Expr(std::move(p));
  }
  ExprTuple tup;
  tup.parens = std::move(parens);
  KX_CHECK(parse_more_elems(g, tup.elems, std::move(first)));
  return Expr(std::move(tup));
}

// ArrayElements: Expression `;` Expression
KX_NOINLINE Result<Expr> finish_repeat(Cursor& g, TokenTree brackets, Expr first) {
  ExprRepeat r;
  r.brackets = std::move(brackets);
  r.expr = std::move(first);
  // The caller has seen the `;`.
  r.semi = g.next();
  KX_TRY(r.len, parse_expr(g));
  // Nothing may follow the length: `[0; 4, 5]` is an error.
  KX_CHECK(g.expect_end());
  return Expr(std::move(r));
}

// `[]`, `[a, b]`, `[x; n]`.
KX_NOINLINE Result<Expr> parse_expr_bracketed(Cursor& c) {
  TokenTree brackets = c.next();
  Cursor g = c.enter(brackets);
  if (g.empty()) {
    ExprArray empty;
    empty.brackets = std::move(brackets);
    return Expr(std::move(empty));
  }
  KX_TRY(auto first, parse_expr(g));
  // The token after the first expression decides between the forms: `;` means a repeat, otherwise
  // the elements of a list go on.
  if (g.peek_punct(';')) return finish_repeat(g, std::move(brackets), std::move(first));
  ExprArray arr;
  arr.brackets = std::move(brackets);
  KX_CHECK(parse_more_elems(g, arr.elems, std::move(first)));
  return Expr(std::move(arr));
}

// BlockExpression, with `unsafe`, `async` `move`?, or `const` before it
KX_NOINLINE Result<Expr> parse_expr_block(Cursor& c) {
  ExprBlock b;
  // The loop takes whatever stands before the group, so callers must first check that the words
  // ahead are valid qualifiers. For `async move { }` it collects two tokens. It also stops at an
  // invisible group, which may hold a block fragment that parse_block reads.
  while (!c.empty() && !c.peek_group(Delimiter::Brace) && !c.peek_group(Delimiter::None)) {
    b.qualifiers.push(c.next());  // `unsafe`, `const`, `async`, `async move`
  }
  KX_TRY(b.block, parse_block(c));
  return Expr(std::move(b));
}

// LoopLabel: LIFETIME_OR_LABEL `:`, then a loop or a block
KX_NOINLINE Result<Expr> parse_expr_label(Cursor& c) {
  Label label;
  KX_TRY(label.name, parse_lifetime(c));
  // The callers have checked that a single `:` follows the lifetime.
  label.colon = c.next();
  return parse_labelled(c, std::move(label));
}

// QualifiedPathInExpression, then what may follow a path
KX_NOINLINE Result<Expr> parse_expr_qpath(Cursor& c, ExprFlags flags) {
  KX_TRY(auto qp, parse_qpath(c, PathStyle::Expr));
  return finish_path_expr(c, flags, std::move(qp.first), std::move(qp.second));
}

// PathInExpression, then what may follow a path
KX_NOINLINE Result<Expr> parse_expr_path_start(Cursor& c, ExprFlags flags) {
  KX_TRY(auto path, parse_expr_path(c));
  return finish_path_expr(c, flags, std::nullopt, std::move(path));
}

// LetChainCondition: `let` Pattern `=` Scrutinee
KX_NOINLINE Result<Expr> parse_expr_let(Cursor& c, ExprFlags flags) {
  ExprLet l;
  l.let_token = c.next();
  KX_TRY(l.pat, parse_pat(c));
  if (!peek_single_eq(c)) return c.expected("`=`");
  l.eq = c.next();
  // The scrutinee of `let` binds tighter than `&&` (let chains).
  KX_TRY(l.expr, parse_prec(c, ExprFlags{flags.no_struct, false}, kCompare));
  // In `let Some(x) = a && b` the scrutinee stops at `a`, because `&&` (4) is weaker than kCompare
  // (5). The enclosing parse_prec then joins the whole `let` and `b` with `&&`.
  return Expr(std::move(l));
}

// `return x`, `break 'a x`, `continue 'a`.
KX_NOINLINE Result<Expr> parse_expr_jump(Cursor& c, ExprFlags flags) {
  // The operand inherits `no_struct` from the surrounding head, but not the statement rule.
  ExprFlags operand{flags.no_struct, false};
  if (c.peek_keyword("return")) {
    ExprReturn r;
    r.return_token = c.next();
    // The operand is optional, so it is read only if the next token can begin one: `return;`
    // leaves `expr` empty. In a head such as `if return { }` the brace is not taken as the
    // operand.
    if (can_begin_expr(c, flags.no_struct)) {
      KX_TRY(auto e, parse_prec(c, operand, kAssign));
      r.expr = Box<Expr>(std::move(e));
    }
    return Expr(std::move(r));
  }
  if (c.peek_keyword("break")) {
    ExprBreak b;
    b.break_token = c.next();
    // A lifetime followed by `:` is not the target of the `break` but the label of a loop that is
    // its value, as in `break 'a: loop { }`.
    if (c.peek_lifetime() && !peek_single_colon(c, c.lifetime_width())) {
      KX_TRY(auto lt, parse_lifetime(c));
      b.label = std::move(lt);
    }
    if (can_begin_expr(c, flags.no_struct)) {
      KX_TRY(auto e, parse_prec(c, operand, kAssign));
      b.expr = Box<Expr>(std::move(e));
    }
    return Expr(std::move(b));
  }
  ExprContinue k;
  k.continue_token = c.next();
  // `continue` takes no value, so a lifetime here can only be its target and no colon is looked
  // for.
  if (c.peek_lifetime()) {
    KX_TRY(auto lt, parse_lifetime(c));
    k.label = std::move(lt);
  }
  return Expr(std::move(k));
}

// ExpressionWithoutBlock / ExpressionWithBlock without operators: literals, paths, groups,
// blocks, control flow, closures, jumps
Result<Expr> parse_primary(Cursor& c, ExprFlags flags) {
  // Reads one operand without prefix or postfix operators. The checks below only peek, so `t`
  // remains the token ahead until a branch consumes it and returns.
  const TokenTree* t = c.peek();
  if (!t) return c.expected("expression");
  switch (t->kind()) {
    case TokenKind::Literal: {
      ExprLit lit;
      lit.lit = c.next();
      return Expr(std::move(lit));
    }
    case TokenKind::Group:
      switch (t->delimiter()) {
        case Delimiter::None:
          // `$lt: loop { ... }`: a label handed over as a lifetime fragment.
          if (c.peek_lifetime() && peek_single_colon(c, 1)) return parse_expr_label(c);
          return parse_expr_group(c);
        case Delimiter::Parenthesis:
          return parse_expr_parenthesized(c);
        case Delimiter::Bracket:
          return parse_expr_bracketed(c);
        case Delimiter::Brace:
          return parse_expr_block(c);
      }
      return c.expected("expression");
    case TokenKind::Punct:
      if (t->is_punct('|')) return parse_closure(c, flags);
      if (c.peek_lifetime()) {
        // A lifetime is two tokens here, the quote and the name, so its colon is looked for at
        // offset 2. Without the colon it is no expression.
        if (!peek_single_colon(c, 2)) return c.expected("expression");
        return parse_expr_label(c);
      }
      if (t->is_punct('<')) return parse_expr_qpath(c, flags);
      if (peek_colon2(c)) return parse_expr_path_start(c, flags);
      return c.expected("expression");
    case TokenKind::Ident:
      break;
  }
  // Identifiers and keywords.
  if (t->is_raw() || !is_keyword(t->text()) || t->is_ident("self") || t->is_ident("Self") ||
      t->is_ident("super") || t->is_ident("crate")) {
    // `_` arrives as an identifier token, so it is sorted out before the path parse.
    if (t->is_ident("_")) {
      ExprInfer infer;
      infer.underscore = c.next();
      return Expr(std::move(infer));
    }
    return parse_expr_path_start(c, flags);
  }
  // These two arrive as identifier tokens, but become literal nodes.
  if (t->is_ident("true") || t->is_ident("false")) {
    ExprLit lit;
    lit.lit = c.next();
    return Expr(std::move(lit));
  }
  // Must come before the tests for `for`, `const` and `async`, since those words also open
  // closures: `for<'a> |x|`, `const || 1`, `async move |x| x`.
  if (peek_closure_start(c)) return parse_closure(c, flags);
  if (t->is_ident("if")) return parse_if(c);
  if (t->is_ident("match")) return parse_match(c);
  if (t->is_ident("loop") || t->is_ident("while") || t->is_ident("for")) {
    return parse_labelled(c, std::nullopt);
  }
  if (t->is_ident("unsafe") || t->is_ident("const")) {
    // parse_expr_block does not check its qualifiers, so the brace right after the keyword is
    // verified here; the `async` case below does the same for its two forms.
    if (!c.peek_group(Delimiter::Brace, 1)) return c.expected("expression");
    return parse_expr_block(c);
  }
  if (t->is_ident("async")) {
    bool braces = c.peek_group(Delimiter::Brace, 1) ||
                  (c.peek_keyword("move", 1) && c.peek_group(Delimiter::Brace, 2));
    if (!braces) return c.expected("expression");
    return parse_expr_block(c);
  }
  if (t->is_ident("let")) return parse_expr_let(c, flags);
  if (t->is_ident("return") || t->is_ident("break") || t->is_ident("continue")) {
    return parse_expr_jump(c, flags);
  }
  return c.expected("expression");
}

// Postfix operators, each wrapping `e` in place.

// ErrorPropagationExpression: Expression `?`
KX_NOINLINE Status postfix_try(Cursor& c, Expr& e) {
  ExprTry x;
  // The operand read so far becomes the child and `e` is then overwritten with the new node. All
  // the postfix functions work this way, so a chain such as `a?.b` grows outward from `a`.
  x.expr = std::move(e);
  x.question = c.next();
  e = Expr(std::move(x));
  return Ok{};
}

// FieldExpression: Expression `.` (IDENT | TUPLE_INDEX); AwaitExpression: Expression `.` `await`
// MethodCallExpression: Expression `.` PathExprSegment `(` CallParams? `)`
KX_NOINLINE Status postfix_dot(Cursor& c, Expr& e) {
  // The dot is still ahead at offset 0, so the word after it is at offset 1.
  if (c.peek_keyword("await", 1)) {
    ExprAwait a;
    a.base = std::move(e);
    a.dot = c.next();
    a.await_token = c.next();
    e = Expr(std::move(a));
    return Ok{};
  }
  // The literal is kept whole as the member. Where `t.0.1` comes with `0.1` as a single token, the
  // result is one ExprField with the member `0.1`, not two nested ones.
  if (c.peek_literal(1)) {
    ExprField f;
    f.base = std::move(e);
    f.dot = c.next();
    f.member = c.next();
    e = Expr(std::move(f));
    return Ok{};
  }
  // The dot is held in a local because the node it belongs to, field or method call, is known only
  // after the name.
  TokenTree dot = c.next();
  KX_TRY(auto name, c.expect_ident());
  // Parentheses or `::` after the name make it a method call, so `a.b(x)` is one ExprMethodCall.
  // Calling what a field holds takes `(a.b)(x)`, which becomes an ExprCall.
  if (!peek_colon2(c) && !c.peek_group(Delimiter::Parenthesis)) {
    ExprField f;
    f.base = std::move(e);
    f.dot = std::move(dot);
    f.member = std::move(name);
    e = Expr(std::move(f));
    return Ok{};
  }
  ExprMethodCall m;
  m.dot = std::move(dot);
  m.method = std::move(name);
  if (peek_colon2(c)) {
    KX_TRY(auto colon2, c.expect_puncts("::"));
    KX_TRY(auto args, parse_angle_args(c, std::move(colon2)));
    m.turbofish = std::move(args);
  }
  // After a turbofish the parentheses are required: `a.b::<T>` alone is an error here.
  KX_TRY(m.parens, c.expect_group(Delimiter::Parenthesis));
  KX_TRY(m.args, parse_group_all(c, m.parens, parse_expr_list));
  m.receiver = std::move(e);
  e = Expr(std::move(m));
  return Ok{};
}

// CallExpression: Expression `(` CallParams? `)`
KX_NOINLINE Status postfix_call(Cursor& c, Expr& e) {
  ExprCall call;
  call.parens = c.next();
  KX_TRY(call.args, parse_group_all(c, call.parens, parse_expr_list));
  call.func = std::move(e);
  e = Expr(std::move(call));
  return Ok{};
}

// IndexExpression: Expression `[` Expression `]`
KX_NOINLINE Status postfix_index(Cursor& c, Expr& e) {
  ExprIndex ix;
  // parse_postfix has seen the bracket group, so it is taken without a check.
  ix.brackets = c.next();
  KX_TRY(ix.index, parse_group_all(c, ix.brackets, [](Cursor& s) { return parse_expr(s); }));
  ix.expr = std::move(e);
  e = Expr(std::move(ix));
  return Ok{};
}

// the postfix operators (`?`, `.`, calls, indexing) after an operand
Result<Expr> parse_postfix(Cursor& c, Expr e) {
  // The loop does not recurse, but `a.b.c` puts each operator one level above the last, and
  // walking or printing the result descends through those levels. The count is therefore kept per
  // operator.
  DepthCounter wraps(c);
  while (true) {
    Status st = Ok{};
    if (c.peek_punct('?')) {
      KX_CHECK(wraps.add());
      st = postfix_try(c, e);
    } else if (c.peek_punct('.') && !c.peek_puncts("..")) {
      KX_CHECK(wraps.add());
      st = postfix_dot(c, e);
    } else if (c.peek_group(Delimiter::Parenthesis)) {
      KX_CHECK(wraps.add());
      st = postfix_call(c, e);
    } else if (c.peek_group(Delimiter::Bracket)) {
      KX_CHECK(wraps.add());
      st = postfix_index(c, e);
    } else {
      // No postfix operator is ahead. This includes `..`, which is left for parse_prec to read as
      // a range.
      return e;
    }
    KX_CHECK(st);
  }
}

// parse_unary and this function call each other without passing through parse_prec, so an input
// such as `- - - x` needs a depth guard here as well. The operand includes its postfix operators,
// which makes `-a.b()` the negation of the call, while `as` is read later: `-a as T` casts the
// negated value.
KX_NOINLINE Result<Expr> parse_prefixed(Cursor& c, ExprFlags flags) {
  DepthGuard guard(c);
  KX_CHECK(guard.status());
  if (c.peek_punct('&')) {
    ExprReference r;
    r.and_token = c.next();
    // `raw` is an ordinary identifier unless `const` or `mut` follows: `&raw` refers to a variable
    // of that name. `&&x` needs no case, as it becomes two nested references, one per `&`.
    if (c.peek_keyword("raw") && (c.peek_keyword("const", 1) || c.peek_keyword("mut", 1))) {
      r.raw = c.next();
      r.mutability = c.next();
    } else if (c.peek_keyword("mut")) {
      r.mutability = c.next();
    }
    KX_TRY(r.expr, parse_unary(c, flags));
    return Expr(std::move(r));
  }
  ExprUnary u;
  // parse_unary has checked that this token is `-`, `!` or `*`.
  u.op = c.next();
  KX_TRY(u.expr, parse_unary(c, flags));
  return Expr(std::move(u));
}

// UnaryExpr: (`-` | `!` | `*` | `&` `mut`? | `&raw const` | `&raw mut`) UnaryExpr | postfix
Result<Expr> parse_unary(Cursor& c, ExprFlags flags) {
  if (c.peek_punct('-') || (c.peek_punct('!') && !c.peek_puncts("!=")) || c.peek_punct('*') ||
      c.peek_punct('&')) {
    return parse_prefixed(c, flags);
  }
  KX_TRY(auto e, parse_primary(c, flags));
  return parse_postfix(c, std::move(e));
}

// Infix operators, each wrapping `lhs` in place.

// TypeCastExpression: Expression `as` TypeNoBounds
KX_NOINLINE Status infix_cast(Cursor& c, Expr& lhs) {
  ExprCast cast;
  cast.as_token = c.next();
  // The type is read without `+` bounds, so that in `x as u8 + 1` the `+` is left as an addition
  // to the cast.
  KX_TRY(cast.ty, parse_type_no_plus(c));
  cast.expr = std::move(lhs);
  lhs = Expr(std::move(cast));
  return Ok{};
}

// RangeExpression: Expression? (`..` | `..=`) Expression?
KX_NOINLINE Status infix_range(Cursor& c, Expr* lhs, Expr& out, ExprFlags flags) {
  // `lhs` is null for a range without a start. Otherwise it may be the same object as `out`, so it
  // must be moved into `r` before `out` is assigned.
  ExprRange r;
  r.limits = take_range_limits(c);
  // The end is optional: `a..` leaves it empty. In `for i in 0.. { }` the `no_struct` flag keeps
  // the loop body from being taken as the end.
  if (can_begin_expr(c, flags.no_struct)) {
    // The end is read one level above the range itself, so `0..n + 1` ends at `n + 1`, while an
    // assignment or another range operator is not drawn into it.
    KX_TRY(auto end, parse_prec(c, flags, kRange + 1));
    r.end = Box<Expr>(std::move(end));
  }
  if (lhs) r.start = Box<Expr>(std::move(*lhs));
  out = Expr(std::move(r));
  return Ok{};
}

// Expression BinOp Expression (arithmetic, comparison, lazy boolean, assignment)
KX_NOINLINE Status infix_binary(Cursor& c, Expr& lhs, BinOp op, ExprFlags flags) {
  ExprBinary b;
  for (size_t i = 0; i < op.len; ++i) b.op.push(c.next());
  // The minimum for the right side sets the associativity. Assignments use their own level, so `a
  // = b = c` is `a = (b = c)`. The others use one level more: in `a - b - c` the right side is
  // read with 11, stops before the second `-` (10), and the result is `(a - b) - c`.
  KX_TRY(b.right, parse_prec(c, flags, op.assign ? kAssign : op.prec + 1));
  b.left = std::move(lhs);
  lhs = Expr(std::move(b));
  return Ok{};
}

// The first operand: a range without start, a block-like expression in statement position,
// or a unary expression.
KX_NOINLINE Status parse_first_operand(Cursor& c, ExprFlags flags, bool stmt, Expr& lhs,
                                       bool& complete) {
  if (peek_range_limits(c)) return infix_range(c, nullptr, lhs, flags);
  // In statement position a block-like expression ends at its brace. Thus `if a { } *p = 1;` is
  // two statements and not a multiplication, and a parenthesis after the brace does not make a
  // call.
  if (stmt && peek_block_like_start(c)) {
    KX_TRY(auto e, parse_primary(c, flags));
    // Only a `.` or `?` carries the expression on, as in `match x { }.len()`. After that it is an
    // ordinary operand, and the loop in parse_prec may add operators to it.
    if (!(c.peek_punct('.') && !c.peek_puncts("..")) && !c.peek_punct('?')) {
      lhs = std::move(e);
      complete = true;  // a block-like statement ends here
      return Ok{};
    }
    KX_TRY(lhs, parse_postfix(c, std::move(e)));
    return Ok{};
  }
  KX_TRY(lhs, parse_unary(c, flags));
  return Ok{};
}

// Expression, by operator precedence (binding at least as tightly as `min_prec`)
Result<Expr> parse_prec(Cursor& c, ExprFlags flags, int min_prec) {
  // Nested groups, operands and closure bodies come back through this function, so the recursion
  // is bounded here.
  DepthGuard guard(c);
  KX_CHECK(guard.status());
  bool stmt = flags.stmt;
  // The statement rule holds for the first operand alone. Left set, it would reach the right-hand
  // sides, and `x = match y { } + 1` would stop after the brace.
  flags.stmt = false;
  Expr lhs;
  bool complete = false;
  KX_CHECK(parse_first_operand(c, flags, stmt, lhs, complete));
  if (complete) return lhs;
  // A long chain such as `a + b + c` nests to the left without recursion, so its levels are
  // counted apart from the guard.
  DepthCounter wraps(c);
  while (true) {
    Status st = Ok{};
    // `as` is a word and `..` a stop in the operator table, so both are tested before peek_binop.
    // An operator weaker than `min_prec` stays on the cursor for a caller further out.
    if (c.peek_keyword("as")) {
      if (kCast < min_prec) break;
      KX_CHECK(wraps.add());
      st = infix_cast(c, lhs);
    } else if (peek_range_limits(c)) {
      if (kRange < min_prec) break;
      KX_CHECK(wraps.add());
      st = infix_range(c, &lhs, lhs, flags);
    } else {
      auto op = peek_binop(c);
      if (!op || op->prec < min_prec) break;
      KX_CHECK(wraps.add());
      st = infix_binary(c, lhs, *op, flags);
    }
    KX_CHECK(st);
  }
  return lhs;
}

// Whether the tokens ahead start an item (inside a block, where items stay tokens).
bool peek_item(const Cursor& c) {
  // `n` is the width of the visibility: 0 without one, 1 for `pub`, 2 for `pub(crate)`. The tests
  // below look from there on.
  size_t n = 0;
  if (c.peek_keyword("pub")) {
    ++n;
    if (c.peek_group(Delimiter::Parenthesis, n)) ++n;
  }
  auto kw = [&](std::string_view w, size_t k = 0) { return c.peek_keyword(w, n + k); };
  if (kw("fn") || kw("struct") || kw("enum") || kw("impl") || kw("trait") || kw("mod") ||
      kw("use") || kw("type") || kw("extern")) {
    return true;
  }
  // `union` is a usable variable name, so it starts an item only when an identifier follows.
  if (kw("union") && c.peek_ident(n + 1)) return true;
  // `static` before `|`, `move` or `async` opens a closure; otherwise it declares an item.
  if (kw("static")) return !(c.peek_punct('|', n + 1) || kw("move", 1) || kw("async", 1));
  if (kw("const")) {
    // A name after `const` means a constant. `move`, `async` and `static` are taken out because
    // they may open a closure; `const async fn` is then let back in. `const { }` and `const |x|`
    // match nothing here and are read as expressions.
    return (c.peek_ident(n + 1) && !kw("move", 1) && !kw("async", 1) && !kw("static", 1)) ||
           kw("fn", 1) || kw("unsafe", 1) || kw("extern", 1) || (kw("async", 1) && kw("fn", 2));
  }
  // `unsafe { }` is an expression, so a second keyword is required; the same goes for `async`
  // below.
  if (kw("unsafe"))
    return kw("fn", 1) || kw("impl", 1) || kw("trait", 1) || kw("extern", 1) || kw("mod", 1);
  if (kw("async")) return kw("fn", 1) || (kw("unsafe", 1) && kw("fn", 2));
  if (kw("macro_rules") && c.peek_punct('!', n + 1)) return true;
  return false;
}

// The tokens of an item: up to a `;`, or up to its body braces for items that have one.
TokenStream take_item(Cursor& c, TokenStream tokens) {
  // `tokens` comes in holding what was already consumed, the attributes of the item, and the item
  // is added after it.
  size_t n = 0;
  if (c.peek_keyword("pub")) n = c.peek_group(Delimiter::Parenthesis, 1) ? 2 : 1;
  // These items may contain braces before their end, as in `use a::{b, c};` or `const X: u8 = { 1
  // };`, so a brace group must not stop them. `const fn` and its qualified forms are excluded
  // because they end at their body.
  bool to_semi = c.peek_keyword("use", n) || c.peek_keyword("type", n) ||
                 c.peek_keyword("static", n) ||
                 (c.peek_keyword("const", n) && !c.peek_keyword("fn", n + 1) &&
                  !c.peek_keyword("unsafe", n + 1) && !c.peek_keyword("async", n + 1) &&
                  !c.peek_keyword("extern", n + 1)) ||
                 (c.peek_keyword("extern", n) && c.peek_keyword("crate", n + 1));
  while (!c.empty()) {
    const TokenTree& t = c.next();
    tokens.push(t);
    // A `;` inside brackets or braces is not seen here, since a group is one token: `[u8; 4]` in a
    // type does not end the item. A `;` ends items of the other kind too, such as `struct S;`.
    if (t.is_punct(';')) break;
    if (!to_semi && t.is_group(Delimiter::Brace)) break;
  }
  return tokens;
}

}  // namespace

namespace detail {

// Decides whether an optional operand follows `return`, `break` or a range operator. It judges by
// the first tokens alone, so true does not promise that the parse will succeed.
bool can_begin_expr(const Cursor& c, bool no_struct) {
  const TokenTree* t = c.peek();
  if (!t) return false;
  switch (t->kind()) {
    case TokenKind::Literal:
      return true;
    case TokenKind::Group:
      // In a head the brace belongs to the enclosing `if`, `match` or loop.
      return !(no_struct && t->is_group(Delimiter::Brace));
    case TokenKind::Punct:
      return t->is_punct('-') || (t->is_punct('!') && !c.peek_puncts("!=")) || t->is_punct('*') ||
             t->is_punct('&') || t->is_punct('|') || t->is_punct('<') || c.peek_puncts("..") ||
             c.peek_lifetime() || c.peek_puncts("::");
    case TokenKind::Ident: {
      if (t->is_raw() || !is_keyword(t->text())) return true;
      // Keywords outside this list end the operand; after `return`, an `else` or `as` is not read
      // as its value. A new keyword in parse_primary must be added here, or it will not be
      // accepted as an operand.
      static constexpr std::string_view kExprKeywords[] = {
          "self",   "Self",  "super",    "crate", "true",   "false", "if",
          "match",  "loop",  "while",    "for",   "unsafe", "async", "move",
          "return", "break", "continue", "let",   "const",  "static"};
      for (auto k : kExprKeywords) {
        if (t->text() == k) return true;
      }
      return false;
    }
  }
  return false;
}

// Lets statements and match arms ask for the statement rule.
Result<Expr> parse_expr_flags(Cursor& c, ExprFlags flags) { return parse_prec(c, flags, kAssign); }

Result<Block> parse_block_token(Cursor& c, const TokenTree& brace) {
  Block b;
  b.brace = brace;
  // Without block parsing the contents stay tokens in `brace`, with `stmts` empty and `parsed`
  // false. Code reading `stmts` must check `parsed` to tell this from an empty block.
  if (c.parse_blocks()) {
    Cursor g = c.enter(brace);
    KX_TRY(b.stmts, parse_stmts(g));
    b.parsed = true;
  }
  return b;
}

}  // namespace detail

Result<Expr> parse_expr(Cursor& c) { return parse_prec(c, ExprFlags{}, kAssign); }

Result<Expr> parse_expr_no_struct(Cursor& c) {
  // The flags are given in the order `no_struct`, `stmt`.
  return parse_prec(c, ExprFlags{true, false}, kAssign);
}

// BlockExpression: `{` InnerAttribute* Statements? `}`
Result<Block> parse_block(Cursor& c) {
  if (peek_block_fragment(c)) {
    // A `$b:block` fragment.
    TokenTree group = c.next();
    // The fragment is an invisible group around the brace group, so the block is read from its
    // first token.
    KX_TRY(auto b, parse_block_token(c, group.stream()[0]));
    // Kept so that Block::to_tokens can print the block inside the same group again. The move
    // comes last because the brace is read out of `group` above.
    b.group = std::move(group);
    return b;
  }
  KX_TRY(auto brace, c.expect_group(Delimiter::Brace));
  return parse_block_token(c, brace);
}

namespace {
// LetStatement: OuterAttribute* `let` PatternNoTopAlt (`:` Type)? (`=` Expression (`else`
// BlockExpression)?)? `;`
KX_NOINLINE Result<Stmt> parse_local(Cursor& c, std::vector<Attribute> attrs) {
  Local l;
  l.attrs = std::move(attrs);
  l.let_token = c.next();
  KX_TRY(l.pat, parse_pat(c));
  if (peek_single_colon(c)) {
    l.colon = c.next();
    KX_TRY(auto ty, parse_type(c));
    l.ty = Box<Type>(std::move(ty));
  }
  if (peek_single_eq(c)) {
    l.eq = c.next();
    KX_TRY(auto init, parse_expr(c));
    l.init = Box<Expr>(std::move(init));
    // The initializer stops before this `else`, which is no operator. The `else` of an `if`
    // initializer has already been consumed by parse_if, so what is found here belongs to the
    // `let`.
    if (c.peek_keyword("else")) {
      l.else_token = c.next();
      KX_TRY(auto b, parse_block(c));
      l.diverge = std::move(b);
    }
  }
  // Required even when the `let` is the last statement of the block.
  KX_TRY(l.semi, c.expect_punct(';'));
  return Stmt(std::move(l));
}

// ExpressionStatement: ExpressionWithoutBlock `;` | ExpressionWithBlock `;`?
KX_NOINLINE Result<Stmt> parse_expr_stmt(Cursor& c, std::vector<Attribute> attrs) {
  StmtExpr s;
  s.attrs = std::move(attrs);
  KX_TRY(s.expr, parse_expr_flags(c, ExprFlags{false, true}));
  if (c.peek_punct(';')) {
    s.semi = c.next();
  } else if (!c.empty() && !s.expr.is_block_like()) {
    // Two kinds of expression may go without the `;`: the last one in the block and a block-like
    // one.
    return c.expected("`;`");
  }
  return Stmt(std::move(s));
}

// Statement: `;` | Item | LetStatement | ExpressionStatement
KX_NOINLINE Result<Stmt> parse_stmt(Cursor& c) {
  if (c.peek_punct(';')) {
    StmtEmpty empty;
    empty.semi = c.next();
    return Stmt(std::move(empty));
  }
  // Marks the place before the attributes, so that an item can be stored with them.
  Cursor start = c.fork();
  KX_TRY(auto attrs, parse_outer_attributes(c));
  if (c.peek_keyword("let")) return parse_local(c, std::move(attrs));
  // Items are tested before expressions because `unsafe`, `const`, `async` and `static` can begin
  // either.
  if (peek_item(c)) {
    StmtItem item;
    if (c.parse_blocks()) {
      Cursor f = start.fork();
      // A trial on a fork: if the item is not a function that parses, the error is dropped and
      // `fn` stays empty. The tokens are taken from `c` in both cases.
      auto parsed = parse_item_fn(f);
      if (parsed) item.fn = Box<ItemFn>(std::move(parsed).value());
    }
    // `c` stands after the attributes, so the tokens since `start` are exactly those, and
    // take_item adds the rest.
    item.tokens = take_item(c, c.tokens_since(start));
    return Stmt(std::move(item));
  }
  return parse_expr_stmt(c, std::move(attrs));
}
}  // namespace

// Statements: Statement* Expression?
Result<std::vector<Stmt>> parse_stmts(Cursor& c) {
  std::vector<Stmt> stmts;
  // Inner attributes at the top of a block are kept as an item-like token statement.
  if (peek_inner_attr(c)) {
    Cursor start = c.fork();
    // The parsed attributes are dropped: the call serves to move the cursor past them and to
    // report errors.
    KX_CHECK(parse_inner_attributes(c));
    StmtItem item;
    item.tokens = c.tokens_since(start);
    stmts.push_back(Stmt(std::move(item)));
  }
  // There is no end marker to look for, as the cursor covers just the contents of the block.
  while (!c.empty()) {
    KX_TRY(auto stmt, parse_stmt(c));
    stmts.push_back(std::move(stmt));
  }
  return stmts;
}

// MatchArm: OuterAttribute* Pattern MatchArmGuard? `=>` Expression `,`?
Result<Arm> parse_arm(Cursor& c) {
  Arm a;
  KX_TRY(a.attrs, parse_outer_attributes(c));
  KX_TRY(a.pat, parse_pat(c));
  if (c.peek_keyword("if")) {
    a.if_token = c.next();
    // The guard ends by itself before `=>`, which peek_binop reports as no operator.
    KX_TRY(auto guard, parse_expr(c));
    a.guard = Box<Expr>(std::move(guard));
  }
  KX_TRY(a.fat_arrow, c.expect_puncts("=>"));
  // The statement rule ends a block body at its brace. Otherwise, in `a => { } (b, c) => 1`, the
  // next pattern would be read as the arguments of a call.
  KX_TRY(a.body, parse_expr_flags(c, ExprFlags{false, true}));
  if (c.peek_punct(',')) {
    a.comma = c.next();
  } else if (!c.empty() && !a.body->is_block_like()) {
    // The comma may be missing after the last arm or after a block-like body.
    return c.expected("`,`");
  }
  return a;
}

}  // namespace kalvex::syntax
