#include "syntax/quote.hpp"

#include "tokens/error.hpp"
#include "tokens/lexer.hpp"

namespace kalvex {

TokenStream quote(std::string_view tmpl,
                  std::initializer_list<std::pair<std::string_view, Hole>> holes) {
  // Templates bind a handful of names: a linear search beats any index. The holes are filled
  // while the template is lexed, so the written tokens are built once and never copied.
  auto lookup = [&](std::string_view name) -> const TokenStream& {
    for (const auto& [key, hole] : holes) {
      if (key == name) return hole.tokens();
    }
    throw Failure("quote: no binding for `#" + std::string(name) + "` in the template `" +
                  std::string(tmpl) + "`");
  };
  return detail::lex_template(tmpl, Span::call_site(), lookup);
}

Template::Template(std::string_view text)
    : text_(text), tokens_(lex_with_span(text, Span::call_site())) {}

TokenStream Template::fill(Holes holes) const {
  TokenStream out;
  if (!fill(tokens_, holes, out)) return tokens_;
  return out;
}

const TokenStream& Template::lookup(Holes holes, const std::string& name) const {
  for (const auto& [key, hole] : holes) {
    if (key == name) return hole.tokens();
  }
  throw Failure("kalvex: internal error: no binding for `#" + name + "` in the template `" +
                std::string(text_) + "`");
}

bool Template::fill(const TokenStream& in, Holes holes, TokenStream& out) const {
  bool filling = false;
  auto start_copy = [&](size_t upto) {
    filling = true;
    out.reserve(in.size());
    for (size_t j = 0; j < upto; ++j) out.push(in[j]);
  };
  for (size_t i = 0; i < in.size(); ++i) {
    const TokenTree& t = in[i];
    if (t.is_punct('#') && i + 1 < in.size() && in[i + 1].is_ident()) {
      if (!filling) start_copy(i);
      // Punctuation glued to the hole's `#` stands alone once the hole is filled.
      if (!out.empty() && out.back().is_punct() && out.back().spacing() == Spacing::Joint) {
        out[out.size() - 1].set_spacing(Spacing::Alone);
      }
      out.append(lookup(holes, in[i + 1].text()));
      ++i;
      continue;
    }
    if (t.is_group()) {
      TokenStream inner;
      if (fill(t.stream(), holes, inner)) {
        if (!filling) start_copy(i);
        out.push(TokenTree::group(t.delimiter(), std::move(inner), t.span(), t.close_span()));
        continue;
      }
    }
    if (filling) out.push(t);
  }
  return filling;
}

}  // namespace kalvex
