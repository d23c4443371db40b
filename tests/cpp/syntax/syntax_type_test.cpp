// Types: round trips at any depth, the kind of node each type is read as, where parts start and
// end, and the errors of malformed types.
#include <gtest/gtest.h>

#include "syntax_test_util.hpp"

namespace kalvex::syntax {
namespace {

using testing::error_of;
using testing::lexed;
using testing::round_trip;
using testing::text_of;

// The one-argument form that round_trip and error_of need: both call their parser with nothing but
// the token stream.
Result<Type> type(const TokenStream& s) { return parse_type(s); }

// The name of the alternative a type was read as.
std::string kind(const Type& t) {
  // Indexed by the position of the alternative held in the variant, so the names must stand in the
  // order in which Type declares its alternatives. There are 14 of them, for indices 0 to 13, and
  // the lookup has no bounds check: a new alternative needs its name here, at the same position.
  static const char* names[] = {"path",         "reference", "ptr",   "slice",   "array",
                                "tuple",        "paren",     "group", "bare_fn", "impl_trait",
                                "trait_object", "never",     "infer", "macro"};
  return names[t.v.index()];
}

// Each text passes three checks: round_trip demands the same tokens with the same spans when
// printed, kind tells which alternative was chosen, and text_of shows that the node knows its
// first and last token.
TEST(SyntaxType, KindsAndRoundTrips) {
  struct Case {
    const char* text;
    const char* kind;
  };
  // Several rows differ by one detail that decides the kind. `(T)` is a paren while `(T,)` and
  // `()` are tuples; `[u8]` is a slice while `[u8; 4]` is an array. `Fn(A, B) -> C` alone stays a
  // path, but a `+` or a leading `for<'a>` makes a trait object even without `dyn`.
  const Case cases[] = {
      {"u8", "path"},
      {"::std::vec::Vec<T>", "path"},
      {"Vec<Vec<Vec<u8>>>", "path"},
      {"HashMap<K, V, S,>", "path"},
      {"<Vec<T> as IntoIterator>::Item", "path"},
      {"<T>::Output", "path"},
      {"<T as a::Trait<'a>>::Assoc<U>::More", "path"},
      {"Foo<'a, 'static, '_>", "path"},
      {"Foo<{ N + 1 }, 3, -1, true, 'x'>", "path"},
      {"Foo<N>", "path"},
      {"Iterator<Item = u8>", "path"},
      {"Trait<Assoc<'a, T> = Vec<T>, N = 3, M = { 1 }>", "path"},
      {"Trait<Item: Clone + Send, Other<u8>: 'a>", "path"},
      {"Fn(A, B) -> C", "path"},
      {"FnMut()", "path"},
      {"&'a mut T", "reference"},
      {"&&T", "reference"},
      {"& 'a [u8]", "reference"},
      {"*const T", "ptr"},
      {"*mut *const u8", "ptr"},
      {"[u8]", "slice"},
      {"[u8; 4]", "array"},
      {"[[u8; N]; { M * 2 }]", "array"},
      {"[u8; size_of::<T>()]", "array"},
      {"()", "tuple"},
      {"(T,)", "tuple"},
      {"(A, B, C)", "tuple"},
      {"(T)", "paren"},
      {"fn()", "bare_fn"},
      {"for<'a> fn(&'a u8) -> &'a u8", "bare_fn"},
      {"unsafe extern \"C\" fn(x: i32, _: u8, ...) -> !", "bare_fn"},
      {"extern fn(#[attr] u8, ...,)", "bare_fn"},
      {"fn(fn(&u8) -> u8) -> fn() -> u8", "bare_fn"},
      {"impl Trait", "impl_trait"},
      {"impl Trait + use<'a, T>", "impl_trait"},
      {"impl for<'a> Fn(&'a u8) + Send + 'static", "impl_trait"},
      {"impl ?Sized + (Trait) + ~const Drop", "impl_trait"},
      {"dyn Trait", "trait_object"},
      {"dyn for<'a> Fn(&'a u8) -> bool + Send + 'static", "trait_object"},
      {"dyn 'a + Trait", "trait_object"},
      {"Trait + Send", "trait_object"},
      {"for<'a> Fn(&'a u8)", "trait_object"},
      {"!", "never"},
      {"_", "infer"},
      {"mac!(impl Clone)", "macro"},
      {"a::mac![x]", "macro"},
      {"Vec<fn()->u8>", "path"},
      {"Box<dyn Fn() -> u8 + Send>", "path"},
      {"Option<Box<dyn FnOnce(&mut Ctx<'_>) -> Result<(), E> + 'a>>", "path"},
  };
  for (const Case& c : cases) {
    LexedSource src = lexed(c.text);
    auto t = round_trip(src, type);
    // Ends the whole test at the first text that does not parse, because the checks below
    // dereference the result.
    ASSERT_TRUE(t.ok()) << c.text;
    EXPECT_EQ(kind(*t), c.kind) << c.text;
    // The texts have no space or comment at either end, so the span from first to last token must
    // give back the entire literal. A node that left out its leading `&` or its closing `>` would
    // yield a shorter text here.
    EXPECT_EQ(text_of(src, *t), c.text);
  }
}

TEST(SyntaxType, StructureOfNestedParts) {
  {
    LexedSource src = lexed("dyn for<'a> Fn(&'a u8) -> bool + Send + 'static");
    auto t = type(src.tokens);
    ASSERT_TRUE(t.ok());
    const auto& obj = t->as<TypeTraitObject>();
    // The bounds are `for<'a> Fn(&'a u8) -> bool`, `Send` and `'static`. The return type has to
    // stop before the first `+`; otherwise `Send` would be taken into it and the count would fall
    // below 3.
    ASSERT_EQ(obj.bounds.size(), 3u);
    const TraitBound& fn = obj.bounds[0].as<TraitBound>();
    ASSERT_TRUE(fn.lifetimes);
    EXPECT_EQ(text_of(src, *fn.lifetimes), "for<'a>");
    // The accessor yields a pointer for the `(...) -> ...` form of arguments, so it is tested
    // before the inputs and the output are read through it.
    const auto* args = fn.path.segments[0].arguments.parenthesized();
    ASSERT_TRUE(args);
    EXPECT_EQ(text_of(src, args->inputs[0]), "&'a u8");
    EXPECT_EQ(text_of(src, *args->output->ty), "bool");
    EXPECT_TRUE(obj.bounds[2].is<Lifetime>());
  }
  {
    // `->` of the inner function type is not the end of the generic list.
    LexedSource src = lexed("Vec<fn()->u8>");
    auto t = type(src.tokens);
    ASSERT_TRUE(t.ok());
    const auto* args = t->as<TypePath>().path.segments[0].arguments.angle_bracketed();
    ASSERT_EQ(args->args.size(), 1u);
    EXPECT_EQ(text_of(src, args->args[0]), "fn()->u8");
  }
  {
    LexedSource src = lexed("<Vec<T> as IntoIterator>::Item");
    auto t = type(src.tokens);
    const TypePath& p = t->as<TypePath>();
    // A qualified path is stored in three parts: the type before `as`, the trait after it, and the
    // rest, which keeps its leading `::`.
    ASSERT_TRUE(p.qself);
    EXPECT_EQ(text_of(src, *p.qself->ty), "Vec<T>");
    EXPECT_EQ(text_of(src, *p.qself->trait_path), "IntoIterator");
    EXPECT_EQ(text_of(src, p.path), "::Item");
  }
  {
    LexedSource src = lexed("Trait<Item = u8, N = 3, Elem: Copy, 'a, T, { N }>");
    auto t = type(src.tokens);
    const auto& args = t->as<TypePath>().path.segments[0].arguments.angle_bracketed()->args;
    // One argument of each form, told apart by what follows the name: `= u8` gives an associated
    // type, `= 3` an associated constant and `:` a constraint. A lone `T` is read as a type,
    // although it could equally name a constant; only the braces make `{ N }` a constant argument.
    ASSERT_EQ(args.size(), 6u);
    EXPECT_TRUE(args[0].is<AssocType>());
    EXPECT_TRUE(args[1].is<AssocConst>());
    EXPECT_TRUE(args[2].is<Constraint>());
    EXPECT_TRUE(args[3].is<Lifetime>());
    EXPECT_TRUE(args[4].is<Type>());
    EXPECT_TRUE(args[5].is<ConstArg>());
  }
  {
    LexedSource src = lexed("unsafe extern \"C\" fn(x: i32, _: u8, ...) -> !");
    auto t = type(src.tokens);
    const TypeBareFn& f = t->as<TypeBareFn>();
    EXPECT_TRUE(f.unsafe_token);
    EXPECT_EQ(f.abi->name->text(), "\"C\"");
    // The `...` is not counted among the inputs; it is kept in `variadic`.
    ASSERT_EQ(f.inputs.size(), 2u);
    EXPECT_EQ(f.inputs[0].name->text(), "x");
    EXPECT_EQ(f.inputs[1].name->text(), "_");
    EXPECT_TRUE(f.variadic);
    EXPECT_TRUE(f.output->ty->is<TypeNever>());
  }
  {
    LexedSource src = lexed("impl Iterator<Item = impl Clone> + use<'a, T>");
    auto t = type(src.tokens);
    const auto& it = t->as<TypeImplTrait>();
    // The `+` after the closing `>` belongs to the outer type, and `use<'a, T>` counts as a bound
    // of its own kind, so there are two. The inner `impl Clone` stays inside the first.
    ASSERT_EQ(it.bounds.size(), 2u);
    EXPECT_TRUE(it.bounds[1].is<PreciseCapture>());
    EXPECT_EQ(it.bounds[1].as<PreciseCapture>().params.size(), 2u);
  }
}

TEST(SyntaxType, NoPlusAfterReference) {
  // `&dyn A + B` is not one type: the `+` is left over.
  EXPECT_EQ(error_of("&dyn A + B", type), "unexpected token @ +");
  // With parentheses the `+` belongs to the trait object inside them, and the whole is one type
  // again.
  LexedSource src = lexed("&(dyn A + B)");
  EXPECT_TRUE(round_trip(src, type).ok());
}

// A None-delimited group has no source text of its own, so the test builds it by hand around lexed
// tokens and compares streams instead of using text_of.
TEST(SyntaxType, InvisibleGroupHoldsAType) {
  TokenStream input;
  input.push(TokenTree::group(Delimiter::None, lexed("Vec<u8>").tokens, Span::call_site()));
  auto t = parse_type(input);
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t->is<TypeGroup>());
  // The group must survive as a node: printing only the `Vec<u8>` inside it would lose the
  // delimiters and differ from the input.
  EXPECT_TRUE(identical(t->tokens(), input));
  TokenStream refd = lexed("&").tokens;
  // Puts the group right after the `&`, which makes it the referenced type.
  refd.append(input);
  auto r = parse_type(refd);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->as<TypeReference>().elem->is<TypeGroup>());
}

TEST(SyntaxType, Errors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The part after `@` is the source text under the error. At the end of the input there is none,
  // so those strings end in `@ ` with nothing behind it. Inside brackets the error falls on the
  // closing delimiter instead, as for `[u8; ]`, whereas `Vec<u8` runs to the end of the input,
  // because angle brackets are plain punctuation and form no group.
  const Case cases[] = {
      {"", "unexpected end of input, expected type @ "},
      {"Vec<u8", "unexpected end of input, expected one of: `,`, `>` @ "},
      {"Vec<u8 u16>", "expected one of: `,`, `>` @ u16"},
      {"[u8; ]", "unexpected end of input, expected expression @ ]"},
      {"[u8 4]", "expected `;` @ 4"},
      {"(u8 u16)", "expected `,` @ u16"},
      {"*u8", "expected one of: `const`, `mut` @ u8"},
      {"fn u8", "expected `(` @ u8"},
      {"u8 u16", "unexpected token @ u16"},
      {"<T as>::X", "expected identifier @ >"},
      {"<T>", "unexpected end of input, expected `::` @ "},
      {"=", "expected type @ ="},
      {"dyn", "expected type @ dyn"},
      {"impl", "unexpected end of input, expected trait bound @ "},
      {"&'a", "unexpected end of input, expected type @ "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.text, type), c.error) << c.text;
  }
}

TEST(SyntaxType, PathsAndGenerics) {
  LexedSource path = lexed("::a::b<T>::c");
  auto p = round_trip(path, [](const TokenStream& s) { return parse_path(s); });
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->leading_colon);
  // The leading `::` is held apart from the segments, which are `a`, `b<T>` and `c`.
  EXPECT_EQ(p->segments.size(), 3u);
  LexedSource generics = lexed("<'a: 'b + 'c, 'd:, T: ?Sized + Copy = u8, const N: usize = { 3 }>");
  auto g = round_trip(generics, [](const TokenStream& s) { return parse_generics(s); });
  ASSERT_TRUE(g.ok());
  ASSERT_EQ(g->params.size(), 4u);
  // `'d:` has a colon but no bounds. The colon has to be stored separately from the empty list, or
  // printing would drop it and the round trip would fail.
  const auto& d = g->params[1].as<LifetimeParam>();
  EXPECT_TRUE(d.colon);
  EXPECT_TRUE(d.bounds.empty());
  LexedSource where = lexed("where 'a: 'b, for<'x> &'x T: Into<&'x u8> + 'a, [T; 2]: Copy,");
  auto w = round_trip(where, [](const TokenStream& s) { return parse_where_clause(s); });
  ASSERT_TRUE(w.ok());
  // The comma after `Copy` ends the third predicate and does not start a fourth.
  EXPECT_EQ(w->predicates.size(), 3u);
  EXPECT_TRUE(w->predicates[0].is<PredicateLifetime>());
  EXPECT_TRUE(w->predicates[1].as<PredicateType>().lifetimes);
}

TEST(SyntaxType, CopiesAreIndependentAndCompareByTokens) {
  LexedSource a = lexed("Vec<&'a u8>");
  LexedSource b = lexed("Vec<&'a\n   u8>");
  auto ta = type(a.tokens);
  auto tb = type(b.tokens);
  ASSERT_TRUE(ta.ok() && tb.ok());
  EXPECT_TRUE(*ta == *tb);  // spans ignored
  Type copy = *ta;
  auto& inner = copy.as<TypePath>().path.segments[0].arguments.angle_bracketed()->args[0];
  // Changes a lifetime deep inside the copy: the first argument of `Vec`, then the reference, then
  // its lifetime. Had the copy shared any of these nodes, the original would print `'b` too.
  inner.as<Type>().as<TypeReference>().lifetime->ident = make_ident("b", Span::call_site());
  EXPECT_FALSE(copy == *ta);
  EXPECT_EQ(ta->tokens().to_string(), "Vec <& 'a u8 >");
  EXPECT_EQ(copy.tokens().to_string(), "Vec <& 'b u8 >");
}

}  // namespace
}  // namespace kalvex::syntax
