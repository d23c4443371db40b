// Function items and signatures: round trips of hard signatures, their structure, inner
// attributes, changes to a signature, and the errors of malformed items.
#include <gtest/gtest.h>

#include "syntax_test_util.hpp"

namespace kalvex::syntax {
namespace {

using testing::describe;
using testing::error_of;
using testing::lexed;
using testing::round_trip;
using testing::text_of;

// Runs function items through the parser and checks what comes back. lexed turns source text into
// tokens, this wrapper parses them, and the result is read field by field, printed again with
// tokens(), or turned into an error text. Because the wrapper is a plain one-argument callable, it
// can be handed to round_trip and error_of. Where text_of is used, the LexedSource has to stay in
// scope, since a node is mapped back to its written text through it.
Result<ItemFn> item(const TokenStream& s) { return parse_item_fn(s); }

// Checks success alone; the shape of the results is checked in the tests below. An undeclared 'a,
// as in `fn f(&'a self)`, is fine because parsing looks at syntax and resolves no names.
TEST(SyntaxItem, HardSignaturesRoundTrip) {
  // Neighbouring string literals without a comma are joined, and some long cases rely on that. A
  // comma dropped between two cases would silently merge them into one.
  const char* cases[] = {
      "fn f() {}",
      "pub fn f<'a, 'b: 'a, T: ?Sized + for<'x> Fn(&'x T) -> bool, const N: usize = { 4 }>"
      "(x: &'a T) -> [u8; N] where T: 'b, 'b: 'a + 'static, {}",
      "pub(crate) const unsafe extern \"C\" fn f(x: i32, mut args: ...) {}",
      "pub(in crate::a) async fn f(&self) -> Result<(), Box<dyn Error + Send + Sync>> {}",
      "pub(self) fn f(self) {} ",
      "pub(super) fn f(mut self) {}",
      "fn f(&mut self) {}",
      "fn f(&'a self) {}",
      "fn f(&'a mut self, x: u8,) {}",
      "fn f(self: Box<Self>) {}",
      "fn f(mut self: Pin<&mut Self>) {}",
      "fn f(#[attr] self: Rc<Self>) {}",
      "fn r#match(r#type: u8) -> r#dyn {}",
      "safe fn f() {}",
      "unsafe fn f() {}",
      "extern fn f() {}",
      "fn f(#[cfg(x)] a: u8, #[attr] (a, b): (u8, u16), S { x, y: z, .. }: S, "
      "[a, .., b]: [u8; 4], &mut v: &mut u8, _: u8, ref mut w @ Some(_): Option<u8>) {}",
      "fn f<#[cfg(x)] 'a, #[attr] T, #[attr] const N: u8>() {}",
      "fn f(x: impl Iterator<Item = impl Clone> + use<'a>) -> impl Sized + use<> {}",
      "extern \"C\" fn v(x: i32, ...) {}",
      "unsafe extern \"C\" fn v(#[attr] x: i32, #[a] ...,) {}",
      "fn f<'a:>() {}",
      "fn f() where for<'a> fn(&'a u8): Clone, T:, {}",
      "fn f<T: Iterator<Item: Send, Item2<'a> = u8>, const M: bool = true>() {}",
      "fn f<const N: i32 = -1, const K: usize = N>() {}",
      "fn f(g: &dyn for<'x> Fn(&'x u8) -> bool, h: fn(fn(&u8) -> u8) -> fn() -> u8) {}",
      "fn f() -> Vec<fn()->u8> {}",
      "#[inline] #[doc = \"x\"] fn f() { #![allow(unused)] let x = 1; }",
      "fn f<T>(x: <T as Iterator>::Item, y: <T>::Output, z: ::std::vec::Vec<T>) {}",
      "fn f(x: Box<dyn Fn(u8) -> u8 + Send + 'static>) {}",
      "fn f(x: &(dyn Trait + Send), y: *const [u8], z: *mut (), w: (u8,), v: !) {}",
      "fn f() -> impl Future<Output = ()> + ~const Drop {}",
  };
  for (const char* text : cases) {
    LexedSource src = lexed(text);
    EXPECT_TRUE(round_trip(src, item).ok());
  }
}

TEST(SyntaxItem, ReceiverForms) {
  struct Case {
    const char* text;
    bool reference;
    // Written without the apostrophe, as name() returns it; empty means the receiver has no
    // lifetime.
    const char* lifetime;
    bool mut;
    // Source text after the colon; empty for the shorthand forms, where ty is unset.
    const char* ty;
  };
  // In the last case the `&` belongs to the type, not to the receiver: `mut self: &Self` expects
  // reference false, mut true and ty `&Self`. Compare `&mut self`, which expects reference true,
  // mut true and no type.
  const Case cases[] = {
      {"fn f(self) {}", false, "", false, ""},
      {"fn f(mut self) {}", false, "", true, ""},
      {"fn f(&self) {}", true, "", false, ""},
      {"fn f(&mut self) {}", true, "", true, ""},
      {"fn f(&'a self) {}", true, "a", false, ""},
      {"fn f(&'a mut self) {}", true, "a", true, ""},
      {"fn f(self: Box<Self>) {}", false, "", false, "Box<Self>"},
      {"fn f(mut self: &Self) {}", false, "", true, "&Self"},
  };
  for (const Case& c : cases) {
    LexedSource src = lexed(c.text);
    auto f = round_trip(src, item);
    // ASSERT leaves the whole test here, because the lines below dereference f and would have no
    // item to read.
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(f->sig.inputs.size(), 1u) << c.text;
    ASSERT_TRUE(f->sig.inputs[0].is_receiver()) << c.text;
    const Receiver& r = f->sig.inputs[0].as<Receiver>();
    EXPECT_EQ(r.is_reference(), c.reference) << c.text;
    EXPECT_EQ(r.lifetime ? r.lifetime->name() : "", c.lifetime) << c.text;
    EXPECT_EQ(r.mut_token.has_value(), c.mut) << c.text;
    EXPECT_EQ(r.ty ? text_of(src, **r.ty) : "", c.ty) << c.text;
    EXPECT_EQ(src.text_of(r.self_token.span()), "self");
  }
}

TEST(SyntaxItem, SignatureStructure) {
  LexedSource src = lexed(
      "#[a] pub const async unsafe extern \"C\" fn r#f<'a, T: Copy, const N: usize, 'b: 'a>"
      "(x: &'a T, (p, q): (u8, u8), ...) -> &'b T where T: 'a {}");
  auto f = round_trip(src, item);
  ASSERT_TRUE(f.ok());
  const Signature& s = f->sig;
  EXPECT_TRUE(s.const_token && s.async_token);
  EXPECT_EQ(s.safety.kind, Safety::Kind::Unsafe);
  ASSERT_TRUE(s.abi && s.abi->name);
  // The ABI text keeps its quotes, so the expected value includes them.
  EXPECT_EQ(s.abi->name->text(), "\"C\"");
  EXPECT_TRUE(s.ident.is_raw());
  // `r#f` is split into a raw flag and the bare text, so comparing text() alone would not tell
  // `r#f` from `f`.
  EXPECT_EQ(s.ident.text(), "f");
  ASSERT_EQ(s.generics.params.size(), 4u);
  EXPECT_TRUE(s.generics.params[0].is<LifetimeParam>());
  EXPECT_TRUE(s.generics.params[1].is<TypeParam>());
  EXPECT_TRUE(s.generics.params[2].is<ConstParam>());
  // Picks the lifetimes out of the mixed parameter list and keeps their order: of 'a, T, N and 'b
  // it returns entries 0 and 3.
  auto lts = s.lifetime_params();
  ASSERT_EQ(lts.size(), 2u);
  EXPECT_EQ(lts[0]->lifetime.name(), "a");
  EXPECT_EQ(lts[1]->lifetime.name(), "b");
  EXPECT_EQ(lts[1]->bounds.size(), 1u);
  // Three arguments are written, but `...` is stored in variadic, which leaves two inputs.
  ASSERT_EQ(s.inputs.size(), 2u);
  const PatType& x = s.inputs[0].as<PatType>();
  EXPECT_TRUE(x.pat->is<PatIdent>());
  EXPECT_EQ(text_of(src, *x.ty), "&'a T");
  const PatType& pq = s.inputs[1].as<PatType>();
  EXPECT_TRUE(pq.pat->is<PatTuple>());
  EXPECT_EQ(text_of(src, pq), "(p, q): (u8, u8)");
  ASSERT_TRUE(s.variadic);
  EXPECT_FALSE(s.variadic->pat);
  ASSERT_TRUE(s.output);
  EXPECT_EQ(text_of(src, *s.output->ty), "&'b T");
  ASSERT_TRUE(s.generics.where_clause);
  EXPECT_EQ(text_of(src, *s.generics.where_clause), "where T: 'a");
  // The signature runs from its first qualifier to the end of the where clause. `#[a]`, `pub` and
  // the body are held by the item, so they do not appear in this text.
  EXPECT_EQ(text_of(src, s),
            "const async unsafe extern \"C\" fn r#f<'a, T: Copy, const N: usize, "
            "'b: 'a>(x: &'a T, (p, q): (u8, u8), ...) -> &'b T where T: 'a");
  EXPECT_EQ(f->vis.kind, Visibility::Kind::Public);
  EXPECT_EQ(f->attrs.size(), 1u);
}

// A function without a marker is None, which is kept apart from an explicit `safe`.
TEST(SyntaxItem, SafetyMarkers) {
  struct Case {
    const char* text;
    Safety::Kind kind;
  };
  const Case cases[] = {
      {"fn f() {}", Safety::Kind::None},
      {"unsafe fn f() {}", Safety::Kind::Unsafe},
      {"safe fn f() {}", Safety::Kind::Safe},
      {"safe extern \"C\" fn f() {}", Safety::Kind::Safe},
  };
  for (const Case& c : cases) {
    LexedSource src = lexed(c.text);
    auto f = round_trip(src, item);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->sig.safety.kind, c.kind) << c.text;
  }
}

TEST(SyntaxItem, VariadicWithPatternAndAttributes) {
  LexedSource src = lexed("unsafe extern \"C\" fn v(x: i32, #[a] args: ...,) {}");
  auto f = round_trip(src, item);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f->sig.variadic);
  EXPECT_EQ(f->sig.inputs.size(), 1u);
  EXPECT_EQ(f->sig.variadic->attrs.size(), 1u);
  ASSERT_TRUE(f->sig.variadic->pat);
  // The comma after `...` is part of the variadic node itself, so it shows up in the node's text.
  EXPECT_EQ(text_of(src, *f->sig.variadic), "#[a] args: ...,");
}

TEST(SyntaxItem, InnerAttributesMoveIntoTheAttributeList) {
  LexedSource src = lexed("#[outer] fn f() { #![inner] #![doc = \"x\"] stmt(); }");
  auto f = round_trip(src, item);
  ASSERT_TRUE(f.ok());
  // One outer attribute from before `fn` and two inner ones from the body, 1 + 2 = 3, in source
  // order. The is_inner() flag tells them apart afterwards.
  ASSERT_EQ(f->attrs.size(), 3u);
  EXPECT_FALSE(f->attrs[0].is_inner());
  EXPECT_TRUE(f->attrs[1].is_inner());
  EXPECT_TRUE(f->attrs[2].is_inner());
  EXPECT_EQ(f->inner_attrs().size(), 2u);
  // The block is left without the attributes; if they stayed in both places, printing the item
  // would write them twice.
  EXPECT_EQ(f->block.tokens().to_string(), "{ stmt () ; }");
  // The body keeps the spans of the written braces.
  EXPECT_EQ(src.text_of(f->block.brace.span()), "{");
  EXPECT_EQ(src.text_of(f->block.brace.close_span()), "}");
  // Printed unchanged, the item gives the written body group back, contents shared.
  TokenStream printed = f->tokens();
  EXPECT_EQ(printed.back().shared_stream(), src.tokens.back().shared_stream());
  // Without the inner attributes, the body prints without them.
  ItemFn copy = *f;
  // resize(1) keeps attrs[0], the outer attribute, and drops both inner ones. The edit is made on
  // a copy so that f stays as parsed.
  copy.attrs.resize(1);
  EXPECT_EQ(copy.tokens().to_string(), "# [ outer ] fn f () { stmt () ; }");
}

// With no inner attributes to take out, the body group must keep the contents of the input, first
// after parsing and then after printing. The body is the last token in both streams, so back()
// finds it.
TEST(SyntaxItem, UntouchedBodyKeepsItsToken) {
  LexedSource src = lexed("fn f() { a(); b(); }");
  auto f = item(src.tokens);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->block.brace.shared_stream(), src.tokens.back().shared_stream());
  EXPECT_EQ(f->tokens().back().shared_stream(), src.tokens.back().shared_stream());
}

TEST(SyntaxItem, ChangingASignature) {
  LexedSource src = lexed("fn f((a, b): (u8, u8), mut y: u8) -> u8 {}");
  auto f = item(src.tokens);
  ASSERT_TRUE(f.ok());
  // The setters change this copy; f keeps the original for the comparisons below.
  Signature s = f->sig;
  s.set_ident(make_ident("g_version", s.ident.span()));
  s.set_safety(Safety::unsafe_token(Span::call_site()));
  // The new arguments come from their own source, without parentheses, because set_inputs replaces
  // the list inside the existing pair.
  LexedSource args = lexed("arg_0: (u8, u8), y: u8");
  auto list = parse_fn_args(args.tokens);
  ASSERT_TRUE(list.ok());
  s.set_inputs(*list);
  EXPECT_EQ(s.tokens().to_string(), "unsafe fn g_version ( arg_0 : ( u8 , u8 ) , y : u8 ) -> u8");
  // The parentheses keep their spans; the original is unchanged.
  EXPECT_EQ(s.tokens()[3].span(), f->sig.parens.span());
  EXPECT_EQ(f->sig.tokens().to_string(), "fn f ( ( a , b ) : ( u8 , u8 ) , mut y : u8 ) -> u8");
  EXPECT_FALSE(s == f->sig);
  EXPECT_TRUE(f->sig == Signature(f->sig));
  s.set_safety(Safety::none());
  EXPECT_EQ(s.tokens().to_string(), "fn g_version ( arg_0 : ( u8 , u8 ) , y : u8 ) -> u8");
}

// Builds the invisible groups by hand with Delimiter::None. The tokens come from several small
// sources, so there is no single LexedSource for round_trip and the parser is called directly.
TEST(SyntaxItem, LookThroughInvisibleGroups) {
  // `$t:ty` arguments, a `$vis` fragment (possibly empty) and a `$b:block` body.
  TokenStream ty = lexed("Vec<u8>").tokens;
  TokenStream args = lexed("x:").tokens;
  args.push(TokenTree::group(Delimiter::None, ty, Span::call_site()));
  TokenStream item_tokens;
  item_tokens.push(TokenTree::group(Delimiter::None, lexed("pub").tokens, Span::call_site()));
  item_tokens.append(lexed("fn f").tokens);
  item_tokens.push(TokenTree::group(Delimiter::Parenthesis, args, Span::call_site()));
  item_tokens.push(TokenTree::group(Delimiter::None, lexed("{ body }").tokens, Span::call_site()));
  auto f = parse_item_fn(item_tokens);
  ASSERT_TRUE(f.ok()) << f.error().message;
  EXPECT_EQ(f->vis.kind, Visibility::Kind::Public);
  const PatType& x = f->sig.inputs[0].as<PatType>();
  // The type keeps its group as a TypeGroup node, and the path sits one level down in elem. Code
  // that looks for a TypePath has to step through it.
  ASSERT_TRUE(x.ty->is<TypeGroup>());
  EXPECT_TRUE(x.ty->as<TypeGroup>().elem->is<TypePath>());
  // For the body the invisible group is passed through: brace is the `{ body }` group, so its
  // stream is just `body`.
  EXPECT_EQ(f->block.brace.stream().to_string(), "body");
  // A whole item as one `$item` fragment.
  TokenStream wrapped;
  wrapped.push(TokenTree::group(Delimiter::None, lexed("fn g() {}").tokens, Span::call_site()));
  EXPECT_TRUE(parse_item_fn(wrapped).ok());
}

// What `macro_rules!` hands over in invisible groups («...»): lifetimes, paths in bounds, a body,
// a whole item. Each is read through and printed back with its group.
TEST(SyntaxItem, FragmentsReadThroughAndPrintBack) {
  const char* cases[] = {
      "fn f<«'a», 'b: «'a», T: «'a» + Copy>(x: &«'a» T, y: &«'a» mut u8) -> &«'a» T "
      "where 'b: «'a», «'a»: 'b, T: «'a» {}",
      "fn f<T: «Clone» + «a::Tr<u8>»>(x: &dyn «Tr», y: impl «Tr» + «'a», z: Box<dyn «Tr» + Send>) "
      "where T: «Tr» {}",
      "fn f(&«'a» self) {}",
      "fn f() «{}»",
      "fn f() -> u8 «{ #![allow(x)] 1 }»",
      "«fn f() {}»",
      "««#[inline] fn f() «{}»»»",
      "fn f<'a>(x: <u8 as Tr<«'a»>>::A) -> S<«'a», -3> {}",
      // A body after a where clause: a trailing `,` or `+` is not followed by a predicate.
      "fn f<T>() where T: Clone, «{}»",
      "fn f<T>() where T: Clone + «{}»",
      "fn f(x: [u8; { if a «{ 1 }» else { 2 } }]) {}",
      "fn f(x: <T as «Tr<u8>»>::A) -> <«u8» as «Tr»>::A {}",
  };
  for (const char* text : cases) {
    LexedSource src = lexed(text);
    (void)round_trip(src, [](const TokenStream& t) { return parse_item_fn(t); });
  }
  // Looks at the structure as well: the lifetime and the bound must read as if they had been
  // written without their groups.
  auto f = parse_item_fn(lexed("fn f<«'a»>(x: &«'a» u8) where T: «Clone» {}").tokens);
  ASSERT_TRUE(f.ok()) << f.error().message;
  EXPECT_EQ(f->sig.lifetime_params().at(0)->lifetime.name(), "a");
  const auto& bound = f->sig.generics.where_clause->predicates[0].as<PredicateType>().bounds[0];
  EXPECT_TRUE(bound.as<TraitBound>().path.is_ident("Clone"));
}

// Code that rustc accepts and the parser once refused.
TEST(SyntaxItem, AcceptedAsTheLanguageDoes) {
  const char* cases[] = {
      "fn gen(gen: u32) -> gen {}",  // `gen` is reserved from the 2024 edition on only
      "fn f(z: S<-3>, w: S<-3, { -4 }>) {}",
      "fn f(x: [u8; { fn g(_: impl Clone) {} 2 }]) {}",
  };
  for (const char* text : cases) {
    LexedSource src = lexed(text);
    (void)round_trip(src, [](const TokenStream& t) { return parse_item_fn(t); });
  }
}

TEST(SyntaxItem, Errors) {
  struct Case {
    const char* text;
    // The message, then ` @ `, then the source text the error points at. That last part is empty
    // when the input ran out at the top level, as for `fn f()`.
    const char* error;
  };
  // Inside a delimited group, running out of tokens is reported at the closing delimiter: in `(x:
  // Vec<T)` the tokens end after T, so the error names `)`. `&&self` is not taken as a receiver,
  // so the parser still wants a colon after it. An empty bound list is allowed, so `<T: >` passes
  // and the error falls on the `;` further on.
  const Case cases[] = {
      {"struct S;", "expected `fn` @ struct"},
      {"pub unsafe impl X {}", "expected `fn` @ impl"},
      {"fn f() {} x", "unexpected token @ x"},
      {"fn () {}", "expected identifier @ ("},
      {"fn match() {}", "expected identifier @ match"},
      {"fn f(x u8) {}", "expected `:` @ u8"},
      {"fn f(x: u8 y: u8) {}", "expected `,` @ y"},
      {"fn f(x: ) {}", "unexpected end of input, expected type @ )"},
      {"fn f()", "unexpected end of input, expected `{` @ "},
      {"fn f() -> {}", "expected type @ {"},
      {"fn f<T>(x: Vec<T) {}", "unexpected end of input, expected one of: `,`, `>` @ )"},
      {"fn f(x: u8, ..., y: u8) {}", "unexpected token @ y"},
      {"fn f<T: >(x: T) where T: Clone; {}", "expected `{` @ ;"},
      {"fn f(x: *u8) {}", "expected one of: `const`, `mut` @ u8"},
      {"fn f() where 'a {}", "expected `:` @ {"},
      {"fn f(&&self) {}", "unexpected end of input, expected `:` @ )"},
      {"#[a b] fn f() {}", "unexpected token @ b"},
      {"fn f<'a, 5>() {}", "expected one of: lifetime, identifier, `const`, `>` @ 5"},
      {"extern 1 fn f() {}", "expected string literal @ 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.text, item), c.error) << c.text;
  }
}

// These smaller parsers must use up their whole input: a second literal after the first is an
// unexpected token, and parse_empty refuses a stream that holds a token.
TEST(SyntaxItem, SmallEntryPoints) {
  {
    LexedSource src = lexed("\"x86_64+avx\"");
    auto r = parse_lit_str(src.tokens);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->text(), "\"x86_64+avx\"");
  }
  EXPECT_EQ(error_of("ident", [](const TokenStream& s) { return parse_lit_str(s); }),
            "expected string literal @ ident");
  EXPECT_EQ(error_of("1", [](const TokenStream& s) { return parse_lit_str(s); }),
            "expected string literal @ 1");
  EXPECT_EQ(error_of("\"a\" \"b\"", [](const TokenStream& s) { return parse_lit_str(s); }),
            "unexpected token @ \"b\"");
  EXPECT_EQ(error_of("", [](const TokenStream& s) { return parse_lit_str(s); }),
            "unexpected end of input, expected string literal @ ");
  EXPECT_TRUE(parse_lit_str(lexed("r#\"raw\"#").tokens).ok());
  EXPECT_TRUE(parse_empty(TokenStream{}).ok());
  EXPECT_EQ(error_of("a b", [](const TokenStream& s) { return parse_empty(s); }),
            "unexpected token @ a");

  LexedSource binder = lexed("for<'a, #[x] 'b: 'a + 'c>");
  EXPECT_TRUE(
      round_trip(binder, [](const TokenStream& s) { return parse_bound_lifetimes(s); }).ok());
  LexedSource lt = lexed("'static");
  auto l = round_trip(lt, [](const TokenStream& s) { return parse_lifetime(s); });
  EXPECT_EQ(l->name(), "static");
  LexedSource anon = lexed("'_");
  EXPECT_EQ(parse_lifetime(anon.tokens)->name(), "_");
  // Names are optional in this kind of argument list. Entry 0 is a bare `u8` with no name, while
  // the `_` in entry 2 counts as a name.
  LexedSource bare = lexed("u8, x: &'a u8, _: T, #[a] y: fn()");
  auto b = round_trip(bare, [](const TokenStream& s) { return parse_bare_fn_args(s); });
  EXPECT_EQ(b->size(), 4u);
  EXPECT_FALSE((*b)[0].name);
  EXPECT_EQ((*b)[2].name->text(), "_");
  LexedSource args = lexed("&self, (a, b): (u8, u8), c: u32,");
  auto a = round_trip(args, [](const TokenStream& s) { return parse_fn_args(s); });
  // The receiver counts as an input: `&self`, the tuple pattern and `c` make 3, and the trailing
  // comma adds none.
  EXPECT_EQ(a->size(), 3u);
  EXPECT_TRUE(a->trailing_punct());
  // `...` is not part of this list; in a full signature it becomes the variadic. Here a pattern is
  // wanted in its place, so it is refused at its first dot.
  EXPECT_EQ(error_of("x: u8, ...", [](const TokenStream& s) { return parse_fn_args(s); }),
            "expected pattern @ .");
}

TEST(SyntaxItem, Visibility) {
  struct Case {
    const char* text;
    Visibility::Kind kind;
    const char* rest;
  };
  // The parenthesised forms share the kind Restricted, whatever the path inside. Leaving out `pub`
  // gives Inherited, so kind has a value even when nothing is written.
  const Case cases[] = {
      {"pub fn f() {}", Visibility::Kind::Public, ""},
      {"pub(crate) fn f() {}", Visibility::Kind::Restricted, ""},
      {"pub(self) fn f() {}", Visibility::Kind::Restricted, ""},
      {"pub(super) fn f() {}", Visibility::Kind::Restricted, ""},
      {"pub(in a::b) fn f() {}", Visibility::Kind::Restricted, ""},
      {"fn f() {}", Visibility::Kind::Inherited, ""},
  };
  for (const Case& c : cases) {
    LexedSource src = lexed(c.text);
    auto f = round_trip(src, item);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->vis.kind, c.kind) << c.text;
  }
}

}  // namespace
}  // namespace kalvex::syntax
