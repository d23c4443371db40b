// Expressions, patterns and match arms: exact extents where naive scanners go wrong, the kinds
// of node read, block-like bodies, and errors.
#include <gtest/gtest.h>

#include <vector>

#include "syntax_test_util.hpp"

namespace kalvex::syntax {
namespace {

using testing::describe;
using testing::error_of;
using testing::lexed;
using testing::round_trip;
using testing::text_of;

// Reads arms until the input is empty, as the match_target parser does; returns each arm's
// source text, or the error.
std::vector<std::string> arms_of(const LexedSource& src) {
  // An error becomes the last entry, after the arms already read, so a single list comparison
  // covers both good and bad input.
  std::vector<std::string> out;
  Cursor c(src.tokens);
  while (!c.empty()) {
    auto arm = parse_arm(c);
    if (!arm.ok()) {
      out.push_back("error: " + describe(src, arm.error()));
      // Without the break, a failed arm that left the cursor in place would be reported forever,
      // since the loop ends only on an empty cursor.
      break;
    }
    // The text includes the arm's trailing comma when there is one, which is why expected entries
    // end in `,`.
    out.push_back(text_of(src, *arm));
  }
  return out;
}

TEST(SyntaxArm, ExtentsThatTripNaiveScanners) {
  struct Case {
    const char* text;
    std::vector<std::string> arms;
  };
  // The rows turn on where an arm ends. A comma between closure bars or inside generic arguments
  // does not end it, and `<` opens arguments in `x as Vec<u8>` but compares in `a < b && c > d`. A
  // block body such as `{ 1 }` ends its arm without a comma, while `{ x }.len()` goes on as an
  // expression and needs one. `async { 1 }` needs a comma too, although it ends in a brace,
  // whereas `m! { }` does not.
  const Case cases[] = {
      {"\"a\" => |x, y: u8, (p, q): (u8, u8)| x + y + p, _ => 0",
       {"\"a\" => |x, y: u8, (p, q): (u8, u8)| x + y + p,", "_ => 0"}},
      {"\"a\" => f::<u8, Vec<u16>>(x, y), \"b\" => x as Vec<u8>, \"c\" => a < b && c > d,",
       {"\"a\" => f::<u8, Vec<u16>>(x, y),", "\"b\" => x as Vec<u8>,", "\"c\" => a < b && c > d,"}},
      {"\"a\" => { 1 } \"b\" => { 2 } _ => { 3 }",
       {"\"a\" => { 1 }", "\"b\" => { 2 }", "_ => { 3 }"}},
      {"\"a\" => { x }.len(), \"b\" => { y }? , _ => unsafe { z }",
       {"\"a\" => { x }.len(),", "\"b\" => { y }? ,", "_ => unsafe { z }"}},
      {"\"a\" => if let Some(x) = y && let Ok(z) = w && z > 0 { 1 } else { 2 } _ => 3",
       {"\"a\" => if let Some(x) = y && let Ok(z) = w && z > 0 { 1 } else { 2 }", "_ => 3"}},
      {"\"a\" => S { x: 1, y }, \"b\" => T { ..Default::default() }, _ => 0",
       {"\"a\" => S { x: 1, y },", "\"b\" => T { ..Default::default() },", "_ => 0"}},
      {"\"a\" => 0..=5, \"b\" => ..n, \"c\" => m.., _ => ..",
       {"\"a\" => 0..=5,", "\"b\" => ..n,", "\"c\" => m..,", "_ => .."}},
      {"\"a\" => 'l: { break 'l 1 } \"b\" => 'm: loop { continue 'm } _ => 0",
       {"\"a\" => 'l: { break 'l 1 }", "\"b\" => 'm: loop { continue 'm }", "_ => 0"}},
      {"\"a\" => match x { 1 => 2, _ => 3 } _ => match y { _ => 4 }.max(1)",
       {"\"a\" => match x { 1 => 2, _ => 3 }", "_ => match y { _ => 4 }.max(1)"}},
      {"\"a\" => while x {} \"b\" => for i in 0.. {} \"c\" => loop {} _ => async move { 1 }",
       {"\"a\" => while x {}", "\"b\" => for i in 0.. {}", "\"c\" => loop {}",
        "_ => async move { 1 }"}},
      {"\"a\" | \"b\" if x == S { a: 1 } => return, | \"c\" => break, _ => continue",
       {"\"a\" | \"b\" if x == S { a: 1 } => return,", "| \"c\" => break,", "_ => continue"}},
      {"\"a\" => x = y += 1, \"b\" => -x.0.1 as i64 * 2, _ => &mut *p",
       {"\"a\" => x = y += 1,", "\"b\" => -x.0.1 as i64 * 2,", "_ => &mut *p"}},
      {"\"a\" => println!(\"{}\", x), \"b\" => vec![1; 3], \"c\" => m! { } _ => [a, b]",
       {"\"a\" => println!(\"{}\", x),", "\"b\" => vec![1; 3],", "\"c\" => m! { }", "_ => [a, b]"}},
      {"\"a\" => move || x.await?, \"b\" => async |x| x, _ => static || 1",
       {"\"a\" => move || x.await?,", "\"b\" => async |x| x,", "_ => static || 1"}},
      {"\"a\" => <T as Tr>::f(x), \"b\" => &raw const x, \"c\" => (1, 2).0, _ => x[1..]",
       {"\"a\" => <T as Tr>::f(x),", "\"b\" => &raw const x,", "\"c\" => (1, 2).0,",
        "_ => x[1..]"}},
      {"\"a\" => if a { b } else if c { d } else { e }.to_string(), _ => 0",
       {"\"a\" => if a { b } else if c { d } else { e }.to_string(),", "_ => 0"}},
      {"#[cfg(x)] \"a\" => x, _ => |a| -> u8 { a }",
       {"#[cfg(x)] \"a\" => x,", "_ => |a| -> u8 { a }"}},
      {"\"a\" => x \"b\" => y", {"error: expected `,` @ \"b\""}},
      {"\"a\" => async { 1 } _ => 2", {"error: expected `,` @ _"}},
      {"\"a\" = > 1", {"error: expected `=>` @ ="}},
      {"\"a\" =>", {"error: unexpected end of input, expected expression @ "}},
      {"\"a\" => ,", {"error: expected expression @ ,"}},
      {"\"a\" => 1 + , _ => 2", {"error: expected expression @ ,"}},
  };
  for (const Case& c : cases) {
    LexedSource src = lexed(c.text);
    // Comparing whole lists catches an arm split in two or two arms run together, not just wrong
    // text.
    EXPECT_EQ(arms_of(src), c.arms) << c.text;
  }
}

TEST(SyntaxArm, StructureOfAnArm) {
  // One input sets every optional part of an arm: attribute, leading bar, guard and a comma after
  // a block body, where it is not required.
  LexedSource src = lexed("#[a] | \"x\" | \"y\" if ok => { body } ,");
  auto arm = round_trip(src, [](const TokenStream& s) { return parse_arm(s); });
  ASSERT_TRUE(arm.ok());
  EXPECT_EQ(arm->attrs.size(), 1u);
  const PatOr& alts = arm->pat.as<PatOr>();
  // The bar before the first alternative is kept as a flag and adds no case, so `| "x" | "y"` has
  // two cases, not three.
  EXPECT_TRUE(alts.leading_vert);
  ASSERT_EQ(alts.cases.size(), 2u);
  EXPECT_TRUE(alts.cases[0].is<PatLit>());
  // The guard is optional, so its presence is asserted before it is read; the first `*` below
  // opens the optional, the second reaches the expression.
  ASSERT_TRUE(arm->guard);
  EXPECT_EQ(text_of(src, **arm->guard), "ok");
  EXPECT_TRUE(arm->body->is_block_like());
  // The comma is optional after a block body, so the arm has to remember whether it was written.
  EXPECT_TRUE(arm->comma);
  // The opposite case: a last arm with neither guard nor comma, whose body is not a block.
  LexedSource wild = lexed("_ => value + 1");
  auto w = round_trip(wild, [](const TokenStream& s) { return parse_arm(s); });
  EXPECT_TRUE(w->pat.is<PatWild>());
  EXPECT_FALSE(w->comma);
  EXPECT_TRUE(w->body->is<ExprBinary>());
}

// Maps the variant's index to a name, so the list must follow the order of the alternatives in
// `Expr::v`. Index 0 is `lit` and index 4 is `binary`. An alternative inserted in the middle
// shifts the names after it, and one added at the end without a name here is read out of bounds.
std::string expr_kind(const Expr& e) {
  static const char* names[] = {
      "lit",     "path",  "unary",  "reference", "binary", "range", "cast",     "let",
      "closure", "block", "if",     "match",     "while",  "loop",  "for",      "call",
      "method",  "field", "index",  "try",       "await",  "macro", "tuple",    "paren",
      "group",   "array", "repeat", "struct",    "return", "break", "continue", "infer"};
  return names[e.v.index()];
}

// The outermost node and its left operand together show how the parser grouped the operators.
TEST(SyntaxExpr, PrecedenceAndKinds) {
  struct Case {
    const char* text;
    const char* kind;
    const char* left;  // text of the left operand of a binary/cast/range, else ""
  };
  // `a - b - c` has the left operand `a - b`, so subtraction groups from the left, while `a = b =
  // c` has just `a`, so assignment groups from the right. In `-a as u8 + b` the left side is `-a
  // as u8`: the minus binds tighter than the cast, and the cast tighter than the sum. `*x.y()` is
  // a unary node because the method call is applied before the dereference.
  const Case cases[] = {
      {"a = b = c", "binary", "a"},
      {"a + b * c", "binary", "a"},
      {"a * b + c", "binary", "a * b"},
      {"a - b - c", "binary", "a - b"},
      {"a || b && c", "binary", "a"},
      {"a && b || c", "binary", "a && b"},
      {"a == b && c", "binary", "a == b"},
      {"a | b ^ c & d", "binary", "a"},
      {"a << b + c", "binary", "a"},
      {"-a as u8 + b", "binary", "-a as u8"},
      {"x as u8 as u16", "cast", "x as u8"},
      {"a..b + c", "range", "a"},
      {"a += b << c", "binary", "a"},
      {"a <<= 2", "binary", "a"},
      {"*x.y()", "unary", ""},
      {"&mut x[0]", "reference", ""},
      {"x?.y.await", "await", ""},
      {"f(x)(y)", "call", ""},
      {"x.f::<u8>().g()", "method", ""},
      {"x.0.1", "field", ""},
      {"(x)", "paren", ""},
      {"(x,)", "tuple", ""},
      {"()", "tuple", ""},
      {"[0; N]", "repeat", ""},
      {"[]", "array", ""},
      {"S { a, b: 2, ..c }", "struct", ""},
      {"<S as T>::C", "path", ""},
      {"Vec::<u8>::new", "path", ""},
      {"m!{}", "macro", ""},
      {"|| {}", "closure", ""},
      {"for<'a> |x: &'a u8| -> &'a u8 { x }", "closure", ""},
      {"'a: loop { break 'a; }", "loop", ""},
      {"if let A | B = c { } else { }", "if", ""},
      {"while let Some(x) = it.next() { }", "while", ""},
      {"for (i, x) in v.iter().enumerate() { }", "for", ""},
      {"match x { }", "match", ""},
      {"const { 1 }", "block", ""},
      {"unsafe { f() }", "block", ""},
      {"return", "return", ""},
      {"break 'a x", "break", ""},
      {"_", "infer", ""},
      {"true", "lit", ""},
      {"-1", "unary", ""},
      {"..", "range", ""},
      {"..=x", "range", ""},
  };
  for (const Case& c : cases) {
    LexedSource src = lexed(c.text);
    auto e = round_trip(src, [](const TokenStream& s) { return parse_expr(s); });
    ASSERT_TRUE(e.ok()) << c.text;
    EXPECT_EQ(expr_kind(*e), c.kind) << c.text;
    // Stays empty for kinds without a left operand, matching the `""` in the table. An expression
    // holds one alternative, so at most one of the three branches below sets it.
    std::string left;
    if (auto* b = e->get_if<ExprBinary>()) left = text_of(src, *b->left);
    if (auto* k = e->get_if<ExprCast>()) left = text_of(src, *k->expr);
    // The start of a range is optional: `a..b + c` gives `a`, while `..` and `..=x` give an empty
    // string.
    if (auto* r = e->get_if<ExprRange>()) left = r->start ? text_of(src, **r->start) : "";
    EXPECT_EQ(left, c.left) << c.text;
  }
}

TEST(SyntaxExpr, NoStructLiteralInConditions) {
  // The brace after `x` is the body, not a struct literal.
  LexedSource src = lexed("if x == y { a } else { b }");
  auto e = parse_expr(src.tokens);
  ASSERT_TRUE(e.ok());
  // If `y { a }` were taken as a struct literal, the condition would swallow the body and no block
  // would be left for the `if`.
  EXPECT_EQ(text_of(src, *e->as<ExprIf>().cond), "x == y");
  LexedSource m = lexed("match S { a: 1 }.a { _ => 0 }");
  // A struct literal at the head of a match needs parentheses, else the braces are the arms.
  EXPECT_FALSE(parse_expr(m.tokens).ok());
  // Inside parentheses the restriction is lifted, so the literal is read whole and the last braces
  // are left for the arms.
  LexedSource p = lexed("match (S { a: 1 }).a { _ => 0 }");
  EXPECT_TRUE(parse_expr(p.tokens).ok());
}

TEST(SyntaxExpr, Errors) {
  auto expr = [](const TokenStream& s) { return parse_expr(s); };
  struct Case {
    const char* text;
    const char* error;
  };
  // Each expected string is the message, then ` @ `, then the token where the error was found;
  // nothing follows when the input itself ran out. Running out inside a group points at its
  // closing delimiter instead, so `S { 1 }` reports `}`. `a b` fails only after `a` has parsed as
  // a whole expression, because the leftover `b` is not allowed.
  const Case cases[] = {
      {"", "unexpected end of input, expected expression @ "},
      {"a +", "unexpected end of input, expected expression @ "},
      {"a b", "unexpected token @ b"},
      {"f(a b)", "expected `,` @ b"},
      {"if x", "unexpected end of input, expected `{` @ "},
      {"x.", "unexpected end of input, expected identifier @ "},
      {"|x y| x", "expected one of: `,`, `|` @ y"},
      {"let", "unexpected end of input, expected pattern @ "},
      {"S { 1 }", "unexpected end of input, expected `:` @ }"},
      {"'a: x", "expected one of: `loop`, `while`, `for`, `{` @ x"},
      {"fn", "expected expression @ fn"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.text, expr), c.error) << c.text;
  }
}

// Works by variant index like `expr_kind`, so the names must stay in the order of the alternatives
// in `Pat::v`, from `wild` at 0 to `or` at 15.
std::string pat_kind(const Pat& p) {
  static const char* names[] = {"wild",  "ident", "rest",         "lit",    "range", "tuple",
                                "paren", "group", "tuple_struct", "struct", "slice", "reference",
                                "path",  "macro", "const",        "or"};
  return names[p.v.index()];
}

TEST(SyntaxPat, Kinds) {
  struct Case {
    const char* text;
    const char* kind;
  };
  // Several neighbours differ by a single token: `(a)` is a paren, but `(a,)` and `(..)` are
  // tuples, and a lone `x` is an ident while `a::B` and `Self` are paths. `-1` is one literal
  // here, although as an expression it is a unary node. A leading bar is enough to make `| A` an
  // or-pattern with a single alternative.
  const Case cases[] = {
      {"_", "wild"},
      {"x", "ident"},
      {"ref mut x", "ident"},
      {"mut x", "ident"},
      {"x @ Some(_)", "ident"},
      {"r#type", "ident"},
      {"1", "lit"},
      {"-1", "lit"},
      {"\"s\"", "lit"},
      {"b'a'", "lit"},
      {"true", "lit"},
      {"1..=5", "range"},
      {"'a'..='z'", "range"},
      {"..=5", "range"},
      {"5..", "range"},
      {"-10..-1", "range"},
      {"A::MIN..=A::MAX", "range"},
      {"(a, .., b)", "tuple"},
      {"(..)", "tuple"},
      {"(a,)", "tuple"},
      {"()", "tuple"},
      {"(a)", "paren"},
      {"S(a, b)", "tuple_struct"},
      {"a::S(..)", "tuple_struct"},
      {"S { a, b: 1, ref c, .. }", "struct"},
      {"S { 0: x, #[cfg(a)] y }", "struct"},
      {"<T as Tr>::C", "path"},
      {"a::B", "path"},
      {"Self", "path"},
      {"[a, rest @ .., b]", "slice"},
      {"&mut x", "reference"},
      {"&&x", "reference"},
      {"m!(x)", "macro"},
      {"const { 1 }", "const"},
      {"A | B", "or"},
      {"| A", "or"},
      {"Some(A | B) | None", "or"},
  };
  for (const Case& c : cases) {
    LexedSource src = lexed(c.text);
    auto p = round_trip(src, [](const TokenStream& s) { return parse_pat(s); });
    ASSERT_TRUE(p.ok()) << c.text;
    EXPECT_EQ(pat_kind(*p), c.kind) << c.text;
  }
  // The table checks only the kind, so this binding with `ref`, `mut` and a subpattern at once
  // checks that each part lands in its own field.
  LexedSource src = lexed("ref mut whole @ (a, b)");
  auto p = parse_pat(src.tokens);
  const PatIdent& id = p->as<PatIdent>();
  EXPECT_TRUE(id.by_ref && id.mut_token && id.subpat);
  EXPECT_EQ(id.ident.text(), "whole");
  // The subpattern is optional, so it is read with two dereferences, as the arm's guard is; the
  // line above has already checked that it is present.
  EXPECT_EQ(text_of(src, **id.subpat), "(a, b)");
}

TEST(SyntaxBlock, StatementsParsedInsideTypes) {
  // In an array length, the block's statements are parsed (a walk must reach into them).
  LexedSource src = lexed("[u8; { let x: &'a u8 = &1; fn g() {} struct S; *x as usize + N }]");
  // The array length holds a `let` with a lifetime in its type, two items and a closing
  // expression, so a walk that skipped the block would miss `'a`.
  auto t = round_trip(src, [](const TokenStream& s) { return parse_type(s); });
  ASSERT_TRUE(t.ok());
  const Expr& len = *t->as<TypeArray>().len;
  const Block& b = len.as<ExprBlock>().block;
  EXPECT_TRUE(b.parsed);
  // The four statements end in different ways: the `let` and `struct S;` at a semicolon, the
  // function at its brace, and the last expression at the end of the block.
  ASSERT_EQ(b.stmts.size(), 4u);
  EXPECT_TRUE(b.stmts[0].is<Local>());
  EXPECT_TRUE(b.stmts[1].is<StmtItem>());
  EXPECT_TRUE(b.stmts[2].is<StmtItem>());
  // The semicolon belongs to the item's own text and does not count as a statement of its own.
  EXPECT_EQ(text_of(src, b.stmts[2]), "struct S;");
  EXPECT_TRUE(b.stmts[3].is<StmtExpr>());
  // Elsewhere a block stays one token.
  LexedSource e = lexed("{ anything at all ; }");
  // The words inside are not valid statements, so success here shows that the contents were kept
  // as tokens and not read.
  auto blk = parse_block(e.tokens);
  ASSERT_TRUE(blk.ok());
  EXPECT_FALSE(blk->parsed);
}

}  // namespace
}  // namespace kalvex::syntax
