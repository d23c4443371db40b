// Function items, signatures and their arguments, attributes, meta items, visibility, the
// nested-option reader, and the whole-input entry points.
#include "syntax/options.hpp"
#include "syntax/parse_internal.hpp"

namespace kalvex::syntax {

using namespace detail;

// ---- attributes and meta items

namespace {
// OuterAttribute: `#` `[` Attr `]`; InnerAttribute: `#` `!` `[` Attr `]`
Result<Attribute> parse_attribute(Cursor& c, bool inner) {
  Attribute a;
  KX_TRY(a.pound, c.expect_punct('#'));
  if (inner) {
    KX_TRY(auto bang, c.expect_punct('!'));
    a.bang = std::move(bang);
  }
  KX_TRY(a.brackets, c.expect_group(Delimiter::Bracket));
  Cursor g = c.enter(a.brackets);
  // `#[$m]` with a meta fragment: look through the invisible group.
  if (g.peek_group(Delimiter::None) && !g.peek(1)) {
    // The group is the only token in the brackets (`peek(1)` is null), so no end check is needed
    // after it. It is not added to `meta.groups`; `a.brackets` still holds it.
    const TokenTree& none = *g.peek();
    KX_TRY(a.meta, parse_group_all(g, none, [](Cursor& s) { return parse_meta(s); }));
    return a;
  }
  KX_TRY(a.meta, parse_meta(g));
  // parse_meta stops after one item, so `#[a b]` gives the path `a` and leaves `b`; this check
  // turns the leftover into an error.
  KX_CHECK(g.expect_end());
  return a;
}
}  // namespace

// OuterAttribute*
Result<std::vector<Attribute>> parse_outer_attributes(Cursor& c) {
  std::vector<Attribute> attrs;
  while (peek_outer_attr(c)) {
    KX_TRY(auto a, parse_attribute(c, false));
    attrs.push_back(std::move(a));
  }
  return attrs;
}

// InnerAttribute*
Result<std::vector<Attribute>> parse_inner_attributes(Cursor& c) {
  std::vector<Attribute> attrs;
  while (peek_inner_attr(c)) {
    KX_TRY(auto a, parse_attribute(c, true));
    attrs.push_back(std::move(a));
  }
  return attrs;
}

Result<Attribute> parse_attribute_outer(Cursor& c) { return parse_attribute(c, false); }

// MetaItem: Path | Path DelimTokenTree | Path `=` Expression
Result<Meta> parse_meta(Cursor& c) {
  if (c.peek_group(Delimiter::None) && !c.peek(0)->stream().empty()) {
    // Nested invisible groups recurse once per layer, so the guard bounds them. An empty group
    // does not come here; it goes on to parse_meta_path.
    DepthGuard guard(c);
    KX_CHECK(guard.status());
    TokenTree none = c.next();
    KX_TRY(auto meta, parse_group_all(c, none, [](Cursor& s) { return parse_meta(s); }));
    // Inner layers have already recorded themselves, so inserting at the front keeps the groups
    // outermost first: for A around B around `x`, the inner call returns [B] and this one makes it
    // [A, B].
    meta.groups.insert(meta.groups.begin(), std::move(none));
    return meta;
  }
  KX_TRY(auto path, parse_meta_path(c));
  const TokenTree* t = c.peek();
  // `derive(Clone)` becomes a MetaList whose group is stored unparsed; MetaList::parse_nested
  // reads it on request. An invisible group after the path is not an argument list and is left
  // unread.
  if (t && t->is_group() && t->delimiter() != Delimiter::None) {
    MetaList l;
    l.path = std::move(path);
    l.group = c.next();
    return Meta(std::move(l));
  }
  if (peek_single_eq(c)) {
    MetaNameValue nv;
    nv.path = std::move(path);
    nv.eq = c.next();
    KX_TRY(nv.value, parse_expr(c));
    return Meta(std::move(nv));
  }
  return Meta(std::move(path));
}

// MetaSeq: (MetaItem `,`)* MetaItem?
Result<Punctuated<Meta>> parse_meta_list(Cursor& c) {
  return detail::parse_comma_list(c, parse_meta);
}

Result<Punctuated<Meta>> MetaList::parse_nested() const {
  Cursor c(group.stream(), group.close_span());
  KX_TRY(auto list, parse_meta_list(c));
  KX_CHECK(c.expect_end());
  return list;
}

// ---- visibility

// Visibility: `pub` ( `(` `crate` | `self` | `super` | `in` SimplePath `)` )?
Result<Visibility> parse_visibility(Cursor& c) {
  Visibility v;
  if (c.peek_group(Delimiter::None)) {
    // A `$vis` fragment: an invisible group holding a visibility, possibly empty.
    DepthGuard guard(c);
    KX_CHECK(guard.status());
    // The attempt runs on a fork, because the group may hold something else, such as a type. If
    // tokens remain after the visibility, `c` has not moved and the default `v` is returned,
    // leaving the group to the caller.
    Cursor f = c.fork();
    const TokenTree& g = f.next();
    Cursor inner = f.enter(g);
    KX_TRY(auto r, parse_visibility(inner));  // fails only past the nesting bound
    if (inner.empty()) {
      v.kind = r.kind;
      // The whole group is kept as one token instead of the tokens of `r`, so an empty `$vis` is
      // consumed too, with the kind of a missing visibility.
      v.tokens.push(c.next());
      return v;
    }
    return v;
  }
  if (!c.peek_keyword("pub")) return v;
  v.kind = Visibility::Kind::Public;
  v.tokens.push(c.next());
  if (c.peek_group(Delimiter::Parenthesis)) {
    // The parentheses are examined without being consumed, since in a tuple struct they can be the
    // field's type. `pub (crate)` is empty after `crate` and is taken; `pub (crate::A, B)` is not,
    // so it stays plain `pub` and the group is left in `c`.
    Cursor g = c.enter(*c.peek());
    bool restricted = false;
    if (g.peek_keyword("crate") || g.peek_keyword("self") || g.peek_keyword("super")) {
      g.skip();
      restricted = g.empty();
    } else if (g.peek_keyword("in")) {
      g.skip();
      restricted = parse_meta_path(g).ok() && g.empty();
    }
    if (restricted) {
      v.kind = Visibility::Kind::Restricted;
      v.tokens.push(c.next());
    }
  }
  return v;
}

// ---- signatures

namespace {
bool peek_receiver(const Cursor& c) {
  // `n` is the offset of the token to test next. For `&'a mut self` it goes 1 after `&`, 3 after
  // the two lifetime tokens and 4 after `mut`, where `self` stands. `self::X` is refused, because
  // that starts a path pattern.
  size_t n = 0;
  if (c.peek_punct('&')) {
    n = 1;
    n += c.lifetime_width(n);
  }
  if (c.peek_keyword("mut", n)) ++n;
  return c.peek_keyword("self", n) && !c.peek_puncts("::", n + 1);
}

// SelfParam: (`&` Lifetime?)? `mut`? `self` (`:` Type)?
Result<Receiver> parse_receiver(Cursor& c, std::vector<Attribute> attrs) {
  Receiver r;
  r.attrs = std::move(attrs);
  if (c.peek_punct('&')) {
    r.and_token = c.next();
    if (c.peek_lifetime()) {
      KX_TRY(auto lt, parse_lifetime(c));
      r.lifetime = std::move(lt);
    }
  }
  if (c.peek_keyword("mut")) r.mut_token = c.next();
  // Taken unchecked: the caller must have seen peek_receiver succeed.
  r.self_token = c.next();
  if (!r.and_token && peek_single_colon(c)) {
    r.colon = c.next();
    KX_TRY(auto ty, parse_type(c));
    r.ty = Box<Type>(std::move(ty));
  }
  return r;
}

// The arguments inside a signature's parentheses; a `...` is allowed only with `variadic`.
// FunctionParameters: SelfParam `,`? | (SelfParam `,`)? FunctionParam (`,` FunctionParam)* `,`?
// FunctionParam: OuterAttribute* (PatternNoTopAlt `:` Type | `...`)
Status parse_fn_inputs(Cursor& c, Punctuated<FnArg>& inputs, std::optional<Variadic>* variadic) {
  while (!c.empty()) {
    KX_TRY(auto attrs, parse_outer_attributes(c));
    if (c.peek_puncts("...") && variadic) {
      Variadic v;
      v.attrs = std::move(attrs);
      KX_TRY(v.dots, c.expect_puncts("..."));
      if (c.peek_punct(',')) v.comma = c.next();
      // `...` must come last: one comma may follow it, then the parentheses have to end.
      KX_CHECK(c.expect_end());
      *variadic = std::move(v);
      return Ok{};
    }
    // Tested before the pattern parser, which would read `...` as the start of a range and
    // complain about its end instead.
    if (c.peek_puncts("...")) return c.expected("pattern");  // `...` where none is allowed
    FnArg arg;
    if (peek_receiver(c)) {
      KX_TRY(auto r, parse_receiver(c, std::move(attrs)));
      arg.v = std::move(r);
    } else {
      KX_TRY(auto pat, parse_pat_single(c));
      KX_TRY(auto colon, c.expect_punct(':'));
      if (c.peek_puncts("...") && variadic) {
        Variadic v;
        v.attrs = std::move(attrs);
        v.pat = Box<Pat>(std::move(pat));
        v.colon = std::move(colon);
        KX_TRY(v.dots, c.expect_puncts("..."));
        if (c.peek_punct(',')) v.comma = c.next();
        KX_CHECK(c.expect_end());
        *variadic = std::move(v);
        return Ok{};
      }
      PatType pt;
      pt.attrs = std::move(attrs);
      pt.pat = std::move(pat);
      pt.colon = std::move(colon);
      KX_TRY(pt.ty, parse_type(c));
      arg.v = std::move(pt);
    }
    KX_CHECK(push_comma_separated(c, inputs, std::move(arg)));
  }
  return Ok{};
}
}  // namespace

// FunctionParameters without `...`
Result<Punctuated<FnArg>> parse_fn_args(Cursor& c) {
  Punctuated<FnArg> inputs;
  // The null pointer makes parse_fn_inputs refuse both `...` and `name: ...`.
  KX_CHECK(parse_fn_inputs(c, inputs, nullptr));
  return inputs;
}

// FunctionQualifiers `fn` IDENT GenericParams? `(` FunctionParameters? `)` FunctionReturnType?
// WhereClause?
Result<Signature> parse_signature(Cursor& c) {
  Signature s;
  if (c.peek_keyword("const")) s.const_token = c.next();
  if (c.peek_keyword("async")) s.async_token = c.next();
  if (c.peek_keyword("unsafe")) {
    s.safety.kind = Safety::Kind::Unsafe;
    s.safety.token = c.next();
  } else if (c.peek_keyword("safe") && (c.peek_keyword("fn", 1) || c.peek_keyword("extern", 1))) {
    s.safety.kind = Safety::Kind::Safe;
    s.safety.token = c.next();
  }
  if (c.peek_keyword("extern")) {
    Abi abi;
    abi.extern_token = c.next();
    if (c.peek_literal()) {
      KX_TRY(auto name, c.expect_lit_str());
      abi.name = std::move(name);
    }
    s.abi = std::move(abi);
  }
  KX_TRY(s.fn_token, c.expect_keyword("fn"));
  KX_TRY(s.ident, c.expect_ident());
  KX_TRY(s.generics, parse_generics(c));
  KX_TRY(s.parens, c.expect_group(Delimiter::Parenthesis));
  {
    Cursor g = c.enter(s.parens);
    KX_CHECK(parse_fn_inputs(g, s.inputs, &s.variadic));
  }
  if (c.peek_puncts("->")) {
    KX_TRY(auto ret, parse_return_type(c));
    s.output = std::move(ret);
  }
  if (c.peek_keyword("where")) {
    KX_TRY(auto w, parse_where_clause(c));
    s.generics.where_clause = std::move(w);
  }
  return s;
}

// Function: OuterAttribute* Visibility? FunctionQualifiers `fn` ... BlockExpression
Result<ItemFn> parse_item_fn(Cursor& c) {
  // An item handed over as one `$item` fragment: look through the invisible group.
  if (c.peek_group(Delimiter::None) && !c.peek(1)) {
    // The recursion can meet another group, so it is depth-guarded. A group followed by more
    // tokens does not come here, since it may be the `$vis` of a function.
    DepthGuard guard(c);
    KX_CHECK(guard.status());
    TokenTree none = c.next();
    KX_TRY(auto f, parse_group_all(c, none, [](Cursor& s) { return parse_item_fn(s); }));
    f.groups.insert(f.groups.begin(), std::move(none));
    return f;
  }
  ItemFn f;
  KX_TRY(f.attrs, parse_outer_attributes(c));
  KX_TRY(f.vis, parse_visibility(c));
  KX_TRY(f.sig, parse_signature(c));
  if (peek_block_fragment(c)) {
    // A `$body:block` fragment.
    f.body_group = c.next();
    f.block.brace = f.body_group->stream()[0];
  } else {
    KX_TRY(f.block.brace, c.expect_group(Delimiter::Brace));
  }
  Cursor body = c.enter(f.block.brace);
  if (peek_inner_attr(body)) {
    KX_TRY(auto inner, parse_inner_attributes(body));
    for (auto& a : inner) f.attrs.push_back(std::move(a));
    // Inner attributes have moved to the end of `f.attrs`, so the block is rebuilt without them:
    // `{ #![a] x }` becomes `{ x }`, and `written_body` keeps the braces as written. It must be
    // set before `block.brace` is replaced, because the new group takes its spans from it.
    f.written_body = f.block.brace;
    f.block.brace = TokenTree::group(Delimiter::Brace, body.rest(), f.written_body->span(),
                                     f.written_body->close_span());
  }
  return f;
}

Result<TokenTree> parse_lit_str(Cursor& c) { return c.expect_lit_str(); }

// ---- nested options

Status parse_nested_options(const TokenStream& input, const OptionCallback& callback) {
  Cursor c(input);
  while (!c.empty()) {
    KX_TRY(auto name, parse_meta_path(c));
    // The callback gets the cursor just after the name and has to consume the option's value
    // itself: for `a = 1, b` it must read `= 1`, or the comma check below fails. Its error stops
    // the loop.
    KX_CHECK(callback(name, c));
    if (c.empty()) break;
    KX_CHECK(c.expect_punct(','));
  }
  return Ok{};
}

// ---- whole-input entry points: the node, then the end of the input

Status parse_empty(const TokenStream& input) { return Cursor(input).expect_end(); }

// Inside the lambda the Cursor& argument selects the cursor overload of the same name, so the
// generated TokenStream overload does not call itself.
#define KALVEX_X(T, parse)                                       \
  Result<T> parse(const TokenStream& input) {                    \
    return parse_all(input, [](Cursor& c) { return parse(c); }); \
  }
KALVEX_WHOLE_INPUT_PARSES(KALVEX_X)
#undef KALVEX_X

void detail::reparse_fault(std::string_view what, const TokenStream& tokens, const Error& error) {
  // The tokens were generated by the program itself, so the failure is thrown as an internal error
  // instead of being returned as a Result.
  throw Failure("kalvex: internal error: generated " + std::string(what) + " `" +
                tokens.to_string() + "` does not parse: " + error.message);
}

}  // namespace kalvex::syntax
