// The printer: `to_tokens` of every node, mirroring the parser field for field.
#include <variant>

#include "syntax/ast.hpp"

namespace kalvex::syntax {

namespace {
// Collects the tokens of a node in a stream of its own, instead of adding them to the caller's
// output. The printers below need this when a node sits between delimiters, because `print_group`
// takes the finished contents of the group as one stream.
template <class T>
TokenStream printed(const T& node) {
  TokenStream s;
  print(s, node);
  return s;
}
}  // namespace

void Lifetime::to_tokens(TokenStream& out) const {
  // A lifetime is two tokens, the apostrophe and the name. When `group` is set, both go inside
  // that group and nothing is written outside it.
  if (group) {
    print_group(out, *group, TokenStream{apostrophe, ident});
    return;
  }
  out.push(apostrophe);
  out.push(ident);
}

// `v` is a variant holding boxed nodes, so `get_if` yields a pointer to the box, and `&**b` steps
// through the box to the node itself. The result is null when another alternative is held. It
// doesn't own the node, so it must not be kept once `v` is reassigned.
AngleBracketedArgs* PathArguments::angle_bracketed() {
  auto* b = std::get_if<Box<AngleBracketedArgs>>(&v);
  return b ? &**b : nullptr;
}
const AngleBracketedArgs* PathArguments::angle_bracketed() const {
  auto* b = std::get_if<Box<AngleBracketedArgs>>(&v);
  return b ? &**b : nullptr;
}
ParenthesizedArgs* PathArguments::parenthesized() {
  auto* b = std::get_if<Box<ParenthesizedArgs>>(&v);
  return b ? &**b : nullptr;
}
const ParenthesizedArgs* PathArguments::parenthesized() const {
  auto* b = std::get_if<Box<ParenthesizedArgs>>(&v);
  return b ? &**b : nullptr;
}

void PathArguments::to_tokens(TokenStream& out) const {
  // A variant holds one alternative at a time, so at most one of these two tests succeeds. A
  // segment without arguments fails both and prints just its name.
  if (auto* a = angle_bracketed()) a->to_tokens(out);
  if (auto* p = parenthesized()) p->to_tokens(out);
}

void PathSegment::to_tokens(TokenStream& out) const {
  out.push(ident);
  arguments.to_tokens(out);
}

bool Path::is_ident(std::string_view word) const {
  const TokenTree* t = get_ident();
  return t && t->text() == word;
}

const TokenTree* Path::get_ident() const {
  // Only a bare single word passes: `foo` yields its token, while `::foo`, `a::b` and `foo<T>` all
  // yield null. The size test has to come before `segments[0]`, since it is what keeps an empty
  // path from being indexed.
  if (leading_colon || segments.size() != 1 || !segments[0].arguments.is_none()) return nullptr;
  return &segments[0].ident;
}

void Path::to_tokens(TokenStream& out) const {
  print(out, leading_colon);
  segments.to_tokens(out);
}

// Writes only the part from `<` to `>`. For `<T as Trait>::Name` this prints `<T as Trait>`, and
// the owning node then prints `::Name` from its own path, which is why the callers print the qself
// first.
void QSelf::to_tokens(TokenStream& out) const {
  out.push(lt);
  print(out, ty);
  print(out, as_token);
  // The group is used only when there is a trait path to put in it; otherwise the path, if any, is
  // printed directly.
  if (trait_group && trait_path) {
    print_group(out, *trait_group, trait_path->tokens());
  } else {
    print(out, trait_path);
  }
  out.push(gt);
}

void Macro::to_tokens(TokenStream& out) const {
  path.to_tokens(out);
  out.push(bang);
  // The arguments go out as one stored token tree, delimiters included; nothing inside them is
  // printed node by node.
  out.push(group);
}

void MetaList::to_tokens(TokenStream& out) const {
  path.to_tokens(out);
  out.push(group);
}

void MetaNameValue::to_tokens(TokenStream& out) const {
  path.to_tokens(out);
  out.push(eq);
  print(out, value);
}

namespace {
// `inner` wrapped in `groups` (outermost first), each printed as the original when unchanged.
void print_in_groups(TokenStream& out, const std::vector<TokenTree>& groups, TokenStream inner) {
  // Runs from the last group to the first, so the innermost wrapper is applied first. With groups
  // A and B, the contents are put in B and the result in A, giving A(B(contents)). The `i-- > 0`
  // form lets the unsigned index stop at zero, and with no groups the contents pass through
  // unwrapped.
  for (size_t i = groups.size(); i-- > 0;) {
    TokenStream wrapped;
    print_group(wrapped, groups[i], std::move(inner));
    // `inner` was moved from on the line above, so it must be given its new value here before the
    // next round uses it.
    inner = std::move(wrapped);
  }
  out.append(std::move(inner));
}
}  // namespace

void Meta::to_tokens(TokenStream& out) const {
  if (groups.empty()) {
    v.to_tokens(out);
    return;
  }
  // The value is printed to a separate stream first, because the wrapping groups need its complete
  // tokens as their contents.
  TokenStream inner;
  v.to_tokens(inner);
  print_in_groups(out, groups, std::move(inner));
}

// Both the list and the name-value form carry their own path; when neither is held, the value is
// itself the path. The reference points into this node and lives no longer than it does.
const Path& Meta::path() const {
  if (const auto* list = get_if<MetaList>()) return list->path;
  if (const auto* name_value = get_if<MetaNameValue>()) return name_value->path;
  return as<Path>();
}

void Attribute::to_tokens(TokenStream& out) const {
  out.push(pound);
  print(out, bang);
  // The bracket group is pushed whole, so the text inside the brackets comes from this stored
  // token.
  out.push(brackets);
}

void LifetimeParam::to_tokens(TokenStream& out) const {
  print(out, attrs);
  lifetime.to_tokens(out);
  print(out, colon);
  bounds.to_tokens(out);
}

void BoundLifetimes::to_tokens(TokenStream& out) const {
  out.push(for_token);
  out.push(lt);
  lifetimes.to_tokens(out);
  out.push(gt);
}

void TraitBound::to_tokens(TokenStream& out) const {
  // The bound is built apart from `out` so that the same tokens can either be wrapped in the
  // parentheses or appended directly.
  TokenStream inner;
  // Both orders have to be kept apart: with the flag set the output is like `?for<'a> Trait`,
  // without it like `for<'a> ?Trait`.
  if (modifiers_first) {
    inner.append(modifiers);
    print(inner, lifetimes);
  } else {
    print(inner, lifetimes);
    inner.append(modifiers);
  }
  path.to_tokens(inner);
  if (paren) {
    print_group(out, *paren, std::move(inner));
  } else {
    out.append(std::move(inner));
  }
}

void CapturedParam::to_tokens(TokenStream& out) const {
  // The generic lambda is instantiated for every alternative of the variant, so a new alternative
  // also needs a `print` that accepts it.
  std::visit([&](const auto& x) { print(out, x); }, v);
}

void PreciseCapture::to_tokens(TokenStream& out) const {
  out.push(use_token);
  out.push(lt);
  params.to_tokens(out);
  out.push(gt);
}

void TypeParam::to_tokens(TokenStream& out) const {
  print(out, attrs);
  out.push(ident);
  print(out, colon);
  bounds.to_tokens(out);
  print(out, eq);
  print(out, default_type);
}

void ConstParam::to_tokens(TokenStream& out) const {
  print(out, attrs);
  out.push(const_token);
  out.push(ident);
  out.push(colon);
  print(out, ty);
  print(out, eq);
  print(out, default_value);
}

void PredicateLifetime::to_tokens(TokenStream& out) const {
  print(out, attrs);
  lifetime.to_tokens(out);
  out.push(colon);
  bounds.to_tokens(out);
}

void PredicateType::to_tokens(TokenStream& out) const {
  print(out, attrs);
  print(out, lifetimes);
  print(out, bounded_ty);
  out.push(colon);
  bounds.to_tokens(out);
}

void WhereClause::to_tokens(TokenStream& out) const {
  out.push(where_token);
  predicates.to_tokens(out);
}

// Picks out the lifetimes in declaration order, skipping the other kinds of parameter. The
// pointers refer to elements of `params`, so they must not be used after that list is changed; the
// vector is empty when there are no lifetimes.
std::vector<const LifetimeParam*> Generics::lifetime_params() const {
  std::vector<const LifetimeParam*> out;
  for (const GenericParam& p : params) {
    if (auto* l = p.get_if<LifetimeParam>()) out.push_back(l);
  }
  return out;
}

void Generics::to_tokens(TokenStream& out) const {
  // `lt` decides whether the list is printed at all: without it, nothing is written even if
  // `params` has entries. Code that adds a parameter to a plain `fn f()` must therefore set the
  // angle brackets too.
  if (!lt) return;
  out.push(*lt);
  params.to_tokens(out);
  print(out, gt);
}

// Kept apart from `to_tokens` because the where clause doesn't follow the parameter list directly:
// in a function signature the arguments and return type come between them.
void Generics::where_to_tokens(TokenStream& out) const { print(out, where_clause); }

void Abi::to_tokens(TokenStream& out) const {
  out.push(extern_token);
  print(out, name);
}

void ReturnType::to_tokens(TokenStream& out) const {
  // The arrow is appended, not pushed, because it is a sequence of tokens rather than a single
  // one. The same holds for `dots`, `limits` and `fat_arrow` elsewhere.
  out.append(arrow);
  print(out, ty);
}

void TypePath::to_tokens(TokenStream& out) const {
  print(out, qself);
  path.to_tokens(out);
}

void TypeReference::to_tokens(TokenStream& out) const {
  out.push(and_token);
  print(out, lifetime);
  print(out, mut_token);
  print(out, elem);
}

void TypePtr::to_tokens(TokenStream& out) const {
  out.push(star);
  out.push(const_or_mut);
  print(out, elem);
}

void TypeSlice::to_tokens(TokenStream& out) const { print_group(out, brackets, printed(elem)); }

void TypeArray::to_tokens(TokenStream& out) const {
  // The semicolon and length belong inside the brackets, as in `[u8; 4]`, so the contents are
  // completed before the group is made.
  TokenStream inner = printed(elem);
  inner.push(semi);
  print(inner, len);
  print_group(out, brackets, std::move(inner));
}

void TypeTuple::to_tokens(TokenStream& out) const { print_group(out, parens, printed(elems)); }

void TypeParen::to_tokens(TokenStream& out) const { print_group(out, parens, printed(elem)); }

void TypeGroup::to_tokens(TokenStream& out) const { print_group(out, group, printed(elem)); }

void BareFnArg::to_tokens(TokenStream& out) const {
  print(out, attrs);
  print(out, name);
  print(out, colon);
  print(out, ty);
}

void BareVariadic::to_tokens(TokenStream& out) const {
  print(out, attrs);
  print(out, name);
  print(out, colon);
  out.append(dots);
  print(out, comma);
}

void TypeBareFn::to_tokens(TokenStream& out) const {
  print(out, lifetimes);
  print(out, unsafe_token);
  print(out, abi);
  out.push(fn_token);
  TokenStream inner = printed(inputs);
  // The variadic part goes after the ordinary inputs but inside the same parentheses.
  print(inner, variadic);
  print_group(out, parens, std::move(inner));
  print(out, output);
}

void TypeImplTrait::to_tokens(TokenStream& out) const {
  out.push(impl_token);
  bounds.to_tokens(out);
}

void TypeTraitObject::to_tokens(TokenStream& out) const {
  print(out, dyn_token);
  bounds.to_tokens(out);
}

void AssocType::to_tokens(TokenStream& out) const {
  out.push(ident);
  print(out, generics);
  out.push(eq);
  ty.to_tokens(out);
}

void AssocConst::to_tokens(TokenStream& out) const {
  out.push(ident);
  print(out, generics);
  out.push(eq);
  print(out, value);
}

void Constraint::to_tokens(TokenStream& out) const {
  out.push(ident);
  print(out, generics);
  out.push(colon);
  bounds.to_tokens(out);
}

void ConstArg::to_tokens(TokenStream& out) const { print(out, expr); }

void AngleBracketedArgs::to_tokens(TokenStream& out) const {
  print(out, colon2);
  out.push(lt);
  args.to_tokens(out);
  out.push(gt);
}

void ParenthesizedArgs::to_tokens(TokenStream& out) const {
  print_group(out, parens, printed(inputs));
  print(out, output);
}

// ---- patterns

void PatIdent::to_tokens(TokenStream& out) const {
  print(out, attrs);
  print(out, by_ref);
  print(out, mut_token);
  out.push(ident);
  print(out, at);
  print(out, subpat);
}

void PatLit::to_tokens(TokenStream& out) const {
  print(out, minus);
  out.push(lit);
}

void PatRange::to_tokens(TokenStream& out) const {
  print(out, start);
  out.append(limits);
  print(out, end);
}

void PatTuple::to_tokens(TokenStream& out) const { print_group(out, parens, printed(elems)); }
void PatParen::to_tokens(TokenStream& out) const { print_group(out, parens, printed(pat)); }
void PatGroup::to_tokens(TokenStream& out) const { print_group(out, group, printed(pat)); }

void PatTupleStruct::to_tokens(TokenStream& out) const {
  print(out, qself);
  path.to_tokens(out);
  print_group(out, parens, printed(elems));
}

void FieldPat::to_tokens(TokenStream& out) const {
  print(out, attrs);
  print(out, member);
  print(out, colon);
  print(out, pat);
}

void PatStruct::to_tokens(TokenStream& out) const {
  print(out, qself);
  path.to_tokens(out);
  TokenStream inner = printed(fields);
  // The rest pattern and its attributes follow the last field inside the braces, as in `S { a, ..
  // }`.
  print(inner, rest_attrs);
  print(inner, rest);
  print_group(out, braces, std::move(inner));
}

void PatSlice::to_tokens(TokenStream& out) const { print_group(out, brackets, printed(elems)); }

void PatReference::to_tokens(TokenStream& out) const {
  out.push(and_token);
  print(out, mut_token);
  print(out, pat);
}

void PatPath::to_tokens(TokenStream& out) const {
  print(out, qself);
  path.to_tokens(out);
}

void PatConst::to_tokens(TokenStream& out) const { print(out, expr); }

void PatOr::to_tokens(TokenStream& out) const {
  print(out, leading_vert);
  cases.to_tokens(out);
}

// ---- expressions

void Block::to_tokens(TokenStream& out) const {
  // A grouped block prints a copy of itself with `group` cleared and wraps the result. Clearing it
  // is what ends the recursion: the copy takes one of the two paths below.
  if (group) {
    Block bare = *this;
    bare.group.reset();
    print_group(out, *group, bare.tokens());
    return;
  }
  // The body was kept as raw tokens, so the brace group goes out as it is. `stmts` isn't consulted
  // here, and edits to it reach the output only once `parsed` is true.
  if (!parsed) {
    out.push(brace);
    return;
  }
  // For a parsed body the contents come from `stmts`, and `brace` is the group they are printed
  // into.
  print_group(out, brace, printed(stmts));
}

void Label::to_tokens(TokenStream& out) const {
  name.to_tokens(out);
  out.push(colon);
}

void ExprPath::to_tokens(TokenStream& out) const {
  print(out, qself);
  path.to_tokens(out);
}

void ExprUnary::to_tokens(TokenStream& out) const {
  out.push(op);
  print(out, expr);
}

void ExprReference::to_tokens(TokenStream& out) const {
  out.push(and_token);
  print(out, raw);
  print(out, mutability);
  print(out, expr);
}

std::string ExprBinary::op_text() const {
  std::string s;
  // An operator can span several tokens, and their texts are joined without spaces: a `+` token
  // followed by an `=` token gives `+=`.
  for (const TokenTree& t : op) s += t.text();
  return s;
}

void ExprBinary::to_tokens(TokenStream& out) const {
  print(out, left);
  out.append(op);
  print(out, right);
}

void ExprRange::to_tokens(TokenStream& out) const {
  print(out, start);
  out.append(limits);
  print(out, end);
}

void ExprCast::to_tokens(TokenStream& out) const {
  print(out, expr);
  out.push(as_token);
  print(out, ty);
}

void ExprLet::to_tokens(TokenStream& out) const {
  out.push(let_token);
  print(out, pat);
  out.push(eq);
  print(out, expr);
}

void ClosureParam::to_tokens(TokenStream& out) const {
  print(out, attrs);
  pat.to_tokens(out);
  print(out, colon);
  print(out, ty);
}

void ExprClosure::to_tokens(TokenStream& out) const {
  print(out, lifetimes);
  print(out, const_token);
  print(out, static_token);
  print(out, async_token);
  print(out, move_token);
  // The two bars are separate tokens and both are written even with no inputs, so an empty
  // parameter list still comes out as `||`.
  out.push(or1);
  inputs.to_tokens(out);
  out.push(or2);
  print(out, output);
  print(out, body);
}

void ExprBlock::to_tokens(TokenStream& out) const {
  print(out, label);
  // Qualifiers such as `async` stand between the label and the braces, so they can't be printed by
  // the block itself.
  out.append(qualifiers);
  block.to_tokens(out);
}

void ExprIf::to_tokens(TokenStream& out) const {
  out.push(if_token);
  print(out, cond);
  then_branch.to_tokens(out);
  print(out, else_token);
  print(out, else_branch);
}

void ExprMatch::to_tokens(TokenStream& out) const {
  out.push(match_token);
  print(out, expr);
  // Works as in `Block`: raw arms are written back as the stored brace group, and `arms` counts
  // only when `parsed` is set.
  if (!parsed) {
    out.push(braces);
    return;
  }
  print_group(out, braces, printed(arms));
}

void ExprWhile::to_tokens(TokenStream& out) const {
  print(out, label);
  out.push(while_token);
  print(out, cond);
  body.to_tokens(out);
}

void ExprLoop::to_tokens(TokenStream& out) const {
  print(out, label);
  out.push(loop_token);
  body.to_tokens(out);
}

void ExprForLoop::to_tokens(TokenStream& out) const {
  print(out, label);
  out.push(for_token);
  print(out, pat);
  out.push(in_token);
  print(out, expr);
  body.to_tokens(out);
}

void ExprCall::to_tokens(TokenStream& out) const {
  print(out, func);
  print_group(out, parens, printed(args));
}

void ExprMethodCall::to_tokens(TokenStream& out) const {
  print(out, receiver);
  out.push(dot);
  out.push(method);
  print(out, turbofish);
  print_group(out, parens, printed(args));
}

void ExprField::to_tokens(TokenStream& out) const {
  print(out, base);
  out.push(dot);
  out.push(member);
}

void ExprIndex::to_tokens(TokenStream& out) const {
  print(out, expr);
  print_group(out, brackets, printed(index));
}

void ExprTry::to_tokens(TokenStream& out) const {
  print(out, expr);
  out.push(question);
}

void ExprAwait::to_tokens(TokenStream& out) const {
  print(out, base);
  out.push(dot);
  out.push(await_token);
}

void ExprTuple::to_tokens(TokenStream& out) const { print_group(out, parens, printed(elems)); }
void ExprParen::to_tokens(TokenStream& out) const { print_group(out, parens, printed(expr)); }
void ExprGroup::to_tokens(TokenStream& out) const { print_group(out, group, printed(expr)); }
void ExprArray::to_tokens(TokenStream& out) const { print_group(out, brackets, printed(elems)); }

void ExprRepeat::to_tokens(TokenStream& out) const {
  TokenStream inner = printed(expr);
  inner.push(semi);
  print(inner, len);
  print_group(out, brackets, std::move(inner));
}

void FieldValue::to_tokens(TokenStream& out) const {
  print(out, attrs);
  out.push(member);
  print(out, colon);
  print(out, expr);
}

void ExprStruct::to_tokens(TokenStream& out) const {
  print(out, qself);
  path.to_tokens(out);
  TokenStream inner = printed(fields);
  // The base of a struct update stays inside the braces after the fields, as in `S { a: 1, ..base
  // }`.
  print(inner, dot2);
  print(inner, rest);
  print_group(out, braces, std::move(inner));
}

void ExprReturn::to_tokens(TokenStream& out) const {
  out.push(return_token);
  print(out, expr);
}

void ExprBreak::to_tokens(TokenStream& out) const {
  out.push(break_token);
  print(out, label);
  print(out, expr);
}

void ExprContinue::to_tokens(TokenStream& out) const {
  out.push(continue_token);
  print(out, label);
}

bool Expr::is_block_like() const {
  // Only the first qualifier is tested: a plain or `unsafe` block counts as block-like, while one
  // starting with `async` doesn't.
  if (auto* b = get_if<ExprBlock>())
    return b->qualifiers.empty() || !b->qualifiers[0].is_ident("async");
  // For a macro call the delimiter decides: `m! { }` is block-like, `m!()` and `m![]` are not.
  if (auto* m = get_if<ExprMacro>()) return m->mac.group.is_group(Delimiter::Brace);
  return is<ExprIf>() || is<ExprMatch>() || is<ExprWhile>() || is<ExprLoop>() || is<ExprForLoop>();
}

void Arm::to_tokens(TokenStream& out) const {
  print(out, attrs);
  pat.to_tokens(out);
  print(out, if_token);
  print(out, guard);
  out.append(fat_arrow);
  print(out, body);
  print(out, comma);
}

void Local::to_tokens(TokenStream& out) const {
  print(out, attrs);
  out.push(let_token);
  pat.to_tokens(out);
  print(out, colon);
  print(out, ty);
  print(out, eq);
  print(out, init);
  print(out, else_token);
  print(out, diverge);
  out.push(semi);
}

void StmtExpr::to_tokens(TokenStream& out) const {
  print(out, attrs);
  expr.to_tokens(out);
  print(out, semi);
}

// ---- functions

Safety Safety::unsafe_token(Span span) {
  Safety s;
  // `kind` and `token` are set together so that code testing the one and code using the other
  // agree.
  s.kind = Kind::Unsafe;
  s.token = TokenTree::ident("unsafe", span);
  return s;
}

Safety Safety::safe_token(Span span) {
  Safety s;
  s.kind = Kind::Safe;
  s.token = TokenTree::ident("safe", span);
  return s;
}

void Receiver::to_tokens(TokenStream& out) const {
  print(out, attrs);
  print(out, and_token);
  print(out, lifetime);
  print(out, mut_token);
  out.push(self_token);
  print(out, colon);
  print(out, ty);
}

void PatType::to_tokens(TokenStream& out) const {
  print(out, attrs);
  print(out, pat);
  out.push(colon);
  print(out, ty);
}

void Variadic::to_tokens(TokenStream& out) const {
  print(out, attrs);
  print(out, pat);
  print(out, colon);
  out.append(dots);
  print(out, comma);
}

void Signature::to_tokens(TokenStream& out) const {
  print(out, const_token);
  print(out, async_token);
  safety.to_tokens(out);
  print(out, abi);
  out.push(fn_token);
  out.push(ident);
  generics.to_tokens(out);
  // The parentheses receive the inputs and the variadic part as one stream, built before anything
  // after them is written.
  TokenStream inner = printed(inputs);
  print(inner, variadic);
  print_group(out, parens, std::move(inner));
  print(out, output);
  // Comes last because Rust places the where clause after the return type: `fn f<T>(x: T) -> U
  // where T: Copy`.
  generics.where_to_tokens(out);
}

// Gathers the `#![...]` attributes in source order. The pointers refer to elements of `attrs` and
// become invalid when that vector is changed or destroyed.
std::vector<const Attribute*> ItemFn::inner_attrs() const {
  std::vector<const Attribute*> out;
  for (const Attribute& a : attrs) {
    if (a.is_inner()) out.push_back(&a);
  }
  return out;
}

void ItemFn::to_tokens(TokenStream& out) const {
  // Printing goes in layers: groups around the whole item, then the group around the body, then
  // the plain function. Each of the first two prints a copy with its own field cleared, so the
  // nested call moves on to the next layer and the recursion ends.
  if (!groups.empty()) {
    ItemFn bare = *this;
    bare.groups.clear();
    print_in_groups(out, groups, bare.tokens());
    return;
  }
  if (body_group) {
    // Printed without it, the body is the last token: that one goes back into the group.
    ItemFn bare = *this;
    bare.body_group.reset();
    // This local hides the `printed` template for the rest of the block. It can't be empty, since
    // a signature pushes at least the `fn` token and the name, so `back()` below has an element.
    const TokenStream printed = bare.tokens();
    // Copies everything but the last token. For `fn f() {}` the tokens are `fn`, `f`, the
    // parentheses and the braces: the first three are pushed and the fourth is wrapped. A body
    // must therefore stay a single token at the end of the output.
    for (size_t i = 0; i + 1 < printed.size(); ++i) out.push(printed[i]);
    print_group(out, *body_group, TokenStream{printed.back()});
    return;
  }
  // Inner and outer attributes share one list but print in different places. The outer ones go out
  // now, ahead of the visibility; the inner ones are only noted, as they belong inside the braces.
  bool any_inner = false;
  for (const Attribute& a : attrs) {
    if (a.is_inner()) {
      any_inner = true;
    } else {
      a.to_tokens(out);
    }
  }
  vis.to_tokens(out);
  sig.to_tokens(out);
  // With nothing to insert and no separately kept body, the block can print itself. Otherwise the
  // contents of the braces are assembled here.
  if (!any_inner && !written_body) {
    block.to_tokens(out);
    return;
  }
  TokenStream contents;
  // Inner attributes have to come before the first statement, so this second pass over the list
  // runs before the block's contents are added.
  for (const Attribute& a : attrs) {
    if (a.is_inner()) a.to_tokens(contents);
  }
  if (block.parsed) {
    print(contents, block.stmts);
  } else {
    // Takes the tokens inside the raw brace group, not the group itself; pushing the group would
    // put a second pair of braces inside the one printed below.
    contents.append(block.brace.stream());
  }
  // `written_body` takes precedence as the group to print into, and the block's own brace serves
  // when it isn't set.
  print_group(out, written_body ? *written_body : block.brace, std::move(contents));
}

}  // namespace kalvex::syntax
