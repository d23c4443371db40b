#include "syntax/quote.hpp"

#include <unordered_set>

#include "tokens/error.hpp"
#include "tokens/lexer.hpp"

namespace kalvex {

namespace {

bool is_hole(const TokenStream& s, size_t i) {
  return s[i].is_punct('#') && i + 1 < s.size() && s[i + 1].is_ident();
}

// Adds to `holed` every stream at or under `s` that holds a hole; returns whether `s` does.
bool find_holes(const TokenStream& s, std::unordered_set<const TokenStream*>& holed) {
  bool any = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (is_hole(s, i)) any = true;
    if (s[i].is_group() && find_holes(s[i].stream(), holed)) any = true;
  }
  if (any) holed.insert(&s);
  return any;
}

}  // namespace

Template::Template(std::string_view text)
    : text_(text), tokens_(lex_with_span(text, Span::call_site())) {
  find_holes(tokens_, holed_);
}

TokenStream Template::fill(Holes holes) const {
  if (!holed_.count(&tokens_)) return tokens_;
  return fill(tokens_, holes);
}

const TokenStream& Template::lookup(Holes holes, const std::string& name) const {
  for (const auto& [key, hole] : holes) {
    if (key == name) return hole.tokens();
  }
  throw Failure("kalvex: internal error: no binding for `#" + name + "` in the template `" +
                std::string(text_) + "`");
}

TokenStream Template::fill(const TokenStream& in, Holes holes) const {
  TokenStream out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const TokenTree& t = in[i];
    if (is_hole(in, i)) {
      // Punctuation glued to the hole's `#` stands alone once the hole is filled.
      if (!out.empty() && out.back().is_punct() && out.back().spacing() == Spacing::Joint) {
        out[out.size() - 1].set_spacing(Spacing::Alone);
      }
      const TokenStream& filling = lookup(holes, in[i + 1].text());
      // Room for the template's tokens after the hole too: otherwise the next push would move
      // the whole stream to a larger buffer.
      out.reserve(out.size() + filling.size() + (in.size() - i - 2));
      out.append(filling);
      ++i;
    } else if (t.is_group() && holed_.count(&t.stream())) {
      out.push(TokenTree::group(t.delimiter(), fill(t.stream(), holes), t.span(), t.close_span()));
    } else {
      out.push(t);
    }
  }
  return out;
}

}  // namespace kalvex
