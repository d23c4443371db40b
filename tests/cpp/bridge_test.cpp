/*
 * Checks the byte format that carries token streams in and out of the expansion core, then the
 * entries that only forward their input to a helper macro. Source text is lexed into trees,
 * encoded, decoded and compared, or encoded again to look at the record tags. Decoding numbers
 * each tree with an origin, and that number lets an unchanged tree go back as a short reference
 * instead of its contents. The forwarding tests skip the bytes and hand lexed streams to
 * run_entry, comparing the printed result with lexed expected text.
 */
#include "bridge.hpp"

#include <gtest/gtest.h>

#include "expand/entries.hpp"
#include "tokens/lexer.hpp"

namespace kalvex {
namespace {

// A lex failure is recorded without stopping the test, and an empty stream is returned so that the
// failed result is never dereferenced.
TokenStream lexed(std::string_view text) {
  auto r = lex(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? r->tokens : TokenStream{};
}

// The spans of every tree in depth-first order, group close spans included.
void collect_spans(const TokenStream& s, std::vector<uint32_t>& out) {
  // A group gives its own span, its close span and then its contents, so `(b)` yields open, close,
  // b. Both sides of a comparison go through this same walk.
  for (const TokenTree& t : s) {
    out.push_back(t.span().raw());
    if (t.is_group()) {
      out.push_back(t.close_span().raw());
      collect_spans(t.stream(), out);
    }
  }
}

TEST(Bridge, PlainEncodingRoundTripsEveryTokenKind) {
  TokenStream in = lexed(
      "fn r#match<'a>(x: &'a [u8; 3]) -> größe { a => b :: c ..= d; \"s\\n\" r#\"raw\"# b'x' "
      "1e-3f64 0x1F_u8 c\"c\" 'c' { [ ( ) ] } }");
  auto back = bridge::decode(bridge::encode_plain(in), 0);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->stream, in);
  EXPECT_EQ(back->stream.to_string(), in.to_string());
  std::vector<uint32_t> a, b;
  // Spans are compared on their own as raw numbers, so the test does not lean on stream equality
  // to notice a lost span.
  collect_spans(in, a);
  collect_spans(back->stream, b);
  EXPECT_EQ(a, b);
}

TEST(Bridge, DecodedTokensAreNumberedAcrossBothStreams) {
  TokenStream args = lexed("a (b)");
  TokenStream item = lexed("c");
  auto first = bridge::decode(bridge::encode_plain(args), 0);
  ASSERT_TRUE(first.ok());
  // A group takes its number before its contents do: `a` is 0, the parenthesis group 1 and `b` 2,
  // which leaves next_origin at 3.
  EXPECT_EQ(first->stream[0].origin(), 0);
  EXPECT_EQ(first->stream[1].origin(), 1);
  EXPECT_EQ(first->stream[1].stream()[0].origin(), 2);
  // Starting the second decode at next_origin keeps the two streams from sharing numbers; starting
  // at 0 again would give `c` the same origin as `a`.
  auto second = bridge::decode(bridge::encode_plain(item), first->next_origin);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->stream[0].origin(), 3);
}

TEST(Bridge, UnchangedInputTreesTravelAsReferences) {
  auto decoded = bridge::decode(bridge::encode_plain(lexed("{ a b c } d")), 0);
  ASSERT_TRUE(decoded.ok());
  // A whole input group is one reference, however large it is.
  std::string out = bridge::encode(decoded->stream);
  // Two top-level trees, the brace group and `d`, make two five-byte records: tag 5, then the
  // origin in four bytes. The tags therefore sit at offsets 0 and 5.
  EXPECT_EQ(out.size(), 10u);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[5], 5);
  // A changed token loses its origin and is written out in full.
  TokenStream changed = decoded->stream;
  // Setting a span is enough to drop the origin. The group before `d` is still a reference of five
  // bytes, so offset 5 holds the tag of the rewritten identifier.
  changed[1].set_span(Span::input(0));
  EXPECT_EQ(changed[1].origin(), -1);
  EXPECT_EQ(bridge::encode(changed)[5], 0);
}

TEST(Bridge, CallSiteRunsTravelAsText) {
  TokenStream created = lex_with_span("unsafe { f::<T>(a, b) } 'a => x", Span::call_site());
  std::string out = bridge::encode(created);
  // Keeps the tag read and the substr(5) below within the buffer; the text starts after a header
  // of five bytes.
  ASSERT_GE(out.size(), 5u);
  EXPECT_EQ(out[0], 6);
  // The text lexes back to the same tokens (spacing included).
  EXPECT_EQ(lex_with_span(out.substr(5), Span::call_site()), created);
  EXPECT_EQ(out.size(), 5 + out.substr(5).size());
  // A joint punctuation before a token that is not text stays a record of its own, so that its
  // spacing (and a lifetime's apostrophe) survive.
  TokenStream mixed;
  // The identifier has an input span, so it cannot join a run of call-site text. The apostrophe is
  // then the last created token before it and gets a punctuation record, tag 1, instead of a text
  // record, tag 6.
  mixed.push(TokenTree::punct('\'', Spacing::Joint, Span::call_site()));
  mixed.push(TokenTree::ident("a", Span::input(3)));
  out = bridge::encode(mixed);
  EXPECT_EQ(out[0], 1);
}

TEST(Bridge, AWithheldRunIsOneOpaqueTreeThatGoesBackByReference) {
  // `{ #![a] <run> }`: the body's inner attribute, then the rest as one record.
  std::string body = bridge::encode_plain(lexed("{ #![a] }"));
  // The last byte of the encoding closes the brace group, so inserting just before it makes the
  // new record the last child of the body. The length is given because the literal contains NUL
  // bytes.
  body.insert(body.size() - 1, std::string("\x0A\x07\0\0\0", 5));
  auto decoded = bridge::decode(body, 0);
  ASSERT_TRUE(decoded.ok());
  const TokenStream& inner = decoded->stream[0].stream();
  // The children are `#`, `!`, the bracket group and the withheld run, which puts the run at index
  // 3.
  ASSERT_EQ(inner.size(), 4u);
  const TokenTree& run = inner[3];
  EXPECT_TRUE(run.is_withheld());
  EXPECT_EQ(run.origin(), 5);  // after `{`, `#`, `!`, `[`, `a`
  EXPECT_EQ(run.span(), Span::input(7));
  // The run uses up a single origin however much it stands for: 0 to 5 are taken and 6 is next.
  EXPECT_EQ(decoded->next_origin, 6u);
  // Moved into a new group, it travels as a reference to itself.
  TokenStream moved;
  moved.push(TokenTree::group(Delimiter::Brace, TokenStream{}, Span::call_site()));
  TokenStream contents;
  contents.push(run);
  moved.push(TokenTree::group(Delimiter::Brace, std::move(contents), Span::call_site()));
  std::string out = bridge::encode(moved);
  // The groups around the run are newly created and written out, so the reference is searched for
  // anywhere in the output: tag 5, then origin 5 with its low byte first.
  EXPECT_NE(out.find(std::string("\x05\x05\0\0\0", 5)), std::string::npos);
  EXPECT_FALSE(bridge::decode(std::string("\x0A\x07\0", 3), 0).ok());  // truncated
}

TEST(Bridge, MalformedBuffersAreRefused) {
  // Explicit lengths are needed because a string built from a bare literal would end at its first
  // NUL byte.
  const std::vector<std::string> cases = {
      std::string("\x03\x00", 2),                           // truncated group
      std::string("\x03\x00\0\0\0\0\0\0\0\0", 10),          // unclosed group
      std::string("\x04", 1),                               // close without open
      std::string("\x00\x00\0\0\0\0\xFF\xFF\xFF\x7F", 10),  // length past the end
      std::string("\x09", 1),                               // unknown tag
      std::string("\x01\x00\x00\0\0\0\0", 7),               // punctuation NUL
  };
  for (const std::string& c : cases) EXPECT_FALSE(bridge::decode(c, 0).ok());
}

TEST(Bridge, ExpandReportsFailuresAsMessages) {
  KalvexBuffer b = kalvex_expand(99, nullptr, 0, nullptr, 0);
  EXPECT_EQ(b.status, 1u);
  // On failure the buffer holds the message text instead of encoded tokens, and it still has to be
  // freed.
  EXPECT_NE(std::string(reinterpret_cast<char*>(b.ptr), b.len).find("no entry"), std::string::npos);
  kalvex_free(b);
  std::string bad("\x09", 1);
  // The unknown tag is in the item buffer this time, so the status shows that a decoding failure
  // is reported the same way as an unknown entry.
  b = kalvex_expand(4, nullptr, 0, reinterpret_cast<const uint8_t*>(bad.data()), bad.size());
  EXPECT_EQ(b.status, 1u);
  kalvex_free(b);
}

// Arguments and item are lexed separately and both number their spans from 0, so a span in the
// output does not tell which of the two it came from.
TokenStream run(MacroId id, std::string_view args, std::string_view item) {
  return run_entry(id, lexed(args), lexed(item));
}

TEST(ForwardingEntries, WriteTheHelperModuleInvocation) {
  struct Case {
    MacroId id;
    const char* args;
    const char* item;
    const char* expected;
  };
  // The two attribute entries put their arguments in a bracket group ahead of the item, and keep
  // an empty `[]` when there are none. The other entries have no such group.
  const Case cases[] = {
      {MacroId::SelectedTarget, "", "", "__kalvex::selected_target! {}"},
      {MacroId::TargetCfg, "target_feature = \"avx\"", "fn f() {}",
       "__kalvex::target_cfg! { [target_feature = \"avx\"] fn f() {} }"},
      {MacroId::TargetCfg, "", "struct S;", "__kalvex::target_cfg! { [] struct S; }"},
      {MacroId::TargetCfgAttr, "target_feature = \"avx\", inline", "fn f() {}",
       "__kalvex::target_cfg_attr! { [target_feature = \"avx\", inline] fn f() {} }"},
      {MacroId::TargetCfgF, "", "target_feature = \"avx\"",
       "__kalvex::target_cfg_f! { target_feature = \"avx\" }"},
      {MacroId::MatchTarget, "", "\"x86_64+avx\" => 1, _ => 0",
       "__kalvex::match_target! { \"x86_64+avx\" => 1, _ => 0 }"},
  };
  for (const Case& c : cases) {
    // Lexing and printing the expected text gives both sides the same spacing, so only the tokens
    // matter.
    EXPECT_EQ(run(c.id, c.args, c.item).to_string(), lexed(c.expected).to_string()) << c.expected;
  }
}

TEST(ForwardingEntries, KeepInputSpansAndCreateCallSiteTokens) {
  TokenStream item = lexed("fn f() {}");
  TokenStream out = run_entry(MacroId::TargetCfg, TokenStream{}, item);
  ASSERT_EQ(out.size(), 6u);  // `__kalvex` `:` `:` `target_cfg` `!` `{...}`
  for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(out[i].span().is_call_site());
  const TokenStream& inner = out[5].stream();
  EXPECT_TRUE(inner[0].span().is_call_site());  // the bracket group
  // Index 0 is the created bracket group, so the first item token moves to index 1 and must still
  // point at the source.
  EXPECT_EQ(inner[1].span(), item[0].span());
}

TEST(ForwardingEntries, SelectedTargetRefusesInput) {
  TokenStream out = run(MacroId::SelectedTarget, "", "x y");
  EXPECT_EQ(out.to_string(), lexed("::core::compile_error! { \"unexpected token\" }").to_string());
  // The whole error carries the place of the first unexpected token, `x`, which is span 0.
  EXPECT_EQ(out[0].span(), Span::input(0));
}

}  // namespace
}  // namespace kalvex
