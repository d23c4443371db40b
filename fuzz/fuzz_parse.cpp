// Lexes arbitrary bytes and runs the syntax layer's parsers on the tokens: a function item, a
// meta list, a sequence of match arms (after an optional string literal, as match_target reads
// them), a type, an expression, a pattern and the nested-option reader. Every parse that
// consumed all input must print back exactly the input (same tokens, same spans); copies must
// print the same, and the walkers must get through every tree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "syntax/syntax.hpp"
#include "tokens/lexer.hpp"

namespace {

using namespace kalvex;
using namespace kalvex::syntax;

std::string_view g_input;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_parse: %s\ninput: %.*s\n", what, static_cast<int>(g_input.size()),
               g_input.data());
  std::abort();
}

struct CountAll : Visit {
  size_t lifetimes = 0;
  size_t types = 0;
  void visit_lifetime(const Lifetime& l) override {
    ++lifetimes;
    walk_lifetime(*this, l);
  }
  void visit_type(const Type& t) override {
    ++types;
    walk_type(*this, t);
  }
};

struct Rename : VisitMut {
  void visit_lifetime(Lifetime& l) override {
    l.ident = TokenTree::ident("x" + l.ident.text(), l.ident.span());
  }
};

// A parse of the whole input: prints back to the input, copies print the same, walks finish.
template <class N>
void check_node(const Result<N>& r, const TokenStream& input, const char* what) {
  if (!r.ok()) return;
  TokenStream printed = to_token_stream(*r);
  check(identical(printed, input), what);
  N copy = *r;
  check(identical(to_token_stream(copy), input), "copy prints differently");
  check(same_tokens(copy, *r), "copy compares unequal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_input = std::string_view(reinterpret_cast<const char*>(data), size);
  Result<LexedSource> lexed = lex(g_input);
  if (!lexed.ok()) return 0;
  const TokenStream& tokens = lexed->tokens;

  {
    auto f = parse_item_fn(tokens);
    check_node(f, tokens, "item fn does not print back");
    if (f.ok()) {
      ItemFn copy = *f;
      CountAll counter;
      counter.visit_item_fn(copy);
      Rename rename;
      rename.visit_item_fn(copy);
      (void)copy.tokens();
      (void)f->sig.first_span();
      (void)f->sig.last_span();
      (void)f->sig.lifetime_params();
    }
  }
  {
    auto list = parse_meta_list(tokens);
    check_node(list, tokens, "meta list does not print back");
    if (list.ok()) {
      for (const Meta& m : *list) {
        if (auto* l = m.get_if<MetaList>()) (void)l->parse_nested();
      }
    }
  }
  {
    Cursor c(tokens);
    if (c.peek_literal()) (void)parse_lit_str(c);
    Cursor start = c.fork();
    TokenStream printed;
    bool ok = true;
    while (!c.empty()) {
      auto arm = parse_arm(c);
      if (!arm.ok()) {
        ok = false;
        break;
      }
      Arm copy = *arm;
      CountAll counter;
      counter.visit_arm(copy);
      arm->to_tokens(printed);
    }
    if (ok) check(identical(printed, c.tokens_since(start)), "arms do not print back");
  }
  {
    auto t = parse_type(tokens);
    check_node(t, tokens, "type does not print back");
    if (t.ok()) {
      Type copy = *t;
      CountAll counter;
      counter.visit_type(copy);
      Rename rename;
      rename.visit_type(copy);
      (void)copy.tokens();
    }
  }
  {
    auto e = parse_expr(tokens);
    check_node(e, tokens, "expression does not print back");
    if (e.ok()) {
      Expr copy = *e;
      CountAll counter;
      counter.visit_expr(copy);
      (void)copy.is_block_like();
    }
  }
  {
    auto p = parse_pat(tokens);
    check_node(p, tokens, "pattern does not print back");
  }
  {
    auto s = parse_signature(tokens);
    check_node(s, tokens, "signature does not print back");
  }
  {
    // Options whose values are a group or `= literal`, as the kalvex attribute's are.
    Status st = parse_nested_options(tokens, [](const Path& name, Cursor& rest) -> Status {
      if (rest.peek_group(Delimiter::Parenthesis)) {
        rest.next();
      } else if (rest.peek_punct('=')) {
        rest.next();
        KX_CHECK(parse_lit_str(rest));
      }
      (void)name.first_span();
      (void)rest.last_span();
      return Ok{};
    });
    (void)st;
  }
  return 0;
}
