// The nesting bound: input nested deeper than the bound is the error "nesting too deep", never
// a stack overflow; input nested less deeply parses.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "syntax/syntax.hpp"
#include "tokens/lexer.hpp"

namespace kalvex::syntax {
namespace {

// A count of zero or less gives an empty string. Copies are joined with nothing between them, so
// callers put any needed gap into `s`: `repeat("& ", 3)` is `& & & `, not `&&&`.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// `open` * n + `middle` + `close` * n.
std::string nested(const std::string& open, const std::string& middle, const std::string& close,
                   int n) {
  // For example, `nested("Vec<", "u8", "> ", 2)` gives `Vec<Vec<u8> > `; the space inside `close`
  // keeps neighbouring `>` apart.
  return repeat(open, n) + middle + repeat(close, n);
}

using Parse = std::function<Status(const TokenStream&)>;

// The adapters drop the tree and keep only success or the error, so parsers with different result
// types fit the one `Parse` signature and can share a table.
Parse as_type() {
  return [](const TokenStream& s) -> Status {
    KX_CHECK(parse_type(s));
    return Ok{};
  };
}
Parse as_expr() {
  return [](const TokenStream& s) -> Status {
    KX_CHECK(parse_expr(s));
    return Ok{};
  };
}
Parse as_pat() {
  return [](const TokenStream& s) -> Status {
    KX_CHECK(parse_pat(s));
    return Ok{};
  };
}
Parse as_item() {
  return [](const TokenStream& s) -> Status {
    KX_CHECK(parse_item_fn(s));
    return Ok{};
  };
}
Parse as_arms() {
  return [](const TokenStream& s) -> Status {
    // `parse_arm` takes one arm from the cursor, unlike the whole-stream parsers above, so the
    // loop runs until nothing is left. It ends only because a successful arm moves the cursor on.
    Cursor c(s);
    while (!c.empty()) KX_CHECK(parse_arm(c));
    return Ok{};
  };
}

// A lexing failure is recorded without stopping the test, and the caller then goes on with an
// empty stream. The text must stay within the lexer's own nesting bound; deeper groups come from
// `wrapped`.
TokenStream lex_flat(const std::string& text) {
  auto r = lex(text);
  EXPECT_TRUE(r.ok()) << "lex failed";
  return r.ok() ? r->tokens : TokenStream{};
}

// `prefix (` * n + `middle` + `) suffix` * n, the groups built directly (the lexer bounds its
// own nesting).
TokenStream wrapped(const std::string& prefix, Delimiter d, const std::string& middle,
                    const std::string& suffix, int n) {
  TokenStream inner = lex_flat(middle);
  TokenStream pre = lex_flat(prefix);
  TokenStream post = lex_flat(suffix);
  // Builds from the inside out, one layer a turn: prefix `a +`, middle `1` and n = 2 give `1`,
  // then `a + (1)`, then `a + (a + (1))`. With n = 0 the middle comes back bare.
  for (int i = 0; i < n; ++i) {
    // `pre` is copied because each layer needs it again, while `inner` can be moved into the group
    // since it is assigned anew at the end of the turn.
    TokenStream next = pre;
    next.push(TokenTree::group(d, std::move(inner), Span::input(0), Span::input(1)));
    next.append(post);
    inner = std::move(next);
  }
  return inner;
}

// One way of nesting: `tokens` builds the input for a given depth, `parse` is the entry point that
// reads it, and `name` labels failures.
struct Shape {
  const char* name;
  std::function<TokenStream(int)> tokens;
  Parse parse;
};

const Delimiter kParen = Delimiter::Parenthesis;

// Two tests run over the whole table, so a new row must parse at depth 30 and fail with the
// nesting error at 10000. The rows for left chains, method chains, `else if` and casts are flat
// text, yet they meet the bound too, only at a length beyond the 1800 links that
// `LongFlatChainsParse` requires to work.
const Shape kShapes[] = {
    {"paren types", [](int n) { return wrapped("", kParen, "u8", "", n); }, as_type()},
    {"references", [](int n) { return lex_flat(repeat("& ", n) + "u8"); }, as_type()},
    {"generic args", [](int n) { return lex_flat(nested("Vec<", "u8", "> ", n)); }, as_type()},
    {"slices", [](int n) { return wrapped("", Delimiter::Bracket, "u8", "", n); }, as_type()},
    {"fn returns", [](int n) { return lex_flat(repeat("fn() -> ", n) + "u8"); }, as_type()},
    {"dyn bounds", [](int n) { return wrapped("Box<dyn Fn", kParen, "u8", ">", n); }, as_type()},
    {"invisible groups", [](int n) { return wrapped("", Delimiter::None, "u8", "", n); },
     as_type()},
    {"paren exprs", [](int n) { return wrapped("", kParen, "1", "", n); }, as_expr()},
    {"negations", [](int n) { return lex_flat(repeat("- ", n) + "1"); }, as_expr()},
    {"right operands", [](int n) { return wrapped("a +", kParen, "1", "", n); }, as_expr()},
    {"left chains", [](int n) { return lex_flat("1" + repeat(" + 1", n)); }, as_expr()},
    {"method chains", [](int n) { return lex_flat("x" + repeat(".f()", n)); }, as_expr()},
    {"closures", [](int n) { return lex_flat(repeat("|x| ", n) + "x"); }, as_expr()},
    {"else ifs", [](int n) { return lex_flat("if a {}" + repeat(" else if a {}", n)); }, as_expr()},
    {"assignments", [](int n) { return lex_flat(repeat("a = ", n) + "1"); }, as_expr()},
    {"casts", [](int n) { return lex_flat("x" + repeat(" as u8", n)); }, as_expr()},
    {"arrays", [](int n) { return wrapped("", Delimiter::Bracket, "1", "", n); }, as_expr()},
    {"calls", [](int n) { return wrapped("f", kParen, "1", "", n); }, as_expr()},
    {"paren pats", [](int n) { return wrapped("", kParen, "x", "", n); }, as_pat()},
    {"ref pats", [](int n) { return lex_flat(repeat("& ", n) + "x"); }, as_pat()},
    {"tuple structs", [](int n) { return wrapped("S", kParen, "x", "", n); }, as_pat()},
    {"blocks in types",
     [](int n) {
       // For n = 2 this is `[u8; { { 1 } }]`. A block in an array length has its statements
       // parsed, so each brace is a real level of recursion here.
       TokenStream t = lex_flat("u8;");
       t.append(wrapped("", Delimiter::Brace, "1", "", n));
       TokenStream out;
       out.push(TokenTree::group(Delimiter::Bracket, t, Span::input(0)));
       return out;
     },
     as_type()},
    {"arg types",
     [](int n) {
       // For n = 2 this is `fn f(x: ((u8))) {}`, which puts the depth in a parameter's type rather
       // than at the top of the input.
       TokenStream args = lex_flat("x:");
       args.append(wrapped("", kParen, "u8", "", n));
       TokenStream out = lex_flat("fn f");
       out.push(TokenTree::group(kParen, args, Span::input(0)));
       out.append(lex_flat("{}"));
       return out;
     },
     as_item()},
    {"invisible items", [](int n) { return wrapped("", Delimiter::None, "fn f() {}", "", n); },
     as_item()},
    {"invisible visibility",
     [](int n) {
       // Groups without delimiters cannot be spelled in source text, so the layers around `pub`
       // are built directly and the function follows as ordinary tokens.
       TokenStream out = wrapped("", Delimiter::None, "pub", "", n);
       out.append(lex_flat("fn f() {}"));
       return out;
     },
     as_item()},
    {"invisible metas", [](int n) { return wrapped("", Delimiter::None, "a = 1", "", n); },
     [](const TokenStream& s) -> Status {
       KX_CHECK(parse_meta_list(s));
       return Ok{};
     }},
    {"arm bodies",
     [](int n) {
       // For n = 2 this is `_ => ((1))`: the nesting sits in the body, reached through the arm
       // parser.
       TokenStream out = lex_flat("_ =>");
       out.append(wrapped("", kParen, "1", "", n));
       return out;
     },
     as_arms()},
};

TEST(SyntaxDepth, ModerateNestingParses) {
  // Failures are only recorded, so one bad shape does not hide the ones after it.
  for (const Shape& s : kShapes) {
    Status st = s.parse(s.tokens(30));
    EXPECT_TRUE(st.ok()) << s.name << ": " << (st.ok() ? "" : st.error().message);
  }
}

// A tree as deep as the parser allows can be printed, copied, walked and destroyed.
struct CountLifetimes : Visit {
  // The count starts at zero and is not reset between walks, so each tree gets a fresh visitor.
  int n = 0;
  void visit_lifetime(const Lifetime&) override { ++n; }
};

TEST(SyntaxDepth, DeepestTreesPrintCopyAndWalk) {
  for (int n : {50, 100, 120}) {
    // Each level carries one lifetime, so a count of exactly n later shows that the walk reached
    // the innermost reference.
    TokenStream refs = lex_flat(repeat("&'a ", n) + "u8");
    auto t = parse_type(refs);
    if (!t.ok()) continue;  // past the bound for this shape
    // Printing and walking use the copy, so a copy that lost part of the tree would show up in
    // either check.
    Type copy = *t;
    EXPECT_TRUE(identical(copy.tokens(), refs));
    CountLifetimes v;
    v.visit_type(copy);
    EXPECT_EQ(v.n, n);
  }
  // Unlike the loop above, which skips depths past the bound, 100 parentheses are required to
  // parse.
  TokenStream parens = wrapped("", Delimiter::Parenthesis, "a", "", 100);
  auto e = parse_expr(parens);
  ASSERT_TRUE(e.ok());
  Expr copy = *e;
  EXPECT_TRUE(identical(copy.tokens(), parens));
}

// Flat chains are not nesting: an unrolled sum, a long method chain, an `else if` ladder parse
// at lengths real code reaches (hundreds) and far beyond, and their trees, as deep as the chain
// is long, still print back, copy, walk and get destroyed.
TEST(SyntaxDepth, LongFlatChainsParse) {
  // Chains are given as text, not tokens: their brackets stand side by side instead of inside each
  // other, so the lexer can read them at full length.
  struct Chain {
    const char* name;
    std::function<std::string(int)> text;
  };
  const Chain chains[] = {
      {"sum", [](int n) { return "1" + repeat(" + 1", n); }},
      {"method calls", [](int n) { return "x" + repeat(".f(1)", n); }},
      {"else ifs",
       [](int n) { return "if a { 1 }" + repeat(" else if a { 1 }", n) + " else { 2 }"; }},
      {"indexing", [](int n) { return "x" + repeat("[0]", n); }},
      {"casts", [](int n) { return "x" + repeat(" as u8", n); }},
      {"sum in an arm", [](int n) { return "match x { _ => 1" + repeat(" + 1", n) + " }"; }},
  };
  for (const Chain& chain : chains) {
    for (int n : {256, 300, 1800}) {
      TokenStream tokens = lex_flat(chain.text(n));
      auto e = parse_expr(tokens);
      ASSERT_TRUE(e.ok()) << chain.name << " " << n << ": " << e.error().message;
      Expr copy = *e;
      EXPECT_TRUE(identical(copy.tokens(), tokens)) << chain.name;
      // These chains hold no lifetimes, so the count is not checked; the walk only has to get
      // through the tree.
      CountLifetimes v;
      v.visit_expr(copy);
    }
  }
}

// The exact message matters: an ordinary syntax error would also fail the parse, but would not
// show that the bound stopped it. Building and releasing 10000 nested groups is part of the run as
// well, so the token types must cope with that depth themselves.
TEST(SyntaxDepth, DeepNestingIsAnError) {
  for (const Shape& s : kShapes) {
    Status st = s.parse(s.tokens(10000));
    ASSERT_FALSE(st.ok()) << s.name;
    EXPECT_EQ(st.error().message, "nesting too deep") << s.name;
  }
}

}  // namespace
}  // namespace kalvex::syntax
