#include "expand/target.hpp"

#include <algorithm>

#include "syntax/cursor.hpp"
#include "syntax/parse.hpp"
#include "syntax/quote.hpp"
#include "tokens/literal.hpp"
#include "tokens/unicode.hpp"

namespace kalvex {

namespace {

bool is_arch_text(std::string_view arch) {
  if (arch.empty()) return false;
  size_t pos = 0;
  while (pos < arch.size()) {
    std::optional<char32_t> c = unicode::decode_utf8(arch, pos);
    if (!c) return false;
    if (*c != U'_' && !unicode::is_letter_or_number(*c)) return false;
  }
  return true;
}

syntax::Attribute parse_generated_attribute(const TokenStream& tokens) {
  return syntax::reparse<syntax::Attribute>("attribute", tokens);
}

// The `A` of `is_A_feature_detected`: the standard library names one macro per family.
std::string_view detect_family(std::string_view arch) {
  if (arch == "x86_64") return "x86";
  if (arch == "loongarch32" || arch == "loongarch64") return "loongarch";
  if (arch == "riscv32" || arch == "riscv64") return "riscv";
  return arch;
}

}  // namespace

Result<Target> Target::parse(const TokenTree& literal) {
  std::optional<std::string> value = string_literal_value(literal);
  if (!value) return Error("expected string literal", literal.span());
  std::string_view text = *value;

  size_t plus = text.find('+');
  std::string_view arch = text.substr(0, plus);
  // The architecture is checked before any feature, so "+avx" is an architecture error.
  if (!is_arch_text(arch)) return Error("invalid architecture specifier", literal.span());

  Target target;
  target.arch = std::string(arch);
  while (plus != std::string_view::npos) {
    size_t start = plus + 1;
    plus = text.find('+', start);
    std::string_view feature =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (feature.empty()) return Error("feature string cannot be empty", literal.span());
    target.features.emplace_back(feature);
  }
  // std::string orders by char_traits<char>::lt, which compares as unsigned char: byte order,
  // the same as code point order for UTF-8.
  std::sort(target.features.begin(), target.features.end());
  target.features.erase(std::unique(target.features.begin(), target.features.end()),
                        target.features.end());
  return target;
}

syntax::Attribute Target::target_arch() const {
  return parse_generated_attribute(target_arch_tokens());
}

TokenStream Target::target_arch_tokens() const {
  return KX_TEMPLATE("#[cfg(target_arch = #arch)]")
      .fill({{"arch", make_string_literal(arch, Span::call_site())}});
}

syntax::Attribute Target::feature_attribute(const std::string& feature) {
  return parse_generated_attribute(feature_attribute_tokens(feature));
}

TokenStream Target::feature_attribute_tokens(const std::string& feature) {
  return KX_TEMPLATE("#[target_feature(enable = #feature)]")
      .fill({{"feature", make_string_literal(feature, Span::call_site())}});
}

std::vector<syntax::Attribute> Target::target_feature() const {
  std::vector<syntax::Attribute> attrs;
  attrs.reserve(features.size());
  for (const std::string& feature : features) attrs.push_back(feature_attribute(feature));
  return attrs;
}

std::vector<syntax::Attribute> Target::fn_attrs() const {
  std::vector<syntax::Attribute> attrs = target_feature();
  attrs.push_back(target_arch());
  return attrs;
}

std::string Target::features_string() const {
  std::string out;
  for (size_t i = 0; i < features.size(); ++i) {
    if (i > 0) out += '_';
    for (char ch : features[i]) {
      if (ch == '.') continue;
      out += ch == '-' ? '_' : ch;
    }
  }
  return out;
}

TokenStream Target::features_enabled() const {
  const Span cs = Span::call_site();
  TokenStream out;
  out.push(TokenTree::ident("true", cs));
  // `&& ::core::cfg!(target_feature = F)` per feature: the part before the group lexed once.
  const TokenStream test = KX_TEMPLATE("&& ::core::cfg!").fill();
  for (const std::string& feature : features) {
    out.append(test);
    TokenStream args;
    args.reserve(3);
    args.push(TokenTree::ident("target_feature", cs));
    args.push(TokenTree::punct('=', Spacing::Alone, cs));
    args.push(make_string_literal(feature, cs));
    out.push(TokenTree::group(Delimiter::Parenthesis, std::move(args), cs));
  }
  return out;
}

TokenStream Target::features_detected() const {
  const Span cs = Span::call_site();
  TokenStream out;
  out.push(TokenTree::ident("true", cs));
  if (features.empty()) return out;

  std::string name = "is_" + std::string(detect_family(arch)) + "_feature_detected";
  // An architecture may hold letters or numbers that identifiers may not (a superscript digit).
  if (!unicode::is_valid_ident(name)) {
    throw Failure("kalvex: cannot detect features of the architecture \"" + arch + "\": `" + name +
                  "` is not a valid identifier");
  }
  // `&& ::std::arch::NAME!(F)` per feature: the part before the group lexed once.
  const TokenStream test =
      KX_TEMPLATE("&& ::std::arch::#detect!").fill({{"detect", TokenTree::ident(name, cs)}});
  out.reserve(1 + features.size() * (test.size() + 1));
  for (const std::string& feature : features) {
    out.append(test);
    TokenStream arg;
    arg.push(make_string_literal(feature, cs));
    out.push(TokenTree::group(Delimiter::Parenthesis, std::move(arg), cs));
  }
  return out;
}

namespace {
// Clone names are `<name>_<features>_version`, so every feature must be made of identifier
// characters once `.` is dropped and `-` made `_`. A comma instead of `+` ("x86_64+avx2,fma") is
// the common slip; it is reported here, at the literal, rather than when the name is made.
Status check_clone_nameable(const Target& target, const TokenTree& literal) {
  for (const std::string& feature : target.features) {
    Target alone;
    alone.features.push_back(feature);
    if (unicode::is_valid_ident("f_" + alone.features_string())) continue;
    return Error("feature \"" + feature +
                     "\" cannot be part of a clone name: features are joined with `+`, and each "
                     "may hold only identifier characters, `.` and `-`",
                 literal.span());
  }
  return Ok{};
}
}  // namespace

Result<std::vector<Target>> parse_target_list(const TokenStream& input) {
  std::vector<Target> targets;
  syntax::Cursor c(input);
  while (!c.empty()) {
    KX_TRY(TokenTree literal, c.expect_lit_str());
    KX_TRY(Target target, Target::parse(literal));
    KX_CHECK(check_clone_nameable(target, literal));
    targets.push_back(std::move(target));
    if (c.empty()) break;
    KX_CHECK(c.expect_punct(','));
  }
  return targets;
}

bool list_contains(const std::vector<Target>& list, const Target& target) {
  return std::find(list.begin(), list.end(), target) != list.end();
}

Result<TokenStream> make_target_fn(const TokenTree& literal, const syntax::ItemFn& func) {
  KX_TRY(Target target, Target::parse(literal));
  TokenStream out;
  // Unlike the clones' attributes, the architecture comes first here.
  target.target_arch().to_tokens(out);
  for (const syntax::Attribute& attr : target.target_feature()) attr.to_tokens(out);
  func.to_tokens(out);
  return out;
}

}  // namespace kalvex
