// Types, paths, generic arguments, bounds, generic parameters and where clauses.
#include "syntax/parse_internal.hpp"

namespace kalvex::syntax {

using namespace detail;

namespace detail {

bool peek_outer_attr(const Cursor& c) {
  return c.peek_punct('#') && c.peek_group(Delimiter::Bracket, 1);
}

bool peek_inner_attr(const Cursor& c) {
  return c.peek_punct('#') && c.peek_punct('!', 1) && c.peek_group(Delimiter::Bracket, 2);
}

bool peek_path_segment_ident(const Cursor& c, size_t n) {
  const TokenTree* t = c.peek(n);
  if (!t || !t->is_ident()) return false;
  // A raw identifier is accepted whatever its text: `r#fn` can be a segment, `fn` cannot. Of the
  // keywords, just the four below can be one.
  if (t->is_raw()) return true;
  const std::string& s = t->text();
  return !is_keyword(s) || s == "self" || s == "Self" || s == "super" || s == "crate";
}

// Tells `a: T` from `a::T`. Without the second test the first colon of a path separator would be
// read as the start of a type or a bound.
bool peek_single_colon(const Cursor& c, size_t n) {
  return c.peek_punct(':', n) && !c.peek_puncts("::", n);
}

// `==` and `=>` begin with the same `=` token, so they are ruled out, and callers can take the `=`
// with a bare `next()`.
bool peek_single_eq(const Cursor& c, size_t n) {
  return c.peek_punct('=', n) && !c.peek_puncts("==", n) && !c.peek_puncts("=>", n);
}

bool peek_block_fragment(const Cursor& c, size_t n) {
  // Matches the shape of a `$body:block` fragment: an invisible group around exactly one brace
  // group. parse_where_clause stops at it, and peek_bound_start does not take it for a bound.
  const TokenTree* t = c.peek(n);
  return t && t->is_group(Delimiter::None) && t->stream().size() == 1 &&
         t->stream()[0].is_group(Delimiter::Brace);
}

bool peek_single_or(const Cursor& c, size_t n) {
  return c.peek_punct('|', n) && !c.peek_puncts("||", n) && !c.peek_puncts("|=", n);
}

namespace {
Result<TokenStream> take_colon2(Cursor& c) { return c.expect_puncts("::"); }

// `(A, B) -> C` after a segment of the Fn traits.
// TypePathFn: `(` (Type `,`)* Type? `)` (`->` TypeNoBounds)?
KX_NOINLINE Result<ParenthesizedArgs> parse_parenthesized_args(Cursor& c) {
  ParenthesizedArgs args;
  args.parens = c.next();
  KX_TRY(args.inputs, parse_group_all(c, args.parens,
                                      [](Cursor& g) { return parse_comma_list(g, parse_type); }));
  if (c.peek_puncts("->")) {
    // Without `+`: in `Fn(A) -> B + Send` the return type is `B`, and `+ Send` is left for the
    // bound list around the `Fn` bound.
    KX_TRY(auto ret, parse_return_type_no_plus(c));
    args.output = std::move(ret);
  }
  return args;
}

// path segment: IDENT (`::`? GenericArgs)?
KX_NOINLINE Result<PathSegment> parse_segment(Cursor& c, PathStyle style) {
  if (!peek_path_segment_ident(c)) return c.expected("identifier");
  PathSegment seg;
  seg.ident = c.next();
  // In Type style `<` or `(` right after the name opens arguments. In Expr style they stay unread,
  // since `a < b` may be a comparison and `a(b)` a call or a pattern; there `::<` is needed.
  if (style == PathStyle::Type) {
    // `<-` is `<` then a negative const argument (`S<-3>`): in a type it cannot be an operator.
    if (c.peek_punct('<') && !c.peek_puncts("<=", 0)) {
      KX_TRY(auto args, parse_angle_args(c, std::nullopt));
      seg.arguments.v = Box<AngleBracketedArgs>(std::move(args));
    } else if (c.peek_group(Delimiter::Parenthesis)) {
      KX_TRY(auto args, parse_parenthesized_args(c));
      seg.arguments.v = Box<ParenthesizedArgs>(std::move(args));
    }
  }
  // Turbofish (allowed in both styles): `::<`.
  if (seg.arguments.is_none() && peek_colon2(c) && c.peek_punct('<', 2)) {
    // The `::` is stored with the arguments, which is how finish_assoc_item later tells
    // `Item::<T>` from `Item<T>`.
    KX_TRY(auto colon2, take_colon2(c));
    KX_TRY(auto args, parse_angle_args(c, std::move(colon2)));
    seg.arguments.v = Box<AngleBracketedArgs>(std::move(args));
  }
  return seg;
}

// The segments after an optional leading `::` (already consumed into `path`).
// PathSegment (`::` PathSegment)*
Status parse_segments(Cursor& c, Path& path, PathStyle style) {
  while (true) {
    KX_TRY(auto seg, parse_segment(c, style));
    // The `::` is consumed here only if a segment follows it; offset 2 skips its two colons. In
    // `a::*` the path ends at `a` and the `::` stays for the caller.
    if (peek_colon2(c) && peek_path_segment_ident(c, 2)) {
      KX_TRY(auto sep, take_colon2(c));
      path.segments.push(std::move(seg), std::move(sep));
      continue;
    }
    path.segments.push(std::move(seg));
    return Ok{};
  }
}
}  // namespace

bool peek_macro_after_path(const Cursor& c) {
  // `a != (b)` is a comparison, and an invisible group after `!` is not a macro's delimiter.
  if (!c.peek_punct('!') || c.peek_puncts("!=")) return false;
  const TokenTree* g = c.peek(1);
  return g && g->is_group() && g->delimiter() != Delimiter::None;
}

Macro finish_macro(Cursor& c, Path path) {
  Macro m;
  m.path = std::move(path);
  // Both tokens are taken unchecked, so peek_macro_after_path must have matched at this position.
  m.bang = c.next();
  m.group = c.next();
  return m;
}

// TypePath / PathInExpression: `::`? PathSegment (`::` PathSegment)*
Result<Path> parse_path_styled(Cursor& c, PathStyle style) {
  Path path;
  if (peek_colon2(c)) {
    KX_TRY(auto lc, take_colon2(c));
    path.leading_colon = std::move(lc);
  }
  KX_CHECK(parse_segments(c, path, style));
  return path;
}

// QSelf: `<` Type (`as` TypePath)? `>` `::` segments
Result<std::pair<QSelf, Path>> parse_qpath(Cursor& c, PathStyle style) {
  // A qualified path may nest in its own type, as in `<<T as A>::B as C>::D`, so each level passes
  // through a guard.
  DepthGuard guard(c);
  KX_CHECK(guard.status());
  QSelf q;
  KX_TRY(q.lt, c.expect_punct('<'));
  KX_TRY(q.ty, parse_type(c));
  if (c.peek_keyword("as")) {
    q.as_token = c.next();
    if (c.peek_group(Delimiter::None)) {
      // The trait may arrive as one path fragment. Its path is read from inside the group, and the
      // group itself is kept in `trait_group`.
      TokenTree group = c.next();
      KX_TRY(auto tp, parse_group_all(c, group, [](Cursor& g) {
               return parse_path_styled(g, PathStyle::Type);
             }));
      q.trait_path = std::move(tp);
      q.trait_group = std::move(group);
    } else {
      KX_TRY(auto tp, parse_path_styled(c, PathStyle::Type));
      q.trait_path = std::move(tp);
    }
  }
  KX_TRY(q.gt, c.expect_punct('>'));
  Path rest;
  // At least one segment must follow `>`, so `<T as A>` alone is an error. The `::` goes into
  // `leading_colon` of the remaining path; next to a QSelf it does not mark a global path.
  KX_TRY(auto lc, c.expect_puncts("::"));
  rest.leading_colon = std::move(lc);
  KX_CHECK(parse_segments(c, rest, style));
  return std::make_pair(std::move(q), std::move(rest));
}

// GenericArgsConst: BlockExpression | `-`? LiteralExpression | SimplePathSegment
Result<Expr> parse_const_arg(Cursor& c) {
  // Operators are not read outside braces or an invisible group: `N + 1` gives `N` and leaves `+
  // 1`, which the list around it refuses, while `{ N + 1 }` is read whole as a block.
  return with_blocks_parsed(c, [&]() -> Result<Expr> {
    if (c.peek_group(Delimiter::Brace)) {
      ExprBlock b;
      KX_TRY(b.block, parse_block(c));
      return Expr(std::move(b));
    }
    if (c.peek_literal() || c.peek_keyword("true") || c.peek_keyword("false")) {
      ExprLit lit;
      lit.lit = c.next();
      return Expr(std::move(lit));
    }
    if (c.peek_punct('-') && c.peek_literal(1)) {
      ExprUnary u;
      u.op = c.next();
      ExprLit lit;
      lit.lit = c.next();
      u.expr = Expr(std::move(lit));
      return Expr(std::move(u));
    }
    if (c.peek_group(Delimiter::None)) {
      return parse_expr_flags(c, ExprFlags{});
    }
    if (peek_path_segment_ident(c) || peek_colon2(c)) {
      ExprPath p;
      KX_TRY(p.path, parse_path_styled(c, PathStyle::Expr));
      return Expr(std::move(p));
    }
    return c.expected("const argument");
  });
}

namespace {
// `Item = T`, `N = 3`, `Item<'a>: Bound`: read as a type first (so that nested generic lists are
// read once), then reinterpreted when a single `=` or `:` follows a one-segment path.
KX_NOINLINE Result<GenericArgument> finish_assoc_item(Cursor& c, PathSegment seg) {
  // The caller guarantees a single `=` or `:` next. Arguments on the name, as in `Item<'a> = T`,
  // were already parsed as part of the segment and move over.
  std::optional<Box<AngleBracketedArgs>> generics;
  if (auto* a = seg.arguments.angle_bracketed()) {
    if (a->colon2) return c.expected("type");  // `Item::<T> = ...` is not a binding
    generics = Box<AngleBracketedArgs>(std::move(*a));
  }
  if (peek_single_eq(c)) {
    TokenTree eq = c.next();
    // The first token alone decides between constant and type. `N = 3` and `N = { M }` are
    // constants; `N = M` is stored as a type, because syntax cannot tell what `M` names.
    if (c.peek_literal() || c.peek_group(Delimiter::Brace) || c.peek_punct('-') ||
        c.peek_keyword("true") || c.peek_keyword("false")) {
      AssocConst a;
      a.ident = std::move(seg.ident);
      a.generics = std::move(generics);
      a.eq = std::move(eq);
      KX_TRY(a.value, parse_const_arg(c));
      return GenericArgument(std::move(a));
    }
    AssocType a;
    a.ident = std::move(seg.ident);
    a.generics = std::move(generics);
    a.eq = std::move(eq);
    KX_TRY(a.ty, parse_type(c));
    return GenericArgument(std::move(a));
  }
  Constraint k;
  k.ident = std::move(seg.ident);
  k.generics = std::move(generics);
  // Must be the `:`, since the `=` case has returned. The bound list may be empty, as in `Item:
  // >`.
  k.colon = c.next();
  KX_TRY(k.bounds, parse_bounds(c, true));
  return GenericArgument(std::move(k));
}

// GenericArg: Lifetime | Type | GenericArgsConst | GenericArgsBinding | GenericArgsBounds
KX_NOINLINE Result<GenericArgument> parse_generic_argument(Cursor& c) {
  if (c.peek_lifetime()) {
    KX_TRY(auto lt, parse_lifetime(c));
    return GenericArgument(std::move(lt));
  }
  // These forms cannot start a type, so they go straight to the constant parser. A plain name such
  // as `N` is read as a type even if it names a constant.
  if (c.peek_literal() || c.peek_group(Delimiter::Brace) || c.peek_keyword("true") ||
      c.peek_keyword("false") || (c.peek_punct('-') && c.peek_literal(1))) {
    KX_TRY(auto e, parse_const_arg(c));
    ConstArg arg;
    arg.expr = std::move(e);
    return GenericArgument(std::move(arg));
  }
  KX_TRY(auto ty, parse_type(c));
  if (peek_single_eq(c) || peek_single_colon(c)) {
    // The type is reread as a name only if it is one bare segment: no qself, no leading `::`, no
    // `(..)` arguments, no keyword like `Self`. For `a::Item = T` the test fails, the type is
    // returned, and push_angle_element then reports the `=`.
    auto* tp = ty.get_if<TypePath>();
    if (tp && !tp->qself && !tp->path.leading_colon && tp->path.segments.size() == 1 &&
        !tp->path.segments[0].arguments.parenthesized() &&
        !(tp->path.segments[0].ident.is_ident() && !tp->path.segments[0].ident.is_raw() &&
          is_keyword(tp->path.segments[0].ident.text()))) {
      return finish_assoc_item(c, std::move(tp->path.segments.pairs[0].value));
    }
  }
  return GenericArgument(std::move(ty));
}
}  // namespace

// GenericArgs: `<` (GenericArg `,`)* GenericArg? `>`
// After one element of a `<...>` list: `>` ends the list (true), `,` goes with the element and
// the list goes on (false); anything else is "expected one of: `,`, `>`".
template <class T>
Result<bool> push_angle_element(Cursor& c, Punctuated<T>& list, T value) {
  // `>` is not consumed, because the caller stores it as its closing token.
  if (c.peek_punct('>')) {
    list.push(std::move(value));
    return true;
  }
  if (!c.peek_punct(',')) {
    Lookahead la(c);
    la.punct(',');
    la.punct('>');
    return la.error();
  }
  list.push(std::move(value), c.next());
  return false;
}

// GenericArgs: `<` (GenericArg `,`)* GenericArg? `>`
Result<AngleBracketedArgs> parse_angle_args(Cursor& c, std::optional<TokenStream> colon2) {
  DepthGuard guard(c);
  KX_CHECK(guard.status());
  AngleBracketedArgs args;
  args.colon2 = std::move(colon2);
  KX_TRY(args.lt, c.expect_punct('<'));
  // Both ways out leave `>` as the next token: the loop test covers `<>` and a trailing comma,
  // `done` covers an element right before it. In `Vec<Vec<u8>>` each `>` is a token of its own, so
  // the inner list takes the first and the outer list the second.
  while (!c.peek_punct('>')) {
    KX_TRY(auto arg, parse_generic_argument(c));
    KX_TRY(bool done, push_angle_element(c, args.args, std::move(arg)));
    if (done) break;
  }
  args.gt = c.next();
  return args;
}

// TraitBound: (`?` | `~const` | `const` | `async` | `!`)? ForLifetimes? TypePath
//           | `(` TraitBound `)`
Result<TraitBound> parse_trait_bound(Cursor& c) {
  TraitBound b;
  // Reads modifiers in any number and order until something else appears; `~const` takes two
  // tokens. It can read nothing, and it may run on either side of `for<..>`.
  auto modifiers = [&]() -> Status {
    while (true) {
      if (c.peek_punct('?') || (c.peek_punct('!') && !c.peek_puncts("!="))) {
        b.modifiers.push(c.next());
      } else if (c.peek_punct('~') && c.peek_keyword("const", 1)) {
        b.modifiers.push(c.next());
        b.modifiers.push(c.next());
      } else if (c.peek_keyword("const") || (c.peek_keyword("async") && !c.peek_punct('{', 1))) {
        b.modifiers.push(c.next());
      } else {
        return Ok{};
      }
    }
  };
  if (c.peek_keyword("for")) {
    KX_TRY(auto bl, parse_bound_lifetimes(c));
    b.lifetimes = std::move(bl);
    KX_CHECK(modifiers());
  } else {
    KX_CHECK(modifiers());
    if (!b.modifiers.empty() && c.peek_keyword("for")) {
      KX_TRY(auto bl, parse_bound_lifetimes(c));
      b.lifetimes = std::move(bl);
      // `for<'a> ?T` and `?for<'a> T` fill the same fields, so this flag records that the
      // modifiers came first.
      b.modifiers_first = true;
    }
  }
  if (!peek_path_segment_ident(c) && !peek_colon2(c)) return c.expected("trait bound");
  KX_TRY(b.path, parse_path_styled(c, PathStyle::Type));
  return b;
}

namespace {
bool peek_bound_start(const Cursor& c) {
  // Decides whether a bound follows a `:` or `+`, so it has to agree with what parse_bound
  // accepts: a missing form would end the list early. A block fragment is left out so that `where
  // T: A + $body` ends at the body.
  return c.peek_lifetime() || c.peek_punct('?') || c.peek_punct('~') ||
         c.peek_group(Delimiter::Parenthesis) || peek_colon2(c) ||
         (c.peek_punct('!') && !c.peek_puncts("!=")) || c.peek_keyword("for") ||
         c.peek_keyword("const") || c.peek_keyword("async") ||
         (c.peek_keyword("use") && c.peek_punct('<', 1)) || peek_path_segment_ident(c) ||
         (c.peek_group(Delimiter::None) && !peek_block_fragment(c));
}

// TypeParamBound: Lifetime | TraitBound | UseBound
// UseBound: `use` `<` ((Lifetime | IDENT | `Self`) `,`)* (Lifetime | IDENT | `Self`)? `>`
KX_NOINLINE Result<TypeParamBound> parse_bound(Cursor& c) {
  DepthGuard guard(c);
  KX_CHECK(guard.status());
  if (c.peek_lifetime()) {
    KX_TRY(auto lt, parse_lifetime(c));
    return TypeParamBound(std::move(lt));
  }
  if (c.peek_keyword("use") && c.peek_punct('<', 1)) {
    PreciseCapture pc;
    pc.use_token = c.next();
    pc.lt = c.next();
    // `use<>` and a trailing comma end at this test; a parameter right before `>` ends through the
    // break. Either way `>` comes next for `pc.gt`.
    while (!c.peek_punct('>')) {
      CapturedParam p;
      if (c.peek_lifetime()) {
        KX_TRY(auto lt, parse_lifetime(c));
        p.v = std::move(lt);
      } else {
        KX_TRY(auto id, c.expect_any_ident());
        p.v = std::move(id);
      }
      if (c.peek_punct('>')) {
        pc.params.push(std::move(p));
        break;
      }
      KX_TRY(auto comma, c.expect_punct(','));
      pc.params.push(std::move(p), std::move(comma));
    }
    pc.gt = c.next();
    return TypeParamBound(std::move(pc));
  }
  // `(Trait)`, or `$p` with a path fragment: the group is kept and printed back around the bound.
  if (c.peek_group(Delimiter::Parenthesis) || c.peek_group(Delimiter::None)) {
    TokenTree group = c.next();
    KX_TRY(auto b, parse_group_all(c, group, parse_trait_bound));
    b.paren = std::move(group);
    return TypeParamBound(std::move(b));
  }
  KX_TRY(auto b, parse_trait_bound(c));
  return TypeParamBound(std::move(b));
}
}  // namespace

// LifetimeBounds: (Lifetime `+`)* Lifetime?
Result<Punctuated<Lifetime>> parse_lifetime_bounds(Cursor& c) {
  Punctuated<Lifetime> bounds;
  // An empty list and a trailing `+` are accepted: `'a:` gives no bounds, and `'a: 'b +` gives one
  // that keeps its `+`. The list ends at the first token that is not a lifetime.
  while (c.peek_lifetime()) {
    KX_TRY(auto lt, parse_lifetime(c));
    if (c.peek_punct('+')) {
      bounds.push(std::move(lt), c.next());
    } else {
      bounds.push(std::move(lt));
      break;
    }
  }
  return bounds;
}

// LifetimeParam: OuterAttribute* Lifetime (`:` LifetimeBounds)?
Result<LifetimeParam> parse_lifetime_param(Cursor& c) {
  LifetimeParam p;
  KX_TRY(p.attrs, parse_outer_attributes(c));
  KX_TRY(p.lifetime, parse_lifetime(c));
  if (peek_single_colon(c)) {
    p.colon = c.next();
    KX_TRY(p.bounds, parse_lifetime_bounds(c));
  }
  return p;
}

namespace {
bool peek_bare_fn_start(const Cursor& c) {
  return c.peek_keyword("fn") || c.peek_keyword("unsafe") || c.peek_keyword("extern");
}

// BareFunctionType: ForLifetimes? FunctionTypeQualifiers `fn` `(`
// FunctionParametersMaybeNamedVariadic? `)`
//                   BareFunctionReturnType?
KX_NOINLINE Result<Type> parse_bare_fn(Cursor& c, std::optional<BoundLifetimes> lifetimes) {
  TypeBareFn f;
  f.lifetimes = std::move(lifetimes);
  if (c.peek_keyword("unsafe")) f.unsafe_token = c.next();
  if (c.peek_keyword("extern")) {
    Abi abi;
    abi.extern_token = c.next();
    if (c.peek_literal()) {
      KX_TRY(auto name, c.expect_lit_str());
      abi.name = std::move(name);
    }
    f.abi = std::move(abi);
  }
  // The qualifiers are read in the order `unsafe`, `extern`. In `extern "C" unsafe fn()` the
  // `unsafe` is left over and fails here.
  KX_TRY(f.fn_token, c.expect_keyword("fn"));
  KX_TRY(f.parens, c.expect_group(Delimiter::Parenthesis));
  Cursor g = c.enter(f.parens);
  while (!g.empty()) {
    KX_TRY(auto attrs, parse_outer_attributes(g));
    // `...` or `name: ...`
    size_t named = (g.peek_ident() && peek_single_colon(g, 1)) ? 2 : 0;
    // `named` is 0 or 2, the number of tokens in front of the type, and doubles as the offset: for
    // `args: ...` the dots are looked for at token 2. `a::B` counts as unnamed, since its colon is
    // half of `::`.
    if (g.peek_puncts("...", named)) {
      BareVariadic v;
      v.attrs = std::move(attrs);
      if (named) {
        v.name = g.next();
        v.colon = g.next();
      }
      KX_TRY(v.dots, g.expect_puncts("..."));
      if (g.peek_punct(',')) v.comma = g.next();
      KX_CHECK(g.expect_end());
      f.variadic = std::move(v);
      break;
    }
    BareFnArg arg;
    arg.attrs = std::move(attrs);
    if (named) {
      arg.name = g.next();
      arg.colon = g.next();
    }
    KX_TRY(arg.ty, parse_type(g));
    KX_CHECK(push_comma_separated(g, f.inputs, std::move(arg)));
  }
  if (c.peek_puncts("->")) {
    KX_TRY(auto ret, parse_return_type_no_plus(c));
    f.output = std::move(ret);
  }
  return Type(std::move(f));
}

// Trait object bounds after a first bound: `+ B + 'a`.
// (`+` TypeParamBound)* `+`?
Status more_bounds(Cursor& c, Punctuated<TypeParamBound>& bounds) {
  while (c.peek_punct('+') && !c.peek_puncts("+=")) {
    TokenTree plus = c.next();
    // `bounds` must not be empty, because the `+` is stored with the last bound before the next is
    // read. `A + 'b +` ends as `A` with `+` and `'b` with `+`.
    bounds.pairs.back().punct = std::move(plus);
    if (!peek_bound_start(c)) break;  // a trailing `+`
    KX_TRY(auto b, parse_bound(c));
    bounds.push(std::move(b));
  }
  return Ok{};
}

bool after_first_is_bound(const Cursor& c) {
  // `dyn` is read as the keyword only if a bound follows it. The look past it runs on a fork, so
  // `c` stays at `dyn` for whichever case is chosen.
  Cursor f = c.fork();
  f.skip();
  return peek_bound_start(f);
}

// One function per form, so that the frames on a deep recursion stay small.

// an invisible group holding a Type
KX_NOINLINE Result<Type> parse_type_group(Cursor& c) {
  TypeGroup g;
  g.group = c.next();
  KX_TRY(g.elem, parse_group_all(c, g.group, [](Cursor& s) { return parse_type(s); }));
  return Type(std::move(g));
}

// `(Trait) + Send`: a parenthesised bound starting a bare trait object.
KX_NOINLINE Result<Type> finish_paren_bound(Cursor& c, TokenTree parens, Path path) {
  TraitBound b;
  b.paren = std::move(parens);
  b.path = std::move(path);
  TypeTraitObject obj;
  obj.bounds.push(TypeParamBound(std::move(b)));
  KX_CHECK(more_bounds(c, obj.bounds));
  return Type(std::move(obj));
}

// TupleType after the first element: `,` (Type `,`)* Type?
KX_NOINLINE Result<Type> finish_tuple_type(Cursor& g, TokenTree parens, Type first) {
  TypeTuple tup;
  tup.parens = std::move(parens);
  // `first` did not fill the parentheses, so a comma is required: `(A B)` fails here, and `(A,)`
  // becomes a tuple of one.
  KX_TRY(auto comma, g.expect_punct(','));
  tup.elems.push(std::move(first), std::move(comma));
  KX_CHECK(parse_comma_list_into(g, tup.elems, parse_type));
  return Type(std::move(tup));
}

// `()`, `(T)`, `(T,)`, `(A, B)`.
KX_NOINLINE Result<Type> parse_type_parenthesized(Cursor& c, bool allow_plus) {
  TokenTree parens = c.next();
  Cursor g = c.enter(parens);
  if (g.empty()) {
    TypeTuple unit;
    unit.parens = std::move(parens);
    return Type(std::move(unit));
  }
  // Parentheses allow `+` again whatever `allow_plus` says: `&(dyn A + B)` is read whole, while
  // `&dyn A + B` ends at `A`.
  KX_TRY(auto first, parse_type(g));
  if (!g.empty()) return finish_tuple_type(g, std::move(parens), std::move(first));
  // In `(A) + Send` the type just read was a bound after all, so its path moves into a trait
  // object. Other types, and calls with `allow_plus` off, become a TypeParen and leave the `+`.
  if (allow_plus && c.peek_punct('+') && first.is<TypePath>() && !first.as<TypePath>().qself) {
    return finish_paren_bound(c, std::move(parens), std::move(first.as<TypePath>().path));
  }
  TypeParen p;
  p.parens = std::move(parens);
  p.elem = std::move(first);
  return Type(std::move(p));
}

// `[T]`, `[T; LEN]`.
KX_NOINLINE Result<Type> parse_type_bracketed(Cursor& c) {
  TokenTree brackets = c.next();
  Cursor g = c.enter(brackets);
  KX_TRY(auto elem, parse_type(g));
  if (g.empty()) {
    TypeSlice slice;
    slice.brackets = std::move(brackets);
    slice.elem = std::move(elem);
    return Type(std::move(slice));
  }
  TypeArray arr;
  arr.brackets = std::move(brackets);
  arr.elem = std::move(elem);
  KX_TRY(arr.semi, g.expect_punct(';'));
  // The length is a full expression, unlike a generic argument: `[T; N + 1]` needs no braces. The
  // end check below rejects anything after it.
  KX_TRY(arr.len, with_blocks_parsed(g, [&] { return parse_expr(g); }));
  KX_CHECK(g.expect_end());
  return Type(std::move(arr));
}

// ReferenceType: (`&` | `&&`) Lifetime? `mut`? TypeNoBounds
KX_NOINLINE Result<Type> parse_type_reference(Cursor& c) {
  TypeReference r;
  // One `&` is taken. In `&&T` the second is read by the recursive call, giving a reference to a
  // reference.
  r.and_token = c.next();
  if (c.peek_lifetime()) {
    KX_TRY(auto lt, parse_lifetime(c));
    r.lifetime = std::move(lt);
  }
  if (c.peek_keyword("mut")) r.mut_token = c.next();
  KX_TRY(r.elem, parse_type_no_plus(c));
  return Type(std::move(r));
}

// RawPointerType: `*` (`mut` | `const`) TypeNoBounds
KX_NOINLINE Result<Type> parse_type_ptr(Cursor& c) {
  TypePtr p;
  p.star = c.next();
  if (c.peek_keyword("const") || c.peek_keyword("mut")) {
    p.const_or_mut = c.next();
  } else {
    Lookahead la(c);
    la.keyword("const");
    la.keyword("mut");
    return la.error();
  }
  KX_TRY(p.elem, parse_type_no_plus(c));
  return Type(std::move(p));
}

// QualifiedPathInType: QualifiedPathType (`::` TypePathSegment)+
KX_NOINLINE Result<Type> parse_type_qpath(Cursor& c) {
  KX_TRY(auto qp, parse_qpath(c, PathStyle::Type));
  TypePath p;
  p.qself = std::move(qp.first);
  p.path = std::move(qp.second);
  return Type(std::move(p));
}

// `for<'a>` then a function pointer or a trait bound.
KX_NOINLINE Result<Type> parse_type_for(Cursor& c, bool allow_plus) {
  KX_TRY(auto bl, parse_bound_lifetimes(c));
  // The lifetimes are read before it is known what they belong to, and are then handed to the
  // function pointer or stored in the bound below.
  if (peek_bare_fn_start(c)) return parse_bare_fn(c, std::move(bl));
  KX_TRY(auto b, parse_trait_bound(c));
  if (b.lifetimes) return c.expected("trait bound");  // `for<'a> for<'b> T`
  b.lifetimes = std::move(bl);
  TypeTraitObject obj;
  obj.bounds.push(TypeParamBound(std::move(b)));
  if (allow_plus) KX_CHECK(more_bounds(c, obj.bounds));
  return Type(std::move(obj));
}

// ImplTraitType: `impl` TypeParamBounds
KX_NOINLINE Result<Type> parse_type_impl_trait(Cursor& c, bool allow_plus) {
  TypeImplTrait it;
  it.impl_token = c.next();
  KX_TRY(auto b, parse_bound(c));
  it.bounds.push(std::move(b));
  if (allow_plus) KX_CHECK(more_bounds(c, it.bounds));
  return Type(std::move(it));
}

// `dyn Bounds`, or (with `dyn` absent) a bare `?Sized + ...` object.
KX_NOINLINE Result<Type> parse_type_trait_object(Cursor& c, bool dyn, bool allow_plus) {
  TypeTraitObject obj;
  if (dyn) obj.dyn_token = c.next();
  KX_TRY(auto b, parse_bound(c));
  obj.bounds.push(std::move(b));
  if (allow_plus) KX_CHECK(more_bounds(c, obj.bounds));
  return Type(std::move(obj));
}

// after a TypePath: `!` DelimTokenTree (MacroInvocation), `+` TypeParamBounds (a bare trait
// object), or nothing
KX_NOINLINE Result<Type> finish_path_type(Cursor& c, Path path, bool allow_plus) {
  if (peek_macro_after_path(c)) {
    TypeMacro m;
    m.mac = finish_macro(c, std::move(path));
    return Type(std::move(m));
  }
  // `A + Send` without `dyn` is a trait object, and the path becomes its first bound. If `+` is
  // not allowed, the plain path is returned and `+` stays unread.
  if (allow_plus && c.peek_punct('+') && !c.peek_puncts("+=")) {
    TraitBound b;
    b.path = std::move(path);
    TypeTraitObject obj;
    obj.bounds.push(TypeParamBound(std::move(b)));
    KX_CHECK(more_bounds(c, obj.bounds));
    return Type(std::move(obj));
  }
  TypePath p;
  p.path = std::move(path);
  return Type(std::move(p));
}

// TypePath, then what may follow it
KX_NOINLINE Result<Type> parse_type_path(Cursor& c, bool allow_plus) {
  KX_TRY(auto path, parse_path_styled(c, PathStyle::Type));
  return finish_path_type(c, std::move(path), allow_plus);
}

// Type: TypeNoBounds | ImplTraitType | TraitObjectType
Result<Type> parse_type_inner(Cursor& c, bool allow_plus) {
  const TokenTree* t = c.peek();
  if (!t) return c.expected("type");
  if (t->is_group(Delimiter::None)) return parse_type_group(c);
  if (t->is_group(Delimiter::Parenthesis)) return parse_type_parenthesized(c, allow_plus);
  if (t->is_group(Delimiter::Bracket)) return parse_type_bracketed(c);
  if (t->is_punct('&')) return parse_type_reference(c);
  if (t->is_punct('*')) return parse_type_ptr(c);
  if (t->is_punct('!') && !c.peek_puncts("!=")) {
    TypeNever never;
    never.bang = c.next();
    return Type(std::move(never));
  }
  if (t->is_ident("_")) {
    TypeInfer infer;
    infer.underscore = c.next();
    return Type(std::move(infer));
  }
  if (t->is_punct('<')) return parse_type_qpath(c);
  if (t->is_ident("for")) return parse_type_for(c, allow_plus);
  if (peek_bare_fn_start(c)) return parse_bare_fn(c, std::nullopt);
  if (t->is_ident("impl")) return parse_type_impl_trait(c, allow_plus);
  if (t->is_ident("dyn") && after_first_is_bound(c)) {
    return parse_type_trait_object(c, true, allow_plus);
  }
  // With `allow_plus` off, `?` matches no case and ends in the error below.
  if (t->is_punct('?') && allow_plus) return parse_type_trait_object(c, false, true);
  if (peek_path_segment_ident(c) || peek_colon2(c)) return parse_type_path(c, allow_plus);
  return c.expected("type");
}
}  // namespace

Result<Type> parse_type_impl(Cursor& c, bool allow_plus) {
  // parse_type and parse_type_no_plus both come through here, so each nested type is guarded:
  // `&&&T` enters four times, for three references and `T`. The guard has to live until the inner
  // parse returns.
  DepthGuard guard(c);
  KX_CHECK(guard.status());
  return with_blocks_parsed(c, [&] { return parse_type_inner(c, allow_plus); });
}

// BareFunctionReturnType: `->` TypeNoBounds
Result<ReturnType> parse_return_type_no_plus(Cursor& c) {
  ReturnType r;
  KX_TRY(r.arrow, c.expect_puncts("->"));
  KX_TRY(r.ty, parse_type_no_plus(c));
  return r;
}

}  // namespace detail

// ---- public parses on a cursor

// Lifetime: `'` IDENT | `'static` | `'_`
Result<Lifetime> parse_lifetime(Cursor& c) {
  if (!c.peek_lifetime()) return c.expected("lifetime");
  Lifetime lt;
  // Width 1 is a lifetime wrapped in an invisible group, with the apostrophe and the name as its
  // two tokens; the group is kept in `lt.group`. Otherwise the two tokens stand directly in the
  // stream.
  if (c.lifetime_width() == 1) {
    lt.group = c.next();
    lt.apostrophe = lt.group->stream()[0];
    lt.ident = lt.group->stream()[1];
    return lt;
  }
  lt.apostrophe = c.next();
  lt.ident = c.next();
  return lt;
}

// ForLifetimes: `for` `<` (LifetimeParam `,`)* LifetimeParam? `>`
Result<BoundLifetimes> parse_bound_lifetimes(Cursor& c) {
  BoundLifetimes b;
  KX_TRY(b.for_token, c.expect_keyword("for"));
  KX_TRY(b.lt, c.expect_punct('<'));
  // Accepts `for<>`. Each entry must be a lifetime, so `for<T>` fails in parse_lifetime_param.
  while (!c.peek_punct('>')) {
    KX_TRY(auto p, parse_lifetime_param(c));
    KX_TRY(bool done, push_angle_element(c, b.lifetimes, std::move(p)));
    if (done) break;
  }
  b.gt = c.next();
  return b;
}

// Type style takes `Vec<T>`, Expr style just `Vec::<T>`: on `Vec<T>` parse_expr_path stops before
// the `<`.
Result<Path> parse_path(Cursor& c) { return parse_path_styled(c, PathStyle::Type); }

Result<Path> parse_expr_path(Cursor& c) { return parse_path_styled(c, PathStyle::Expr); }

// SimplePath: `::`? SimplePathSegment (`::` SimplePathSegment)*, any identifier or keyword
Result<Path> parse_meta_path(Cursor& c) {
  Path path;
  if (peek_colon2(c)) {
    KX_TRY(auto lc, c.expect_puncts("::"));
    path.leading_colon = std::move(lc);
  }
  while (true) {
    KX_TRY(auto id, c.expect_any_ident());
    PathSegment seg;
    seg.ident = std::move(id);
    // Unlike parse_segments, this commits to the `::` at once, so `a::` with no name after it is
    // an error. Generic arguments are not read: `a<T>` stops after `a`.
    if (peek_colon2(c)) {
      KX_TRY(auto sep, c.expect_puncts("::"));
      path.segments.push(std::move(seg), std::move(sep));
      continue;
    }
    path.segments.push(std::move(seg));
    return path;
  }
}

Result<Type> parse_type(Cursor& c) { return parse_type_impl(c, true); }

Result<Type> parse_type_no_plus(Cursor& c) { return parse_type_impl(c, false); }

// TypeParamBounds: TypeParamBound (`+` TypeParamBound)* `+`?
Result<Punctuated<TypeParamBound>> parse_bounds(Cursor& c, bool allow_empty) {
  Punctuated<TypeParamBound> bounds;
  // `allow_empty` only decides about a missing first bound, as in `T:` with nothing after it. A
  // bound that starts and then goes wrong is an error in both cases.
  if (!peek_bound_start(c)) {
    if (allow_empty) return bounds;
    return c.expected("trait bound");
  }
  KX_TRY(auto first, parse_bound(c));
  bounds.push(std::move(first));
  KX_CHECK(more_bounds(c, bounds));
  return bounds;
}

// FunctionReturnType: `->` Type
Result<ReturnType> parse_return_type(Cursor& c) {
  ReturnType r;
  KX_TRY(r.arrow, c.expect_puncts("->"));
  KX_TRY(r.ty, parse_type(c));
  return r;
}

// MaybeNamedParam: OuterAttribute* ((IDENT | `_`) `:`)? Type, `,`-separated
Result<Punctuated<BareFnArg>> parse_bare_fn_args(Cursor& c) {
  Punctuated<BareFnArg> args;
  while (!c.empty()) {
    BareFnArg arg;
    KX_TRY(arg.attrs, parse_outer_attributes(c));
    if (c.peek_ident() && peek_single_colon(c, 1)) {
      arg.name = c.next();
      arg.colon = c.next();
    }
    // `...` is not handled here and fails as a missing type; parse_bare_fn reads variadics in its
    // own loop.
    KX_TRY(arg.ty, parse_type(c));
    KX_CHECK(detail::push_comma_separated(c, args, std::move(arg)));
  }
  return args;
}

// Generics: `<` (GenericParam `,`)* GenericParam? `>`
Result<Generics> parse_generics(Cursor& c) {
  Generics g;
  // No `<` means no generics and is not an error: `fn f()` gets empty generics. The `where` clause
  // is not read here, because it stands later in the item.
  if (!c.peek_punct('<')) return g;
  g.lt = c.next();
  while (!c.peek_punct('>')) {
    KX_TRY(auto attrs, parse_outer_attributes(c));
    GenericParam param;
    if (c.peek_lifetime()) {
      // Attributes come before the token that tells the kind, so they are already taken, and
      // parse_lifetime_param, which reads them itself, is not used.
      LifetimeParam p;
      p.attrs = std::move(attrs);
      KX_TRY(p.lifetime, parse_lifetime(c));
      if (peek_single_colon(c)) {
        p.colon = c.next();
        KX_TRY(p.bounds, parse_lifetime_bounds(c));
      }
      param.v = std::move(p);
    } else if (c.peek_keyword("const")) {
      ConstParam p;
      p.attrs = std::move(attrs);
      p.const_token = c.next();
      KX_TRY(p.ident, c.expect_ident());
      KX_TRY(p.colon, c.expect_punct(':'));
      KX_TRY(p.ty, parse_type(c));
      if (peek_single_eq(c)) {
        p.eq = c.next();
        // The default follows the rules of a generic argument: `= 3` works, `= N + 1` needs
        // braces.
        KX_TRY(auto d, parse_const_arg(c));
        p.default_value = Box<Expr>(std::move(d));
      }
      param.v = std::move(p);
    } else if (c.peek_ident()) {
      TypeParam p;
      p.attrs = std::move(attrs);
      KX_TRY(p.ident, c.expect_ident());
      if (peek_single_colon(c)) {
        p.colon = c.next();
        // The bounds may be empty, so `T:` and `T: = u8` pass.
        KX_TRY(p.bounds, parse_bounds(c, true));
      }
      if (peek_single_eq(c)) {
        p.eq = c.next();
        KX_TRY(auto d, parse_type(c));
        p.default_type = Box<Type>(std::move(d));
      }
      param.v = std::move(p);
    } else {
      Lookahead la(c);
      la.lifetime();
      la.ident();
      la.keyword("const");
      la.punct('>');
      return la.error();
    }
    KX_TRY(bool done, push_angle_element(c, g.params, std::move(param)));
    if (done) break;
  }
  g.gt = c.next();
  return g;
}

// WhereClause: `where` (WhereClauseItem `,`)* WhereClauseItem?
Result<WhereClause> parse_where_clause(Cursor& c) {
  WhereClause w;
  KX_TRY(w.where_token, c.expect_keyword("where"));
  // Tested before each predicate, so a bare `where` and a trailing comma are both accepted. The
  // stop tokens belong to what follows the clause: a body, a `;`, or the `=` of a type alias.
  while (!c.empty() && !c.peek_group(Delimiter::Brace) && !peek_block_fragment(c) &&
         !c.peek_punct(';') && !peek_single_eq(c)) {
    KX_TRY(auto attrs, parse_outer_attributes(c));
    WherePredicate pred;
    if (c.peek_lifetime()) {
      PredicateLifetime p;
      p.attrs = std::move(attrs);
      KX_TRY(p.lifetime, parse_lifetime(c));
      if (!peek_single_colon(c)) return c.expected("`:`");
      p.colon = c.next();
      KX_TRY(p.bounds, parse_lifetime_bounds(c));
      pred.v = std::move(p);
    } else {
      PredicateType p;
      p.attrs = std::move(attrs);
      // Taken before the type, so the lifetimes belong to the predicate: in `for<'a> fn(&'a T):
      // Copy` they land in `p.lifetimes`, not in the function pointer.
      if (c.peek_keyword("for") && c.peek_punct('<', 1)) {
        KX_TRY(auto bl, parse_bound_lifetimes(c));
        p.lifetimes = std::move(bl);
      }
      KX_TRY(p.bounded_ty, parse_type_no_plus(c));
      if (!peek_single_colon(c)) return c.expected("`:`");
      p.colon = c.next();
      KX_TRY(p.bounds, parse_bounds(c, true));
      pred.v = std::move(p);
    }
    if (c.peek_punct(',')) {
      w.predicates.push(std::move(pred), c.next());
    } else {
      w.predicates.push(std::move(pred));
      break;
    }
  }
  return w;
}

}  // namespace kalvex::syntax
