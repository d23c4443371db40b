// The Dispatcher's renderers: the clones with their helper module, the clone calls, the three
// dispatch blocks and the assembled versioned function.
#include "expand/dispatcher.hpp"

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expand/clone_body.hpp"
#include "expand/simd.hpp"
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

  // The call's tokens: only call_target_fn reads them as an expression.
  TokenStream call(const TokenTree& name) const {
    // The turbofish is written also without parameters; `::<>` then keeps the spacing that
    // source text would lex to.
    const Template& tmpl = params.empty()
                               ? KX_TEMPLATE("unsafe { #name::<>(#args) #awaits }")
                               : KX_TEMPLATE("unsafe { #name::<#params>(#args) #awaits }");
    return tmpl.fill({{"name", name}, {"params", params}, {"args", args}, {"awaits", awaits}});
  }
};

// `all(target_arch = A, target_feature = F1, ...)`: the compile target has all of `t`'s features.
TokenStream all_features_cfg(const Target& t) {
  const Span cs = Span::call_site();
  std::vector<TokenStream> features;
  features.reserve(t.features.size());
  for (const std::string& f : t.features) {
    features.push_back(
        KX_TEMPLATE("target_feature = #f").fill({{"f", make_string_literal(f, cs)}}));
  }
  return KX_TEMPLATE("all(target_arch = #arch, #features)")
      .fill({{"arch", make_string_literal(t.arch, cs)}, {"features", separated(features, ",")}});
}

// A target's feature attributes, and its architecture attribute: each feature's and each
// architecture's built once per `known` map, whose copies share their groups.
TokenStream feature_attrs_of(const Target& t, std::map<std::string, TokenStream>& known) {
  TokenStream out;
  for (const std::string& feature : t.features) {
    auto [it, fresh] = known.try_emplace(feature);
    if (fresh) it->second = Target::feature_attribute_tokens(feature);
    out.append(it->second);
  }
  return out;
}
const TokenStream& arch_attr_of(const Target& t, std::map<std::string, TokenStream>& known) {
  auto [it, fresh] = known.try_emplace(t.arch);
  if (fresh) it->second = t.target_arch_tokens();
  return it->second;
}

// What the expansion writes for one target besides the clone's name: its attributes, its
// clone's helper module and its feature tests, as tokens (nothing reads them as nodes).
struct TargetTokens {
  TokenStream feature_attrs;  // the Target::target_feature() attributes
  TokenStream arch_attr;      // the Target::target_arch() attribute
  TokenStream module;         // helper_module()
  TokenStream detected;       // Target::features_detected()
  TokenStream enabled;        // Target::features_enabled()
  TokenStream all_features;   // all_features_cfg()

  // `known_features` and `known_archs` hold the attributes already built for other targets,
  // whose copies share their groups.
  TargetTokens(const Target& t, std::map<std::string, TokenStream>& known_features,
               std::map<std::string, TokenStream>& known_archs)
      : feature_attrs(feature_attrs_of(t, known_features)),
        arch_attr(arch_attr_of(t, known_archs)) {
    module = helper_module(&t, feature_attrs);
    detected = t.features_detected();
    enabled = t.features_enabled();
    all_features = all_features_cfg(t);
  }
};

// The built-in `simd` targets, which most versioned functions name, rendered once per process
// (a thread-safe one-time initialisation; never changed after): their tokens are the same in
// every expansion.
const std::vector<TargetTokens>& builtin_tokens() {
  static const std::vector<TargetTokens> rendered = [] {
    std::vector<TargetTokens> out;
    out.reserve(simd::targets().size());
    std::map<std::string, TokenStream> features;
    std::map<std::string, TokenStream> archs;
    for (const Target& t : simd::targets()) out.emplace_back(t, features, archs);
    return out;
  }();
  return rendered;
}

// The pieces of TargetTokens for the targets of one list, and the clones' names, each built on
// first use; those of a built-in target come from builtin_tokens(). Within a list, a feature's
// attribute and an architecture's attribute are built once, and their copies share their groups.
class TargetRenderings {
public:
  // `fn_name`: the user's function name, which the clones' names extend.
  TargetRenderings(const std::vector<Target>& targets, const TokenTree& fn_name)
      : targets_(targets), fn_name_(fn_name), slots_(targets.size()) {
    const std::vector<Target>& simd_targets = simd::targets();
    for (size_t i = 0; i < targets.size(); ++i) {
      for (size_t j = 0; j < simd_targets.size(); ++j) {
        if (targets[i] == simd_targets[j]) {
          slots_[i].builtin = &builtin_tokens()[j];
          break;
        }
      }
    }
  }

  // feature_fn_name() of target `i`, and of the default clone.
  const TokenTree& name(size_t i) {
    Slot& slot = slots_[i];
    if (!slot.name) slot.name = feature_fn_name(fn_name_, &targets_[i]);
    return *slot.name;
  }
  const TokenTree& default_name() {
    if (!default_name_) default_name_ = feature_fn_name(fn_name_, nullptr);
    return *default_name_;
  }

  const TokenStream& feature_attrs(size_t i) {
    Slot& slot = slots_[i];
    if (slot.builtin) return slot.builtin->feature_attrs;
    if (!slot.feature_attrs) slot.feature_attrs = feature_attrs_of(targets_[i], features_);
    return *slot.feature_attrs;
  }
  const TokenStream& arch_attr(size_t i) {
    if (slots_[i].builtin) return slots_[i].builtin->arch_attr;
    return arch_attr_of(targets_[i], archs_);
  }
  const TokenStream& module(size_t i) {
    Slot& slot = slots_[i];
    if (slot.builtin) return slot.builtin->module;
    if (!slot.module) slot.module = helper_module(&targets_[i], feature_attrs(i));
    return *slot.module;
  }
  const TokenStream& detected(size_t i) {
    Slot& slot = slots_[i];
    if (slot.builtin) return slot.builtin->detected;
    if (!slot.detected) slot.detected = targets_[i].features_detected();
    return *slot.detected;
  }
  const TokenStream& enabled(size_t i) {
    Slot& slot = slots_[i];
    if (slot.builtin) return slot.builtin->enabled;
    if (!slot.enabled) slot.enabled = targets_[i].features_enabled();
    return *slot.enabled;
  }

  const TokenStream& all_features(size_t i) {
    Slot& slot = slots_[i];
    if (slot.builtin) return slot.builtin->all_features;
    if (!slot.all_features) slot.all_features = all_features_cfg(targets_[i]);
    return *slot.all_features;
  }

private:
  struct Slot {
    const TargetTokens* builtin = nullptr;
    std::optional<TokenTree> name;
    std::optional<TokenStream> feature_attrs;
    std::optional<TokenStream> module;
    std::optional<TokenStream> detected;
    std::optional<TokenStream> enabled;
    std::optional<TokenStream> all_features;
  };

  const std::vector<Target>& targets_;
  const TokenTree& fn_name_;
  std::optional<TokenTree> default_name_;
  std::vector<Slot> slots_;
  std::map<std::string, TokenStream> features_;
  std::map<std::string, TokenStream> archs_;
};

// The targets that take part in dispatch: those with at least one feature, in list order, by
// their index in the list.
std::vector<size_t> dispatch_targets(const std::vector<Target>& targets) {
  std::vector<size_t> out;
  out.reserve(targets.size());
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!targets[i].features.empty()) out.push_back(i);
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

namespace {

// The user's signature printed once: the clones' signatures differ from it only in the name.
struct SignatureTokens {
  TokenStream tokens;
  size_t name_at = 0;  // the name's position in `tokens`

  explicit SignatureTokens(const Signature& sig) : tokens(sig.tokens()) {
    // The fields that print before the name (see Signature::each_field).
    TokenStream before;
    syntax::print(before, sig.const_token);
    syntax::print(before, sig.async_token);
    syntax::print(before, sig.safety);
    syntax::print(before, sig.abi);
    syntax::print(before, sig.fn_token);
    name_at = before.size();
    if (name_at >= tokens.size() || !(tokens[name_at] == sig.ident)) {
      throw Failure(
          "kalvex: internal error: the function name is not where the signature prints it");
    }
  }

  void write(TokenStream& out, TokenTree name) const {
    const size_t start = out.size();
    out.append(tokens);
    out[start + name_at] = std::move(name);
  }
};

// The tokens of the clones, one stream each: one per target in list order, then the default
// clone. Each prints as an ItemFn would whose attributes are the clone's (the outer ones of
// `attrs(...)` first), whose visibility is the user's for the default clone only, whose
// signature is the user's with the clone's name, and whose body is clone_body's.
std::vector<TokenStream> clone_tokens(const Dispatcher& d, TargetRenderings& rendered) {
  const SignatureTokens sig(d.func.sig);
  const TokenStream user_attrs = syntax::to_token_stream(d.attrs);

  // When the outer guard calls the default clone directly (a build whose own features cover
  // the first target), the per-target clones are left unused: without this attribute, a
  // function written by `macro_rules!` warns that they are never used.
  static const TokenStream allow_dead_code = KX_TEMPLATE("#[allow(dead_code)]").fill();
  static const TokenStream inline_always = KX_TEMPLATE("#[inline(always)]").fill();

  std::vector<TokenStream> clones;
  clones.reserve(d.targets.size() + 1);
  for (size_t i = 0; i < d.targets.size(); ++i) {
    // The clone's attributes are Target::fn_attrs: the feature attributes, which the helper
    // module's inherit_target uses too, then the architecture cfg. Per-target clones are
    // private: only the dispatcher calls them.
    TokenStream& clone = clones.emplace_back();
    clone.append(user_attrs);
    clone.append(rendered.feature_attrs(i));
    clone.append(rendered.arch_attr(i));
    clone.append(allow_dead_code);
    sig.write(clone, rendered.name(i));
    clone_body(rendered.module(i), d.func.block).to_tokens(clone);
  }

  TokenStream& fallback = clones.emplace_back();
  fallback.append(user_attrs);
  fallback.append(inline_always);
  d.func.vis.to_tokens(fallback);
  sig.write(fallback, rendered.default_name());
  clone_body(helper_module(nullptr, {}), d.func.block).to_tokens(fallback);
  return clones;
}

// The renderers below take the signature's normalisation and the targets' renderings, which the
// whole expansion shares.

Block static_block(const Dispatcher& d, const util::NormalizedSignature& normalized,
                   TargetRenderings& rendered) {
  const CallParts parts(d.func.sig, normalized);
  const TokenStream default_call = parts.call(rendered.default_name());
  TokenStream arms;
  for (size_t i : dispatch_targets(d.targets)) {
    arms.append(KX_TEMPLATE("#arch { if #enabled { return #call } }")
                    .fill({{"arch", rendered.arch_attr(i)},
                           {"enabled", rendered.enabled(i)},
                           {"call", parts.call(rendered.name(i))}}));
  }
  return reparse_block(KX_TEMPLATE("{ #arms #default_call }")
                           .fill({{"arms", std::move(arms)}, {"default_call", default_call}}));
}

Result<Block> direct_block(const Dispatcher& d, const util::NormalizedSignature& normalized,
                           TargetRenderings& rendered) {
  const Span cs = Span::call_site();
  const CallParts parts(d.func.sig, normalized);
  // One list and one numbering for the detection and the match: index i is the i-th dispatch
  // target, whatever its architecture; 0 is the default clone.
  const std::vector<size_t> dispatched = dispatch_targets(d.targets);

  // Each target's architecture attribute and index literal serve both its detection and its arm.
  std::vector<TokenTree> indices;
  indices.reserve(dispatched.size());
  TokenStream detect_arms;
  for (size_t i = 0; i < dispatched.size(); ++i) {
    indices.push_back(make_int_literal(i + 1, "usize", cs));
    detect_arms.append(KX_TEMPLATE("#arch { if #detected { return #index } }")
                           .fill({{"arch", rendered.arch_attr(dispatched[i])},
                                  {"detected", rendered.detected(dispatched[i])},
                                  {"index", indices[i]}}));
  }

  const TokenStream default_call = parts.call(rendered.default_name());
  TokenStream match_arms;
  for (size_t i = 0; i < dispatched.size(); ++i) {
    match_arms.append(KX_TEMPLATE("#arch #index => #call,")
                          .fill({{"arch", rendered.arch_attr(dispatched[i])},
                                 {"index", indices[i]},
                                 {"call", parts.call(rendered.name(dispatched[i]))}}));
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

Result<Block> indirect_block(const Dispatcher& d, const util::NormalizedSignature& normalized,
                             TargetRenderings& rendered) {
  const Span cs = Span::call_site();
  const Signature& sig = d.func.sig;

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
  KX_TRY(syntax::TypeBareFn fnptr, util::fn_type_from_signature(sig));
  fnptr.unsafe_token = TokenTree::ident("unsafe", cs);

  const TokenStream args = separated(normalized.args, ",");
  // Mixed-site, so that they neither capture nor hide an argument of the same name.
  const TokenTree current_fn = TokenTree::ident("current_fn", Span::mixed_site());
  const TokenTree current_ptr = TokenTree::ident("current_ptr", Span::mixed_site());
  const TokenTree& default_name = rendered.default_name();

  TokenStream arms;
  for (size_t i : dispatch_targets(d.targets)) {
    arms.append(KX_TEMPLATE("#arch { if #detected { return #name } }")
                    .fill({{"arch", rendered.arch_attr(i)},
                           {"detected", rendered.detected(i)},
                           {"name", rendered.name(i)}}));
  }

  // The resolver keeps the user's qualifiers: the resolver of a safe function is safe.
  TokenStream resolver;
  SignatureTokens(normalized.sig).write(resolver, TokenTree::ident("__resolver_fn", cs));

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

ItemFn assemble(const Dispatcher& d, Block dispatch_block, util::NormalizedSignature normalized,
                TargetRenderings& rendered) {
  const Span cs = Span::call_site();

  // The first-listed target of each architecture, by architecture name in byte order
  // (std::string compares as unsigned bytes).
  std::map<std::string, size_t> by_arch;
  for (size_t i = 0; i < d.targets.size(); ++i) by_arch.try_emplace(d.targets[i].arch, i);

  TokenStream conds;
  TokenStream archs;
  for (const auto& [arch, i] : by_arch) {
    if (!conds.empty()) {
      conds.push(TokenTree::punct(',', Spacing::Alone, cs));
      archs.push(TokenTree::punct(',', Spacing::Alone, cs));
    }
    conds.append(rendered.all_features(i));
    archs.append(
        KX_TEMPLATE("target_arch = #arch").fill({{"arch", make_string_literal(arch, cs)}}));
  }

  const TokenStream default_call = CallParts(d.func.sig, normalized).call(rendered.default_name());
  Signature sig = std::move(normalized.sig);

  // The default clone is called directly where the architecture is not listed, or where the
  // compile target already has every feature of the architecture's first-listed target; the
  // dispatch block is compiled only in all other builds.
  const TokenStream predicate =
      KX_TEMPLATE("not(any(#archs)), #conds").fill({{"archs", archs}, {"conds", conds}});
  TokenStream body;
  for (TokenStream& clone : clone_tokens(d, rendered)) body.append(std::move(clone));
  body.append(KX_TEMPLATE("#[cfg(any(#predicate))] { return #default_call } "
                          "#[cfg(not(any(#predicate)))] #dispatch_block")
                  .fill({{"predicate", predicate},
                         {"default_call", default_call},
                         {"dispatch_block", dispatch_block}}));

  ItemFn out;
  // All of the user's attributes: printing puts the inner ones at the start of the new body.
  out.attrs = d.func.attrs;
  out.vis = d.func.vis;
  out.sig = std::move(sig);
  TokenStream group;
  group.push(TokenTree::group(Delimiter::Brace, std::move(body), cs));
  out.block = reparse_block(group);
  return out;
}

}  // namespace

std::vector<ItemFn> Dispatcher::feature_fns() const {
  // The expansion only prints the clones; the nodes are read back from the same tokens.
  std::vector<ItemFn> out;
  TargetRenderings rendered(targets, func.sig.ident);
  for (const TokenStream& clone : clone_tokens(*this, rendered)) {
    out.push_back(syntax::reparse<ItemFn>("function", clone));
  }
  return out;
}

Expr Dispatcher::call_target_fn(const Target* target) const {
  return syntax::reparse<Expr>("expression",
                               CallParts(func.sig).call(feature_fn_name(func.sig.ident, target)));
}

Block Dispatcher::static_dispatcher_fn() const {
  TargetRenderings rendered(targets, func.sig.ident);
  return static_block(*this, util::normalize_signature(func.sig), rendered);
}

Result<Block> Dispatcher::direct_dispatcher_fn() const {
  TargetRenderings rendered(targets, func.sig.ident);
  return direct_block(*this, util::normalize_signature(func.sig), rendered);
}

Result<Block> Dispatcher::indirect_dispatcher_fn() const {
  TargetRenderings rendered(targets, func.sig.ident);
  return indirect_block(*this, util::normalize_signature(func.sig), rendered);
}

ItemFn Dispatcher::create_fn(Block dispatch_block) const {
  TargetRenderings rendered(targets, func.sig.ident);
  return assemble(*this, std::move(dispatch_block), util::normalize_signature(func.sig), rendered);
}

TokenStream Dispatcher::to_token_stream() const {
  util::NormalizedSignature normalized = util::normalize_signature(func.sig);
  TargetRenderings rendered(targets, func.sig.ident);
  auto build = [&]() -> Result<Block> {
    switch (method) {
      case DispatchMethod::Static:
        return static_block(*this, normalized, rendered);
      case DispatchMethod::Direct:
        return direct_block(*this, normalized, rendered);
      case DispatchMethod::Indirect:
        return indirect_block(*this, normalized, rendered);
      case DispatchMethod::Default:
        break;
    }
    const Signature& sig = func.sig;
    // The first four probes are exactly the refusals of indirect dispatch. The fifth: a lifetime
    // that only the return type names makes a pointer type the compiler rejects (E0581).
    if (!util::fn_params(sig).empty() || sig.is_async() || util::impl_trait_present(sig) ||
        util::lifetime_bounds_present(sig) || util::return_only_lifetime_present(sig)) {
      return direct_block(*this, normalized, rendered);
    }
    return indirect_block(*this, normalized, rendered);
  };
  Result<Block> block = build();
  if (!block) return block.error().to_compile_error();
  return assemble(*this, std::move(block).value(), std::move(normalized), rendered).tokens();
}

}  // namespace kalvex
