// The Dispatcher's renderers: the clones with their helper module, the clone calls, the three
// dispatch blocks and the assembled versioned function.
#include "expand/dispatcher.hpp"

#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expand/clone_body.hpp"
#include "expand/util.hpp"
#include "syntax/parse.hpp"
#include "syntax/quote.hpp"
#include "tokens/lexer.hpp"
#include "tokens/literal.hpp"
#include "tokens/unicode.hpp"

namespace kalvex {

namespace {

using syntax::Attribute;
using syntax::Block;
using syntax::Expr;
using syntax::ItemFn;
using syntax::Signature;

Block reparse_block(const TokenStream& tokens) { return syntax::reparse<Block>("block", tokens); }

// What every call of a clone forwards: the same for all clones of one function, so the builders
// compute it once rather than normalising the signature once per clone.
struct CallParts {
  TokenStream params;
  TokenStream args;
  TokenStream awaits;

  explicit CallParts(const Signature& sig) : CallParts(sig, util::normalize_signature(sig)) {}
  // With the signature's normalisation, when the caller needs it too.
  CallParts(const Signature& sig, const util::NormalizedSignature& normalized)
      : params(separated(util::fn_params(sig), ",")), args(separated(normalized.args, ",")) {
    if (sig.is_async()) awaits = util::await_tokens();
  }

  Expr call(const TokenTree& name) const {
    // The turbofish is written also without parameters; `::<>` then keeps the spacing that
    // source text would lex to.
    const Template& tmpl = params.empty()
                               ? KX_TEMPLATE("unsafe { #name::<>(#args) #awaits }")
                               : KX_TEMPLATE("unsafe { #name::<#params>(#args) #awaits }");
    return syntax::reparse<Expr>(
        "expression",
        tmpl.fill({{"name", name}, {"params", params}, {"args", args}, {"awaits", awaits}}));
  }
};

// The `#[cfg(target_arch = ...)]` attribute of each architecture, built on first use: a list
// names few architectures (`simd`: four for fourteen targets), and the copies share the
// attribute's bracket group.
class ArchAttributes {
public:
  const Attribute& node(const Target& t) {
    auto [known, fresh] = cache_.try_emplace(t.arch);
    if (fresh) {
      known->second.node = t.target_arch();
      known->second.tokens = known->second.node.tokens();
    }
    return known->second.node;
  }
  const TokenStream& tokens(const Target& t) {
    node(t);
    return cache_.find(t.arch)->second.tokens;
  }

private:
  struct Entry {
    Attribute node;
    TokenStream tokens;
  };
  std::map<std::string, Entry> cache_;
};

// The targets that take part in dispatch: those with at least one feature, in list order.
std::vector<const Target*> dispatch_targets(const std::vector<Target>& targets) {
  std::vector<const Target*> out;
  out.reserve(targets.size());
  for (const Target& t : targets) {
    if (!t.features.empty()) out.push_back(&t);
  }
  return out;
}

}  // namespace

TokenTree feature_fn_name(const TokenTree& name, const Target* target) {
  // `text()` is the name without `r#`: `r#match` gives the plain `match_default_version`.
  std::string text = name.text();
  if (target && !target->features.empty()) {
    text += '_';
    text += target->features_string();
    text += "_version";
  } else {
    text += "_default_version";
  }
  if (!unicode::is_valid_ident(text)) {
    if (!target || target->features.empty())
      throw Failure("kalvex: `" + text + "` is not a valid identifier");
    // Feature names are not validated when targets are parsed; this is where one that cannot
    // be part of an identifier surfaces.
    std::string features;
    for (const std::string& f : target->features) {
      if (!features.empty()) features += ", ";
      features += '"' + f + '"';
    }
    throw Failure("kalvex: cannot name the clone of `" + name.text() + "` for the target \"" +
                  target->arch + "\" with the features " + features + ": `" + text +
                  "` is not a valid identifier");
  }
  return TokenTree::ident(std::move(text), name.span());
}

std::vector<ItemFn> Dispatcher::feature_fns() const {
  std::vector<ItemFn> clones;
  clones.reserve(targets.size() + 1);
  // Targets share most of their features (`simd` lists fourteen targets): each feature's
  // attribute is built once, and the copies share its groups, which the encoder then writes once.
  std::map<std::string, Attribute> feature_attr_cache;

  ArchAttributes arch_attrs;

  auto make_clone = [&](const Target* target, const std::vector<Attribute>& feature_attrs) {
    ItemFn clone;
    // The attributes of `attrs(...)` only: the user's own, inner ones included, stay on the
    // outer function.
    clone.attrs = attrs;
    clone.sig = func.sig;
    clone.sig.set_ident(feature_fn_name(func.sig.ident, target));
    clone.block = clone_body(helper_module(target, feature_attrs), func.block);
    return clone;
  };

  // When the outer guard calls the default clone directly (a build whose own features cover
  // the first target), the per-target clones are left unused: without this attribute, a
  // function written by `macro_rules!` warns that they are never used.
  static const Attribute allow_dead_code =
      syntax::reparse<Attribute>("attribute", KX_TEMPLATE("#[allow(dead_code)]").fill());
  for (const Target& target : targets) {
    // The clone's attributes are Target::fn_attrs: the feature attributes, which the helper
    // module's inherit_target uses too, then the architecture cfg.
    std::vector<Attribute> feature_attrs;
    feature_attrs.reserve(target.features.size());
    for (const std::string& feature : target.features) {
      auto [known, fresh] = feature_attr_cache.try_emplace(feature);
      if (fresh) known->second = Target::feature_attribute(feature);
      feature_attrs.push_back(known->second);
    }
    ItemFn clone = make_clone(&target, feature_attrs);
    clone.attrs.reserve(clone.attrs.size() + feature_attrs.size() + 2);
    clone.attrs.insert(clone.attrs.end(), std::make_move_iterator(feature_attrs.begin()),
                       std::make_move_iterator(feature_attrs.end()));
    clone.attrs.push_back(arch_attrs.node(target));
    clone.attrs.push_back(allow_dead_code);
    // Per-target clones are private: only the dispatcher calls them.
    clones.push_back(std::move(clone));
  }

  static const Attribute inline_always =
      syntax::reparse<Attribute>("attribute", KX_TEMPLATE("#[inline(always)]").fill());
  ItemFn fallback = make_clone(nullptr, {});
  fallback.attrs.push_back(inline_always);
  fallback.vis = func.vis;
  clones.push_back(std::move(fallback));
  return clones;
}

Expr Dispatcher::call_target_fn(const Target* target) const {
  return CallParts(func.sig).call(feature_fn_name(func.sig.ident, target));
}

Block Dispatcher::static_dispatcher_fn() const {
  const CallParts parts(func.sig);
  const Expr default_call = parts.call(feature_fn_name(func.sig.ident, nullptr));
  ArchAttributes arch_attrs;
  TokenStream arms;
  for (const Target* t : dispatch_targets(targets)) {
    arms.append(KX_TEMPLATE("#arch { if #enabled { return #call } }")
                    .fill({{"arch", arch_attrs.tokens(*t)},
                           {"enabled", t->features_enabled()},
                           {"call", parts.call(feature_fn_name(func.sig.ident, t))}}));
  }
  return reparse_block(KX_TEMPLATE("{ #arms #default_call }")
                           .fill({{"arms", std::move(arms)}, {"default_call", default_call}}));
}

Result<Block> Dispatcher::direct_dispatcher_fn() const {
  const Span cs = Span::call_site();
  const CallParts parts(func.sig);
  // One list and one numbering for the detection and the match: index i is the i-th dispatch
  // target, whatever its architecture; 0 is the default clone.
  const std::vector<const Target*> dispatched = dispatch_targets(targets);

  // Each target's architecture attribute and index literal serve both its detection and its arm.
  ArchAttributes arch_attrs;
  std::vector<TokenTree> indices;
  indices.reserve(dispatched.size());
  TokenStream detect_arms;
  for (size_t i = 0; i < dispatched.size(); ++i) {
    const Target* t = dispatched[i];
    indices.push_back(make_int_literal(i + 1, "usize", cs));
    detect_arms.append(KX_TEMPLATE("#arch { if #detected { return #index } }")
                           .fill({{"arch", arch_attrs.tokens(*t)},
                                  {"detected", t->features_detected()},
                                  {"index", indices[i]}}));
  }

  const Expr default_call = parts.call(feature_fn_name(func.sig.ident, nullptr));
  TokenStream match_arms;
  for (size_t i = 0; i < dispatched.size(); ++i) {
    match_arms.append(
        KX_TEMPLATE("#arch #index => #call,")
            .fill({{"arch", arch_attrs.tokens(*dispatched[i])},
                   {"index", indices[i]},
                   {"call", parts.call(feature_fn_name(func.sig.ident, dispatched[i]))}}));
  }

  return reparse_block(KX_TEMPLATE(R"({
    fn __detect_index() -> usize {
        #[cold]
        fn __detect() -> usize {
            #detect_arms
            0
        }
        static SELECTED: ::core::sync::atomic::AtomicUsize = ::core::sync::atomic::AtomicUsize::new(usize::MAX);
        let selected = SELECTED.load(::core::sync::atomic::Ordering::Relaxed);
        if selected == usize::MAX {
            let selected = __detect();
            SELECTED.store(selected, ::core::sync::atomic::Ordering::Relaxed);
            selected
        } else {
            selected
        }
    }
    match __detect_index() {
        #match_arms
        0 => #default_call,
        _ => unsafe { ::core::hint::unreachable_unchecked() },
    }
})")
                           .fill({{"detect_arms", std::move(detect_arms)},
                                  {"match_arms", std::move(match_arms)},
                                  {"default_call", default_call}}));
}

Result<Block> Dispatcher::indirect_dispatcher_fn() const {
  const Span cs = Span::call_site();
  const Signature& sig = func.sig;

  // The refusals, in this order; the default method never meets them (see to_token_stream).
  if (!util::fn_params(sig).empty()) {
    return Error(
        "indirect function dispatch does not support type generic or const generic parameters", cs);
  }
  if (sig.is_async()) {
    return Error("indirect function dispatch does not support async functions", cs);
  }
  if (util::impl_trait_present(sig)) {
    return Error("indirect function dispatch does not support impl trait", cs);
  }
  if (util::lifetime_bounds_present(sig)) {
    return Error("indirect function dispatch does not support bounded lifetimes", sig.ident.span());
  }

  // The pointer is always `unsafe fn`, with a marker of our own rather than the user's token:
  // the clones carry target features, and calling them is unsafe whatever the function is.
  Signature unsafe_sig = sig;
  unsafe_sig.set_safety(syntax::Safety::unsafe_token(cs));
  KX_TRY(syntax::TypeBareFn fnptr, util::fn_type_from_signature(unsafe_sig));

  util::NormalizedSignature normalized = util::normalize_signature(sig);
  const TokenStream args = separated(normalized.args, ",");
  // Mixed-site, so that they neither capture nor hide an argument of the same name.
  const TokenTree current_fn = TokenTree::ident("current_fn", Span::mixed_site());
  const TokenTree current_ptr = TokenTree::ident("current_ptr", Span::mixed_site());
  const TokenTree default_name = feature_fn_name(sig.ident, nullptr);

  ArchAttributes arch_attrs;
  TokenStream arms;
  for (const Target* t : dispatch_targets(targets)) {
    arms.append(KX_TEMPLATE("#arch { if #detected { return #name } }")
                    .fill({{"arch", arch_attrs.tokens(*t)},
                           {"detected", t->features_detected()},
                           {"name", feature_fn_name(sig.ident, t)}}));
  }

  // The resolver keeps the user's qualifiers: the resolver of a safe function is safe.
  Signature resolver = std::move(normalized.sig);
  resolver.set_ident(TokenTree::ident("__resolver_fn", cs));

  return reparse_block(KX_TEMPLATE(R"({
    #[cold]
    #resolver {
        fn __get_fn() -> #fnptr {
            #arms
            #default_name
        };
        let #current_fn = __get_fn();
        __DISPATCHED_FN.store(#current_fn as *mut (), ::core::sync::atomic::Ordering::Relaxed);
        unsafe { #current_fn(#args) }
    }
    static __DISPATCHED_FN: ::core::sync::atomic::AtomicPtr<()> = ::core::sync::atomic::AtomicPtr::new(__resolver_fn as *mut ());
    let #current_ptr = __DISPATCHED_FN.load(::core::sync::atomic::Ordering::Relaxed);
    #[allow(clippy::undocumented_unsafe_blocks)]
    unsafe {
        let #current_fn = ::core::mem::transmute::<*mut (), #fnptr>(#current_ptr);
        #current_fn(#args)
    }
})")
                           .fill({{"resolver", resolver},
                                  {"fnptr", fnptr},
                                  {"arms", std::move(arms)},
                                  {"default_name", default_name},
                                  {"current_fn", current_fn},
                                  {"current_ptr", current_ptr},
                                  {"args", args}}));
}

ItemFn Dispatcher::create_fn(Block dispatch_block) const {
  const Span cs = Span::call_site();

  // The first-listed target of each architecture, by architecture name in byte order
  // (std::string compares as unsigned bytes).
  std::map<std::string, const Target*> by_arch;
  for (const Target& t : targets) by_arch.try_emplace(t.arch, &t);

  std::vector<TokenStream> conds;
  std::vector<TokenStream> archs;
  conds.reserve(by_arch.size());
  archs.reserve(by_arch.size());
  for (const auto& [arch, t] : by_arch) {
    TokenTree arch_lit = make_string_literal(arch, cs);
    std::vector<TokenStream> features;
    features.reserve(t->features.size());
    for (const std::string& f : t->features) {
      features.push_back(
          KX_TEMPLATE("target_feature = #f").fill({{"f", make_string_literal(f, cs)}}));
    }
    conds.push_back(KX_TEMPLATE("all(target_arch = #arch, #features)")
                        .fill({{"arch", arch_lit}, {"features", separated(features, ",")}}));
    archs.push_back(KX_TEMPLATE("target_arch = #arch").fill({{"arch", arch_lit}}));
  }

  util::NormalizedSignature normalized = util::normalize_signature(func.sig);
  const Expr default_call =
      CallParts(func.sig, normalized).call(feature_fn_name(func.sig.ident, nullptr));
  Signature sig = std::move(normalized.sig);
  const std::vector<ItemFn> clones = feature_fns();

  // The default clone is called directly where the architecture is not listed, or where the
  // compile target already has every feature of the architecture's first-listed target; the
  // dispatch block is compiled only in all other builds.
  const TokenStream predicate =
      KX_TEMPLATE("not(any(#archs)), #conds")
          .fill({{"archs", separated(archs, ",")}, {"conds", separated(conds, ",")}});
  TokenStream body;
  for (const ItemFn& clone : clones) clone.to_tokens(body);
  body.append(KX_TEMPLATE("#[cfg(any(#predicate))] { return #default_call } "
                          "#[cfg(not(any(#predicate)))] #dispatch_block")
                  .fill({{"predicate", predicate},
                         {"default_call", default_call},
                         {"dispatch_block", dispatch_block}}));

  ItemFn out;
  // All of the user's attributes: printing puts the inner ones at the start of the new body.
  out.attrs = func.attrs;
  out.vis = func.vis;
  out.sig = std::move(sig);
  TokenStream group;
  group.push(TokenTree::group(Delimiter::Brace, std::move(body), cs));
  out.block = reparse_block(group);
  return out;
}

TokenStream Dispatcher::to_token_stream() const {
  auto build = [&]() -> Result<Block> {
    switch (method) {
      case DispatchMethod::Static:
        return static_dispatcher_fn();
      case DispatchMethod::Direct:
        return direct_dispatcher_fn();
      case DispatchMethod::Indirect:
        return indirect_dispatcher_fn();
      case DispatchMethod::Default:
        break;
    }
    const Signature& sig = func.sig;
    // The first four probes are exactly the refusals of indirect dispatch. The fifth: a lifetime
    // that only the return type names makes a pointer type the compiler rejects (E0581).
    if (!util::fn_params(sig).empty() || sig.is_async() || util::impl_trait_present(sig) ||
        util::lifetime_bounds_present(sig) || util::return_only_lifetime_present(sig)) {
      return direct_dispatcher_fn();
    }
    return indirect_dispatcher_fn();
  };
  Result<Block> block = build();
  if (!block) return block.error().to_compile_error();
  return create_fn(std::move(block).value()).tokens();
}

}  // namespace kalvex
