#include "quote.hpp"

#include "error.hpp"
#include "lexer.hpp"

namespace kalvex {

TokenStream quote(std::string_view tmpl,
                  std::initializer_list<std::pair<std::string_view, Hole>> holes) {
  // Templates bind a handful of names: a linear search beats any index. The holes are filled
  // while the template is lexed, so the written tokens are built once and never copied.
  detail::HoleLookup lookup = [&](std::string_view name) -> const TokenStream& {
    for (const auto& [key, hole] : holes) {
      if (key == name) return hole.tokens();
    }
    throw Failure("quote: no binding for `#" + std::string(name) + "` in the template `" +
                  std::string(tmpl) + "`");
  };
  return detail::lex_template(tmpl, Span::call_site(), lookup);
}

void push_separated(TokenStream& out, const std::vector<TokenStream>& items, std::string_view sep) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) push_punct(out, sep, Span::call_site());
    out.append(items[i]);
  }
}

}  // namespace kalvex
