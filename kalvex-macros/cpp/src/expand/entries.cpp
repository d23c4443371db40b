// The entry routines. Each parses its input where it needs to, calls its work function and
// returns tokens; an error value becomes compile-error tokens, which are then the whole output.
#include "expand/entries.hpp"

#include <string>

#include "expand/cfg.hpp"
#include "expand/kalvex.hpp"
#include "expand/match_target.hpp"
#include "expand/target.hpp"
#include "syntax/parse.hpp"
#include "tokens/error.hpp"

namespace kalvex {

namespace {

// `__kalvex::NAME! { CONTENTS }`, every created token at the call site. The enclosing clone's
// helper module `__kalvex` (`kHelperModule`, see expand/clone_body.cpp) defines NAME and passes the
// contents on, with the clone's features, to the `_impl` entry in expand/cfg.cpp or
// expand/match_target.cpp; its rules must accept exactly the shapes written here.
TokenStream forward(std::string_view name, TokenStream contents) {
  const Span cs = Span::call_site();
  TokenStream out;
  out.push(TokenTree::ident("__kalvex", cs));
  push_punct(out, "::", cs);
  out.push(TokenTree::ident(std::string(name), cs));
  out.push(TokenTree::punct('!', Spacing::Alone, cs));
  out.push(TokenTree::group(Delimiter::Brace, std::move(contents), cs));
  return out;
}

// `[ARGS] ITEM`, the contents of the attribute forms.
TokenStream bracketed_args_then_item(TokenStream args, TokenStream item) {
  TokenStream contents;
  contents.push(TokenTree::group(Delimiter::Bracket, std::move(args), Span::call_site()));
  contents.append(std::move(item));
  return contents;
}

TokenStream entry_selected_target(TokenStream input) {
  if (auto st = syntax::parse_empty(input); !st) return st.error().to_compile_error();
  return forward("selected_target", {});
}

TokenStream entry_inherit_target(TokenStream args, TokenStream item) {
  if (auto st = syntax::parse_empty(args); !st) return st.error().to_compile_error();
  auto func = syntax::parse_item_fn(item);
  if (!func) return func.error().to_compile_error();
  return forward("inherit_target", func->tokens());
}

TokenStream entry_target(TokenStream args, TokenStream item) {
  auto literal = syntax::parse_lit_str(args);
  if (!literal) return literal.error().to_compile_error();
  auto func = syntax::parse_item_fn(item);
  if (!func) return func.error().to_compile_error();
  auto out = make_target_fn(*literal, *func);
  if (!out) return out.error().to_compile_error();
  return std::move(out).value();
}

TokenStream entry_kalvex(TokenStream args, TokenStream item) {
  // The item comes first: a malformed item is reported even when the arguments are malformed.
  auto func = syntax::parse_item_fn(item);
  if (!func) return func.error().to_compile_error();
  auto out = make_kalvexed_fn(std::move(args), std::move(func).value());
  if (!out) return out.error().to_compile_error();
  return std::move(out).value();
}

}  // namespace

TokenStream run_entry(MacroId id, TokenStream args, TokenStream item) {
  switch (id) {
    case MacroId::Kalvex:
      return entry_kalvex(std::move(args), std::move(item));
    case MacroId::Target:
      return entry_target(std::move(args), std::move(item));
    case MacroId::InheritTarget:
      return entry_inherit_target(std::move(args), std::move(item));
    case MacroId::SelectedTarget:
      return entry_selected_target(std::move(item));
    case MacroId::TargetCfg:
      return forward("target_cfg", bracketed_args_then_item(std::move(args), std::move(item)));
    case MacroId::TargetCfgAttr:
      return forward("target_cfg_attr", bracketed_args_then_item(std::move(args), std::move(item)));
    case MacroId::TargetCfgF:
      return forward("target_cfg_f", std::move(item));
    case MacroId::TargetCfgImpl:
      return cfg::target_cfg_impl(args, std::move(item));
    case MacroId::TargetCfgAttrImpl:
      return cfg::target_cfg_attr_impl(args, std::move(item));
    case MacroId::TargetCfgFImpl:
      return cfg::target_cfg_f_impl(item);
    case MacroId::MatchTarget:
      return forward("match_target", std::move(item));
    case MacroId::MatchTargetImpl:
      return match_target_impl(item);
  }
  throw Failure("kalvex: macro number " + std::to_string(uint32_t(id)) + " has no entry");
}

}  // namespace kalvex
