#include "expand/cfg.hpp"

#include <algorithm>
#include <string_view>

#include "syntax/cursor.hpp"
#include "syntax/parse.hpp"
#include "syntax/quote.hpp"
#include "tokens/literal.hpp"

namespace kalvex::cfg {

namespace {

// The string literal a meta value stands for, looking through invisible groups (a `$x:literal`
// fragment), or nullptr.
const TokenTree* string_literal_of(const syntax::Expr& value) {
  if (const auto* group = value.get_if<syntax::ExprGroup>()) return string_literal_of(*group->expr);
  const auto* lit = value.get_if<syntax::ExprLit>();
  if (lit && string_literal_value(lit->lit)) return &lit->lit;
  return nullptr;
}

// `all()`, the predicate that always holds, at the call site.
syntax::Meta always_true() {
  const Span cs = Span::call_site();
  syntax::PathSegment segment;
  segment.ident = TokenTree::ident("all", cs);
  syntax::MetaList list;
  list.path.segments.push(std::move(segment));
  list.group = TokenTree::group(Delimiter::Parenthesis, TokenStream{}, cs);
  return syntax::Meta(std::move(list));
}

// The feature list string cut at every comma, empty pieces kept: "" is one empty name.
std::vector<std::string> split_features(std::string_view list) {
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) {
      names.emplace_back(list.substr(start));
      return names;
    }
    names.emplace_back(list.substr(start, comma - start));
    start = comma + 1;
  }
}

Result<syntax::Meta> rewrite(const std::vector<std::string>& features, syntax::Meta meta,
                             int depth) {
  if (auto* list = meta.get_if<syntax::MetaList>()) {
    // Tokens from the compiler come with no nesting bound of their own.
    if (depth >= syntax::kMaxDepth) return Error("nesting too deep", list->group.span());
    KX_TRY(syntax::Punctuated<syntax::Meta> nested, list->parse_nested());
    for (auto& pair : nested.pairs) {
      KX_TRY(pair.value, rewrite(features, std::move(pair.value), depth + 1));
    }
    TokenStream contents;
    nested.to_tokens(contents);
    // An unchanged group is kept as the input's own token, so the compiler gets its own back.
    if (!syntax::identical(contents, list->group.stream())) {
      list->group = TokenTree::group(list->group.delimiter(), std::move(contents),
                                     list->group.span(), list->group.close_span());
    }
    return meta;
  }
  if (const auto* name_value = meta.get_if<syntax::MetaNameValue>()) {
    if (!name_value->path.is_ident("target_feature")) return meta;
    const TokenTree* literal = string_literal_of(*name_value->value);
    if (!literal) return meta;
    std::optional<std::string> feature = string_literal_value(*literal);
    if (std::find(features.begin(), features.end(), *feature) != features.end()) {
      return always_true();
    }
    return meta;
  }
  return meta;
}

}  // namespace

Result<syntax::Meta> transform(syntax::Punctuated<syntax::Meta> args) {
  if (args.size() != 2) {
    throw Failure(
        "kalvex: expected two arguments, `target_features = \"...\"` and one "
        "predicate, found " +
        std::to_string(args.size()));
  }
  const syntax::Meta& first = args[0];
  const auto* name_value = first.get_if<syntax::MetaNameValue>();
  if (!name_value) {
    return Error("expected name-value meta item", first.first_span(), first.last_span());
  }
  const TokenTree* literal = string_literal_of(*name_value->value);
  if (!literal) throw Failure("couldn't parse first argument");
  std::vector<std::string> features = split_features(*string_literal_value(*literal));
  return transform_recursive(features, std::move(args[1]));
}

Result<syntax::Meta> transform_recursive(const std::vector<std::string>& features,
                                         syntax::Meta meta) {
  return rewrite(features, std::move(meta), 0);
}

// The last leg of the target-conditional road: the user's `target_cfg(...)` became
// `__kalvex::target_cfg! { [...] item }` in expand/entries.cpp, and the enclosing clone's helper
// module (`kHelperModule`, see expand/clone_body.cpp) turned that into a call of this macro with
// `target_features = "..."` in front of the user's predicate. Likewise for the attr and f forms.
TokenStream target_cfg_impl(const TokenStream& args, TokenStream item) {
  auto list = syntax::parse_meta_list(args);
  if (!list) return list.error().to_compile_error();
  auto meta = transform(std::move(list).value());
  if (!meta) return meta.error().to_compile_error();
  TokenStream out = KX_TEMPLATE("#[cfg(#meta)]").fill({{"meta", *meta}});
  out.append(std::move(item));
  return out;
}

TokenStream target_cfg_attr_impl(const TokenStream& args, TokenStream item) {
  auto list = syntax::parse_meta_list(args);
  if (!list) return list.error().to_compile_error();
  if (list->empty()) {
    throw Failure(
        "kalvex: target_cfg_attr_impl expects `target_features = \"...\"`, a "
        "predicate and an attribute, found no arguments");
  }
  // The attribute is the last element; a trailing comma after it goes with it.
  syntax::Meta attr = std::move(list->pairs.back().value);
  list->pairs.pop_back();
  auto meta = transform(std::move(list).value());
  if (!meta) return meta.error().to_compile_error();
  TokenStream out =
      KX_TEMPLATE("#[cfg_attr(#meta, #attr)]").fill({{"meta", *meta}, {"attr", attr}});
  out.append(std::move(item));
  return out;
}

TokenStream target_cfg_f_impl(const TokenStream& input) {
  auto list = syntax::parse_meta_list(input);
  if (!list) return list.error().to_compile_error();
  auto meta = transform(std::move(list).value());
  if (!meta) return meta.error().to_compile_error();
  return KX_TEMPLATE("::core::cfg!(#meta)").fill({{"meta", *meta}});
}

}  // namespace kalvex::cfg
