// The walkers: what the default walk reaches, in which order, and changes made in place.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "syntax_test_util.hpp"

namespace kalvex::syntax {
namespace {

using testing::lexed;

// Every lifetime the read-only walk reaches, in order.
struct Lifetimes : Visit {
  // Names come without the apostrophe, so `'a` is recorded as "a".
  std::vector<std::string> names;
  void visit_lifetime(const Lifetime& l) override { names.push_back(l.name()); }
};

// Prefixes every lifetime but 'static and '_ in place.
struct Prefixer : VisitMut {
  void visit_lifetime(Lifetime& l) override {
    // These two have a fixed meaning in Rust, the static lifetime and the placeholder; with a
    // prefix they would turn into ordinary names that nothing declares.
    if (l.name() == "static" || l.name() == "_") return;
    // Only the identifier is replaced, and it keeps its old span; the apostrophe is a token of its
    // own and stays as it is.
    l.ident = make_ident("__kx_inner_" + l.name(), l.ident.span());
  }
};

// Whether an `impl Trait` type occurs; does not enter it.
struct ImplTrait : Visit {
  int count = 0;
  void visit_type_impl_trait(const TypeImplTrait&) override { ++count; }
};

// Parses the signature as a whole function by adding an empty body. A text that does not parse is
// recorded as a failure and yields a default signature, so the caller goes on to its next case.
Signature sig_of(const char* text) {
  auto f = parse_item_fn(lexed(std::string(text) + " {}").tokens);
  EXPECT_TRUE(f.ok()) << text;
  return f.ok() ? f->sig : Signature{};
}

TEST(SyntaxVisit, LifetimesReachedInOrder) {
  struct Case {
    const char* sig;
    std::vector<std::string> lifetimes;
  };
  // Declarations and uses are both listed, in source order and with repeats: `for<'x> Fn(&'x u8)`
  // gives "x" twice. Blocks in array lengths and closures in constant arguments are entered. The
  // tokens of a macro call are not, so 'hidden does not appear.
  const Case cases[] = {
      {"fn f<'a: 'b + 'c, 'b>(x: &'a u8) -> &'b u8", {"a", "b", "c", "b", "a", "b"}},
      {"fn f(g: &dyn for<'x> Fn(&'x u8) -> bool)", {"x", "x"}},
      {"fn f(s: Vec<&'x str>, t: Foo<'y, Item = &'z u8>)", {"x", "y", "z"}},
      {"fn f(x: Box<dyn Tr + 'a>, y: impl Tr + 'b + use<'c>)", {"a", "b", "c"}},
      {"fn f(x: [&'a u8; { let y: &'b u8 = &0; 1 }])", {"a", "b"}},
      {"fn f(x: Foo<{ |x: &'c u8| 0 }>)", {"c"}},
      {"fn f(x: mac!(&'hidden u8), y: <&'q T as Tr<'r>>::X)", {"q", "r"}},
      {"fn f<T>() where for<'d> &'d T: Into<&'e u32> + 'f, 'g: 'h", {"d", "d", "e", "f", "g", "h"}},
      {"fn f(&'s self, x: fn(&'t u8) -> &'u u8)", {"s", "t", "u"}},
      {"fn f(x: *const &'p u8, y: (&'q u8,), z: &[&'r u8])", {"p", "q", "r"}},
  };
  for (const Case& c : cases) {
    // A new visitor for each case, since the names pile up over a walk.
    Lifetimes v;
    v.visit_signature(sig_of(c.sig));
    EXPECT_EQ(v.names, c.lifetimes) << c.sig;
  }
}

TEST(SyntaxVisit, MutableWalkRenamesInPlace) {
  auto t = parse_type(
      lexed("for<'a, 'b: 'a> fn(&'a u8, &'static str, &'_ u8, Vec<&'b str>) -> &'a u8").tokens);
  ASSERT_TRUE(t.ok());
  Prefixer p;
  p.visit_type(*t);
  // Six of the eight lifetimes are renamed, declarations, bounds and uses alike, so each use still
  // matches its declaration. 'static and '_ come through unchanged.
  EXPECT_EQ(t->tokens().to_string(),
            "for < '__kx_inner_a , '__kx_inner_b : '__kx_inner_a > fn ( & '__kx_inner_a u8 , & "
            "'static str , & '_ u8 , Vec <& '__kx_inner_b str > ) -> & '__kx_inner_a u8");
}

TEST(SyntaxVisit, ImplTraitProbe) {
  struct Case {
    const char* sig;
    int count;
  };
  // The count rests on syntax alone: bounds, defaults, where clauses, the type of `self` and even
  // a `let` inside an array length are reached, whether or not Rust accepts `impl` there. Macro
  // arguments stay unparsed tokens and count 0.
  const Case cases[] = {
      {"fn f(x: impl Clone)", 1},
      {"fn f() -> impl Clone", 1},
      {"fn f(x: Vec<impl Clone>)", 1},
      {"fn f(x: &mut impl Clone)", 1},
      {"fn f(x: &dyn Clone)", 0},
      {"fn f<T: Clone>(x: T)", 0},
      {"fn f(x: Box<dyn Iterator<Item = impl Clone>>)", 1},
      {"fn f<T: Into<impl Clone>, U = impl Sized>()", 2},
      {"fn f<T>() where T: Fn(impl A) -> impl B", 2},
      {"fn f(x: mac!(impl Clone))", 0},
      {"fn f(x: impl Iterator<Item = impl Clone>)", 1},  // the outer one is not entered
      {"fn f(x: [u8; { fn g(_: impl A) {} 1 }])", 1},    // a nested fn is walked
      {"fn f(x: [u8; { struct S; 1 }])", 0},
      {"fn f(x: [u8; { let _: impl A; 1 }])", 1},
      {"fn f(self: Box<impl A>)", 1},
  };
  for (const Case& c : cases) {
    ImplTrait v;
    v.visit_signature(sig_of(c.sig));
    EXPECT_EQ(v.count, c.count) << c.sig;
  }
}

// An override that still walks the children calls the walk function.
struct CountTypes : Visit {
  int types = 0;
  void visit_type(const Type& t) override {
    ++types;
    // Goes on to the parts of `t`, whose types come back to visit_type through `*this`. Without
    // this call only the two outermost types of the signature below would be counted, that of the
    // argument and that of the return.
    walk_type(*this, t);
  }
};

TEST(SyntaxVisit, OverrideAndRecurse) {
  CountTypes v;
  v.visit_signature(sig_of("fn f(x: Vec<(u8, &str)>) -> Option<[u8; 4]>"));
  // Vec<..>, (u8, &str), u8, &str, str, Option<..>, [u8; 4], u8
  EXPECT_EQ(v.types, 8);
}

// Every node kind has a hook; each one here records its kind and walks on.
struct Kinds : Visit {
  std::vector<std::string> seen;
// Expands to one override for each entry of the node kind list, so a kind added to the list is
// recorded here without further work. The name is pushed before the walk, which puts a parent
// ahead of its children. `how` has to be accepted but is not used.
#define KALVEX_X(T, name, how)                \
  void visit_##name(const T& node) override { \
    seen.push_back(#name);                    \
    walk_##name(*this, node);                 \
  }
  KALVEX_SYNTAX_NODE_KINDS(KALVEX_X)
#undef KALVEX_X
};

TEST(SyntaxVisit, HookPerNodeKindInWalkOrder) {
  struct Case {
    const char* sig;
    std::vector<std::string> kinds;
  };
  // Parts that are always present are visited even when nothing is written for them: "safety",
  // "generics" and the "path_arguments" of a plain `u8`. An optional part such as "return_type"
  // appears only where the signature has one. The length `N` in the second case is an expression,
  // hence "expr" and "expr_path" and not a type.
  const Case cases[] = {
      {"fn f(x: &'a [u8])",
       {"signature", "safety", "generics", "fn_arg", "pat_type", "pat", "pat_ident", "type",
        "type_reference", "lifetime", "type", "type_slice", "type", "type_path", "path",
        "path_segment", "path_arguments"}},
      {"fn f<const N: usize>() -> [u8; N]",
       {"signature",   "safety",       "generics",       "generic_param", "const_param",
        "type",        "type_path",    "path",           "path_segment",  "path_arguments",
        "return_type", "type",         "type_array",     "type",          "type_path",
        "path",        "path_segment", "path_arguments", "expr",          "expr_path",
        "path",        "path_segment", "path_arguments"}},
      {"fn f(_: Foo<Item = u8>, (a, ..): T)",
       {"signature",
        "safety",
        "generics",
        "fn_arg",
        "pat_type",
        "pat",
        "pat_wild",
        "type",
        "type_path",
        "path",
        "path_segment",
        "path_arguments",
        "angle_bracketed_args",
        "generic_argument",
        "assoc_type",
        "type",
        "type_path",
        "path",
        "path_segment",
        "path_arguments",
        "fn_arg",
        "pat_type",
        "pat",
        "pat_tuple",
        "pat",
        "pat_ident",
        "pat",
        "pat_rest",
        "type",
        "type_path",
        "path",
        "path_segment",
        "path_arguments"}},
  };
  for (const Case& c : cases) {
    Kinds v;
    v.visit_signature(sig_of(c.sig));
    EXPECT_EQ(v.seen, c.kinds) << c.sig;
  }
}

// A hook of a kind deep inside a variant node changes it in place.
struct Widen : VisitMut {
  // Sees only the slice and not the Type that holds it, so it cannot change the alternative
  // itself. It leaves the new type in `replacement` for visit_type to put in place. The element is
  // moved across without being walked, so a slice within it would stay a slice.
  void visit_type_slice(TypeSlice& s) override {
    TypeArray a;
    a.brackets = s.brackets;
    a.elem = std::move(s.elem);
    a.semi = TokenTree::punct(';', Spacing::Alone, Span::call_site());
    a.len = Box<Expr>(ExprLit{});
    a.len->as<ExprLit>().lit = TokenTree::literal("4", Span::call_site());
    replacement = Type(std::move(a));
  }
  void visit_type(Type& t) override {
    // The walk has to finish first: assigning to `t` destroys the slice, which the hook is still
    // using while it runs.
    walk_type(*this, t);
    if (replacement) {
      t = std::move(*replacement);
      // A moved-from optional still counts as filled. For `&[u8]` the call for the outer reference
      // would otherwise find it on the way back and overwrite the reference as well.
      replacement.reset();
    }
  }
  std::optional<Type> replacement;
};

TEST(SyntaxVisit, MutableHookOfAnyKind) {
  auto t = parse_type(lexed("&[u8]").tokens);
  ASSERT_TRUE(t.ok());
  Widen w;
  w.visit_type(*t);
  // The outer call walks the reference, the inner call swaps `[u8]` for `[u8; 4]`, and the outer
  // one then finds nothing to replace, so the `&` stays.
  EXPECT_EQ(t->tokens().to_string(), "& [ u8 ; 4 ]");
}

}  // namespace
}  // namespace kalvex::syntax
