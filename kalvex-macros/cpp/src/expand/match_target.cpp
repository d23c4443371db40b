/*
 * Turns match arms whose patterns are target strings into a brace block of `cfg`-guarded bodies,
 * so that the compiler makes the choice and nothing is tested at run time. Parsing first flattens
 * the input into an ordered list of target and body pairs plus an optional default. Rendering then
 * consumes that list, and its order decides which arm wins when several targets hold. Mistakes in
 * the input come back as compile-error tokens, while a generated condition that cannot be
 * processed throws Failure.
 */
#include "expand/match_target.hpp"

#include "expand/cfg.hpp"
#include "syntax/parse.hpp"
#include "syntax/quote.hpp"
#include "tokens/literal.hpp"

namespace kalvex {

namespace {

// Invisible groups (a `$p:pat` or `$l:literal` fragment) are looked through.
const syntax::Pat& look_through(const syntax::Pat& pat) {
  const syntax::Pat* p = &pat;
  while (const auto* group = p->get_if<syntax::PatGroup>()) p = &*group->pat;
  return *p;
}

// The target of one alternative, which must be a string literal holding a specifier.
Result<Target> alternative_target(const syntax::Pat& alternative) {
  const auto* lit = look_through(alternative).get_if<syntax::PatLit>();
  // A minus sign is kept beside the literal, so it has to be refused separately from literals that
  // are not strings.
  if (!lit || lit->minus || !string_literal_value(lit->lit)) {
    return Error("expected a string literal", alternative.first_span(), alternative.last_span());
  }
  return Target::parse(lit->lit);
}

// COND of one arm: its target's test, with the clone's own features rewritten to `all()`.
TokenStream condition(const TokenTree& feature_list, const Target& target) {
  const Span cs = Span::call_site();
  TokenStream tests;
  for (const std::string& feature : target.features) {
    // Each test brings its own leading comma, so a target without features still gives a
    // well-formed list. "x86_64+fma+avx" becomes `all(target_arch = "x86_64", target_feature =
    // "avx", target_feature = "fma")`, in the sorted order left by Target::parse; plain "x86_64"
    // tests the architecture alone.
    tests.append(KX_TEMPLATE(", target_feature = #feature")
                     .fill({{"feature", make_string_literal(feature, cs)}}));
  }
  TokenStream args = KX_TEMPLATE("target_features = #list, all(target_arch = #arch #tests)")
                         .fill({{"list", feature_list},
                                {"arch", make_string_literal(target.arch, cs)},
                                {"tests", tests}});
  auto list = syntax::parse_meta_list(args);
  if (!list) {
    throw Failure("kalvex: generated target condition `" + args.to_string() +
                  "` does not parse: " + list.error().message);
  }
  auto meta = cfg::transform(std::move(list).value());
  if (!meta) {
    throw Failure("kalvex: generated target condition `" + args.to_string() +
                  "` cannot be rewritten: " + meta.error().message);
  }
  return meta->tokens();
}

}  // namespace

Result<MatchTarget> MatchTarget::parse(syntax::Cursor& input) {
  KX_TRY(TokenTree feature_list, syntax::parse_lit_str(input));
  MatchTarget match{std::move(feature_list), {}, std::nullopt};
  while (!input.empty()) {
    KX_TRY(syntax::Arm arm, syntax::parse_arm(input));
    if (!arm.attrs.empty()) {
      const syntax::Attribute& attr = arm.attrs.front();
      return Error("unexpected attribute", attr.first_span(), attr.last_span());
    }
    // A guard is part of the pattern, and no guarded pattern is a target.
    if (arm.guard) {
      return Error("expected string literal", arm.pat.first_span(), (*arm.guard)->last_span());
    }
    const syntax::Pat* top = &look_through(arm.pat);
    // A leading `|` belongs to the arm, not to its pattern: `| _` is the default arm.
    while (const auto* one = top->get_if<syntax::PatOr>()) {
      // Two or more cases are real alternatives and are left for the branches below.
      if (one->cases.size() != 1) break;
      top = &look_through(one->cases[0]);
    }
    const syntax::Pat& pat = *top;
    if (pat.is<syntax::PatLit>()) {
      KX_TRY(Target target, alternative_target(pat));
      match.arms.emplace_back(std::move(target), std::move(*arm.body));
    } else if (const auto* alternatives = pat.get_if<syntax::PatOr>()) {
      for (const syntax::Pat& alternative : alternatives->cases) {
        KX_TRY(Target target, alternative_target(alternative));
        // Every alternative becomes an arm of its own, in written order, so the body is copied
        // here where the single-literal branch can move it.
        match.arms.emplace_back(std::move(target), *arm.body);
      }
    } else if (pat.is<syntax::PatWild>()) {
      match.default_expr = std::move(*arm.body);
      // The default must come last, which also means it can be set only once.
      if (!input.empty()) return Error("unreachable targets", input.span());
    } else {
      return Error("expected string literal", arm.pat.first_span(), arm.pat.last_span());
    }
  }
  return match;
}

TokenStream MatchTarget::into_token_stream() && {
  const Span cs = Span::call_site();
  std::vector<TokenStream> conditions;
  conditions.reserve(arms.size());
  TokenStream block;
  for (auto& [target, body] : arms) {
    TokenStream cond = condition(target_features, target);
    TokenStream earlier;
    push_separated(earlier, conditions, ",");
    // An arm applies only if no earlier one does: for conditions A and B the second gets `all(B,
    // not(any(A)))`. The first gets `not(any())`, which is true because an empty `any` is false. A
    // richer target must therefore precede a poorer one that it implies.
    block.append(KX_TEMPLATE("#[cfg(all(#cond, not(any(#earlier))))]")
                     .fill({{"cond", cond}, {"earlier", earlier}}));
    block.push(TokenTree::group(Delimiter::Brace, body.tokens(), cs));
    // Stored only after the arm is rendered, since an arm that excluded its own condition could
    // never be chosen.
    conditions.push_back(std::move(cond));
  }
  TokenStream all;
  push_separated(all, conditions, ",");
  block.append(KX_TEMPLATE("#[cfg(not(any(#all)))]").fill({{"all", all}}));
  if (default_expr) {
    // In braces like the arms: the compiler takes attributes on block expressions only.
    block.push(TokenTree::group(Delimiter::Brace, default_expr->tokens(), cs));
  } else {
    // The error sits under the `cfg` above, so it is raised only when every arm's condition is
    // false.
    block.append(Error("no matching target", cs).to_compile_error());
  }
  TokenStream out;
  out.push(TokenTree::group(Delimiter::Brace, std::move(block), cs));
  return out;
}

TokenStream match_target_impl(const TokenStream& input) {
  syntax::Cursor cursor(input);
  auto match = MatchTarget::parse(cursor);
  if (!match) return match.error().to_compile_error();
  return std::move(match).value().into_token_stream();
}

}  // namespace kalvex
