// The `kalvex` attribute: reads the options, validates the targets and renders the Dispatcher.
#include "expand/kalvex.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "expand/dispatcher.hpp"
#include "expand/simd.hpp"
#include "expand/target.hpp"
#include "syntax/options.hpp"
#include "syntax/parse.hpp"
#include "tokens/literal.hpp"

namespace kalvex {

namespace {

using syntax::Cursor;
using syntax::Path;

// The option slots: absent until an option of the argument list fills them.
struct Options {
  std::optional<std::vector<Target>> targets;
  std::optional<std::vector<syntax::Attribute>> attrs;
  std::optional<DispatchMethod> method;
};

// `= "literal"` after an option name; the parser's own errors when either is missing.
Result<TokenTree> read_string_value(Cursor& rest) {
  KX_CHECK(rest.expect_punct('='));
  return rest.expect_lit_str();
}

// `#[META]`, re-parsed as one outer attribute.
syntax::Attribute meta_to_attribute(const syntax::Meta& meta) {
  const Span cs = Span::call_site();
  TokenStream tokens;
  tokens.push(TokenTree::punct('#', Spacing::Alone, cs));
  tokens.push(TokenTree::group(Delimiter::Bracket, meta.tokens(), cs));
  return syntax::reparse<syntax::Attribute>("attribute", tokens);
}

Status read_option(Options& slots, const Path& name, Cursor& rest) {
  auto fail = [&](std::string message) {
    return Error(std::move(message), name.first_span(), rest.last_span());
  };
  if (slots.targets && (name.is_ident("targets") || name.is_ident("simd"))) {
    return fail("can't specify `targets` or `simd` multiple times");
  }
  if (name.is_ident("targets")) {
    if (rest.peek_group(Delimiter::Parenthesis)) {
      const TokenTree& group = rest.next();
      KX_TRY(auto list, parse_target_list(group.stream()));
      slots.targets = std::move(list);
      return Ok{};
    }
    KX_TRY(TokenTree literal, read_string_value(rest));
    if (string_literal_value(literal) != "simd") {
      return fail("expected a list of features or \"simd\"");
    }
    slots.targets = simd::targets();
    return Ok{};
  }
  if (name.is_ident("attrs")) {
    if (slots.attrs) return fail("can't specify `attrs` multiple times");
    slots.attrs.emplace();
    KX_TRY(TokenTree group, rest.expect_group(Delimiter::Parenthesis));
    KX_TRY(auto metas, syntax::parse_meta_list(group.stream()));
    for (const syntax::Meta& meta : metas) slots.attrs->push_back(meta_to_attribute(meta));
    return Ok{};
  }
  if (name.is_ident("dispatcher")) {
    if (slots.method) return fail("can't specify `dispatcher` multiple times");
    KX_TRY(TokenTree literal, read_string_value(rest));
    const std::optional<std::string> value = string_literal_value(literal);
    if (value == "default")
      slots.method = DispatchMethod::Default;
    else if (value == "static")
      slots.method = DispatchMethod::Static;
    else if (value == "direct")
      slots.method = DispatchMethod::Direct;
    else if (value == "indirect")
      slots.method = DispatchMethod::Indirect;
    else
      return fail("expected `default`, `static`, `direct`, or `indirect`");
    return Ok{};
  }
  return fail("unrecognized option");
}

}  // namespace

Result<TokenStream> make_kalvexed_fn(TokenStream attr, syntax::ItemFn func) {
  // The function-item parser keeps no record of function modifiers, so there is none to refuse.

  if (func.sig.output && func.sig.output->ty->look_through().is<syntax::TypeImplTrait>()) {
    const syntax::Type& ty = *func.sig.output->ty;
    return Error("cannot kalvex function with `impl Trait` return type", ty.first_span(),
                 ty.last_span());
  }

  // The refusals about the whole argument list point at all of it; an error value carries the
  // range, so the compiler underlines it without having to join spans.
  Span args_first = Span::call_site();
  Span args_last = Span::call_site();
  if (!attr.empty()) {
    args_first = attr.front().span();
    args_last = attr.back().close_span();
  }

  Options slots;
  KX_CHECK(syntax::parse_nested_options(
      attr, [&](const Path& name, Cursor& rest) { return read_option(slots, name, rest); }));

  if (!slots.targets) return Error("expected `targets`", args_first, args_last);

  std::vector<Target> kept;
  for (Target& target : *slots.targets) {
    if (target.features.empty()) {
      return Error("target must have features specified", args_first, args_last);
    }
    if (!list_contains(kept, target)) kept.push_back(std::move(target));
  }

  Dispatcher dispatcher{
      slots.attrs ? std::move(*slots.attrs) : std::vector<syntax::Attribute>{},
      std::move(kept),
      std::move(func),
      slots.method.value_or(DispatchMethod::Default),
  };
  return dispatcher.to_token_stream();
}

}  // namespace kalvex
