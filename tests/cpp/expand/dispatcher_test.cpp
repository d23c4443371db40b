/*
 * Checks the Rust code that a Dispatcher generates for a function compiled once per CPU target:
 * the clones, the call expressions, the static, direct and indirect dispatch blocks, and the
 * assembled function. Rust source, target strings and attributes go through the lexer and parsers
 * into a Dispatcher, one of its builders runs, and the resulting node is turned back to text.
 * Expected code passes through the same lexer in canon, so layout does not matter but token order
 * does. Worked examples spell the output out in full, and later tests rebuild the same shape from
 * small string helpers. Some tests also compare spans, because text alone cannot show which name a
 * token resolves to.
 */
#include "expand/dispatcher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/parse.hpp"
#include "tokens/error.hpp"
#include "tokens/lexer.hpp"

namespace kalvex {
namespace {

using syntax::ItemFn;

// The function is lexed with spans from 0, target literals and attributes from these offsets, so
// that a span tells where a token came from.
constexpr uint32_t kTargetSpans = 100000;
// Two attributes of one dispatcher both start at this offset, as two targets both start at
// kTargetSpans, so a span tells the kind of source but not which attribute or target it was. The
// ranges stay apart only while a function's source is shorter than kTargetSpans.
constexpr uint32_t kAttrSpans = 200000;

// A lexing error is recorded with ADD_FAILURE and an empty stream is returned, because the fatal
// ASSERT macros cannot be used in a function that returns a value. The calling test therefore goes
// on and may report follow-up mismatches; the first message is the one to read.
TokenStream lex_ok(std::string_view text, uint32_t first_span = 0) {
  Result<LexedSource> r = lex(text, first_span);
  if (!r.ok()) {
    ADD_FAILURE() << "lexing `" << text << "` failed: " << r.error().message;
    return {};
  }
  return std::move(r).value().tokens;
}

// Canonical text of Rust source, for whitespace-insensitive comparison.
std::string canon(std::string_view text) { return lex_ok(text).to_string(); }

// On a syntax error the test is marked failed and a default ItemFn is returned, so a typo in a
// source string shows up here first and then as odd differences in the generated text.
ItemFn parse_fn(std::string_view source) {
  auto f = syntax::parse_item_fn(lex_ok(source));
  if (!f.ok()) {
    ADD_FAILURE() << "parsing `" << source << "` failed: " << f.error().message;
    return {};
  }
  return std::move(f).value();
}

// Target::parse takes a literal token, not bare text, so the spec is wrapped in quotes and lexed:
// x86_64+avx becomes the single token "x86_64+avx", quotes included. A spec must not contain a
// quote or a backslash, which would change how the literal is lexed.
Target make_target(std::string_view spec) {
  TokenStream lit = lex_ok("\"" + std::string(spec) + "\"", kTargetSpans);
  auto t = Target::parse(lit[0]);
  if (!t.ok()) ADD_FAILURE() << "target `" << spec << "`: " << t.error().message;
  return t.ok() ? std::move(t).value() : Target{};
}

// Targets are kept in the order given, and that order matters: it fixes the order of clones and
// checks, the indices of direct dispatch and which target of an architecture supplies the guard
// condition. An attribute that does not parse is reported and left out, while a bad target still
// adds an empty Target.
Dispatcher make_dispatcher(std::string_view source, std::vector<std::string_view> targets,
                           DispatchMethod method = DispatchMethod::Default,
                           std::vector<std::string_view> attrs = {}) {
  Dispatcher d;
  for (std::string_view a : attrs) {
    auto attr = syntax::parse_attribute_outer(lex_ok(a, kAttrSpans));
    if (!attr.ok())
      ADD_FAILURE() << "attribute `" << a << "`: " << attr.error().message;
    else
      d.attrs.push_back(std::move(attr).value());
  }
  for (std::string_view t : targets) d.targets.push_back(make_target(t));
  d.func = parse_fn(source);
  d.method = method;
  return d;
}

// Works for nodes that syntax::to_token_stream accepts. A lone token takes the overload below,
// which wraps it in a one-token stream; overload resolution prefers that non-template for a
// TokenTree.
template <class Node>
std::string text_of(const Node& node) {
  return syntax::to_token_stream(node).to_string();
}
std::string text_of(const TokenTree& token) { return TokenStream{token}.to_string(); }

// Spans of every identifier `name` in `s`, at any depth.
void ident_spans(const TokenStream& s, std::string_view name, std::vector<Span>& out) {
  // Walks depth first, so spans come out in source order, with those inside a group placed where
  // the group stands. Results are appended to `out`, which lets the recursion share one vector.
  for (const TokenTree& t : s) {
    if (t.is_group())
      ident_spans(t.stream(), name, out);
    else if (ident_eq(t, name))
      out.push_back(t.span());
  }
}
std::vector<Span> ident_spans(const TokenStream& s, std::string_view name) {
  std::vector<Span> out;
  ident_spans(s, name, out);
  return out;
}

// Counts top-level tokens only: a group with its whole content is one token, so `#[cfg(...)]` is
// two. `to` is clamped to the size of the stream, and an empty range gives an empty stream.
TokenStream slice(const TokenStream& s, size_t from, size_t to) {
  TokenStream out;
  for (size_t i = from; i < to && i < s.size(); ++i) out.push(s[i]);
  return out;
}

// The helper module of one clone; the worked example below spells one out in full.
std::string helper_module(std::string_view literals, std::string_view attributes,
                          std::string_view list) {
  // The arguments are pasted in as they are, so callers supply the quotes. For avx and sse4.1,
  // `literals` would be "avx", "sse4.1" as two literals, while `list` is the one literal
  // "avx,sse4.1". With no features `literals` is empty, but `list` must still be a pair of quotes,
  // since the macros need a literal there.
  const std::string l(list);
  return "#[doc(hidden)] #[allow(unused)] pub mod __kalvex {"
         " macro_rules! selected_target { {} => { kalvex::target_features::TargetFeatures::"
         "enabled_for_target().with(kalvex::target_features::target_features!(" +
         std::string(literals) +
         ")) } }"
         " macro_rules! inherit_target { { $f:item } => { " +
         std::string(attributes) +
         " $f } }"
         " macro_rules! target_cfg { { [$cfg:meta] $($attached:tt)* } => "
         "{ #[kalvex::target::target_cfg_impl(target_features = " +
         l +
         ", $cfg)] $($attached)* }; }"
         " macro_rules! target_cfg_attr { { [$cfg:meta, $attr:meta] $($attached:tt)* } => "
         "{ #[kalvex::target::target_cfg_attr_impl(target_features = " +
         l +
         ", $cfg, $attr)] $($attached)* }; }"
         " macro_rules! target_cfg_f { { $cfg:meta } => "
         "{ kalvex::target::target_cfg_f_impl!(target_features = " +
         l +
         ", $cfg) }; }"
         " macro_rules! match_target { { $($arms:tt)* } => "
         "{ kalvex::target::match_target_impl! { " +
         l +
         " $($arms)* } } }"
         " pub(crate) use inherit_target; pub(crate) use selected_target;"
         " pub(crate) use target_cfg; pub(crate) use target_cfg_attr;"
         " pub(crate) use target_cfg_f; pub(crate) use match_target; }"
         " #[allow(unused_braces)]";
}

// Two x86_64 entries and one aarch64 entry, with the more demanding x86_64 target first. This
// shows both that checks follow list order and that only the first entry of an architecture
// reaches the guard.
const char* const kSumTargets[] = {"x86_64+avx+avx2", "x86_64+avx", "aarch64+fp16+sve"};
std::vector<std::string_view> sum_targets() {
  return {std::begin(kSumTargets), std::end(kSumTargets)};
}

// ---- clones --------------------------------------------------------------------------------

TEST(DispatcherClones, WorkedExampleWithFullHelperModule) {
  // The features are written sse4.1 before avx, yet avx is expected first throughout: they are
  // sorted. The dot is dropped only in the clone's name, giving sum_avx_sse41_version, while the
  // attributes and macros keep "sse4.1".
  Dispatcher d = make_dispatcher(
      "pub fn sum(mut acc: f32, xs: &[f32]) -> f32 { acc += xs[0]; acc }", {"x86_64+sse4.1+avx"});
  std::vector<ItemFn> clones = d.feature_fns();
  // One target plus the default clone, which is last. The count is asserted fatally because the
  // elements are indexed next.
  ASSERT_EQ(clones.size(), 2u);
  // The target clone loses the user's `pub`, gains one target_feature attribute per feature and is
  // limited to its architecture by cfg. The helper module and the user's block sit side by side in
  // a new outer body, so the user's code can use the macros the module re-exports.
  EXPECT_EQ(text_of(clones[0]), canon(R"(
    #[target_feature(enable = "avx")]
    #[target_feature(enable = "sse4.1")]
    #[cfg(target_arch = "x86_64")]
    #[allow(dead_code)]
    fn sum_avx_sse41_version(mut acc: f32, xs: &[f32]) -> f32 {
        #[doc(hidden)]
        #[allow(unused)]
        pub mod __kalvex {
            macro_rules! selected_target {
                {} => { kalvex::target_features::TargetFeatures::enabled_for_target().with(kalvex::target_features::target_features!("avx", "sse4.1")) }
            }
            macro_rules! inherit_target {
                { $f:item } => { #[target_feature(enable = "avx")] #[target_feature(enable = "sse4.1")] $f }
            }
            macro_rules! target_cfg {
                { [$cfg:meta] $($attached:tt)* } => { #[kalvex::target::target_cfg_impl(target_features = "avx,sse4.1", $cfg)] $($attached)* };
            }
            macro_rules! target_cfg_attr {
                { [$cfg:meta, $attr:meta] $($attached:tt)* } => { #[kalvex::target::target_cfg_attr_impl(target_features = "avx,sse4.1", $cfg, $attr)] $($attached)* };
            }
            macro_rules! target_cfg_f {
                { $cfg:meta } => { kalvex::target::target_cfg_f_impl!(target_features = "avx,sse4.1", $cfg) };
            }
            macro_rules! match_target {
                { $($arms:tt)* } => { kalvex::target::match_target_impl! { "avx,sse4.1" $($arms)* } }
            }
            pub(crate) use inherit_target;
            pub(crate) use selected_target;
            pub(crate) use target_cfg;
            pub(crate) use target_cfg_attr;
            pub(crate) use target_cfg_f;
            pub(crate) use match_target;
        }
        #[allow(unused_braces)]
        { acc += xs[0]; acc }
    })"));
  // The default clone keeps the user's visibility, has no cfg so that it exists on every
  // architecture, and carries inline(always) in place of target_feature. Its helper module has the
  // same shape with empty feature lists, so code using the macros expands in either kind of clone.
  EXPECT_EQ(text_of(clones[1]), canon(R"(
    #[inline(always)]
    pub fn sum_default_version(mut acc: f32, xs: &[f32]) -> f32 {
        #[doc(hidden)]
        #[allow(unused)]
        pub mod __kalvex {
            macro_rules! selected_target {
                {} => { kalvex::target_features::TargetFeatures::enabled_for_target().with(kalvex::target_features::target_features!()) }
            }
            macro_rules! inherit_target {
                { $f:item } => { $f }
            }
            macro_rules! target_cfg {
                { [$cfg:meta] $($attached:tt)* } => { #[kalvex::target::target_cfg_impl(target_features = "", $cfg)] $($attached)* };
            }
            macro_rules! target_cfg_attr {
                { [$cfg:meta, $attr:meta] $($attached:tt)* } => { #[kalvex::target::target_cfg_attr_impl(target_features = "", $cfg, $attr)] $($attached)* };
            }
            macro_rules! target_cfg_f {
                { $cfg:meta } => { kalvex::target::target_cfg_f_impl!(target_features = "", $cfg) };
            }
            macro_rules! match_target {
                { $($arms:tt)* } => { kalvex::target::match_target_impl! { "" $($arms)* } }
            }
            pub(crate) use inherit_target;
            pub(crate) use selected_target;
            pub(crate) use target_cfg;
            pub(crate) use target_cfg_attr;
            pub(crate) use target_cfg_f;
            pub(crate) use match_target;
        }
        #[allow(unused_braces)]
        { acc += xs[0]; acc }
    })"));
  // The helper-module writer of the other tests agrees with the spelled-out module.
  EXPECT_EQ(
      text_of(clones[1]),
      canon("#[inline(always)] pub fn sum_default_version(mut acc: f32, xs: &[f32]) -> f32 { " +
            helper_module("", "", "\"\"") + " { acc += xs[0]; acc } }"));
}

// The doc comment and #[inline] of the function do not reach the clones; the attributes stored in
// the dispatcher's `attrs` do, ahead of the generated ones. Qualifiers, patterns, parameter
// attributes, the variadic marker and the where clause are copied unchanged.
TEST(DispatcherClones, AttributesVisibilityAndBody) {
  Dispatcher d = make_dispatcher(R"(
      /// Adds.
      #[inline]
      pub(crate) unsafe extern "C" fn f<'a, T: Copy>(#[allow(unused)] (a, _): (T, u8), ...) -> T
      where T: 'a
      {
          #![allow(unused_variables)]
          let x = 1;
          a
      })",
                                 {"x86+sse2", "x86_64+sse2"}, DispatchMethod::Default,
                                 {"#[allow(dead_code)]", "#[doc(hidden)]"});
  std::vector<ItemFn> clones = d.feature_fns();
  ASSERT_EQ(clones.size(), 3u);
  const std::string sig =
      "unsafe extern \"C\" fn NAME<'a, T: Copy>(#[allow(unused)] (a, _): (T, u8), ...) -> T "
      "where T: 'a";
  // Replaces the four-letter placeholder in a copy of the signature, so the three expectations
  // differ only where the clones should: in name, visibility and attributes.
  auto with_name = [&](std::string_view name) {
    std::string s = sig;
    s.replace(s.find("NAME"), 4, name);
    return s;
  };
  // The inner attribute `#![allow(unused_variables)]` is missing on purpose: clones do not repeat
  // it. WholeFunctionForEmptyTargetList shows it at the top of the versioned function's body,
  // where it covers the clones nested there.
  const std::string user_block = "{ let x = 1; a }";
  // The same features on two architectures give the same name, each under its own cfg.
  EXPECT_EQ(text_of(clones[0]),
            canon("#[allow(dead_code)] #[doc(hidden)] #[target_feature(enable = \"sse2\")] "
                  "#[cfg(target_arch = \"x86\")] #[allow(dead_code)] " +
                  with_name("f_sse2_version") + " { " +
                  helper_module("\"sse2\"", "#[target_feature(enable = \"sse2\")]", "\"sse2\"") +
                  " " + user_block + " }"));
  EXPECT_EQ(text_of(clones[1]),
            canon("#[allow(dead_code)] #[doc(hidden)] #[target_feature(enable = \"sse2\")] "
                  "#[cfg(target_arch = \"x86_64\")] #[allow(dead_code)] " +
                  with_name("f_sse2_version") + " { " +
                  helper_module("\"sse2\"", "#[target_feature(enable = \"sse2\")]", "\"sse2\"") +
                  " " + user_block + " }"));
  EXPECT_EQ(text_of(clones[2]),
            canon("#[allow(dead_code)] #[doc(hidden)] #[inline(always)] pub(crate) " +
                  with_name("f_default_version") + " { " + helper_module("", "", "\"\"") + " " +
                  user_block + " }"));

  for (const ItemFn& clone : clones) {
    // Clone names keep the span of the user's name; the body is the user's group, shared.
    EXPECT_EQ(clone.sig.ident.span(), d.func.sig.ident.span());
    const TokenStream& body = clone.block.brace.stream();
    // back() below needs at least one token, hence the fatal check.
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body.back().shared_stream(), d.func.block.brace.shared_stream());
    EXPECT_EQ(body.back().span(), d.func.block.brace.span());
  }
}

TEST(DispatcherClones, EmptyTargetListAndRawNames) {
  // With no targets there is still one clone, the default. The name loses its `r#` prefix, because
  // match_default_version is no longer a keyword and needs no escaping.
  Dispatcher d = make_dispatcher("fn r#match() {}", {});
  std::vector<ItemFn> clones = d.feature_fns();
  ASSERT_EQ(clones.size(), 1u);
  EXPECT_EQ(text_of(clones[0]), canon("#[inline(always)] fn match_default_version() { " +
                                      helper_module("", "", "\"\"") + " {} }"));
  EXPECT_FALSE(clones[0].sig.ident.is_raw());

  Dispatcher one = make_dispatcher("fn r#match() {}", {"x86_64+avx"});
  EXPECT_EQ(text_of(one.feature_fns()[0].sig.ident), "match_avx_version");
}

TEST(DispatcherClones, FeatureFnName) {
  TokenTree name = TokenTree::ident("sum", Span::input(5));
  // Sorting puts avx before vector-enh.1. In the name the dash becomes an underscore and the dot
  // vanishes, so the middle part is avx_vector_enh1.
  const Target avx = make_target("x86_64+vector-enh.1+avx");
  TokenTree n = feature_fn_name(name, &avx);
  EXPECT_EQ(n.text(), "sum_avx_vector_enh1_version");
  // The generated name carries the span of the name it was built from, which makes a compiler
  // message about a clone point at the user's function.
  EXPECT_EQ(n.span(), Span::input(5));
  EXPECT_EQ(feature_fn_name(name, nullptr).text(), "sum_default_version");
  // A target without features names the default clone.
  const Target bare = make_target("x86_64");
  EXPECT_EQ(feature_fn_name(name, &bare).text(), "sum_default_version");

  // A feature containing a space cannot form an identifier. "a b" sorts before "avx", since a
  // space is lower than the letter v, so the rejected name is sum_a b_avx_version; the message
  // must give both that name and the offending feature.
  const Target bad = make_target("x86_64+avx+a b");
  try {
    (void)feature_fn_name(name, &bad);
    // Reached only if no exception was thrown; without it the test would pass silently in that
    // case.
    ADD_FAILURE() << "expected a failure";
  } catch (const Failure& f) {
    EXPECT_NE(f.message().find("\"a b\""), std::string::npos) << f.message();
    EXPECT_NE(f.message().find("sum_a b_avx_version"), std::string::npos) << f.message();
  }
  // The dispatch builders ask for the names before any clone is made.
  Dispatcher d = make_dispatcher("fn sum(x: u32) {}", {"x86_64+avx+a b"}, DispatchMethod::Direct);
  // This failure leaves to_token_stream as an exception. It is not turned into a compile_error!
  // output as the refusals in RefusalIsTheWholeOutput are.
  EXPECT_THROW((void)d.to_token_stream(), Failure);
}

// ---- calls and static and direct dispatch ---------------------------------------------------

TEST(DispatcherCalls, CallExpressions) {
  struct Case {
    const char* source;
    const char* target;  // nullptr: the default clone
    const char* call;
  };
  // Lifetimes are left out of the turbofish, while type and const parameters stay in written
  // order; with none left, an empty `::<>` is still written. A parameter whose pattern is not a
  // plain name is passed as arg_N, where N is its zero-based position with `self` counted: in
  // `m(&self, mut x: u32, _: u8)` the last one is arg_2. `mut` is dropped, as it belongs to the
  // binding and not to the value passed.
  const Case cases[] = {
      {"fn add<'a, T, const N: usize>(v: &'a [T; N], (x, y): (u32, u32)) -> u32 { 0 }",
       "x86_64+avx2+avx", "unsafe { add_avx_avx2_version::<T, N>(v, arg_1) }"},
      {"fn add<'a, T, const N: usize>(v: &'a [T; N], (x, y): (u32, u32)) -> u32 { 0 }", nullptr,
       "unsafe { add_default_version::<T, N>(v, arg_1) }"},
      {"async fn load(path: String) {}", nullptr,
       "unsafe { load_default_version::<>(path).await }"},
      {"async fn load(path: String) {}", "x86_64+avx",
       "unsafe { load_avx_version::<>(path).await }"},
      {"fn f() {}", nullptr, "unsafe { f_default_version::<>() }"},
      {"fn f<T>() {}", nullptr, "unsafe { f_default_version::<T>() }"},
      {"fn m(&self, mut x: u32, _: u8) {}", nullptr,
       "unsafe { m_default_version::<>(self, x, arg_2) }"},
      {"fn f<'a, 'b>(x: &'a u8, y: &'b u8) {}", nullptr, "unsafe { f_default_version::<>(x, y) }"},
      {"fn f<'a, T, const N: usize, U: 'a>(x: T) {}", nullptr,
       "unsafe { f_default_version::<T, N, U>(x) }"},
  };
  for (const Case& c : cases) {
    Dispatcher d = make_dispatcher(c.source, {});
    if (c.target) d.targets.push_back(make_target(c.target));
    // The argument points into d.targets, so that vector must not grow during the call. A null
    // pointer selects the default clone.
    EXPECT_EQ(text_of(d.call_target_fn(c.target ? &d.targets[0] : nullptr)), canon(c.call))
        << c.source;
  }
}

TEST(DispatcherCalls, StaticBlock) {
  Dispatcher d = make_dispatcher("fn sum(v: &[f32]) -> f32 { 0.0 }", sum_targets());
  // The checks use cfg!, so the choice is fixed at compile time. They run in list order and the
  // first match returns: with avx and avx2 enabled the first clone wins, with avx alone the
  // second. The leading `true` lets each feature be added as `&& ...` without treating the first
  // one differently. The default call is the tail expression, reached when no check matched.
  EXPECT_EQ(text_of(d.static_dispatcher_fn()), canon(R"({
    #[cfg(target_arch = "x86_64")] { if true && ::core::cfg!(target_feature = "avx") && ::core::cfg!(target_feature = "avx2") { return unsafe { sum_avx_avx2_version::<>(v) } } }
    #[cfg(target_arch = "x86_64")] { if true && ::core::cfg!(target_feature = "avx") { return unsafe { sum_avx_version::<>(v) } } }
    #[cfg(target_arch = "aarch64")] { if true && ::core::cfg!(target_feature = "fp16") && ::core::cfg!(target_feature = "sve") { return unsafe { sum_fp16_sve_version::<>(v) } } }
    unsafe { sum_default_version::<>(v) }
  })"));

  Dispatcher empty = make_dispatcher("async fn f() {}", {});
  EXPECT_EQ(text_of(empty.static_dispatcher_fn()),
            canon("{ unsafe { f_default_version::<>().await } }"));
}

std::string direct_block(std::string_view detect_body, std::string_view arms) {
  // `detect_body` must end with the fallback value 0, and each arm in `arms` must bring its own
  // trailing comma, because the `_` arm is joined straight on.
  return "{ fn __detect_index() -> usize { #[cold] fn __detect() -> usize { " +
         std::string(detect_body) +
         " } static SELECTED: ::core::sync::atomic::AtomicUsize = "
         "::core::sync::atomic::AtomicUsize::new(usize::MAX); "
         "let selected = SELECTED.load(::core::sync::atomic::Ordering::Relaxed); "
         "if selected == usize::MAX { let selected = __detect(); "
         "SELECTED.store(selected, ::core::sync::atomic::Ordering::Relaxed); selected } "
         "else { selected } } match __detect_index() { " +
         std::string(arms) + " _ => unsafe { ::core::hint::unreachable_unchecked() }, } }";
}

// Index 0 stands for the default clone and target i of the list has index i + 1, so sum_targets()
// gives 1, 2 and 3. usize::MAX marks a detection that has not run yet. Relaxed ordering is enough,
// because the index is the whole shared state: threads racing on the first call each detect and
// store a value of their own.
TEST(DispatcherCalls, DirectBlockWorkedExample) {
  Dispatcher d = make_dispatcher("fn sum(v: &[f32]) -> f32 { 0.0 }", sum_targets());
  auto block = d.direct_dispatcher_fn();
  ASSERT_TRUE(block.ok());
  // A detection check and its match arm carry the same cfg, so an index is returned only where its
  // arm is compiled in. The unreachable_unchecked arm depends on this: an index without an arm
  // would be undefined behaviour in the generated Rust. Keep the two lists in step when either
  // changes.
  EXPECT_EQ(text_of(*block), canon(R"({
    fn __detect_index() -> usize {
        #[cold]
        fn __detect() -> usize {
            #[cfg(target_arch = "x86_64")] { if true && ::std::arch::is_x86_feature_detected!("avx") && ::std::arch::is_x86_feature_detected!("avx2") { return 1usize } }
            #[cfg(target_arch = "x86_64")] { if true && ::std::arch::is_x86_feature_detected!("avx") { return 2usize } }
            #[cfg(target_arch = "aarch64")] { if true && ::std::arch::is_aarch64_feature_detected!("fp16") && ::std::arch::is_aarch64_feature_detected!("sve") { return 3usize } }
            0
        }
        static SELECTED: ::core::sync::atomic::AtomicUsize = ::core::sync::atomic::AtomicUsize::new(usize::MAX);
        let selected = SELECTED.load(::core::sync::atomic::Ordering::Relaxed);
        if selected == usize::MAX {
            let selected = __detect();
            SELECTED.store(selected, ::core::sync::atomic::Ordering::Relaxed);
            selected
        } else {
            selected
        }
    }
    match __detect_index() {
        #[cfg(target_arch = "x86_64")] 1usize => unsafe { sum_avx_avx2_version::<>(v) },
        #[cfg(target_arch = "x86_64")] 2usize => unsafe { sum_avx_version::<>(v) },
        #[cfg(target_arch = "aarch64")] 3usize => unsafe { sum_fp16_sve_version::<>(v) },
        0 => unsafe { sum_default_version::<>(v) },
        _ => unsafe { ::core::hint::unreachable_unchecked() },
    }
  })"));
}

TEST(DispatcherCalls, DirectBlockEdgeCases) {
  // No targets: `0` alone, and only the default and `_` arms.
  Dispatcher empty = make_dispatcher("fn f() {}", {});
  // The static block needs no error check, but this builder returns a result, hence the
  // dereference.
  EXPECT_EQ(text_of(*empty.direct_dispatcher_fn()),
            canon(direct_block("0", "0 => unsafe { f_default_version::<>() },")));

  // Interleaved architectures: the index follows list order; `.await` inside every call.
  Dispatcher d =
      make_dispatcher("async fn f<T>(x: T) {}", {"x86_64+avx", "aarch64+neon", "x86_64+sse2"});
  // Numbers are given before cfg removes anything. An x86_64 build therefore keeps 1 and 3 and an
  // aarch64 build keeps only 2, besides 0; gaps are harmless, since checks and arms are numbered
  // alike.
  EXPECT_EQ(
      text_of(*d.direct_dispatcher_fn()),
      canon(direct_block(
          R"(#[cfg(target_arch = "x86_64")] { if true && ::std::arch::is_x86_feature_detected!("avx") { return 1usize } }
                   #[cfg(target_arch = "aarch64")] { if true && ::std::arch::is_aarch64_feature_detected!("neon") { return 2usize } }
                   #[cfg(target_arch = "x86_64")] { if true && ::std::arch::is_x86_feature_detected!("sse2") { return 3usize } }
                   0)",
          R"(#[cfg(target_arch = "x86_64")] 1usize => unsafe { f_avx_version::<T>(x).await },
                   #[cfg(target_arch = "aarch64")] 2usize => unsafe { f_neon_version::<T>(x).await },
                   #[cfg(target_arch = "x86_64")] 3usize => unsafe { f_sse2_version::<T>(x).await },
                   0 => unsafe { f_default_version::<T>(x).await },)")));
}

// ---- indirect dispatch ----------------------------------------------------------------------

TEST(DispatcherIndirect, WorkedExample) {
  // The static pointer starts at __resolver_fn, so the first call lands there: it picks a clone,
  // stores its address and forwards the call. Later calls that see the stored address jump
  // straight to the clone. This works only because the resolver takes and returns the same types
  // as the clones, so that either can stand behind the one pointer type used in the transmute.
  Dispatcher d = make_dispatcher("fn sum(v: &[f32]) -> f32 { 0.0 }", sum_targets());
  auto block = d.indirect_dispatcher_fn();
  ASSERT_TRUE(block.ok()) << block.error().message;
  EXPECT_EQ(text_of(*block), canon(R"({
    #[cold]
    fn __resolver_fn(v: &[f32]) -> f32 {
        fn __get_fn() -> unsafe fn(&[f32]) -> f32 {
            #[cfg(target_arch = "x86_64")] { if true && ::std::arch::is_x86_feature_detected!("avx") && ::std::arch::is_x86_feature_detected!("avx2") { return sum_avx_avx2_version } }
            #[cfg(target_arch = "x86_64")] { if true && ::std::arch::is_x86_feature_detected!("avx") { return sum_avx_version } }
            #[cfg(target_arch = "aarch64")] { if true && ::std::arch::is_aarch64_feature_detected!("fp16") && ::std::arch::is_aarch64_feature_detected!("sve") { return sum_fp16_sve_version } }
            sum_default_version
        };
        let current_fn = __get_fn();
        __DISPATCHED_FN.store(current_fn as *mut (), ::core::sync::atomic::Ordering::Relaxed);
        unsafe { current_fn(v) }
    }
    static __DISPATCHED_FN: ::core::sync::atomic::AtomicPtr<()> = ::core::sync::atomic::AtomicPtr::new(__resolver_fn as *mut ());
    let current_ptr = __DISPATCHED_FN.load(::core::sync::atomic::Ordering::Relaxed);
    #[allow(clippy::undocumented_unsafe_blocks)]
    unsafe {
        let current_fn = ::core::mem::transmute::<*mut (), unsafe fn(&[f32]) -> f32>(current_ptr);
        current_fn(v)
    }
  })"));

  // Spans: the locals are mixed-site, the generated names call-site, clone names the user's.
  const TokenStream tokens = block->tokens();
  const std::vector<Span> fns = ident_spans(tokens, "current_fn");
  const std::vector<Span> ptrs = ident_spans(tokens, "current_ptr");
  // Three uses in the resolver (the let, the store and the call) and two in the outer unsafe block
  // (the let and the call). current_ptr appears in its let and in the transmute.
  EXPECT_EQ(fns.size(), 5u);
  EXPECT_EQ(ptrs.size(), 2u);
  // Locals with a mixed-site span are hygienic in Rust, so they cannot clash with a user's
  // parameter of the same name. Function names are not locals and use the call site instead.
  for (Span s : fns) EXPECT_EQ(s, Span::mixed_site());
  for (Span s : ptrs) EXPECT_EQ(s, Span::mixed_site());
  for (Span s : ident_spans(tokens, "__resolver_fn")) EXPECT_EQ(s, Span::call_site());
  for (Span s : ident_spans(tokens, "sum_avx_version")) EXPECT_EQ(s, d.func.sig.ident.span());
}

// The indirect block of a function with no targets, from its pieces.
std::string indirect_block(std::string_view resolver, std::string_view fnptr,
                           std::string_view default_name, std::string_view args) {
  // The pointer type is needed twice, as the return type of __get_fn and in the transmute, and the
  // argument list twice, for the resolver's call and the outer call. `resolver` is the signature
  // alone, from its qualifiers to its where clause.
  const std::string p(fnptr), a(args);
  return "{ #[cold] " + std::string(resolver) + " { fn __get_fn() -> " + p + " { " +
         std::string(default_name) +
         " }; let current_fn = __get_fn(); "
         "__DISPATCHED_FN.store(current_fn as *mut (), ::core::sync::atomic::Ordering::Relaxed); "
         "unsafe { current_fn(" +
         a +
         ") } } "
         "static __DISPATCHED_FN: ::core::sync::atomic::AtomicPtr<()> = "
         "::core::sync::atomic::AtomicPtr::new(__resolver_fn as *mut ()); "
         "let current_ptr = __DISPATCHED_FN.load(::core::sync::atomic::Ordering::Relaxed); "
         "#[allow(clippy::undocumented_unsafe_blocks)] unsafe { "
         "let current_fn = ::core::mem::transmute::<*mut (), " +
         p +
         ">(current_ptr); "
         "current_fn(" +
         a + ") } }";
}

TEST(DispatcherIndirect, ResolverPointerTypeAndArguments) {
  struct Case {
    const char* source;
    const char* resolver;
    const char* fnptr;
    const char* default_name;
    const char* args;
  };
  // Each case gives the resolver's signature and the pointer type made from it. Lifetimes of the
  // function move to a `for<...>` binder under a new name: `'a` becomes `'__kx_inner_a`, so it
  // cannot shadow the `'a` that the resolver declares. The pointer type is marked unsafe even for
  // a function that is not, because clones with target_feature must fit it. Patterns turn into
  // arg_N names in the resolver, and only types remain in the pointer.
  const Case cases[] = {
      {"unsafe extern \"C\" fn first<'a>(v: &'a [u8], (i, _): (usize, u8)) -> &'a u8 { &v[i] }",
       "unsafe extern \"C\" fn __resolver_fn<'a>(v: &'a [u8], arg_1: (usize, u8)) -> &'a u8",
       "for<'__kx_inner_a> unsafe extern \"C\" fn(&'__kx_inner_a [u8], (usize, u8)) -> "
       "&'__kx_inner_a u8",
       "first_default_version", "v, arg_1"},
      // `const` stays on the resolver and leaves the pointer type.
      {"const extern \"C\" fn c(mut x: u32) -> u32 { x }",
       "const extern \"C\" fn __resolver_fn(x: u32) -> u32", "unsafe extern \"C\" fn(u32) -> u32",
       "c_default_version", "x"},
      {"fn f() {}", "fn __resolver_fn()", "unsafe fn()", "f_default_version", ""},
      {"fn f<'a>(x: &'a u8) where Self: Sized {}",
       "fn __resolver_fn<'a>(x: &'a u8) where Self: Sized",
       "for<'__kx_inner_a> unsafe fn(&'__kx_inner_a u8)", "f_default_version", "x"},
  };
  for (const Case& c : cases) {
    Dispatcher d = make_dispatcher(c.source, {});
    auto block = d.indirect_dispatcher_fn();
    ASSERT_TRUE(block.ok()) << c.source << ": " << block.error().message;
    EXPECT_EQ(text_of(*block), canon(indirect_block(c.resolver, c.fnptr, c.default_name, c.args)))
        << c.source;
  }
}

// Parameters here share the names of the generated locals, which text comparison cannot tell
// apart; only the spans show which is which.
TEST(DispatcherIndirect, UnsafeMarkersAndArgumentNamedLikeLocals) {
  Dispatcher d = make_dispatcher("unsafe fn g(current_fn: u32, current_ptr: u8) {}", {});
  auto block = d.indirect_dispatcher_fn();
  ASSERT_TRUE(block.ok()) << block.error().message;
  const TokenStream& body = block->brace.stream();
  // `#[cold] unsafe fn __resolver_fn(...) { fn __get_fn() -> unsafe fn(u32, u8) { ... }; ...`
  ASSERT_TRUE(body[2].is_ident("unsafe"));
  EXPECT_EQ(body[2].span(), d.func.sig.safety.token->span());  // the resolver keeps the user's
  // Top-level tokens of the block are `#`, `[cold]`, `unsafe`, `fn`, the name, the parameters and
  // then the body, which is index 6. Inside it come `fn`, `__get_fn`, `()`, `-`, `>` and `unsafe`;
  // the arrow counts as two tokens, which puts `unsafe` at index 5.
  const TokenStream& resolver_body = body[6].stream();
  ASSERT_TRUE(resolver_body[5].is_ident("unsafe"));
  EXPECT_EQ(resolver_body[5].span(), Span::call_site());  // the pointer type has its own

  // The forwarded arguments keep the user's spans; the locals are mixed-site.
  std::vector<Span> spans = ident_spans(block->tokens(), "current_fn");
  int users = 0;
  for (Span s : spans) {
    // Whatever is not mixed-site must have come from the lexed source, which is_input confirms.
    if (s != Span::mixed_site()) {
      ++users;
      EXPECT_TRUE(s.is_input());
    }
  }
  EXPECT_EQ(users, 3);  // the resolver's parameter and the two forwarded arguments
}

TEST(DispatcherIndirect, RefusalsInOrder) {
  struct Case {
    const char* source;
    const char* message;
    bool at_name;  // else at the call site
  };
  // Several sources break more than one rule, to pin down which message wins: generics before
  // async, and async before impl Trait. `async fn f<T>(x: impl Clone)` breaks three rules and
  // reports the generic parameter. Lifetime bounds count whether written in the parameter list or
  // in the where clause, and theirs is the only message placed at the function's name.
  const Case cases[] = {
      {"async fn f<T>(x: impl Clone) {}",
       "indirect function dispatch does not support type generic or const generic parameters",
       false},
      {"fn f<const N: usize>() {}",
       "indirect function dispatch does not support type generic or const generic parameters",
       false},
      {"async fn f(x: impl Clone) {}",
       "indirect function dispatch does not support async functions", false},
      {"fn f(x: impl Clone) {}", "indirect function dispatch does not support impl trait", false},
      {"fn f() -> Vec<impl Clone> { vec![] }",
       "indirect function dispatch does not support impl trait", false},
      {"fn first<'a: 'b, 'b>(v: &'a [u8], w: &'b [u8]) {}",
       "indirect function dispatch does not support bounded lifetimes", true},
      {"fn first<'a>(v: &'a [u8]) where 'a: 'static {}",
       "indirect function dispatch does not support bounded lifetimes", true},
  };
  for (const Case& c : cases) {
    Dispatcher d = make_dispatcher(c.source, {"x86_64+avx"}, DispatchMethod::Indirect);
    auto block = d.indirect_dispatcher_fn();
    ASSERT_FALSE(block.ok()) << c.source;
    EXPECT_EQ(block.error().message, c.message) << c.source;
    const Span expected = c.at_name ? d.func.sig.ident.span() : Span::call_site();
    EXPECT_EQ(block.error().start, expected) << c.source;
    EXPECT_EQ(block.error().end, expected) << c.source;
  }

  // After the refusals: the receiver's error value, at its `self`, passed on unchanged.
  Dispatcher m = make_dispatcher("fn m(&self, x: u32) {}", {}, DispatchMethod::Indirect);
  // Nothing in this signature is refused by the rules above, so the error comes from working out
  // the pointer type, where the type of `self` is unknown.
  auto block = m.indirect_dispatcher_fn();
  ASSERT_FALSE(block.ok());
  EXPECT_EQ(block.error().message, "cannot determine type of associated fn");
  EXPECT_EQ(block.error().start, m.func.sig.inputs[0].as<syntax::Receiver>().self_token.span());

  // A variadic function raises a Failure instead of returning an error value, so it needs the try
  // block.
  Dispatcher v = make_dispatcher("unsafe extern \"C\" fn v(x: i32, ...) {}", {});
  try {
    (void)v.indirect_dispatcher_fn();
    ADD_FAILURE() << "expected a failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.message(), "cannot kalvex function with variadic arguments");
  }
}

// ---- the versioned function -----------------------------------------------------------------

// The body of `fn`'s output: its last six tokens are the two guards and the dispatch block.
const TokenStream& body_of(const ItemFn& f) { return f.block.brace.stream(); }

TEST(DispatcherAssembly, WorkedExampleGuard) {
  Dispatcher d = make_dispatcher("pub fn sum(v: &[f32]) -> f32 { 0.0 }", sum_targets());
  auto block = d.indirect_dispatcher_fn();
  ASSERT_TRUE(block.ok());
  // create_fn takes the finished dispatch block and wraps it: clones first, then the guards, then
  // the block. It is the same step for the three dispatch methods.
  ItemFn f = d.create_fn(*block);
  EXPECT_EQ(text_of(f.vis) + " " + text_of(f.sig), canon("pub fn sum(v: &[f32]) -> f32"));
  const TokenStream& body = body_of(f);
  ASSERT_GE(body.size(), 6u);
  // The six tokens are `#`, the cfg group, the early-return block, `#`, the negated cfg group and
  // the dispatch block; the last is compared separately. The first guard holds when no target has
  // the current architecture, or when the build already enables the features of that
  // architecture's first target. With avx and avx2 enabled for x86_64, the default clone is itself
  // compiled with them, so it is called directly and the dispatch block is compiled out. With avx
  // alone, dispatch remains.
  EXPECT_EQ(slice(body, body.size() - 6, body.size() - 1).to_string(), canon(R"(
    #[cfg(any(not(any(target_arch = "aarch64", target_arch = "x86_64")), all(target_arch = "aarch64", target_feature = "fp16", target_feature = "sve"), all(target_arch = "x86_64", target_feature = "avx", target_feature = "avx2")))]
    { return unsafe { sum_default_version::<>(v) } }
    #[cfg(not(any(not(any(target_arch = "aarch64", target_arch = "x86_64")), all(target_arch = "aarch64", target_feature = "fp16", target_feature = "sve"), all(target_arch = "x86_64", target_feature = "avx", target_feature = "avx2"))))]
  )"));
  EXPECT_EQ(slice(body, body.size() - 1, body.size()).to_string(), text_of(*block));

  // The clones come first, in list order, then the default clone.
  TokenStream clones;
  // Calls feature_fns() again and expects the same clones, so that method must give the same
  // result on a second call.
  for (const ItemFn& c : d.feature_fns()) c.to_tokens(clones);
  EXPECT_EQ(slice(body, 0, body.size() - 6).to_string(), clones.to_string());
}

TEST(DispatcherAssembly, GuardConditions) {
  struct Case {
    std::vector<std::string_view> targets;
    const char* predicate;
  };
  // With no targets, `any()` is false and `not(any())` is true, so the guard always holds; the
  // comma after it is written even when no condition follows. In the last case Z comes first
  // because upper-case letters precede lower-case ones in byte order, and x86 precedes x86_64 as
  // its prefix.
  const Case cases[] = {
      {{}, "not(any()),"},
      // Only the first target of an architecture gives a condition.
      {{"x86_64+avx+avx2", "x86_64+avx"},
       R"(not(any(target_arch = "x86_64")), all(target_arch = "x86_64", target_feature = "avx", target_feature = "avx2"))"},
      {{"x86_64+avx", "x86_64+avx+avx2"},
       R"(not(any(target_arch = "x86_64")), all(target_arch = "x86_64", target_feature = "avx"))"},
      // Architectures in byte order, features sorted, clones in written order.
      {{"x86_64+avx2+avx", "x86+sse+sse2", "aarch64+fp16+sve", "Z+a"},
       R"(not(any(target_arch = "Z", target_arch = "aarch64", target_arch = "x86", target_arch = "x86_64")),
          all(target_arch = "Z", target_feature = "a"),
          all(target_arch = "aarch64", target_feature = "fp16", target_feature = "sve"),
          all(target_arch = "x86", target_feature = "sse", target_feature = "sse2"),
          all(target_arch = "x86_64", target_feature = "avx", target_feature = "avx2"))"},
  };
  for (const Case& c : cases) {
    Dispatcher d = make_dispatcher("fn f(x: u32) {}", c.targets, DispatchMethod::Static);
    // The guards depend on the target list and not on the kind of block, so the static one is used
    // here, which returns no error value.
    ItemFn f = d.create_fn(d.static_dispatcher_fn());
    const TokenStream& body = body_of(f);
    ASSERT_GE(body.size(), 6u);
    const std::string p = c.predicate;
    // The same predicate goes into both cfg attributes, once plain and once negated, so exactly
    // one of the two blocks is compiled. If they drifted apart, the function could end up with
    // both blocks or with none.
    EXPECT_EQ(slice(body, body.size() - 6, body.size() - 1).to_string(),
              canon("#[cfg(any(" + p +
                    "))] { return unsafe { f_default_version::<>(x) } } "
                    "#[cfg(not(any(" +
                    p + ")))]"));
  }
}

TEST(DispatcherAssembly, WholeFunctionForEmptyTargetList) {
  Dispatcher d = make_dispatcher(R"(
      /// Doc.
      #[inline]
      pub(crate) async unsafe fn f<T: Copy>(mut x: T, (a, b): (u8, u8)) -> T where T: Send {
          #![allow(unused_variables)]
          x
      })",
                                 {});
  // The outer function renames its parameters, `mut x` to x and the tuple pattern to arg_1, so
  // that it can forward them, while the clone keeps the user's patterns for its body. Outer
  // attributes stay on the outer function only. The function is generic and async, so Default
  // resolves to direct dispatch, and async calls are awaited inside the unsafe block.
  EXPECT_EQ(d.to_token_stream().to_string(), canon(R"(
      /// Doc.
      #[inline]
      pub(crate) async unsafe fn f<T: Copy>(x: T, arg_1: (u8, u8)) -> T where T: Send {
          #![allow(unused_variables)]
          #[inline(always)]
          pub(crate) async unsafe fn f_default_version<T: Copy>(mut x: T, (a, b): (u8, u8)) -> T where T: Send {
              )" + helper_module("", "", "\"\"") + R"(
              { x }
          }
          #[cfg(any(not(any()),))]
          { return unsafe { f_default_version::<T>(x, arg_1).await } }
          #[cfg(not(any(not(any()),)))]
          )" + direct_block("0", "0 => unsafe { f_default_version::<T>(x, arg_1).await },") +
                                                   R"(
      })"));
}

TEST(DispatcherAssembly, MethodResolution) {
  struct Case {
    const char* source;
    DispatchMethod method;
    const char* marker;  // a name only the chosen dispatch block writes
  };
  // Default means indirect unless the signature rules it out, and then direct. Type or const
  // generics, async, impl Trait at any depth, even inside `dyn Fn(...)`, and bounded lifetimes
  // rule it out; a plain lifetime does not. A lifetime found only in the return type also moves
  // Default to direct, yet an explicit Indirect is honoured there rather than refused.
  const Case cases[] = {
      {"pub fn sum(v: &[f32]) -> f32 { 0.0 }", DispatchMethod::Default, "__resolver_fn"},
      {"fn first<'a>(v: &'a [u8]) -> &'a u8 { &v[0] }", DispatchMethod::Default, "__resolver_fn"},
      {"fn f<T>(x: T) {}", DispatchMethod::Default, "__detect_index"},
      {"fn f<const N: usize>() {}", DispatchMethod::Default, "__detect_index"},
      {"async fn f(x: u32) {}", DispatchMethod::Default, "__detect_index"},
      {"fn f(x: impl Clone) {}", DispatchMethod::Default, "__detect_index"},
      {"fn f(x: Vec<Box<dyn Fn(impl Clone)>>) {}", DispatchMethod::Default, "__detect_index"},
      {"fn f<'a: 'b, 'b>(x: &'a u8, y: &'b u8) {}", DispatchMethod::Default, "__detect_index"},
      // A lifetime named by the return type alone: its pointer type would not compile.
      {"fn name<'a>(x: u32) -> &'a str { \"\" }", DispatchMethod::Default, "__detect_index"},
      {"fn name<'a>(x: u32) -> &'a str { \"\" }", DispatchMethod::Indirect, "__resolver_fn"},
      {"fn f<T>(x: T) {}", DispatchMethod::Static, "if true"},
      {"fn f(x: u32) {}", DispatchMethod::Direct, "__detect_index"},
  };
  for (const Case& c : cases) {
    // The target is needed for the Static case: `if true` is written once per target, so an empty
    // list would not contain it.
    Dispatcher d = make_dispatcher(c.source, {"x86_64+avx"}, c.method);
    const std::string out = d.to_token_stream().to_string();
    EXPECT_NE(out.find(c.marker), std::string::npos) << c.source;
  }
}

TEST(DispatcherAssembly, RefusalIsTheWholeOutput) {
  struct Case {
    const char* source;
    DispatchMethod method;
    const char* message;
  };
  // The first case shows that Default does not fall back to direct dispatch for a method with
  // `self`: it resolves to indirect and the error is passed on. The second asks for Indirect
  // explicitly, where Default would have chosen direct.
  const Case cases[] = {
      {"fn m(&self, x: u32) {}", DispatchMethod::Default, "cannot determine type of associated fn"},
      {"fn f<T>(x: T) {}", DispatchMethod::Indirect,
       "indirect function dispatch does not support type generic or const generic parameters"},
  };
  for (const Case& c : cases) {
    // Runs with and without a target, since a refusal must depend on the signature alone.
    for (bool with_targets : {true, false}) {
      Dispatcher d = make_dispatcher(c.source, {}, c.method);
      if (with_targets) d.targets.push_back(make_target("x86_64+avx"));
      TokenStream out = d.to_token_stream();
      // The compile_error! call replaces everything, with no clones and no signature beside it, so
      // the user sees one message and not further errors from half-built code.
      EXPECT_EQ(out.to_string(),
                canon("::core::compile_error! { \"" + std::string(c.message) + "\" }"))
          << c.source;
    }
  }
}

}  // namespace
}  // namespace kalvex
