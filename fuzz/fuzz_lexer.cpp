// Lexes arbitrary bytes. When they lex, the printed tokens must lex back to an equal stream
// (invisible groups printed with their «» marks; the text re-lexed as a fragment, not a file),
// every span must lie inside the text, and every literal token must decode. The same bytes as a
// quote template must not crash, and without a
// `#` they give what the lexer gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "syntax/quote.hpp"
#include "tokens/lexer.hpp"
#include "tokens/literal.hpp"

namespace {

void check(bool ok, const char* what, std::string_view input) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_lexer: %s\ninput: %.*s\n", what, static_cast<int>(input.size()),
               input.data());
  std::abort();
}

void check_tree(const kalvex::TokenStream& s, const kalvex::LexedSource& src, std::string_view in) {
  for (const kalvex::TokenTree& t : s) {
    check(t.span().is_input() && t.span().input_index() < src.spans.size(), "span out of table",
          in);
    const kalvex::SourceSpan& sp = src.spans[t.span().input_index()];
    check(sp.begin <= sp.end && sp.end <= src.text.size(), "span out of text", in);
    if (t.is_literal())
      check(kalvex::decode_literal(t.text()).has_value(), "literal does not decode", in);
    if (t.is_group()) check_tree(t.stream(), src, in);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)kalvex::decode_literal(input);
  (void)kalvex::scan_literal(input);
  kalvex::Result<kalvex::LexedSource> first = kalvex::lex(input);
  try {
    kalvex::TokenStream hole = kalvex::lex_with_span("a + (b)", kalvex::Span::input(1));
    kalvex::TokenStream quoted =
        kalvex::Template(input).fill({{"x", hole}, {"y", kalvex::TokenStream{}}});
    // Without a `#` there is neither a hole nor a shebang line: both lex alike.
    if (input.find('#') == std::string_view::npos) {
      check(first.ok(), "a template accepts what lex refuses", input);
      check(quoted == first->tokens, "a template differs from lex", input);
    }
  } catch (const kalvex::Failure&) {
  }
  if (!first.ok()) return 0;
  check_tree(first->tokens, *first, input);
  std::string printed = first->tokens.to_string(true);
  // Re-lexed as a fragment: printed tokens may start with `#!` (from `/**/#!x`), which lex()
  // would take for a shebang at the start of a file.
  kalvex::TokenStream second;
  try {
    second = kalvex::lex_with_span(printed, kalvex::Span::call_site());
  } catch (const kalvex::Failure&) {
    check(false, "printed tokens do not lex", printed);
  }
  check(first->tokens == second, "printed tokens lex differently", input);
  check(second.to_string(true) == printed, "printing is not stable", input);
  return 0;
}
