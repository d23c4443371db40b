// The road of a real macro call. The input (as fuzz_entries reads it) is lexed into token trees,
// which are encoded as the Rust half of the bridge encodes the compiler's trees (kalvex-macros/
// src/bridge.rs: one span-table entry per token and two per group, trees numbered in record
// order, a function body given to `kalvex`, `target` and `inherit_target` sent only as far as
// its leading attributes, its rest one withheld run, or withheld whole when it starts with none).
// `kalvex_expand` runs through the C ABI, and its answer is rebuilt as the host rebuilds it: every
// reference in range, every identifier, punctuation and literal record one the compiler accepts,
// every text record lexing to tokens at the call site. The rebuilt tokens must be those that the
// entry gives for the whole input directly (same spans), and a failure must be the same failure. An
// internal error is a bug either way.
//
// One exception: the compiler hands an attribute only items that parse, so for the function-item
// macros an item that is no function (by the core's parser, on all its tokens) is compared only
// as far as the records go. Withholding the body may then move the parser's error
// (`fn f() -> T<{ (a b) }> {}`), on input that no compiler sends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bridge.hpp"
#include "expand/entries.hpp"
#include "fuzz_support.hpp"
#include "syntax/parse.hpp"
#include "tokens/error.hpp"
#include "tokens/lexer.hpp"
#include "tokens/unicode.hpp"

namespace {

using namespace kalvex;

constexpr const char* kName = "fuzz_road";

constexpr uint8_t kIdent = 0, kPunct = 1, kLiteral = 2, kGroupOpen = 3, kGroupClose = 4,
                  kInputRef = 5, kText = 6, kStrLiteral = 7, kGroupWithheld = 8, kTextRef = 9,
                  kWithheldRun = 10;

std::string g_detail;  // the input, for messages

[[noreturn]] void fail(std::string_view what, std::string_view more = {}) {
  fuzz::fail(kName, what, std::string(more) + "\ninput: " + g_detail);
}

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// The host's tables for one call, as bridge.rs keeps them: the span of every span-table entry
// (here: the lexer's span it stands for) and every input tree in record order.
struct Host {
  std::vector<Span> spans;
  std::vector<TokenTree> trees;
  // The rest of a function body after its leading attributes (one WithheldRun record), by the
  // number of the one tree that stands for it.
  bool has_run = false;
  uint32_t run_at = 0;
  TokenStream run;

  uint32_t span(Span s) {
    spans.push_back(s);
    return uint32_t(spans.size() - 1);
  }

  void group_head(uint8_t tag, const TokenTree& g, std::string& out) {
    out.push_back(char(tag));
    out.push_back(char(g.delimiter()));
    put_u32(out, span(g.span()));
    put_u32(out, span(g.close_span()));
    trees.push_back(g);
  }

  void tree(const TokenTree& t, std::string& out) {
    switch (t.kind()) {
      case TokenKind::Ident:
        out.push_back(char(kIdent));
        out.push_back(t.is_raw() ? 1 : 0);
        put_u32(out, span(t.span()));
        put_u32(out, uint32_t(t.text().size()));
        out += t.text();
        trees.push_back(t);
        break;
      case TokenKind::Punct:
        out.push_back(char(kPunct));
        out.push_back(t.punct_char());
        out.push_back(t.spacing() == Spacing::Joint ? 1 : 0);
        put_u32(out, span(t.span()));
        trees.push_back(t);
        break;
      case TokenKind::Literal:
        out.push_back(char(kLiteral));
        put_u32(out, span(t.span()));
        put_u32(out, uint32_t(t.text().size()));
        out += t.text();
        trees.push_back(t);
        break;
      case TokenKind::Group:
        group_head(kGroupOpen, t, out);
        flatten(t.stream(), out);
        out.push_back(char(kGroupClose));
        break;
    }
  }

  void flatten(const TokenStream& s, std::string& out) {
    for (const TokenTree& t : s) tree(t, out);
  }

  // A function item: the body (a brace group that ends the item) is withheld whole when the
  // host can tell from its source text that it does not start with an attribute; else it is
  // opened, the attributes at its top (`#`, `!`, brackets) are sent, and from the first tree
  // that is not part of one the rest of the body is one WithheldRun record.
  void flatten_fn_item(const TokenStream& item, std::string& out) {
    size_t body = item.size();
    if (!item.empty() && item.back().is_group(Delimiter::Brace)) body = item.size() - 1;
    for (size_t i = 0; i < item.size(); ++i) {
      const TokenTree& t = item[i];
      if (i != body) {
        tree(t, out);
        continue;
      }
      if (starts_without_attribute(t.stream())) {
        group_head(kGroupWithheld, t, out);
        continue;
      }
      group_head(kGroupOpen, t, out);
      flatten_body(t.stream(), out);
      out.push_back(char(kGroupClose));
    }
  }

  // The host's test on the source text, on the trees: the first character of the body is not
  // `#`, `$` or `/` and is ASCII (a `$` or `/` first sends the body the long way, as a
  // transcription or a comment does there).
  static bool starts_without_attribute(const TokenStream& body) {
    if (body.empty()) return false;
    const TokenTree& first = body[0];
    if (first.is_group()) return first.delimiter() != Delimiter::None;
    if (first.is_punct())
      return !first.is_punct('#') && !first.is_punct('$') && !first.is_punct('/');
    return !first.text().empty() && uint8_t(first.text()[0]) < 0x80;
  }

  void flatten_body(const TokenStream& body, std::string& out) {
    bool after_pound = false;
    for (size_t i = 0; i < body.size(); ++i) {
      const TokenTree& inner = body[i];
      bool pound = inner.is_punct('#') || (after_pound && inner.is_punct('!'));
      bool brackets = after_pound && inner.is_group(Delimiter::Bracket);
      if (!pound && !brackets) {
        out.push_back(char(kWithheldRun));
        put_u32(out, span(inner.span()));
        has_run = true;
        run_at = uint32_t(trees.size());
        for (size_t j = i; j < body.size(); ++j) run.push(body[j]);
        trees.push_back(TokenTree::punct('#', Spacing::Alone, Span::call_site()));
        return;
      }
      if (inner.is_group() && !brackets)
        group_head(kGroupWithheld, inner, out);
      else
        tree(inner, out);
      after_pound = pound;
    }
  }

  Span resolve(uint32_t raw) const {
    if (raw == Span::kCallSite || raw == Span::kMixedSite) return Span::from_raw(raw);
    uint32_t index = raw & ~Span::kMixedLocatedBit;
    if (index >= spans.size()) fail("span out of the host's table", std::to_string(raw));
    Span s = spans[index];
    return (raw & Span::kMixedLocatedBit) != 0 ? s.mixed_site_located_here() : s;
  }
};

bool valid_utf8(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    if (!unicode::decode_utf8(s, pos)) return false;
  }
  return true;
}

bool is_punct_char(char c) { return c != 0 && std::strchr("=<>!~+-*/%^&|@.,;:#$?'", c); }

// What `Literal::from_str` accepts: one literal token, perhaps after a `-`, with nothing around.
bool literal_the_compiler_accepts(const std::string& text) {
  std::string_view body = text;
  if (!body.empty() && body[0] == '-') body.remove_prefix(1);
  auto lexed = lex(body);
  return lexed && lexed->tokens.size() == 1 && lexed->tokens[0].is_literal() &&
         lexed->spans.size() == 1 && lexed->spans[0].begin == 0 &&
         lexed->spans[0].end == body.size();
}

void no_invisible_groups(const TokenStream& s, const std::string& text) {
  for (const TokenTree& t : s) {
    if (!t.is_group()) continue;
    if (t.delimiter() == Delimiter::None) fail("a text record holds an invisible group", text);
    no_invisible_groups(t.stream(), text);
  }
}

class Reader {
public:
  explicit Reader(std::string_view buf) : buf_(buf) {}
  bool done() const { return pos_ >= buf_.size(); }
  uint8_t u8() {
    need(1);
    return uint8_t(buf_[pos_++]);
  }
  uint32_t u32() {
    need(4);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(buf_[pos_ + i])) << (8 * i);
    pos_ += 4;
    return v;
  }
  std::string str() {
    uint32_t len = u32();
    need(len);
    std::string s(buf_.substr(pos_, len));
    pos_ += len;
    if (!valid_utf8(s)) fail("a record's text is not UTF-8");
    return s;
  }

private:
  void need(size_t n) {
    if (buf_.size() - pos_ < n) fail("the answer ends inside a record");
  }
  std::string_view buf_;
  size_t pos_ = 0;
};

// The host's rebuild of an answer, with the checks that the compiler's constructors make.
TokenStream rebuild(const Host& host, std::string_view answer) {
  struct Open {
    Delimiter delim;
    Span span;
    TokenStream outer;
  };
  Reader r(answer);
  TokenStream cur;
  std::vector<Open> stack;
  std::vector<TokenStream> texts;
  while (!r.done()) {
    switch (r.u8()) {
      case kIdent: {
        bool raw = r.u8() != 0;
        Span span = host.resolve(r.u32());
        std::string name = r.str();
        bool ok = raw ? unicode::is_valid_ident("r#" + name)
                      : name == "_" || unicode::is_valid_ident(name);
        if (!ok) fail("an identifier the compiler refuses", name);
        cur.push(TokenTree::ident(std::move(name), span, raw));
        break;
      }
      case kPunct: {
        char ch = char(r.u8());
        Spacing spacing = r.u8() != 0 ? Spacing::Joint : Spacing::Alone;
        Span span = host.resolve(r.u32());
        if (!is_punct_char(ch)) fail("a punctuation the compiler refuses", std::string(1, ch));
        cur.push(TokenTree::punct(ch, spacing, span));
        break;
      }
      case kLiteral: {
        Span span = host.resolve(r.u32());
        std::string text = r.str();
        if (!literal_the_compiler_accepts(text)) fail("a literal the compiler refuses", text);
        cur.push(TokenTree::literal(std::move(text), span));
        break;
      }
      case kStrLiteral: {
        Span span = host.resolve(r.u32());
        std::string value = r.str();
        // Promised plain, so that `Literal::string` writes it back without escapes.
        for (char c : value) {
          if (c < 0x20 || c > 0x7E || c == '"' || c == '\\')
            fail("a string value not plain", value);
        }
        cur.push(TokenTree::literal("\"" + value + "\"", span));
        break;
      }
      case kGroupOpen: {
        uint8_t d = r.u8();
        if (d > 3) fail("a group with an unknown delimiter");
        Span span = host.resolve(r.u32());
        stack.push_back(Open{Delimiter(d), span, std::move(cur)});
        cur = TokenStream{};
        break;
      }
      case kGroupClose: {
        if (stack.empty()) fail("unbalanced answer: a close without an open group");
        Open open = std::move(stack.back());
        stack.pop_back();
        TokenTree g = TokenTree::group(open.delim, std::move(cur), open.span);
        cur = std::move(open.outer);
        cur.push(std::move(g));
        break;
      }
      case kInputRef: {
        uint32_t n = r.u32();
        if (n >= host.trees.size()) fail("an input reference out of range", std::to_string(n));
        if (host.has_run && n == host.run_at)
          cur.append(host.run);
        else
          cur.push(host.trees[n]);
        break;
      }
      case kText: {
        std::string text = r.str();
        TokenStream s;
        try {
          s = lex_with_span(text, Span::call_site());
        } catch (const Failure& f) {
          fail("a text record does not lex", text + "\n" + f.message());
        }
        if (s.empty()) fail("an empty text record");
        no_invisible_groups(s, text);
        texts.push_back(s);
        cur.append(std::move(s));
        break;
      }
      case kTextRef: {
        uint32_t n = r.u32();
        if (n >= texts.size()) fail("a text reference out of range", std::to_string(n));
        cur.append(texts[n]);
        break;
      }
      default:
        fail("a record of unknown kind");
    }
  }
  if (!stack.empty()) fail("unbalanced answer: a group left open");
  return cur;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EntryInput in;
  if (!fuzz::split_input(data, size, in)) return 0;
  if (fuzz::is_function_like(in.id)) in.args = {};
  auto args = lex(in.args);
  if (!args) return 0;
  auto item = lex(in.item, uint32_t(args->spans.size()));
  if (!item) return 0;
  g_detail = "macro " + std::to_string(uint32_t(in.id)) + ": " + std::string(in.args) + " @@@ " +
             std::string(in.item);

  // The host's side: encode both streams, in one table, as the compiler hands them over.
  Host host;
  std::string args_buf, item_buf;
  host.flatten(args->tokens, args_buf);
  const bool fn_item =
      in.id == MacroId::Kalvex || in.id == MacroId::Target || in.id == MacroId::InheritTarget;
  if (fn_item)
    host.flatten_fn_item(item->tokens, item_buf);
  else
    host.flatten(item->tokens, item_buf);

  KalvexBuffer answer = kalvex_expand(
      uint32_t(in.id), reinterpret_cast<const uint8_t*>(args_buf.data()), args_buf.size(),
      reinterpret_cast<const uint8_t*>(item_buf.data()), item_buf.size());
  std::string bytes(answer.ptr ? reinterpret_cast<const char*>(answer.ptr) : "", answer.len);
  const uint32_t status = answer.status;
  kalvex_free(answer);

  // The same entry on the whole input, without the bridge.
  bool direct_failed = false;
  std::string direct_message;
  TokenStream direct;
  try {
    direct = run_entry(in.id, args->tokens, item->tokens);
  } catch (const Failure& f) {
    direct_failed = true;
    direct_message = f.message();
  }
  if (direct_failed && fuzz::is_internal_error(direct_message))
    fail("internal error", direct_message);

  if (status != 0) {
    if (status != 1) fail("the core ran out of memory");
    if (fuzz::is_internal_error(bytes)) fail("internal error through the bridge", bytes);
    if (fn_item && !syntax::parse_item_fn(item->tokens)) return 0;
    if (!direct_failed) fail("fails through the bridge only", bytes);
    if (bytes != direct_message) fail("another failure through the bridge", bytes);
    return 0;
  }
  if (direct_failed) fail("fails without the bridge only", direct_message);
  TokenStream rebuilt = rebuild(host, bytes);
  if (fn_item && !syntax::parse_item_fn(item->tokens)) return 0;
  std::string where;
  if (!fuzz::same_trees(rebuilt, direct, true, where))
    fail("the rebuilt answer differs from the direct expansion", where);
  return 0;
}
