// The syntax nodes of the Rust subset that kalvex reads: function items and signatures,
// generics, types, patterns, expressions, attributes and meta items.
//
// Every node keeps the tokens it was parsed from (with their spans and origins), fields in the
// order the language writes them, and prints them back with `to_tokens`: parse -> print gives
// the input tokens back. Nodes are values: copy, compare (`==`: same printed tokens, spans
// ignored), change a field and print again. A group token kept in a node (parentheses, brackets,
// braces) supplies the delimiter spans when the node is printed; the group is printed as the
// original token when its contents are unchanged, so that the group keeps its origin.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "syntax/node.hpp"

namespace kalvex::syntax {

struct Type;
struct Expr;
struct Pat;
struct Meta;
struct Stmt;
struct Arm;

namespace detail {
class Walker;
}  // namespace detail

// Each node kind is declared once, as its struct: its fields in the order the language writes
// them, and `each_field(f)`, which hands them to `f` in that order, with `f.open(group)` /
// `f.close(group)` around the fields printed inside a delimited group. Printing (`to_tokens`),
// the walkers (visit.hpp) and the special members all follow from that declaration, and are
// defined out of line, once, in the nodes_*.cpp file of the node's grammar area: compiled inline
// wherever a parser moves a node or a renderer copies one, they made most of the code and of the
// compile time of every unit. Nodes are therefore not aggregates: build one by assigning its
// fields. The default constructor may still be inlined where its definition is in the same unit:
// GCC then sees that a new node's optional fields are empty, where otherwise it warns that
// assigning one may read it uninitialised.
#define KALVEX_NODE_COMMON(Name)                      \
  Name();                                             \
  [[gnu::noinline]] Name(const Name&);                \
  [[gnu::noinline]] Name(Name&&) noexcept;            \
  Name& operator=(const Name&) = default;             \
  [[gnu::noinline]] Name& operator=(Name&&) noexcept; \
  [[gnu::noinline]] ~Name();                          \
  /* Calls the walker's hook for this node kind. */   \
  void accept(detail::Walker& w) const
#define KALVEX_NODE(Name)   \
  KALVEX_NODE_COMMON(Name); \
  void to_tokens(TokenStream& out) const
// A variant node prints the alternative it holds (VariantNode).
#define KALVEX_VARIANT_NODE(Name) KALVEX_NODE_COMMON(Name)

// Every node kind, by grammar area: X(Type, hook_name, how it prints). FIELDS: from
// `each_field`; GROUP: the same, with fields inside a delimited group; CUSTOM: a `to_tokens` of
// its own; VARIANT: the alternative held.
// clang-format off
#define KALVEX_NODES_PATHS(X) \
  X(Lifetime, lifetime, GROUP) \
  X(PathArguments, path_arguments, FIELDS) \
  X(PathSegment, path_segment, FIELDS) \
  X(Path, path, FIELDS) \
  X(QSelf, qself, GROUP) \
  X(Macro, macro, FIELDS) \
  X(MetaList, meta_list, FIELDS) \
  X(MetaNameValue, meta_name_value, FIELDS) \
  X(Meta, meta, VARIANT) \
  X(Attribute, attribute, FIELDS) \
  X(Visibility, visibility, FIELDS)
#define KALVEX_NODES_GENERICS(X) \
  X(LifetimeParam, lifetime_param, FIELDS) \
  X(BoundLifetimes, bound_lifetimes, FIELDS) \
  X(TraitBound, trait_bound, GROUP) \
  X(CapturedParam, captured_param, FIELDS) \
  X(PreciseCapture, precise_capture, FIELDS) \
  X(TypeParamBound, type_param_bound, VARIANT) \
  X(TypeParam, type_param, FIELDS) \
  X(ConstParam, const_param, FIELDS) \
  X(GenericParam, generic_param, VARIANT) \
  X(PredicateLifetime, predicate_lifetime, FIELDS) \
  X(PredicateType, predicate_type, FIELDS) \
  X(WherePredicate, where_predicate, VARIANT) \
  X(WhereClause, where_clause, FIELDS) \
  X(Generics, generics, FIELDS)
#define KALVEX_NODES_TYPES(X) \
  X(Abi, abi, FIELDS) \
  X(ReturnType, return_type, FIELDS) \
  X(TypePath, type_path, FIELDS) \
  X(TypeReference, type_reference, FIELDS) \
  X(TypePtr, type_ptr, FIELDS) \
  X(TypeSlice, type_slice, GROUP) \
  X(TypeArray, type_array, GROUP) \
  X(TypeTuple, type_tuple, GROUP) \
  X(TypeParen, type_paren, GROUP) \
  X(TypeGroup, type_group, GROUP) \
  X(BareFnArg, bare_fn_arg, FIELDS) \
  X(BareVariadic, bare_variadic, FIELDS) \
  X(TypeBareFn, type_bare_fn, GROUP) \
  X(TypeImplTrait, type_impl_trait, FIELDS) \
  X(TypeTraitObject, type_trait_object, FIELDS) \
  X(TypeNever, type_never, FIELDS) \
  X(TypeInfer, type_infer, FIELDS) \
  X(TypeMacro, type_macro, FIELDS) \
  X(Type, type, VARIANT) \
  X(AssocType, assoc_type, FIELDS) \
  X(AssocConst, assoc_const, FIELDS) \
  X(Constraint, constraint, FIELDS) \
  X(ConstArg, const_arg, FIELDS) \
  X(GenericArgument, generic_argument, VARIANT) \
  X(AngleBracketedArgs, angle_bracketed_args, FIELDS) \
  X(ParenthesizedArgs, parenthesized_args, GROUP)
#define KALVEX_NODES_PATTERNS(X) \
  X(PatIdent, pat_ident, FIELDS) \
  X(PatWild, pat_wild, FIELDS) \
  X(PatRest, pat_rest, FIELDS) \
  X(PatLit, pat_lit, FIELDS) \
  X(PatRange, pat_range, FIELDS) \
  X(PatTuple, pat_tuple, GROUP) \
  X(PatParen, pat_paren, GROUP) \
  X(PatGroup, pat_group, GROUP) \
  X(PatTupleStruct, pat_tuple_struct, GROUP) \
  X(FieldPat, field_pat, FIELDS) \
  X(PatStruct, pat_struct, GROUP) \
  X(PatSlice, pat_slice, GROUP) \
  X(PatReference, pat_reference, FIELDS) \
  X(PatPath, pat_path, FIELDS) \
  X(PatMacro, pat_macro, FIELDS) \
  X(PatConst, pat_const, FIELDS) \
  X(PatOr, pat_or, FIELDS) \
  X(Pat, pat, VARIANT)
#define KALVEX_NODES_EXPRS(X) \
  X(Block, block, CUSTOM) \
  X(Label, label, FIELDS) \
  X(ExprLit, expr_lit, FIELDS) \
  X(ExprPath, expr_path, FIELDS) \
  X(ExprUnary, expr_unary, FIELDS) \
  X(ExprReference, expr_reference, FIELDS) \
  X(ExprBinary, expr_binary, FIELDS) \
  X(ExprRange, expr_range, FIELDS) \
  X(ExprCast, expr_cast, FIELDS) \
  X(ExprLet, expr_let, FIELDS) \
  X(ClosureParam, closure_param, FIELDS) \
  X(ExprClosure, expr_closure, FIELDS) \
  X(ExprBlock, expr_block, FIELDS) \
  X(ExprIf, expr_if, FIELDS) \
  X(ExprMatch, expr_match, GROUP) \
  X(ExprWhile, expr_while, FIELDS) \
  X(ExprLoop, expr_loop, FIELDS) \
  X(ExprForLoop, expr_for_loop, FIELDS) \
  X(ExprCall, expr_call, GROUP) \
  X(ExprMethodCall, expr_method_call, GROUP) \
  X(ExprField, expr_field, FIELDS) \
  X(ExprIndex, expr_index, GROUP) \
  X(ExprTry, expr_try, FIELDS) \
  X(ExprAwait, expr_await, FIELDS) \
  X(ExprMacro, expr_macro, FIELDS) \
  X(ExprTuple, expr_tuple, GROUP) \
  X(ExprParen, expr_paren, GROUP) \
  X(ExprGroup, expr_group, GROUP) \
  X(ExprArray, expr_array, GROUP) \
  X(ExprRepeat, expr_repeat, GROUP) \
  X(FieldValue, field_value, FIELDS) \
  X(ExprStruct, expr_struct, GROUP) \
  X(ExprReturn, expr_return, FIELDS) \
  X(ExprBreak, expr_break, FIELDS) \
  X(ExprContinue, expr_continue, FIELDS) \
  X(ExprInfer, expr_infer, FIELDS) \
  X(Expr, expr, VARIANT) \
  X(Arm, arm, FIELDS) \
  X(Local, local, FIELDS) \
  X(StmtExpr, stmt_expr, FIELDS) \
  X(StmtItem, stmt_item, FIELDS) \
  X(StmtEmpty, stmt_empty, FIELDS) \
  X(Stmt, stmt, VARIANT)
#define KALVEX_NODES_ITEMS(X) \
  X(Safety, safety, FIELDS) \
  X(Receiver, receiver, FIELDS) \
  X(PatType, pat_type, FIELDS) \
  X(FnArg, fn_arg, VARIANT) \
  X(Variadic, variadic, FIELDS) \
  X(Signature, signature, GROUP) \
  X(ItemFn, item_fn, CUSTOM)
// clang-format on
#define KALVEX_SYNTAX_NODE_KINDS(X) \
  KALVEX_NODES_PATHS(X)             \
  KALVEX_NODES_GENERICS(X)          \
  KALVEX_NODES_TYPES(X) KALVEX_NODES_PATTERNS(X) KALVEX_NODES_EXPRS(X) KALVEX_NODES_ITEMS(X)

// Access to the alternatives of a variant node (Type, Expr, Pat, ...). The node's copy,
// destruction and printing are defined once, in ast.cpp (see Alternatives).
template <class Derived, class... Alts>
struct VariantNode : Node<Derived> {
  using Storage = Alternatives<Alts...>;
  Storage v;

  VariantNode() = default;
  template <class A, class = std::enable_if_t<Storage::template holds<std::decay_t<A>>>>
  VariantNode(A&& alt) : v(std::forward<A>(alt)) {}

  // Whether the node is the alternative `A`.
  template <class A>
  bool is() const {
    return v.template get_if<A>() != nullptr;
  }
  // The alternative `A`, or nullptr.
  template <class A>
  A* get_if() {
    return v.template get_if<A>();
  }
  template <class A>
  const A* get_if() const {
    return v.template get_if<A>();
  }
  // The alternative `A`; the node must be one (else the expansion fails: a fault of ours).
  template <class A>
  A& as() {
    A* alt = get_if<A>();
    if (!alt) wrong_alternative();
    return *alt;
  }
  template <class A>
  const A& as() const {
    const A* alt = get_if<A>();
    if (!alt) wrong_alternative();
    return *alt;
  }
  void to_tokens(TokenStream& out) const { v.to_tokens(out); }
};

// ---- lifetimes, paths, attributes ----------------------------------------------------------

// `'a`: the apostrophe and the identifier (`static` for `'static`, `_` for `'_`).
struct Lifetime : Node<Lifetime> {
  KALVEX_NODE(Lifetime);
  TokenTree apostrophe = blank_token();
  TokenTree ident = blank_token();
  // The invisible group of a `$lt:lifetime` fragment around the two, printed back around them.
  std::optional<TokenTree> group;
  // The name without the apostrophe.
  const std::string& name() const { return ident.text(); }
  template <class F>
  void each_field(F& f) const {
    if (group) f.open(*group);
    f(apostrophe);
    f(ident);
    if (group) f.close(*group);
  }
};

struct AngleBracketedArgs;
struct ParenthesizedArgs;

// Arguments of a path segment: none, `<...>` (with `::` before it in expression paths), or the
// parenthesised `(A, B) -> C` form of the Fn traits.
struct PathArguments : Node<PathArguments> {
  KALVEX_NODE(PathArguments);
  std::variant<std::monostate, Box<AngleBracketedArgs>, Box<ParenthesizedArgs>> v;
  bool is_none() const { return v.index() == 0; }
  AngleBracketedArgs* angle_bracketed();
  const AngleBracketedArgs* angle_bracketed() const;
  ParenthesizedArgs* parenthesized();
  const ParenthesizedArgs* parenthesized() const;
  template <class F>
  void each_field(F& f) const {
    if (auto* a = std::get_if<Box<AngleBracketedArgs>>(&v)) f(*a);
    if (auto* p = std::get_if<Box<ParenthesizedArgs>>(&v)) f(*p);
  }
};

// One segment of a path: an identifier (keywords `self`, `Self`, `super`, `crate` included) and
// its arguments.
struct PathSegment : Node<PathSegment> {
  KALVEX_NODE(PathSegment);
  TokenTree ident = blank_token();
  PathArguments arguments;
  template <class F>
  void each_field(F& f) const {
    f(ident);
    f(arguments);
  }
};

// `a::b<T>::c`, with an optional leading `::`. The separators are `::` pairs of tokens.
struct Path : Node<Path> {
  KALVEX_NODE(Path);
  std::optional<TokenStream> leading_colon;
  Punctuated<PathSegment, TokenStream> segments;
  // Whether the path is the single identifier `word` (no leading `::`, no arguments).
  bool is_ident(std::string_view word) const;
  // The identifier of a single-segment path without leading `::` and arguments, or nullptr.
  const TokenTree* get_ident() const;
  template <class F>
  void each_field(F& f) const {
    f(leading_colon);
    f(segments);
  }
};

// `<T as Trait>` before a qualified path: the self type and the optional `as Trait` part. The
// path after `>` is held by the node that owns the QSelf, with its leading `::`.
struct QSelf : Node<QSelf> {
  KALVEX_NODE(QSelf);
  TokenTree lt = blank_token();
  Box<Type> ty;
  std::optional<TokenTree> as_token;
  std::optional<Path> trait_path;        // present with as_token
  std::optional<TokenTree> trait_group;  // a `$p:path` fragment's group around trait_path
  TokenTree gt = blank_token();
  template <class F>
  void each_field(F& f) const {
    f(lt);
    f(ty);
    f(as_token);
    if (trait_group) f.open(*trait_group);
    f(trait_path);
    if (trait_group) f.close(*trait_group);
    f(gt);
  }
};

// `path ! (tokens)`: a macro invocation; the delimited group is kept unparsed.
struct Macro : Node<Macro> {
  KALVEX_NODE(Macro);
  Path path;
  TokenTree bang = blank_token();
  TokenTree group = blank_token();
  template <class F>
  void each_field(F& f) const {
    f(path);
    f(bang);
    f(group);
  }
};

struct MetaList;
struct MetaNameValue;

// `path(tokens)` in a meta item: the group's contents stay tokens; `parse_nested` reads them as
// a comma-separated list of meta items on demand.
struct MetaList : Node<MetaList> {
  KALVEX_NODE(MetaList);
  Path path;
  TokenTree group = blank_token();
  Delimiter delimiter() const { return group.delimiter(); }
  const TokenStream& contents() const { return group.stream(); }
  Result<Punctuated<Meta>> parse_nested() const;
  template <class F>
  void each_field(F& f) const {
    f(path);
    f(group);
  }
};

// `path = value`: the value is an expression, most often a literal.
struct MetaNameValue : Node<MetaNameValue> {
  KALVEX_NODE(MetaNameValue);
  Path path;
  TokenTree eq = blank_token();
  Box<Expr> value;
  template <class F>
  void each_field(F& f) const {
    f(path);
    f(eq);
    f(value);
  }
};

// A meta item: a path, a path with a delimited group, or a path `=` expression.
struct Meta : VariantNode<Meta, Path, MetaList, MetaNameValue> {
  using VariantNode::VariantNode;
  KALVEX_VARIANT_NODE(Meta);
  // The invisible groups of a `$m:meta` fragment around the item, outermost first; printed back.
  std::vector<TokenTree> groups;
  // The path of any of the three forms.
  const Path& path() const;
  void to_tokens(TokenStream& out) const;
};

// `#[...]` or `#![...]`. The bracket group is printed as written; `meta` is its contents read as
// a meta item.
struct Attribute : Node<Attribute> {
  KALVEX_NODE(Attribute);
  TokenTree pound = blank_token();
  std::optional<TokenTree> bang;  // inner attributes
  TokenTree brackets = blank_token();
  Meta meta;
  bool is_inner() const { return bang.has_value(); }
  const Path& path() const { return meta.path(); }
  template <class F>
  void each_field(F& f) const {
    f(pound);
    f(bang);
    f(brackets);  // `meta` is the brackets' contents read again: not a field of its own
  }
};

// Visibility: nothing, `pub`, `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`. The tokens
// are kept as written (an invisible group from a `$vis` fragment included).
struct Visibility : Node<Visibility> {
  KALVEX_NODE(Visibility);
  enum class Kind { Inherited, Public, Restricted };
  Kind kind = Kind::Inherited;
  TokenStream tokens;
  bool is_inherited() const { return kind == Kind::Inherited; }
  template <class F>
  void each_field(F& f) const {
    f(tokens);
  }
};

// ---- generics -------------------------------------------------------------------------------

// `'a: 'b + 'c` in a parameter list or a binder; `'a:` with no bounds keeps its colon.
struct LifetimeParam : Node<LifetimeParam> {
  KALVEX_NODE(LifetimeParam);
  std::vector<Attribute> attrs;
  Lifetime lifetime;
  std::optional<TokenTree> colon;
  Punctuated<Lifetime> bounds;  // separated by `+`
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(lifetime);
    f(colon);
    f(bounds);
  }
};

// `for<'a, 'b>`: a higher-ranked binder.
struct BoundLifetimes : Node<BoundLifetimes> {
  KALVEX_NODE(BoundLifetimes);
  TokenTree for_token = blank_token();
  TokenTree lt = blank_token();
  Punctuated<LifetimeParam> lifetimes;
  TokenTree gt = blank_token();
  template <class F>
  void each_field(F& f) const {
    f(for_token);
    f(lt);
    f(lifetimes);
    f(gt);
  }
};

// A trait bound: `Trait`, `?Sized`, `for<'a> Fn(&'a u8)`, `~const Trait`, `(Trait)`.
struct TraitBound : Node<TraitBound> {
  KALVEX_NODE(TraitBound);
  std::optional<TokenTree> paren;           // `(...)` around the bound, or a fragment's group
  std::optional<BoundLifetimes> lifetimes;  // `for<...>`
  TokenStream modifiers;                    // `?`, `~ const`, `const`, `async`, `!`
  bool modifiers_first = false;             // written `?for<'a> T` rather than `for<'a> ?T`
  Path path;
  template <class F>
  void each_field(F& f) const {
    if (paren) f.open(*paren);
    if (modifiers_first) {
      f(modifiers);
      f(lifetimes);
    } else {
      f(lifetimes);
      f(modifiers);
    }
    f(path);
    if (paren) f.close(*paren);
  }
};

// One captured parameter of `use<'a, T>`: a lifetime or an identifier.
struct CapturedParam : Node<CapturedParam> {
  KALVEX_NODE(CapturedParam);
  std::variant<Lifetime, TokenTree> v;
  template <class F>
  void each_field(F& f) const {
    if (auto* l = std::get_if<Lifetime>(&v)) f(*l);
    if (auto* t = std::get_if<TokenTree>(&v)) f(*t);
  }
};

// `use<'a, T>`: the precise-capture bound of an `impl Trait` type.
struct PreciseCapture : Node<PreciseCapture> {
  KALVEX_NODE(PreciseCapture);
  TokenTree use_token = blank_token();
  TokenTree lt = blank_token();
  Punctuated<CapturedParam> params;
  TokenTree gt = blank_token();
  template <class F>
  void each_field(F& f) const {
    f(use_token);
    f(lt);
    f(params);
    f(gt);
  }
};

// One bound of a type parameter, predicate, trait object or `impl Trait`.
struct TypeParamBound : VariantNode<TypeParamBound, TraitBound, Lifetime, PreciseCapture> {
  using VariantNode::VariantNode;
  KALVEX_VARIANT_NODE(TypeParamBound);
};

// `T: Bound + Bound = Default` with attributes.
struct TypeParam : Node<TypeParam> {
  KALVEX_NODE(TypeParam);
  std::vector<Attribute> attrs;
  TokenTree ident = blank_token();
  std::optional<TokenTree> colon;
  Punctuated<TypeParamBound> bounds;  // separated by `+`
  std::optional<TokenTree> eq;
  std::optional<Box<Type>> default_type;
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(ident);
    f(colon);
    f(bounds);
    f(eq);
    f(default_type);
  }
};

// `const N: usize = default` with attributes; the default is a literal, a block or a path.
struct ConstParam : Node<ConstParam> {
  KALVEX_NODE(ConstParam);
  std::vector<Attribute> attrs;
  TokenTree const_token = blank_token();
  TokenTree ident = blank_token();
  TokenTree colon = blank_token();
  Box<Type> ty;
  std::optional<TokenTree> eq;
  std::optional<Box<Expr>> default_value;
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(const_token);
    f(ident);
    f(colon);
    f(ty);
    f(eq);
    f(default_value);
  }
};

// One generic parameter, in declaration order.
struct GenericParam : VariantNode<GenericParam, LifetimeParam, TypeParam, ConstParam> {
  using VariantNode::VariantNode;
  KALVEX_VARIANT_NODE(GenericParam);
};

// `'a: 'b + 'c` in a where clause.
struct PredicateLifetime : Node<PredicateLifetime> {
  KALVEX_NODE(PredicateLifetime);
  std::vector<Attribute> attrs;
  Lifetime lifetime;
  TokenTree colon = blank_token();
  Punctuated<Lifetime> bounds;
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(lifetime);
    f(colon);
    f(bounds);
  }
};

// `for<'a> T: Bound + 'b` in a where clause.
struct PredicateType : Node<PredicateType> {
  KALVEX_NODE(PredicateType);
  std::vector<Attribute> attrs;
  std::optional<BoundLifetimes> lifetimes;
  Box<Type> bounded_ty;
  TokenTree colon = blank_token();
  Punctuated<TypeParamBound> bounds;
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(lifetimes);
    f(bounded_ty);
    f(colon);
    f(bounds);
  }
};

struct WherePredicate : VariantNode<WherePredicate, PredicateLifetime, PredicateType> {
  using VariantNode::VariantNode;
  KALVEX_VARIANT_NODE(WherePredicate);
};

// `where P, P,`.
struct WhereClause : Node<WhereClause> {
  KALVEX_NODE(WhereClause);
  TokenTree where_token = blank_token();
  Punctuated<WherePredicate> predicates;
  template <class F>
  void each_field(F& f) const {
    f(where_token);
    f(predicates);
  }
};

// `<params>` and the where clause. A where clause is printed where the owner puts it (after a
// signature's return type), not by `to_tokens`, which prints `<...>` only.
struct Generics : Node<Generics> {
  KALVEX_NODE(Generics);
  std::optional<TokenTree> lt;
  Punctuated<GenericParam> params;
  std::optional<TokenTree> gt;
  std::optional<WhereClause> where_clause;
  // The lifetime parameters in declaration order.
  std::vector<const LifetimeParam*> lifetime_params() const;
  // Prints `<params>` (nothing when there are none written).
  // Prints the where clause, if any.
  void where_to_tokens(TokenStream& out) const;
  template <class F>
  void each_field(F& f) const {
    if (lt) {
      f(*lt);
      f(params);
      f(gt);
    } else {
      f.walk_only(params);
    }
    f.walk_only(where_clause);  // printed by the owner, after its return type
  }
};

// ---- types ----------------------------------------------------------------------------------

// `extern` with an optional string literal (`extern "C"`).
struct Abi : Node<Abi> {
  KALVEX_NODE(Abi);
  TokenTree extern_token = blank_token();
  std::optional<TokenTree> name;
  template <class F>
  void each_field(F& f) const {
    f(extern_token);
    f(name);
  }
};

// `-> Type`.
struct ReturnType : Node<ReturnType> {
  KALVEX_NODE(ReturnType);
  TokenStream arrow;  // `-` joint `>`
  Box<Type> ty;
  template <class F>
  void each_field(F& f) const {
    f(arrow);
    f(ty);
  }
};

// `T`, `Vec<T>`, `<T as Trait>::Name`, `::std::fmt::Debug`.
struct TypePath : Node<TypePath> {
  KALVEX_NODE(TypePath);
  std::optional<QSelf> qself;
  Path path;  // with qself: the segments after `>`, starting with their `::`
  template <class F>
  void each_field(F& f) const {
    f(qself);
    f(path);
  }
};
// `&'a mut T`.
struct TypeReference : Node<TypeReference> {
  KALVEX_NODE(TypeReference);
  TokenTree and_token = blank_token();
  std::optional<Lifetime> lifetime;
  std::optional<TokenTree> mut_token;
  Box<Type> elem;
  template <class F>
  void each_field(F& f) const {
    f(and_token);
    f(lifetime);
    f(mut_token);
    f(elem);
  }
};
// `*const T`, `*mut T`.
struct TypePtr : Node<TypePtr> {
  KALVEX_NODE(TypePtr);
  TokenTree star = blank_token();
  TokenTree const_or_mut = blank_token();
  Box<Type> elem;
  template <class F>
  void each_field(F& f) const {
    f(star);
    f(const_or_mut);
    f(elem);
  }
};
// `[T]`.
struct TypeSlice : Node<TypeSlice> {
  KALVEX_NODE(TypeSlice);
  TokenTree brackets = blank_token();
  Box<Type> elem;
  template <class F>
  void each_field(F& f) const {
    f.open(brackets);
    f(elem);
    f.close(brackets);
  }
};
// `[T; LEN]`.
struct TypeArray : Node<TypeArray> {
  KALVEX_NODE(TypeArray);
  TokenTree brackets = blank_token();
  Box<Type> elem;
  TokenTree semi = blank_token();
  Box<Expr> len;
  template <class F>
  void each_field(F& f) const {
    f.open(brackets);
    f(elem);
    f(semi);
    f(len);
    f.close(brackets);
  }
};
// `()`, `(T,)`, `(A, B)`.
struct TypeTuple : Node<TypeTuple> {
  KALVEX_NODE(TypeTuple);
  TokenTree parens = blank_token();
  Punctuated<Type> elems;
  template <class F>
  void each_field(F& f) const {
    f.open(parens);
    f(elems);
    f.close(parens);
  }
};
// `(T)`.
struct TypeParen : Node<TypeParen> {
  KALVEX_NODE(TypeParen);
  TokenTree parens = blank_token();
  Box<Type> elem;
  template <class F>
  void each_field(F& f) const {
    f.open(parens);
    f(elem);
    f.close(parens);
  }
};
// An invisible group holding a type (a `$t:ty` fragment).
struct TypeGroup : Node<TypeGroup> {
  KALVEX_NODE(TypeGroup);
  TokenTree group = blank_token();
  Box<Type> elem;
  template <class F>
  void each_field(F& f) const {
    f.open(group);
    f(elem);
    f.close(group);
  }
};
// A function-pointer argument: attributes, optional `name:` (or `_:`), type.
struct BareFnArg : Node<BareFnArg> {
  KALVEX_NODE(BareFnArg);
  std::vector<Attribute> attrs;
  std::optional<TokenTree> name;
  std::optional<TokenTree> colon;
  Box<Type> ty;
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(name);
    f(colon);
    f(ty);
  }
};
// `...` at the end of a function-pointer argument list, with attributes and optional name.
struct BareVariadic : Node<BareVariadic> {
  KALVEX_NODE(BareVariadic);
  std::vector<Attribute> attrs;
  std::optional<TokenTree> name;
  std::optional<TokenTree> colon;
  TokenStream dots;
  std::optional<TokenTree> comma;
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(name);
    f(colon);
    f(dots);
    f(comma);
  }
};
// `for<'a> unsafe extern "C" fn(A, B, ...) -> R`.
struct TypeBareFn : Node<TypeBareFn> {
  KALVEX_NODE(TypeBareFn);
  std::optional<BoundLifetimes> lifetimes;
  std::optional<TokenTree> unsafe_token;
  std::optional<Abi> abi;
  TokenTree fn_token = blank_token();
  TokenTree parens = blank_token();
  Punctuated<BareFnArg> inputs;
  std::optional<BareVariadic> variadic;
  std::optional<ReturnType> output;
  template <class F>
  void each_field(F& f) const {
    f(lifetimes);
    f(unsafe_token);
    f(abi);
    f(fn_token);
    f.open(parens);
    f(inputs);
    f(variadic);
    f.close(parens);
    f(output);
  }
};
// `impl Bound + Bound`.
struct TypeImplTrait : Node<TypeImplTrait> {
  KALVEX_NODE(TypeImplTrait);
  TokenTree impl_token = blank_token();
  Punctuated<TypeParamBound> bounds;
  template <class F>
  void each_field(F& f) const {
    f(impl_token);
    f(bounds);
  }
};
// `dyn Bound + Bound`, or a bare trait object (no `dyn`).
struct TypeTraitObject : Node<TypeTraitObject> {
  KALVEX_NODE(TypeTraitObject);
  std::optional<TokenTree> dyn_token;
  Punctuated<TypeParamBound> bounds;
  template <class F>
  void each_field(F& f) const {
    f(dyn_token);
    f(bounds);
  }
};
// `!`.
struct TypeNever : Node<TypeNever> {
  KALVEX_NODE(TypeNever);
  TokenTree bang = blank_token();
  template <class F>
  void each_field(F& f) const {
    f(bang);
  }
};
// `_`.
struct TypeInfer : Node<TypeInfer> {
  KALVEX_NODE(TypeInfer);
  TokenTree underscore = blank_token();
  template <class F>
  void each_field(F& f) const {
    f(underscore);
  }
};
// `mac!(...)` in type position.
struct TypeMacro : Node<TypeMacro> {
  KALVEX_NODE(TypeMacro);
  Macro mac;
  template <class F>
  void each_field(F& f) const {
    f(mac);
  }
};

struct Type : VariantNode<Type, TypePath, TypeReference, TypePtr, TypeSlice, TypeArray, TypeTuple,
                          TypeParen, TypeGroup, TypeBareFn, TypeImplTrait, TypeTraitObject,
                          TypeNever, TypeInfer, TypeMacro> {
  using VariantNode::VariantNode;
  KALVEX_VARIANT_NODE(Type);
  // The type inside the invisible groups of `$t:ty` fragments: what checks of a type's kind read.
  const Type& look_through() const;
};

// One generic argument of a path segment.
struct AssocType : Node<AssocType> {  // `Item = T`, `Item<'a> = T`
  KALVEX_NODE(AssocType);
  TokenTree ident = blank_token();
  std::optional<Box<AngleBracketedArgs>> generics;
  TokenTree eq = blank_token();
  Type ty;
  template <class F>
  void each_field(F& f) const {
    f(ident);
    f(generics);
    f(eq);
    f(ty);
  }
};
struct AssocConst : Node<AssocConst> {  // `N = 3`, `N = { M + 1 }`
  KALVEX_NODE(AssocConst);
  TokenTree ident = blank_token();
  std::optional<Box<AngleBracketedArgs>> generics;
  TokenTree eq = blank_token();
  Box<Expr> value;
  template <class F>
  void each_field(F& f) const {
    f(ident);
    f(generics);
    f(eq);
    f(value);
  }
};
struct Constraint : Node<Constraint> {  // `Item: Bound + Bound`
  KALVEX_NODE(Constraint);
  TokenTree ident = blank_token();
  std::optional<Box<AngleBracketedArgs>> generics;
  TokenTree colon = blank_token();
  Punctuated<TypeParamBound> bounds;
  template <class F>
  void each_field(F& f) const {
    f(ident);
    f(generics);
    f(colon);
    f(bounds);
  }
};
// A const argument: a literal, `-1`, or a block `{ ... }`.
struct ConstArg : Node<ConstArg> {
  KALVEX_NODE(ConstArg);
  Box<Expr> expr;
  template <class F>
  void each_field(F& f) const {
    f(expr);
  }
};
struct GenericArgument
    : VariantNode<GenericArgument, Lifetime, Type, ConstArg, AssocType, AssocConst, Constraint> {
  using VariantNode::VariantNode;
  KALVEX_VARIANT_NODE(GenericArgument);
};

// `::<...>` / `<...>`.
struct AngleBracketedArgs : Node<AngleBracketedArgs> {
  KALVEX_NODE(AngleBracketedArgs);
  std::optional<TokenStream> colon2;  // the turbofish `::`
  TokenTree lt = blank_token();
  Punctuated<GenericArgument> args;
  TokenTree gt = blank_token();
  template <class F>
  void each_field(F& f) const {
    f(colon2);
    f(lt);
    f(args);
    f(gt);
  }
};

// `(A, B) -> C` of `Fn(A, B) -> C`.
struct ParenthesizedArgs : Node<ParenthesizedArgs> {
  KALVEX_NODE(ParenthesizedArgs);
  TokenTree parens = blank_token();
  Punctuated<Type> inputs;
  std::optional<ReturnType> output;
  template <class F>
  void each_field(F& f) const {
    f.open(parens);
    f(inputs);
    f.close(parens);
    f(output);
  }
};

// ---- patterns -------------------------------------------------------------------------------

// `ref mut name @ subpattern`.
struct PatIdent : Node<PatIdent> {
  KALVEX_NODE(PatIdent);
  std::vector<Attribute> attrs;
  std::optional<TokenTree> by_ref;
  std::optional<TokenTree> mut_token;
  TokenTree ident = blank_token();
  std::optional<TokenTree> at;
  std::optional<Box<Pat>> subpat;
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(by_ref);
    f(mut_token);
    f(ident);
    f(at);
    f(subpat);
  }
};
// `_`.
struct PatWild : Node<PatWild> {
  KALVEX_NODE(PatWild);
  TokenTree underscore = blank_token();
  template <class F>
  void each_field(F& f) const {
    f(underscore);
  }
};
// `..` in tuple, slice and tuple-struct patterns.
struct PatRest : Node<PatRest> {
  KALVEX_NODE(PatRest);
  TokenStream dots;
  template <class F>
  void each_field(F& f) const {
    f(dots);
  }
};
// A literal (`1`, `"s"`, `'c'`, `true`), possibly negative (`-1`).
struct PatLit : Node<PatLit> {
  KALVEX_NODE(PatLit);
  std::optional<TokenTree> minus;
  TokenTree lit = blank_token();  // a literal token, or the keyword `true` / `false`
  template <class F>
  void each_field(F& f) const {
    f(minus);
    f(lit);
  }
};
// `1..=5`, `'a'..='z'`, `..=5`, `5..`; the ends are literal, path or const-block patterns.
struct PatRange : Node<PatRange> {
  KALVEX_NODE(PatRange);
  std::optional<Box<Pat>> start;
  TokenStream limits;  // `..`, `..=` or `...`
  std::optional<Box<Pat>> end;
  template <class F>
  void each_field(F& f) const {
    f(start);
    f(limits);
    f(end);
  }
};
// `(a, b, ..)`.
struct PatTuple : Node<PatTuple> {
  KALVEX_NODE(PatTuple);
  TokenTree parens = blank_token();
  Punctuated<Pat> elems;
  template <class F>
  void each_field(F& f) const {
    f.open(parens);
    f(elems);
    f.close(parens);
  }
};
// `(p)`.
struct PatParen : Node<PatParen> {
  KALVEX_NODE(PatParen);
  TokenTree parens = blank_token();
  Box<Pat> pat;
  template <class F>
  void each_field(F& f) const {
    f.open(parens);
    f(pat);
    f.close(parens);
  }
};
// An invisible group holding a pattern.
struct PatGroup : Node<PatGroup> {
  KALVEX_NODE(PatGroup);
  TokenTree group = blank_token();
  Box<Pat> pat;
  template <class F>
  void each_field(F& f) const {
    f.open(group);
    f(pat);
    f.close(group);
  }
};
// `S(a, b)`.
struct PatTupleStruct : Node<PatTupleStruct> {
  KALVEX_NODE(PatTupleStruct);
  std::optional<QSelf> qself;
  Path path;
  TokenTree parens = blank_token();
  Punctuated<Pat> elems;
  template <class F>
  void each_field(F& f) const {
    f(qself);
    f(path);
    f.open(parens);
    f(elems);
    f.close(parens);
  }
};
// One field of a struct pattern: `a`, `ref mut a`, `a: p`, `0: p`, with attributes.
struct FieldPat : Node<FieldPat> {
  KALVEX_NODE(FieldPat);
  std::vector<Attribute> attrs;
  std::optional<TokenTree> member;  // with colon; absent in the shorthand form
  std::optional<TokenTree> colon;
  Box<Pat> pat;
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(member);
    f(colon);
    f(pat);
  }
};
// `S { a, b: 1, .. }`.
struct PatStruct : Node<PatStruct> {
  KALVEX_NODE(PatStruct);
  std::optional<QSelf> qself;
  Path path;
  TokenTree braces = blank_token();
  Punctuated<FieldPat> fields;
  std::vector<Attribute> rest_attrs;
  std::optional<TokenStream> rest;  // `..`
  template <class F>
  void each_field(F& f) const {
    f(qself);
    f(path);
    f.open(braces);
    f(fields);
    f(rest_attrs);
    f(rest);
    f.close(braces);
  }
};
// `[a, b, rest @ ..]`.
struct PatSlice : Node<PatSlice> {
  KALVEX_NODE(PatSlice);
  TokenTree brackets = blank_token();
  Punctuated<Pat> elems;
  template <class F>
  void each_field(F& f) const {
    f.open(brackets);
    f(elems);
    f.close(brackets);
  }
};
// `&p`, `&mut p`.
struct PatReference : Node<PatReference> {
  KALVEX_NODE(PatReference);
  TokenTree and_token = blank_token();
  std::optional<TokenTree> mut_token;
  Box<Pat> pat;
  template <class F>
  void each_field(F& f) const {
    f(and_token);
    f(mut_token);
    f(pat);
  }
};
// `a::B`, `<T as Trait>::C`.
struct PatPath : Node<PatPath> {
  KALVEX_NODE(PatPath);
  std::optional<QSelf> qself;
  Path path;
  template <class F>
  void each_field(F& f) const {
    f(qself);
    f(path);
  }
};
// `mac!(...)` in pattern position.
struct PatMacro : Node<PatMacro> {
  KALVEX_NODE(PatMacro);
  Macro mac;
  template <class F>
  void each_field(F& f) const {
    f(mac);
  }
};
// `const { ... }` as a pattern (or a range end).
struct PatConst : Node<PatConst> {
  KALVEX_NODE(PatConst);
  Box<Expr> expr;
  template <class F>
  void each_field(F& f) const {
    f(expr);
  }
};
// `| a | b`: alternatives with an optional leading `|`.
struct PatOr : Node<PatOr> {
  KALVEX_NODE(PatOr);
  std::optional<TokenTree> leading_vert;
  Punctuated<Pat> cases;  // separated by `|`
  template <class F>
  void each_field(F& f) const {
    f(leading_vert);
    f(cases);
  }
};

struct Pat : VariantNode<Pat, PatWild, PatIdent, PatRest, PatLit, PatRange, PatTuple, PatParen,
                         PatGroup, PatTupleStruct, PatStruct, PatSlice, PatReference, PatPath,
                         PatMacro, PatConst, PatOr> {
  using VariantNode::VariantNode;
  KALVEX_VARIANT_NODE(Pat);
};

// ---- expressions ------------------------------------------------------------------------------

// A block: the brace group. Its statements are parsed only where a walk must reach into them
// (blocks nested in types); otherwise `stmts` is empty and `parsed` false.
struct Block : Node<Block> {
  KALVEX_NODE(Block);
  TokenTree brace = blank_token();
  bool parsed = false;
  std::vector<Stmt> stmts;
  // The invisible group of a `$b:block` fragment around the braces, printed back around them
  // (Block::to_tokens).
  std::optional<TokenTree> group;
  template <class F>
  void each_field(F& f) const {
    if (!parsed) {
      f(brace);  // the statements are the group's tokens
      f.walk_only(stmts);
      return;
    }
    f.open(brace);
    f(stmts);
    f.close(brace);
  }
};

// `'a:` before a loop or block.
struct Label : Node<Label> {
  KALVEX_NODE(Label);
  Lifetime name;
  TokenTree colon = blank_token();
  template <class F>
  void each_field(F& f) const {
    f(name);
    f(colon);
  }
};

// A literal token, or `true` / `false`.
struct ExprLit : Node<ExprLit> {
  KALVEX_NODE(ExprLit);
  TokenTree lit = blank_token();
  template <class F>
  void each_field(F& f) const {
    f(lit);
  }
};
// `a::b::<T>`, `<T as Trait>::f`.
struct ExprPath : Node<ExprPath> {
  KALVEX_NODE(ExprPath);
  std::optional<QSelf> qself;
  Path path;
  template <class F>
  void each_field(F& f) const {
    f(qself);
    f(path);
  }
};
// `-x`, `!x`, `*x`.
struct ExprUnary : Node<ExprUnary> {
  KALVEX_NODE(ExprUnary);
  TokenTree op = blank_token();
  Box<Expr> expr;
  template <class F>
  void each_field(F& f) const {
    f(op);
    f(expr);
  }
};
// `&x`, `&mut x`, `&raw const x`, `&raw mut x`.
struct ExprReference : Node<ExprReference> {
  KALVEX_NODE(ExprReference);
  TokenTree and_token = blank_token();
  std::optional<TokenTree> raw;
  std::optional<TokenTree> mutability;  // `mut`, or `const` after `raw`
  Box<Expr> expr;
  template <class F>
  void each_field(F& f) const {
    f(and_token);
    f(raw);
    f(mutability);
    f(expr);
  }
};
// `a + b`, `a && b`, and the assignments `a = b`, `a += b`.
struct ExprBinary : Node<ExprBinary> {
  KALVEX_NODE(ExprBinary);
  Box<Expr> left;
  TokenStream op;
  Box<Expr> right;
  // The operator's text, e.g. "<<=".
  std::string op_text() const;
  template <class F>
  void each_field(F& f) const {
    f(left);
    f(op);
    f(right);
  }
};
// `a..b`, `a..=b`, `..b`, `a..`, `..`.
struct ExprRange : Node<ExprRange> {
  KALVEX_NODE(ExprRange);
  std::optional<Box<Expr>> start;
  TokenStream limits;
  std::optional<Box<Expr>> end;
  template <class F>
  void each_field(F& f) const {
    f(start);
    f(limits);
    f(end);
  }
};
// `x as T`.
struct ExprCast : Node<ExprCast> {
  KALVEX_NODE(ExprCast);
  Box<Expr> expr;
  TokenTree as_token = blank_token();
  Box<Type> ty;
  template <class F>
  void each_field(F& f) const {
    f(expr);
    f(as_token);
    f(ty);
  }
};
// `let pat = expr` in `if` / `while` conditions.
struct ExprLet : Node<ExprLet> {
  KALVEX_NODE(ExprLet);
  TokenTree let_token = blank_token();
  Box<Pat> pat;
  TokenTree eq = blank_token();
  Box<Expr> expr;
  template <class F>
  void each_field(F& f) const {
    f(let_token);
    f(pat);
    f(eq);
    f(expr);
  }
};
// A closure parameter: attributes, pattern, optional `: Type`.
struct ClosureParam : Node<ClosureParam> {
  KALVEX_NODE(ClosureParam);
  std::vector<Attribute> attrs;
  Pat pat;
  std::optional<TokenTree> colon;
  std::optional<Box<Type>> ty;
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(pat);
    f(colon);
    f(ty);
  }
};
// `for<'a> async move |a, b: T| -> R { body }` (also `||`).
struct ExprClosure : Node<ExprClosure> {
  KALVEX_NODE(ExprClosure);
  std::optional<BoundLifetimes> lifetimes;
  std::optional<TokenTree> const_token;
  std::optional<TokenTree> static_token;
  std::optional<TokenTree> async_token;
  std::optional<TokenTree> move_token;
  TokenTree or1 = blank_token();
  Punctuated<ClosureParam> inputs;
  TokenTree or2 = blank_token();
  std::optional<ReturnType> output;
  Box<Expr> body;
  template <class F>
  void each_field(F& f) const {
    f(lifetimes);
    f(const_token);
    f(static_token);
    f(async_token);
    f(move_token);
    f(or1);
    f(inputs);
    f(or2);
    f(output);
    f(body);
  }
};
// A block expression: `{}`, `'a: {}`, `unsafe {}`, `async move {}`, `const {}`.
struct ExprBlock : Node<ExprBlock> {
  KALVEX_NODE(ExprBlock);
  std::optional<Label> label;
  TokenStream qualifiers;  // `unsafe`, `async`, `async move`, `const`, or nothing
  Block block;
  template <class F>
  void each_field(F& f) const {
    f(label);
    f(qualifiers);
    f(block);
  }
};
// `if cond {} else if cond {} else {}`.
struct ExprIf : Node<ExprIf> {
  KALVEX_NODE(ExprIf);
  TokenTree if_token = blank_token();
  Box<Expr> cond;
  Block then_branch;
  std::optional<TokenTree> else_token;
  std::optional<Box<Expr>> else_branch;  // an ExprIf or an ExprBlock
  template <class F>
  void each_field(F& f) const {
    f(if_token);
    f(cond);
    f(then_branch);
    f(else_token);
    f(else_branch);
  }
};
// `match x { arms }`; arms are parsed when blocks are (see Block).
struct ExprMatch : Node<ExprMatch> {
  KALVEX_NODE(ExprMatch);
  TokenTree match_token = blank_token();
  Box<Expr> expr;
  TokenTree braces = blank_token();
  bool parsed = false;
  std::vector<Arm> arms;
  template <class F>
  void each_field(F& f) const {
    f(match_token);
    f(expr);
    if (!parsed) {
      f(braces);  // the arms are the group's tokens
      f.walk_only(arms);
      return;
    }
    f.open(braces);
    f(arms);
    f.close(braces);
  }
};
// `'a: while cond {}`.
struct ExprWhile : Node<ExprWhile> {
  KALVEX_NODE(ExprWhile);
  std::optional<Label> label;
  TokenTree while_token = blank_token();
  Box<Expr> cond;
  Block body;
  template <class F>
  void each_field(F& f) const {
    f(label);
    f(while_token);
    f(cond);
    f(body);
  }
};
// `'a: loop {}`.
struct ExprLoop : Node<ExprLoop> {
  KALVEX_NODE(ExprLoop);
  std::optional<Label> label;
  TokenTree loop_token = blank_token();
  Block body;
  template <class F>
  void each_field(F& f) const {
    f(label);
    f(loop_token);
    f(body);
  }
};
// `'a: for pat in expr {}`.
struct ExprForLoop : Node<ExprForLoop> {
  KALVEX_NODE(ExprForLoop);
  std::optional<Label> label;
  TokenTree for_token = blank_token();
  Box<Pat> pat;
  TokenTree in_token = blank_token();
  Box<Expr> expr;
  Block body;
  template <class F>
  void each_field(F& f) const {
    f(label);
    f(for_token);
    f(pat);
    f(in_token);
    f(expr);
    f(body);
  }
};
// `f(a, b)`.
struct ExprCall : Node<ExprCall> {
  KALVEX_NODE(ExprCall);
  Box<Expr> func;
  TokenTree parens = blank_token();
  Punctuated<Expr> args;
  template <class F>
  void each_field(F& f) const {
    f(func);
    f.open(parens);
    f(args);
    f.close(parens);
  }
};
// `x.method::<T>(a, b)`.
struct ExprMethodCall : Node<ExprMethodCall> {
  KALVEX_NODE(ExprMethodCall);
  Box<Expr> receiver;
  TokenTree dot = blank_token();
  TokenTree method = blank_token();
  std::optional<AngleBracketedArgs> turbofish;
  TokenTree parens = blank_token();
  Punctuated<Expr> args;
  template <class F>
  void each_field(F& f) const {
    f(receiver);
    f(dot);
    f(method);
    f(turbofish);
    f.open(parens);
    f(args);
    f.close(parens);
  }
};
// `x.field`, `x.0`; `x.0.1` is one node whose member is the literal `0.1`.
struct ExprField : Node<ExprField> {
  KALVEX_NODE(ExprField);
  Box<Expr> base;
  TokenTree dot = blank_token();
  TokenTree member = blank_token();
  template <class F>
  void each_field(F& f) const {
    f(base);
    f(dot);
    f(member);
  }
};
// `x[i]`.
struct ExprIndex : Node<ExprIndex> {
  KALVEX_NODE(ExprIndex);
  Box<Expr> expr;
  TokenTree brackets = blank_token();
  Box<Expr> index;
  template <class F>
  void each_field(F& f) const {
    f(expr);
    f.open(brackets);
    f(index);
    f.close(brackets);
  }
};
// `x?`.
struct ExprTry : Node<ExprTry> {
  KALVEX_NODE(ExprTry);
  Box<Expr> expr;
  TokenTree question = blank_token();
  template <class F>
  void each_field(F& f) const {
    f(expr);
    f(question);
  }
};
// `x.await`.
struct ExprAwait : Node<ExprAwait> {
  KALVEX_NODE(ExprAwait);
  Box<Expr> base;
  TokenTree dot = blank_token();
  TokenTree await_token = blank_token();
  template <class F>
  void each_field(F& f) const {
    f(base);
    f(dot);
    f(await_token);
  }
};
// `mac!(...)` in expression position.
struct ExprMacro : Node<ExprMacro> {
  KALVEX_NODE(ExprMacro);
  Macro mac;
  template <class F>
  void each_field(F& f) const {
    f(mac);
  }
};
// `(a, b)`, `(a,)`, `()`.
struct ExprTuple : Node<ExprTuple> {
  KALVEX_NODE(ExprTuple);
  TokenTree parens = blank_token();
  Punctuated<Expr> elems;
  template <class F>
  void each_field(F& f) const {
    f.open(parens);
    f(elems);
    f.close(parens);
  }
};
// `(x)`.
struct ExprParen : Node<ExprParen> {
  KALVEX_NODE(ExprParen);
  TokenTree parens = blank_token();
  Box<Expr> expr;
  template <class F>
  void each_field(F& f) const {
    f.open(parens);
    f(expr);
    f.close(parens);
  }
};
// An invisible group holding an expression (a `$e:expr` fragment).
struct ExprGroup : Node<ExprGroup> {
  KALVEX_NODE(ExprGroup);
  TokenTree group = blank_token();
  Box<Expr> expr;
  template <class F>
  void each_field(F& f) const {
    f.open(group);
    f(expr);
    f.close(group);
  }
};
// `[a, b]`.
struct ExprArray : Node<ExprArray> {
  KALVEX_NODE(ExprArray);
  TokenTree brackets = blank_token();
  Punctuated<Expr> elems;
  template <class F>
  void each_field(F& f) const {
    f.open(brackets);
    f(elems);
    f.close(brackets);
  }
};
// `[x; n]`.
struct ExprRepeat : Node<ExprRepeat> {
  KALVEX_NODE(ExprRepeat);
  TokenTree brackets = blank_token();
  Box<Expr> expr;
  TokenTree semi = blank_token();
  Box<Expr> len;
  template <class F>
  void each_field(F& f) const {
    f.open(brackets);
    f(expr);
    f(semi);
    f(len);
    f.close(brackets);
  }
};
// One field of a struct literal: `a: x`, `0: x`, shorthand `a`, with attributes.
struct FieldValue : Node<FieldValue> {
  KALVEX_NODE(FieldValue);
  std::vector<Attribute> attrs;
  TokenTree member = blank_token();
  std::optional<TokenTree> colon;
  std::optional<Box<Expr>> expr;  // absent in the shorthand form
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(member);
    f(colon);
    f(expr);
  }
};
// `S { a: 1, b, ..base }`.
struct ExprStruct : Node<ExprStruct> {
  KALVEX_NODE(ExprStruct);
  std::optional<QSelf> qself;
  Path path;
  TokenTree braces = blank_token();
  Punctuated<FieldValue> fields;
  std::optional<TokenStream> dot2;
  std::optional<Box<Expr>> rest;
  template <class F>
  void each_field(F& f) const {
    f(qself);
    f(path);
    f.open(braces);
    f(fields);
    f(dot2);
    f(rest);
    f.close(braces);
  }
};
// `return x`.
struct ExprReturn : Node<ExprReturn> {
  KALVEX_NODE(ExprReturn);
  TokenTree return_token = blank_token();
  std::optional<Box<Expr>> expr;
  template <class F>
  void each_field(F& f) const {
    f(return_token);
    f(expr);
  }
};
// `break 'a x`.
struct ExprBreak : Node<ExprBreak> {
  KALVEX_NODE(ExprBreak);
  TokenTree break_token = blank_token();
  std::optional<Lifetime> label;
  std::optional<Box<Expr>> expr;
  template <class F>
  void each_field(F& f) const {
    f(break_token);
    f(label);
    f(expr);
  }
};
// `continue 'a`.
struct ExprContinue : Node<ExprContinue> {
  KALVEX_NODE(ExprContinue);
  TokenTree continue_token = blank_token();
  std::optional<Lifetime> label;
  template <class F>
  void each_field(F& f) const {
    f(continue_token);
    f(label);
  }
};
// `_` as an expression (the left side of a destructuring assignment).
struct ExprInfer : Node<ExprInfer> {
  KALVEX_NODE(ExprInfer);
  TokenTree underscore = blank_token();
  template <class F>
  void each_field(F& f) const {
    f(underscore);
  }
};

struct Expr : VariantNode<Expr, ExprLit, ExprPath, ExprUnary, ExprReference, ExprBinary, ExprRange,
                          ExprCast, ExprLet, ExprClosure, ExprBlock, ExprIf, ExprMatch, ExprWhile,
                          ExprLoop, ExprForLoop, ExprCall, ExprMethodCall, ExprField, ExprIndex,
                          ExprTry, ExprAwait, ExprMacro, ExprTuple, ExprParen, ExprGroup, ExprArray,
                          ExprRepeat, ExprStruct, ExprReturn, ExprBreak, ExprContinue, ExprInfer> {
  using VariantNode::VariantNode;
  KALVEX_VARIANT_NODE(Expr);
  // Block-like expressions end a statement or a match arm without a `;` or `,`: a block
  // (plain, labelled, `unsafe`, `const`), `if`, `match`, `loop`, `while`, `for`, and a macro
  // invocation with braces. An `async` block is not block-like (as in rustc).
  bool is_block_like() const;
};

// A match arm: attributes, pattern (alternatives as a PatOr), optional guard, `=>`, body and
// the comma after it.
struct Arm : Node<Arm> {
  KALVEX_NODE(Arm);
  std::vector<Attribute> attrs;
  Pat pat;
  std::optional<TokenTree> if_token;
  std::optional<Box<Expr>> guard;
  TokenStream fat_arrow;
  Box<Expr> body;
  std::optional<TokenTree> comma;
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(pat);
    f(if_token);
    f(guard);
    f(fat_arrow);
    f(body);
    f(comma);
  }
};

// `let pat: T = init else { ... };`.
struct Local : Node<Local> {
  KALVEX_NODE(Local);
  std::vector<Attribute> attrs;
  TokenTree let_token = blank_token();
  Pat pat;
  std::optional<TokenTree> colon;
  std::optional<Box<Type>> ty;
  std::optional<TokenTree> eq;
  std::optional<Box<Expr>> init;
  std::optional<TokenTree> else_token;
  std::optional<Block> diverge;
  TokenTree semi = blank_token();
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(let_token);
    f(pat);
    f(colon);
    f(ty);
    f(eq);
    f(init);
    f(else_token);
    f(diverge);
    f(semi);
  }
};
// An expression statement, with its `;` when written, and its outer attributes.
struct StmtExpr : Node<StmtExpr> {
  KALVEX_NODE(StmtExpr);
  std::vector<Attribute> attrs;
  Expr expr;
  std::optional<TokenTree> semi;
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(expr);
    f(semi);
  }
};
struct ItemFn;
// An item inside a block (fn, struct, use, ...), kept as tokens.
struct StmtItem : Node<StmtItem> {
  KALVEX_NODE(StmtItem);
  TokenStream tokens;
  // A function item, also parsed where blocks are parsed (inside types), so that walks reach
  // its signature; `tokens` stays what prints.
  std::optional<Box<ItemFn>> fn;
  template <class F>
  void each_field(F& f) const {
    f(tokens);
    f.walk_only(fn);
  }
};
// A lone `;`.
struct StmtEmpty : Node<StmtEmpty> {
  KALVEX_NODE(StmtEmpty);
  TokenTree semi = blank_token();
  template <class F>
  void each_field(F& f) const {
    f(semi);
  }
};
struct Stmt : VariantNode<Stmt, StmtEmpty, Local, StmtExpr, StmtItem> {
  using VariantNode::VariantNode;
  KALVEX_VARIANT_NODE(Stmt);
};

// ---- functions --------------------------------------------------------------------------------

// The safety marker of a signature: none, `unsafe` or `safe` (with its token).
struct Safety : Node<Safety> {
  KALVEX_NODE(Safety);
  enum class Kind { None, Unsafe, Safe };
  Kind kind = Kind::None;
  std::optional<TokenTree> token;
  bool is_unsafe() const { return kind == Kind::Unsafe; }
  // Markers made from scratch.
  static Safety none() { return Safety{}; }
  static Safety unsafe_token(Span span);
  static Safety safe_token(Span span);
  template <class F>
  void each_field(F& f) const {
    f(token);
  }
};

// `self` in any of its forms: `self`, `mut self`, `&self`, `&mut self`, `&'a self`,
// `&'a mut self`, `self: T`, `mut self: T`, with attributes.
struct Receiver : Node<Receiver> {
  KALVEX_NODE(Receiver);
  std::vector<Attribute> attrs;
  std::optional<TokenTree> and_token;
  std::optional<Lifetime> lifetime;
  std::optional<TokenTree> mut_token;
  TokenTree self_token = blank_token();
  std::optional<TokenTree> colon;
  std::optional<Box<Type>> ty;  // only when written out (`self: Box<Self>`)
  bool is_reference() const { return and_token.has_value(); }
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(and_token);
    f(lifetime);
    f(mut_token);
    f(self_token);
    f(colon);
    f(ty);
  }
};
// `#[attr] pat: Type`.
struct PatType : Node<PatType> {
  KALVEX_NODE(PatType);
  std::vector<Attribute> attrs;
  Box<Pat> pat;
  TokenTree colon = blank_token();
  Box<Type> ty;
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(pat);
    f(colon);
    f(ty);
  }
};
// One argument of a signature.
struct FnArg : VariantNode<FnArg, Receiver, PatType> {
  using VariantNode::VariantNode;
  KALVEX_VARIANT_NODE(FnArg);
  bool is_receiver() const { return is<Receiver>(); }
};
// The C-variadic `...` after the last argument: attributes, optional `pat:`, and its comma.
struct Variadic : Node<Variadic> {
  KALVEX_NODE(Variadic);
  std::vector<Attribute> attrs;
  std::optional<Box<Pat>> pat;
  std::optional<TokenTree> colon;
  TokenStream dots;
  std::optional<TokenTree> comma;
  template <class F>
  void each_field(F& f) const {
    f(attrs);
    f(pat);
    f(colon);
    f(dots);
    f(comma);
  }
};

// `const async unsafe extern "C" fn name<G>(args, ...) -> R where ...`.
struct Signature : Node<Signature> {
  KALVEX_NODE(Signature);
  std::optional<TokenTree> const_token;
  std::optional<TokenTree> async_token;
  Safety safety;
  std::optional<Abi> abi;
  TokenTree fn_token = blank_token();
  TokenTree ident = blank_token();
  Generics generics;
  TokenTree parens = blank_token();
  Punctuated<FnArg> inputs;
  std::optional<Variadic> variadic;
  std::optional<ReturnType> output;

  // Replace the name (raw identifiers allowed).
  void set_ident(TokenTree name) { ident = std::move(name); }
  // Replace the argument list (the parenthesis tokens stay).
  void set_inputs(Punctuated<FnArg> args) { inputs = std::move(args); }
  // Replace the safety marker.
  void set_safety(Safety s) { safety = std::move(s); }
  // The lifetime parameters of the generics, in declaration order.
  std::vector<const LifetimeParam*> lifetime_params() const { return generics.lifetime_params(); }
  bool is_async() const { return async_token.has_value(); }
  template <class F>
  void each_field(F& f) const {
    f(const_token);
    f(async_token);
    f(safety);
    f(abi);
    f(fn_token);
    f(ident);
    f(generics);  // `<...>` only: the where clause is printed after the return type
    f.open(parens);
    f(inputs);
    f(variadic);
    f.close(parens);
    f(output);
    f.print_only(generics.where_clause);
  }
};

// A function item. `attrs` holds the outer attributes, then the inner attributes written at the
// top of the body (`is_inner()`); `block` is the body without them. Printing puts the inner
// attributes back at the start of the body.
struct ItemFn : Node<ItemFn> {
  KALVEX_NODE(ItemFn);
  std::vector<Attribute> attrs;
  Visibility vis;
  Signature sig;
  Block block;
  // The body group as written, when inner attributes were taken out of it: printing gives this
  // token back (and its origin) while the attributes and the body are unchanged.
  std::optional<TokenTree> written_body;
  // The invisible groups of an `$item` fragment around the whole item (outermost first), and of
  // a `$body:block` fragment around the body: printed back, read through.
  std::vector<TokenTree> groups;
  std::optional<TokenTree> body_group;
  // The inner attributes (those of `attrs` with `is_inner()`).
  std::vector<const Attribute*> inner_attrs() const;
  template <class F>
  void each_field(F& f) const {
    // Printing puts the inner attributes back into the body (ItemFn::to_tokens); this is the
    // order of the walk.
    f(attrs);
    f(vis);
    f(sig);
    f(block);
  }
};

}  // namespace kalvex::syntax
