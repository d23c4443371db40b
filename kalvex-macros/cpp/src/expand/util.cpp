// Signature analysis for the versioned function.
#include "expand/util.hpp"

#include <string>

#include "syntax/parse.hpp"
#include "syntax/quote.hpp"

namespace kalvex::util {

namespace {

TokenTree call_site_punct(char ch) {
  return TokenTree::punct(ch, Spacing::Alone, Span::call_site());
}

// `items` separated by call-site commas, none after the last: what reading their printed tokens
// back would give, without the reading.
template <class T>
syntax::Punctuated<T> comma_separated(std::vector<T> items) {
  syntax::Punctuated<T> out;
  out.pairs.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (i + 1 < items.size())
      out.push(std::move(items[i]), call_site_punct(','));
    else
      out.push(std::move(items[i]));
  }
  return out;
}

// Re-parses of tokens printed from a parsed signature cannot fail; should one fail anyway, the
// expansion fails rather than emitting a broken item.
syntax::Expr expr_from_token(const TokenTree& token) {
  return syntax::reparse<syntax::Expr>("expression", TokenStream{token});
}

// The argument whose pattern becomes the plain identifier `name`; attributes, `:` and type stay.
syntax::PatType with_plain_name(const syntax::PatType& arg, TokenTree name) {
  syntax::PatIdent ident;
  ident.ident = std::move(name);
  syntax::PatType out = arg;
  out.pat = syntax::Pat(std::move(ident));
  return out;
}

// The fresh name of an argument written with a pattern other than a plain name. Mixed-site
// hygiene keeps it apart from every name the user wrote; it points at the whole argument where
// the compiler can join the spans, else at its first token.
TokenTree fresh_arg_name(const syntax::PatType& arg, size_t index) {
  TokenStream printed = arg.tokens();
  Span first = syntax::first_span_of(printed);
  Span last = syntax::last_span_of(printed);
  Span located = Span::join(first, last).value_or(first);
  return TokenTree::ident("arg_" + std::to_string(index), located.mixed_site_located_here());
}

// A lifetime parameter as a binder writes it: `:` only before a non-empty bound list.
syntax::LifetimeParam binder_param(const syntax::LifetimeParam& param) {
  syntax::LifetimeParam out = param;
  if (out.bounds.empty()) {
    out.colon.reset();
  } else {
    out.bounds.pairs.back().punct.reset();  // `'a: 'b +` is written `'a: 'b`
  }
  return out;
}

}  // namespace

NormalizedSignature normalize_signature(const syntax::Signature& sig) {
  std::vector<syntax::FnArg> args;
  args.reserve(sig.inputs.size());
  size_t index = 0;
  for (const syntax::FnArg& arg : sig.inputs) {
    if (const auto* pat_type = arg.get_if<syntax::PatType>()) {
      if (const auto* ident = pat_type->pat->get_if<syntax::PatIdent>()) {
        args.emplace_back(with_plain_name(*pat_type, ident->ident));
      } else {
        args.emplace_back(with_plain_name(*pat_type, fresh_arg_name(*pat_type, index)));
      }
    } else {
      args.push_back(arg);
    }
    ++index;
  }

  syntax::Punctuated<syntax::FnArg> inputs = comma_separated(std::move(args));
  // The `...` is printed right after the argument list, so the last argument needs its comma.
  if (sig.variadic && !inputs.empty() && !inputs.trailing_punct()) {
    inputs.pairs.back().punct = call_site_punct(',');
  }

  NormalizedSignature out{sig, {}};
  out.sig.set_inputs(std::move(inputs));
  out.args = arg_exprs(out.sig);
  return out;
}

std::vector<syntax::Expr> arg_exprs(const syntax::Signature& sig) {
  std::vector<syntax::Expr> out;
  out.reserve(sig.inputs.size());
  for (const syntax::FnArg& arg : sig.inputs) {
    if (const auto* receiver = arg.get_if<syntax::Receiver>()) {
      out.push_back(expr_from_token(receiver->self_token));
      continue;
    }
    const auto& pat_type = arg.as<syntax::PatType>();
    const auto* ident = pat_type.pat->get_if<syntax::PatIdent>();
    if (ident == nullptr) throw Failure("pattern should have been ident");
    out.push_back(expr_from_token(ident->ident));
  }
  return out;
}

std::vector<TokenTree> fn_params(const syntax::Signature& sig) {
  std::vector<TokenTree> out;
  for (const syntax::GenericParam& param : sig.generics.params) {
    if (const auto* type = param.get_if<syntax::TypeParam>()) {
      out.push_back(type->ident);
    } else if (const auto* konst = param.get_if<syntax::ConstParam>()) {
      out.push_back(konst->ident);
    }
  }
  return out;
}

TokenStream await_tokens() {
  return TokenStream{call_site_punct('.'), TokenTree::ident("await", Span::call_site())};
}

Result<syntax::TypeBareFn> fn_type_from_signature(const syntax::Signature& sig) {
  std::vector<const syntax::LifetimeParam*> lifetimes = sig.lifetime_params();

  std::vector<syntax::BareFnArg> args;
  args.reserve(sig.inputs.size());
  for (const syntax::FnArg& arg : sig.inputs) {
    if (const auto* receiver = arg.get_if<syntax::Receiver>()) {
      return Error("cannot determine type of associated fn", receiver->self_token.span());
    }
    syntax::BareFnArg bare;
    bare.ty = arg.as<syntax::PatType>().ty;
    args.push_back(std::move(bare));
  }

  if (sig.variadic) throw Failure("cannot kalvex function with variadic arguments");

  syntax::TypeBareFn ty;
  if (!lifetimes.empty()) {
    std::vector<syntax::LifetimeParam> params;
    params.reserve(lifetimes.size());
    for (const syntax::LifetimeParam* param : lifetimes) params.push_back(binder_param(*param));
    TokenStream binder;
    binder.push(TokenTree::ident("for", Span::call_site()));
    binder.push(call_site_punct('<'));
    binder.append(separated(params, ","));
    binder.push(call_site_punct('>'));
    ty.lifetimes = syntax::reparse<syntax::BoundLifetimes>("binder", binder);
  }
  if (sig.safety.is_unsafe() && sig.safety.token) ty.unsafe_token = *sig.safety.token;
  ty.abi = sig.abi;
  ty.fn_token = sig.fn_token;
  ty.parens = sig.parens;
  ty.inputs = comma_separated(std::move(args));
  ty.output = sig.output;

  LifetimeRenamer renamer;
  renamer.visit_type_bare_fn(ty);
  return ty;
}

void LifetimeRenamer::visit_lifetime(syntax::Lifetime& lifetime) {
  const std::string& name = lifetime.name();
  if (name == "static" || name == "_") return;
  // The prefixed name is never a keyword, so a raw lifetime loses its `r#`.
  lifetime.ident = TokenTree::ident("__kx_inner_" + name, lifetime.ident.span());
}

bool impl_trait_present(const syntax::Signature& sig) {
  struct ImplTraitPresent : syntax::Visit {
    bool found = false;
    // Not entered: one `impl` answers the question, whatever its bounds hold.
    void visit_type_impl_trait(const syntax::TypeImplTrait&) override { found = true; }
  };
  ImplTraitPresent probe;
  probe.visit_signature(sig);
  return probe.found;
}

bool lifetime_bounds_present(const syntax::Signature& sig) {
  std::vector<const syntax::LifetimeParam*> params = sig.lifetime_params();
  for (const syntax::LifetimeParam* param : params) {
    if (!param->bounds.empty()) return true;
  }

  struct LifetimeInBounds : syntax::Visit {
    const syntax::Generics& generics;
    bool found = false;
    explicit LifetimeInBounds(const syntax::Generics& g) : generics(g) {}
    void visit_lifetime(const syntax::Lifetime& lifetime) override {
      for (const syntax::LifetimeParam* param : generics.lifetime_params()) {
        if (param->lifetime.name() == lifetime.name()) {
          found = true;
          break;
        }
      }
    }
  };
  LifetimeInBounds probe(sig.generics);
  if (sig.generics.where_clause) probe.visit_where_clause(*sig.generics.where_clause);
  return probe.found;
}

bool return_only_lifetime_present(const syntax::Signature& sig) {
  std::vector<const syntax::LifetimeParam*> params = sig.lifetime_params();
  if (params.empty() || !sig.output) return false;

  // Marks the lifetime parameters that the walked nodes name.
  struct LifetimeUses : syntax::Visit {
    const std::vector<const syntax::LifetimeParam*>& params;
    std::vector<bool> used;
    explicit LifetimeUses(const std::vector<const syntax::LifetimeParam*>& p)
        : params(p), used(p.size(), false) {}
    void visit_lifetime(const syntax::Lifetime& lifetime) override {
      for (size_t i = 0; i < params.size(); ++i) {
        if (params[i]->lifetime.name() == lifetime.name()) used[i] = true;
      }
    }
  };

  // In an argument type, a lifetime named only inside a qualified path (`<u8 as Tr<'a>>::A`, a
  // projection) does not constrain it: the compiler then refuses the function-pointer type.
  struct ConstrainingUses : LifetimeUses {
    using LifetimeUses::LifetimeUses;
    void visit_type_path(const syntax::TypePath& path) override {
      if (!path.qself) LifetimeUses::visit_type_path(path);
    }
  };
  LifetimeUses in_output(params);
  in_output.visit_return_type(*sig.output);

  ConstrainingUses in_inputs(params);
  for (const syntax::FnArg& arg : sig.inputs) {
    if (const auto* receiver = arg.get_if<syntax::Receiver>()) {
      if (receiver->lifetime) in_inputs.visit_lifetime(*receiver->lifetime);
      if (receiver->ty) in_inputs.visit_type(**receiver->ty);
    } else {
      in_inputs.visit_type(*arg.as<syntax::PatType>().ty);
    }
  }

  for (size_t i = 0; i < params.size(); ++i) {
    if (in_output.used[i] && !in_inputs.used[i]) return true;
  }
  return false;
}

}  // namespace kalvex::util
