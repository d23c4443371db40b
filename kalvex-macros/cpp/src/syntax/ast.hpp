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

// Every node declares its special members, and one of the nodes_*.cpp files defines them (all
// defaulted): a node's copy, move and destruction go through all of its fields, and compiled
// inline wherever a parser moves a node or a renderer copies one, they made most of the code
// and of the compile time of every unit. Nodes are therefore not aggregates: build one by
// assigning its fields. The default constructor may still be inlined where its definition is in
// the same unit: GCC then sees that a new node's optional fields are empty, where otherwise it
// warns that assigning one may read it uninitialised.
#define KALVEX_NODE_SPECIAL_MEMBERS(Name)             \
  Name();                                             \
  [[gnu::noinline]] Name(const Name&);                \
  [[gnu::noinline]] Name(Name&&) noexcept;            \
  Name& operator=(const Name&) = default;             \
  [[gnu::noinline]] Name& operator=(Name&&) noexcept; \
  [[gnu::noinline]] ~Name()
#define KALVEX_DEFINE_NODE_SPECIAL_MEMBERS(Name)    \
  Name::Name() = default;                           \
  Name::Name(const Name&) = default;                \
  Name::Name(Name&&) noexcept = default;            \
  Name& Name::operator=(Name&&) noexcept = default; \
  Name::~Name() = default;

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
  KALVEX_NODE_SPECIAL_MEMBERS(Lifetime);
  TokenTree apostrophe = blank_token();
  TokenTree ident = blank_token();
  // The name without the apostrophe.
  const std::string& name() const { return ident.text(); }
  void to_tokens(TokenStream& out) const;
};

struct AngleBracketedArgs;
struct ParenthesizedArgs;

// Arguments of a path segment: none, `<...>` (with `::` before it in expression paths), or the
// parenthesised `(A, B) -> C` form of the Fn traits.
struct PathArguments : Node<PathArguments> {
  KALVEX_NODE_SPECIAL_MEMBERS(PathArguments);
  std::variant<std::monostate, Box<AngleBracketedArgs>, Box<ParenthesizedArgs>> v;
  bool is_none() const { return v.index() == 0; }
  AngleBracketedArgs* angle_bracketed();
  const AngleBracketedArgs* angle_bracketed() const;
  ParenthesizedArgs* parenthesized();
  const ParenthesizedArgs* parenthesized() const;
  void to_tokens(TokenStream& out) const;
};

// One segment of a path: an identifier (keywords `self`, `Self`, `super`, `crate` included) and
// its arguments.
struct PathSegment : Node<PathSegment> {
  KALVEX_NODE_SPECIAL_MEMBERS(PathSegment);
  TokenTree ident = blank_token();
  PathArguments arguments;
  void to_tokens(TokenStream& out) const;
};

// `a::b<T>::c`, with an optional leading `::`. The separators are `::` pairs of tokens.
struct Path : Node<Path> {
  KALVEX_NODE_SPECIAL_MEMBERS(Path);
  std::optional<TokenStream> leading_colon;
  Punctuated<PathSegment, TokenStream> segments;
  // Whether the path is the single identifier `word` (no leading `::`, no arguments).
  bool is_ident(std::string_view word) const;
  // The identifier of a single-segment path without leading `::` and arguments, or nullptr.
  const TokenTree* get_ident() const;
  void to_tokens(TokenStream& out) const;
};

// `<T as Trait>` before a qualified path: the self type and the optional `as Trait` part. The
// path after `>` is held by the node that owns the QSelf, with its leading `::`.
struct QSelf : Node<QSelf> {
  KALVEX_NODE_SPECIAL_MEMBERS(QSelf);
  TokenTree lt = blank_token();
  Box<Type> ty;
  std::optional<TokenTree> as_token;
  std::optional<Path> trait_path;  // present with as_token
  TokenTree gt = blank_token();
  void to_tokens(TokenStream& out) const;
};

// `path ! (tokens)`: a macro invocation; the delimited group is kept unparsed.
struct Macro : Node<Macro> {
  KALVEX_NODE_SPECIAL_MEMBERS(Macro);
  Path path;
  TokenTree bang = blank_token();
  TokenTree group = blank_token();
  void to_tokens(TokenStream& out) const;
};

struct MetaList;
struct MetaNameValue;

// `path(tokens)` in a meta item: the group's contents stay tokens; `parse_nested` reads them as
// a comma-separated list of meta items on demand.
struct MetaList : Node<MetaList> {
  KALVEX_NODE_SPECIAL_MEMBERS(MetaList);
  Path path;
  TokenTree group = blank_token();
  Delimiter delimiter() const { return group.delimiter(); }
  const TokenStream& contents() const { return group.stream(); }
  Result<Punctuated<Meta>> parse_nested() const;
  void to_tokens(TokenStream& out) const;
};

// `path = value`: the value is an expression, most often a literal.
struct MetaNameValue : Node<MetaNameValue> {
  KALVEX_NODE_SPECIAL_MEMBERS(MetaNameValue);
  Path path;
  TokenTree eq = blank_token();
  Box<Expr> value;
  void to_tokens(TokenStream& out) const;
};

// A meta item: a path, a path with a delimited group, or a path `=` expression.
struct Meta : VariantNode<Meta, Path, MetaList, MetaNameValue> {
  using VariantNode::VariantNode;
  KALVEX_NODE_SPECIAL_MEMBERS(Meta);
  // The path of any of the three forms.
  const Path& path() const;
};

// `#[...]` or `#![...]`. The bracket group is printed as written; `meta` is its contents read as
// a meta item.
struct Attribute : Node<Attribute> {
  KALVEX_NODE_SPECIAL_MEMBERS(Attribute);
  TokenTree pound = blank_token();
  std::optional<TokenTree> bang;  // inner attributes
  TokenTree brackets = blank_token();
  Meta meta;
  bool is_inner() const { return bang.has_value(); }
  const Path& path() const { return meta.path(); }
  void to_tokens(TokenStream& out) const;
};

// Visibility: nothing, `pub`, `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`. The tokens
// are kept as written (an invisible group from a `$vis` fragment included).
struct Visibility : Node<Visibility> {
  KALVEX_NODE_SPECIAL_MEMBERS(Visibility);
  enum class Kind { Inherited, Public, Restricted };
  Kind kind = Kind::Inherited;
  TokenStream tokens;
  bool is_inherited() const { return kind == Kind::Inherited; }
  void to_tokens(TokenStream& out) const { out.append(tokens); }
};

// ---- generics -------------------------------------------------------------------------------

// `'a: 'b + 'c` in a parameter list or a binder; `'a:` with no bounds keeps its colon.
struct LifetimeParam : Node<LifetimeParam> {
  KALVEX_NODE_SPECIAL_MEMBERS(LifetimeParam);
  std::vector<Attribute> attrs;
  Lifetime lifetime;
  std::optional<TokenTree> colon;
  Punctuated<Lifetime> bounds;  // separated by `+`
  void to_tokens(TokenStream& out) const;
};

// `for<'a, 'b>`: a higher-ranked binder.
struct BoundLifetimes : Node<BoundLifetimes> {
  KALVEX_NODE_SPECIAL_MEMBERS(BoundLifetimes);
  TokenTree for_token = blank_token();
  TokenTree lt = blank_token();
  Punctuated<LifetimeParam> lifetimes;
  TokenTree gt = blank_token();
  void to_tokens(TokenStream& out) const;
};

// A trait bound: `Trait`, `?Sized`, `for<'a> Fn(&'a u8)`, `~const Trait`, `(Trait)`.
struct TraitBound : Node<TraitBound> {
  KALVEX_NODE_SPECIAL_MEMBERS(TraitBound);
  std::optional<TokenTree> paren;           // the group of a parenthesised bound
  std::optional<BoundLifetimes> lifetimes;  // `for<...>`
  TokenStream modifiers;                    // `?`, `~ const`, `const`, `async`, `!`
  bool modifiers_first = false;             // written `?for<'a> T` rather than `for<'a> ?T`
  Path path;
  void to_tokens(TokenStream& out) const;
};

// One captured parameter of `use<'a, T>`: a lifetime or an identifier.
struct CapturedParam : Node<CapturedParam> {
  KALVEX_NODE_SPECIAL_MEMBERS(CapturedParam);
  std::variant<Lifetime, TokenTree> v;
  void to_tokens(TokenStream& out) const;
};

// `use<'a, T>`: the precise-capture bound of an `impl Trait` type.
struct PreciseCapture : Node<PreciseCapture> {
  KALVEX_NODE_SPECIAL_MEMBERS(PreciseCapture);
  TokenTree use_token = blank_token();
  TokenTree lt = blank_token();
  Punctuated<CapturedParam> params;
  TokenTree gt = blank_token();
  void to_tokens(TokenStream& out) const;
};

// One bound of a type parameter, predicate, trait object or `impl Trait`.
struct TypeParamBound : VariantNode<TypeParamBound, TraitBound, Lifetime, PreciseCapture> {
  using VariantNode::VariantNode;
  KALVEX_NODE_SPECIAL_MEMBERS(TypeParamBound);
};

// `T: Bound + Bound = Default` with attributes.
struct TypeParam : Node<TypeParam> {
  KALVEX_NODE_SPECIAL_MEMBERS(TypeParam);
  std::vector<Attribute> attrs;
  TokenTree ident = blank_token();
  std::optional<TokenTree> colon;
  Punctuated<TypeParamBound> bounds;  // separated by `+`
  std::optional<TokenTree> eq;
  std::optional<Box<Type>> default_type;
  void to_tokens(TokenStream& out) const;
};

// `const N: usize = default` with attributes; the default is a literal, a block or a path.
struct ConstParam : Node<ConstParam> {
  KALVEX_NODE_SPECIAL_MEMBERS(ConstParam);
  std::vector<Attribute> attrs;
  TokenTree const_token = blank_token();
  TokenTree ident = blank_token();
  TokenTree colon = blank_token();
  Box<Type> ty;
  std::optional<TokenTree> eq;
  std::optional<Box<Expr>> default_value;
  void to_tokens(TokenStream& out) const;
};

// One generic parameter, in declaration order.
struct GenericParam : VariantNode<GenericParam, LifetimeParam, TypeParam, ConstParam> {
  using VariantNode::VariantNode;
  KALVEX_NODE_SPECIAL_MEMBERS(GenericParam);
};

// `'a: 'b + 'c` in a where clause.
struct PredicateLifetime : Node<PredicateLifetime> {
  KALVEX_NODE_SPECIAL_MEMBERS(PredicateLifetime);
  std::vector<Attribute> attrs;
  Lifetime lifetime;
  TokenTree colon = blank_token();
  Punctuated<Lifetime> bounds;
  void to_tokens(TokenStream& out) const;
};

// `for<'a> T: Bound + 'b` in a where clause.
struct PredicateType : Node<PredicateType> {
  KALVEX_NODE_SPECIAL_MEMBERS(PredicateType);
  std::vector<Attribute> attrs;
  std::optional<BoundLifetimes> lifetimes;
  Box<Type> bounded_ty;
  TokenTree colon = blank_token();
  Punctuated<TypeParamBound> bounds;
  void to_tokens(TokenStream& out) const;
};

struct WherePredicate : VariantNode<WherePredicate, PredicateLifetime, PredicateType> {
  using VariantNode::VariantNode;
  KALVEX_NODE_SPECIAL_MEMBERS(WherePredicate);
};

// `where P, P,`.
struct WhereClause : Node<WhereClause> {
  KALVEX_NODE_SPECIAL_MEMBERS(WhereClause);
  TokenTree where_token = blank_token();
  Punctuated<WherePredicate> predicates;
  void to_tokens(TokenStream& out) const;
};

// `<params>` and the where clause. A where clause is printed where the owner puts it (after a
// signature's return type), not by `to_tokens`, which prints `<...>` only.
struct Generics : Node<Generics> {
  KALVEX_NODE_SPECIAL_MEMBERS(Generics);
  std::optional<TokenTree> lt;
  Punctuated<GenericParam> params;
  std::optional<TokenTree> gt;
  std::optional<WhereClause> where_clause;
  // The lifetime parameters in declaration order.
  std::vector<const LifetimeParam*> lifetime_params() const;
  // Prints `<params>` (nothing when there are none written).
  void to_tokens(TokenStream& out) const;
  // Prints the where clause, if any.
  void where_to_tokens(TokenStream& out) const;
};

// ---- types ----------------------------------------------------------------------------------

// `extern` with an optional string literal (`extern "C"`).
struct Abi : Node<Abi> {
  KALVEX_NODE_SPECIAL_MEMBERS(Abi);
  TokenTree extern_token = blank_token();
  std::optional<TokenTree> name;
  void to_tokens(TokenStream& out) const;
};

// `-> Type`.
struct ReturnType : Node<ReturnType> {
  KALVEX_NODE_SPECIAL_MEMBERS(ReturnType);
  TokenStream arrow;  // `-` joint `>`
  Box<Type> ty;
  void to_tokens(TokenStream& out) const;
};

// `T`, `Vec<T>`, `<T as Trait>::Name`, `::std::fmt::Debug`.
struct TypePath : Node<TypePath> {
  KALVEX_NODE_SPECIAL_MEMBERS(TypePath);
  std::optional<QSelf> qself;
  Path path;  // with qself: the segments after `>`, starting with their `::`
  void to_tokens(TokenStream& out) const;
};
// `&'a mut T`.
struct TypeReference : Node<TypeReference> {
  KALVEX_NODE_SPECIAL_MEMBERS(TypeReference);
  TokenTree and_token = blank_token();
  std::optional<Lifetime> lifetime;
  std::optional<TokenTree> mut_token;
  Box<Type> elem;
  void to_tokens(TokenStream& out) const;
};
// `*const T`, `*mut T`.
struct TypePtr : Node<TypePtr> {
  KALVEX_NODE_SPECIAL_MEMBERS(TypePtr);
  TokenTree star = blank_token();
  TokenTree const_or_mut = blank_token();
  Box<Type> elem;
  void to_tokens(TokenStream& out) const;
};
// `[T]`.
struct TypeSlice : Node<TypeSlice> {
  KALVEX_NODE_SPECIAL_MEMBERS(TypeSlice);
  TokenTree brackets = blank_token();
  Box<Type> elem;
  void to_tokens(TokenStream& out) const;
};
// `[T; LEN]`.
struct TypeArray : Node<TypeArray> {
  KALVEX_NODE_SPECIAL_MEMBERS(TypeArray);
  TokenTree brackets = blank_token();
  Box<Type> elem;
  TokenTree semi = blank_token();
  Box<Expr> len;
  void to_tokens(TokenStream& out) const;
};
// `()`, `(T,)`, `(A, B)`.
struct TypeTuple : Node<TypeTuple> {
  KALVEX_NODE_SPECIAL_MEMBERS(TypeTuple);
  TokenTree parens = blank_token();
  Punctuated<Type> elems;
  void to_tokens(TokenStream& out) const;
};
// `(T)`.
struct TypeParen : Node<TypeParen> {
  KALVEX_NODE_SPECIAL_MEMBERS(TypeParen);
  TokenTree parens = blank_token();
  Box<Type> elem;
  void to_tokens(TokenStream& out) const;
};
// An invisible group holding a type (a `$t:ty` fragment).
struct TypeGroup : Node<TypeGroup> {
  KALVEX_NODE_SPECIAL_MEMBERS(TypeGroup);
  TokenTree group = blank_token();
  Box<Type> elem;
  void to_tokens(TokenStream& out) const;
};
// A function-pointer argument: attributes, optional `name:` (or `_:`), type.
struct BareFnArg : Node<BareFnArg> {
  KALVEX_NODE_SPECIAL_MEMBERS(BareFnArg);
  std::vector<Attribute> attrs;
  std::optional<TokenTree> name;
  std::optional<TokenTree> colon;
  Box<Type> ty;
  void to_tokens(TokenStream& out) const;
};
// `...` at the end of a function-pointer argument list, with attributes and optional name.
struct BareVariadic : Node<BareVariadic> {
  KALVEX_NODE_SPECIAL_MEMBERS(BareVariadic);
  std::vector<Attribute> attrs;
  std::optional<TokenTree> name;
  std::optional<TokenTree> colon;
  TokenStream dots;
  std::optional<TokenTree> comma;
  void to_tokens(TokenStream& out) const;
};
// `for<'a> unsafe extern "C" fn(A, B, ...) -> R`.
struct TypeBareFn : Node<TypeBareFn> {
  KALVEX_NODE_SPECIAL_MEMBERS(TypeBareFn);
  std::optional<BoundLifetimes> lifetimes;
  std::optional<TokenTree> unsafe_token;
  std::optional<Abi> abi;
  TokenTree fn_token = blank_token();
  TokenTree parens = blank_token();
  Punctuated<BareFnArg> inputs;
  std::optional<BareVariadic> variadic;
  std::optional<ReturnType> output;
  void to_tokens(TokenStream& out) const;
};
// `impl Bound + Bound`.
struct TypeImplTrait : Node<TypeImplTrait> {
  KALVEX_NODE_SPECIAL_MEMBERS(TypeImplTrait);
  TokenTree impl_token = blank_token();
  Punctuated<TypeParamBound> bounds;
  void to_tokens(TokenStream& out) const;
};
// `dyn Bound + Bound`, or a bare trait object (no `dyn`).
struct TypeTraitObject : Node<TypeTraitObject> {
  KALVEX_NODE_SPECIAL_MEMBERS(TypeTraitObject);
  std::optional<TokenTree> dyn_token;
  Punctuated<TypeParamBound> bounds;
  void to_tokens(TokenStream& out) const;
};
// `!`.
struct TypeNever : Node<TypeNever> {
  KALVEX_NODE_SPECIAL_MEMBERS(TypeNever);
  TokenTree bang = blank_token();
  void to_tokens(TokenStream& out) const { out.push(bang); }
};
// `_`.
struct TypeInfer : Node<TypeInfer> {
  KALVEX_NODE_SPECIAL_MEMBERS(TypeInfer);
  TokenTree underscore = blank_token();
  void to_tokens(TokenStream& out) const { out.push(underscore); }
};
// `mac!(...)` in type position.
struct TypeMacro : Node<TypeMacro> {
  KALVEX_NODE_SPECIAL_MEMBERS(TypeMacro);
  Macro mac;
  void to_tokens(TokenStream& out) const { mac.to_tokens(out); }
};

struct Type : VariantNode<Type, TypePath, TypeReference, TypePtr, TypeSlice, TypeArray, TypeTuple,
                          TypeParen, TypeGroup, TypeBareFn, TypeImplTrait, TypeTraitObject,
                          TypeNever, TypeInfer, TypeMacro> {
  using VariantNode::VariantNode;
  KALVEX_NODE_SPECIAL_MEMBERS(Type);
};

// One generic argument of a path segment.
struct AssocType : Node<AssocType> {  // `Item = T`, `Item<'a> = T`
  KALVEX_NODE_SPECIAL_MEMBERS(AssocType);
  TokenTree ident = blank_token();
  std::optional<Box<AngleBracketedArgs>> generics;
  TokenTree eq = blank_token();
  Type ty;
  void to_tokens(TokenStream& out) const;
};
struct AssocConst : Node<AssocConst> {  // `N = 3`, `N = { M + 1 }`
  KALVEX_NODE_SPECIAL_MEMBERS(AssocConst);
  TokenTree ident = blank_token();
  std::optional<Box<AngleBracketedArgs>> generics;
  TokenTree eq = blank_token();
  Box<Expr> value;
  void to_tokens(TokenStream& out) const;
};
struct Constraint : Node<Constraint> {  // `Item: Bound + Bound`
  KALVEX_NODE_SPECIAL_MEMBERS(Constraint);
  TokenTree ident = blank_token();
  std::optional<Box<AngleBracketedArgs>> generics;
  TokenTree colon = blank_token();
  Punctuated<TypeParamBound> bounds;
  void to_tokens(TokenStream& out) const;
};
// A const argument: a literal, `-1`, or a block `{ ... }`.
struct ConstArg : Node<ConstArg> {
  KALVEX_NODE_SPECIAL_MEMBERS(ConstArg);
  Box<Expr> expr;
  void to_tokens(TokenStream& out) const;
};
struct GenericArgument
    : VariantNode<GenericArgument, Lifetime, Type, ConstArg, AssocType, AssocConst, Constraint> {
  using VariantNode::VariantNode;
  KALVEX_NODE_SPECIAL_MEMBERS(GenericArgument);
};

// `::<...>` / `<...>`.
struct AngleBracketedArgs : Node<AngleBracketedArgs> {
  KALVEX_NODE_SPECIAL_MEMBERS(AngleBracketedArgs);
  std::optional<TokenStream> colon2;  // the turbofish `::`
  TokenTree lt = blank_token();
  Punctuated<GenericArgument> args;
  TokenTree gt = blank_token();
  void to_tokens(TokenStream& out) const;
};

// `(A, B) -> C` of `Fn(A, B) -> C`.
struct ParenthesizedArgs : Node<ParenthesizedArgs> {
  KALVEX_NODE_SPECIAL_MEMBERS(ParenthesizedArgs);
  TokenTree parens = blank_token();
  Punctuated<Type> inputs;
  std::optional<ReturnType> output;
  void to_tokens(TokenStream& out) const;
};

// ---- patterns -------------------------------------------------------------------------------

// `ref mut name @ subpattern`.
struct PatIdent : Node<PatIdent> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatIdent);
  std::vector<Attribute> attrs;
  std::optional<TokenTree> by_ref;
  std::optional<TokenTree> mut_token;
  TokenTree ident = blank_token();
  std::optional<TokenTree> at;
  std::optional<Box<Pat>> subpat;
  void to_tokens(TokenStream& out) const;
};
// `_`.
struct PatWild : Node<PatWild> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatWild);
  TokenTree underscore = blank_token();
  void to_tokens(TokenStream& out) const { out.push(underscore); }
};
// `..` in tuple, slice and tuple-struct patterns.
struct PatRest : Node<PatRest> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatRest);
  TokenStream dots;
  void to_tokens(TokenStream& out) const { out.append(dots); }
};
// A literal (`1`, `"s"`, `'c'`, `true`), possibly negative (`-1`).
struct PatLit : Node<PatLit> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatLit);
  std::optional<TokenTree> minus;
  TokenTree lit = blank_token();  // a literal token, or the keyword `true` / `false`
  void to_tokens(TokenStream& out) const;
};
// `1..=5`, `'a'..='z'`, `..=5`, `5..`; the ends are literal, path or const-block patterns.
struct PatRange : Node<PatRange> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatRange);
  std::optional<Box<Pat>> start;
  TokenStream limits;  // `..`, `..=` or `...`
  std::optional<Box<Pat>> end;
  void to_tokens(TokenStream& out) const;
};
// `(a, b, ..)`.
struct PatTuple : Node<PatTuple> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatTuple);
  TokenTree parens = blank_token();
  Punctuated<Pat> elems;
  void to_tokens(TokenStream& out) const;
};
// `(p)`.
struct PatParen : Node<PatParen> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatParen);
  TokenTree parens = blank_token();
  Box<Pat> pat;
  void to_tokens(TokenStream& out) const;
};
// An invisible group holding a pattern.
struct PatGroup : Node<PatGroup> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatGroup);
  TokenTree group = blank_token();
  Box<Pat> pat;
  void to_tokens(TokenStream& out) const;
};
// `S(a, b)`.
struct PatTupleStruct : Node<PatTupleStruct> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatTupleStruct);
  std::optional<QSelf> qself;
  Path path;
  TokenTree parens = blank_token();
  Punctuated<Pat> elems;
  void to_tokens(TokenStream& out) const;
};
// One field of a struct pattern: `a`, `ref mut a`, `a: p`, `0: p`, with attributes.
struct FieldPat : Node<FieldPat> {
  KALVEX_NODE_SPECIAL_MEMBERS(FieldPat);
  std::vector<Attribute> attrs;
  std::optional<TokenTree> member;  // with colon; absent in the shorthand form
  std::optional<TokenTree> colon;
  Box<Pat> pat;
  void to_tokens(TokenStream& out) const;
};
// `S { a, b: 1, .. }`.
struct PatStruct : Node<PatStruct> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatStruct);
  std::optional<QSelf> qself;
  Path path;
  TokenTree braces = blank_token();
  Punctuated<FieldPat> fields;
  std::vector<Attribute> rest_attrs;
  std::optional<TokenStream> rest;  // `..`
  void to_tokens(TokenStream& out) const;
};
// `[a, b, rest @ ..]`.
struct PatSlice : Node<PatSlice> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatSlice);
  TokenTree brackets = blank_token();
  Punctuated<Pat> elems;
  void to_tokens(TokenStream& out) const;
};
// `&p`, `&mut p`.
struct PatReference : Node<PatReference> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatReference);
  TokenTree and_token = blank_token();
  std::optional<TokenTree> mut_token;
  Box<Pat> pat;
  void to_tokens(TokenStream& out) const;
};
// `a::B`, `<T as Trait>::C`.
struct PatPath : Node<PatPath> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatPath);
  std::optional<QSelf> qself;
  Path path;
  void to_tokens(TokenStream& out) const;
};
// `mac!(...)` in pattern position.
struct PatMacro : Node<PatMacro> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatMacro);
  Macro mac;
  void to_tokens(TokenStream& out) const { mac.to_tokens(out); }
};
// `const { ... }` as a pattern (or a range end).
struct PatConst : Node<PatConst> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatConst);
  Box<Expr> expr;
  void to_tokens(TokenStream& out) const;
};
// `| a | b`: alternatives with an optional leading `|`.
struct PatOr : Node<PatOr> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatOr);
  std::optional<TokenTree> leading_vert;
  Punctuated<Pat> cases;  // separated by `|`
  void to_tokens(TokenStream& out) const;
};

struct Pat : VariantNode<Pat, PatWild, PatIdent, PatRest, PatLit, PatRange, PatTuple, PatParen,
                         PatGroup, PatTupleStruct, PatStruct, PatSlice, PatReference, PatPath,
                         PatMacro, PatConst, PatOr> {
  using VariantNode::VariantNode;
  KALVEX_NODE_SPECIAL_MEMBERS(Pat);
};

// ---- expressions ------------------------------------------------------------------------------

// A block: the brace group. Its statements are parsed only where a walk must reach into them
// (blocks nested in types); otherwise `stmts` is empty and `parsed` false.
struct Block : Node<Block> {
  KALVEX_NODE_SPECIAL_MEMBERS(Block);
  TokenTree brace = blank_token();
  bool parsed = false;
  std::vector<Stmt> stmts;
  void to_tokens(TokenStream& out) const;
};

// `'a:` before a loop or block.
struct Label : Node<Label> {
  KALVEX_NODE_SPECIAL_MEMBERS(Label);
  Lifetime name;
  TokenTree colon = blank_token();
  void to_tokens(TokenStream& out) const;
};

// A literal token, or `true` / `false`.
struct ExprLit : Node<ExprLit> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprLit);
  TokenTree lit = blank_token();
  void to_tokens(TokenStream& out) const { out.push(lit); }
};
// `a::b::<T>`, `<T as Trait>::f`.
struct ExprPath : Node<ExprPath> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprPath);
  std::optional<QSelf> qself;
  Path path;
  void to_tokens(TokenStream& out) const;
};
// `-x`, `!x`, `*x`.
struct ExprUnary : Node<ExprUnary> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprUnary);
  TokenTree op = blank_token();
  Box<Expr> expr;
  void to_tokens(TokenStream& out) const;
};
// `&x`, `&mut x`, `&raw const x`, `&raw mut x`.
struct ExprReference : Node<ExprReference> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprReference);
  TokenTree and_token = blank_token();
  std::optional<TokenTree> raw;
  std::optional<TokenTree> mutability;  // `mut`, or `const` after `raw`
  Box<Expr> expr;
  void to_tokens(TokenStream& out) const;
};
// `a + b`, `a && b`, and the assignments `a = b`, `a += b`.
struct ExprBinary : Node<ExprBinary> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprBinary);
  Box<Expr> left;
  TokenStream op;
  Box<Expr> right;
  // The operator's text, e.g. "<<=".
  std::string op_text() const;
  void to_tokens(TokenStream& out) const;
};
// `a..b`, `a..=b`, `..b`, `a..`, `..`.
struct ExprRange : Node<ExprRange> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprRange);
  std::optional<Box<Expr>> start;
  TokenStream limits;
  std::optional<Box<Expr>> end;
  void to_tokens(TokenStream& out) const;
};
// `x as T`.
struct ExprCast : Node<ExprCast> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprCast);
  Box<Expr> expr;
  TokenTree as_token = blank_token();
  Box<Type> ty;
  void to_tokens(TokenStream& out) const;
};
// `let pat = expr` in `if` / `while` conditions.
struct ExprLet : Node<ExprLet> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprLet);
  TokenTree let_token = blank_token();
  Box<Pat> pat;
  TokenTree eq = blank_token();
  Box<Expr> expr;
  void to_tokens(TokenStream& out) const;
};
// A closure parameter: attributes, pattern, optional `: Type`.
struct ClosureParam : Node<ClosureParam> {
  KALVEX_NODE_SPECIAL_MEMBERS(ClosureParam);
  std::vector<Attribute> attrs;
  Pat pat;
  std::optional<TokenTree> colon;
  std::optional<Box<Type>> ty;
  void to_tokens(TokenStream& out) const;
};
// `for<'a> async move |a, b: T| -> R { body }` (also `||`).
struct ExprClosure : Node<ExprClosure> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprClosure);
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
  void to_tokens(TokenStream& out) const;
};
// A block expression: `{}`, `'a: {}`, `unsafe {}`, `async move {}`, `const {}`.
struct ExprBlock : Node<ExprBlock> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprBlock);
  std::optional<Label> label;
  TokenStream qualifiers;  // `unsafe`, `async`, `async move`, `const`, or nothing
  Block block;
  void to_tokens(TokenStream& out) const;
};
// `if cond {} else if cond {} else {}`.
struct ExprIf : Node<ExprIf> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprIf);
  TokenTree if_token = blank_token();
  Box<Expr> cond;
  Block then_branch;
  std::optional<TokenTree> else_token;
  std::optional<Box<Expr>> else_branch;  // an ExprIf or an ExprBlock
  void to_tokens(TokenStream& out) const;
};
// `match x { arms }`; arms are parsed when blocks are (see Block).
struct ExprMatch : Node<ExprMatch> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprMatch);
  TokenTree match_token = blank_token();
  Box<Expr> expr;
  TokenTree braces = blank_token();
  bool parsed = false;
  std::vector<Arm> arms;
  void to_tokens(TokenStream& out) const;
};
// `'a: while cond {}`.
struct ExprWhile : Node<ExprWhile> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprWhile);
  std::optional<Label> label;
  TokenTree while_token = blank_token();
  Box<Expr> cond;
  Block body;
  void to_tokens(TokenStream& out) const;
};
// `'a: loop {}`.
struct ExprLoop : Node<ExprLoop> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprLoop);
  std::optional<Label> label;
  TokenTree loop_token = blank_token();
  Block body;
  void to_tokens(TokenStream& out) const;
};
// `'a: for pat in expr {}`.
struct ExprForLoop : Node<ExprForLoop> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprForLoop);
  std::optional<Label> label;
  TokenTree for_token = blank_token();
  Box<Pat> pat;
  TokenTree in_token = blank_token();
  Box<Expr> expr;
  Block body;
  void to_tokens(TokenStream& out) const;
};
// `f(a, b)`.
struct ExprCall : Node<ExprCall> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprCall);
  Box<Expr> func;
  TokenTree parens = blank_token();
  Punctuated<Expr> args;
  void to_tokens(TokenStream& out) const;
};
// `x.method::<T>(a, b)`.
struct ExprMethodCall : Node<ExprMethodCall> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprMethodCall);
  Box<Expr> receiver;
  TokenTree dot = blank_token();
  TokenTree method = blank_token();
  std::optional<AngleBracketedArgs> turbofish;
  TokenTree parens = blank_token();
  Punctuated<Expr> args;
  void to_tokens(TokenStream& out) const;
};
// `x.field`, `x.0`; `x.0.1` is one node whose member is the literal `0.1`.
struct ExprField : Node<ExprField> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprField);
  Box<Expr> base;
  TokenTree dot = blank_token();
  TokenTree member = blank_token();
  void to_tokens(TokenStream& out) const;
};
// `x[i]`.
struct ExprIndex : Node<ExprIndex> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprIndex);
  Box<Expr> expr;
  TokenTree brackets = blank_token();
  Box<Expr> index;
  void to_tokens(TokenStream& out) const;
};
// `x?`.
struct ExprTry : Node<ExprTry> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprTry);
  Box<Expr> expr;
  TokenTree question = blank_token();
  void to_tokens(TokenStream& out) const;
};
// `x.await`.
struct ExprAwait : Node<ExprAwait> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprAwait);
  Box<Expr> base;
  TokenTree dot = blank_token();
  TokenTree await_token = blank_token();
  void to_tokens(TokenStream& out) const;
};
// `mac!(...)` in expression position.
struct ExprMacro : Node<ExprMacro> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprMacro);
  Macro mac;
  void to_tokens(TokenStream& out) const { mac.to_tokens(out); }
};
// `(a, b)`, `(a,)`, `()`.
struct ExprTuple : Node<ExprTuple> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprTuple);
  TokenTree parens = blank_token();
  Punctuated<Expr> elems;
  void to_tokens(TokenStream& out) const;
};
// `(x)`.
struct ExprParen : Node<ExprParen> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprParen);
  TokenTree parens = blank_token();
  Box<Expr> expr;
  void to_tokens(TokenStream& out) const;
};
// An invisible group holding an expression (a `$e:expr` fragment).
struct ExprGroup : Node<ExprGroup> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprGroup);
  TokenTree group = blank_token();
  Box<Expr> expr;
  void to_tokens(TokenStream& out) const;
};
// `[a, b]`.
struct ExprArray : Node<ExprArray> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprArray);
  TokenTree brackets = blank_token();
  Punctuated<Expr> elems;
  void to_tokens(TokenStream& out) const;
};
// `[x; n]`.
struct ExprRepeat : Node<ExprRepeat> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprRepeat);
  TokenTree brackets = blank_token();
  Box<Expr> expr;
  TokenTree semi = blank_token();
  Box<Expr> len;
  void to_tokens(TokenStream& out) const;
};
// One field of a struct literal: `a: x`, `0: x`, shorthand `a`, with attributes.
struct FieldValue : Node<FieldValue> {
  KALVEX_NODE_SPECIAL_MEMBERS(FieldValue);
  std::vector<Attribute> attrs;
  TokenTree member = blank_token();
  std::optional<TokenTree> colon;
  std::optional<Box<Expr>> expr;  // absent in the shorthand form
  void to_tokens(TokenStream& out) const;
};
// `S { a: 1, b, ..base }`.
struct ExprStruct : Node<ExprStruct> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprStruct);
  std::optional<QSelf> qself;
  Path path;
  TokenTree braces = blank_token();
  Punctuated<FieldValue> fields;
  std::optional<TokenStream> dot2;
  std::optional<Box<Expr>> rest;
  void to_tokens(TokenStream& out) const;
};
// `return x`.
struct ExprReturn : Node<ExprReturn> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprReturn);
  TokenTree return_token = blank_token();
  std::optional<Box<Expr>> expr;
  void to_tokens(TokenStream& out) const;
};
// `break 'a x`.
struct ExprBreak : Node<ExprBreak> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprBreak);
  TokenTree break_token = blank_token();
  std::optional<Lifetime> label;
  std::optional<Box<Expr>> expr;
  void to_tokens(TokenStream& out) const;
};
// `continue 'a`.
struct ExprContinue : Node<ExprContinue> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprContinue);
  TokenTree continue_token = blank_token();
  std::optional<Lifetime> label;
  void to_tokens(TokenStream& out) const;
};
// `_` as an expression (the left side of a destructuring assignment).
struct ExprInfer : Node<ExprInfer> {
  KALVEX_NODE_SPECIAL_MEMBERS(ExprInfer);
  TokenTree underscore = blank_token();
  void to_tokens(TokenStream& out) const { out.push(underscore); }
};

struct Expr : VariantNode<Expr, ExprLit, ExprPath, ExprUnary, ExprReference, ExprBinary, ExprRange,
                          ExprCast, ExprLet, ExprClosure, ExprBlock, ExprIf, ExprMatch, ExprWhile,
                          ExprLoop, ExprForLoop, ExprCall, ExprMethodCall, ExprField, ExprIndex,
                          ExprTry, ExprAwait, ExprMacro, ExprTuple, ExprParen, ExprGroup, ExprArray,
                          ExprRepeat, ExprStruct, ExprReturn, ExprBreak, ExprContinue, ExprInfer> {
  using VariantNode::VariantNode;
  KALVEX_NODE_SPECIAL_MEMBERS(Expr);
  // Block-like expressions end a statement or a match arm without a `;` or `,`: a block
  // (plain, labelled, `unsafe`, `const`), `if`, `match`, `loop`, `while`, `for`, and a macro
  // invocation with braces. An `async` block is not block-like (as in rustc).
  bool is_block_like() const;
};

// A match arm: attributes, pattern (alternatives as a PatOr), optional guard, `=>`, body and
// the comma after it.
struct Arm : Node<Arm> {
  KALVEX_NODE_SPECIAL_MEMBERS(Arm);
  std::vector<Attribute> attrs;
  Pat pat;
  std::optional<TokenTree> if_token;
  std::optional<Box<Expr>> guard;
  TokenStream fat_arrow;
  Box<Expr> body;
  std::optional<TokenTree> comma;
  void to_tokens(TokenStream& out) const;
};

// `let pat: T = init else { ... };`.
struct Local : Node<Local> {
  KALVEX_NODE_SPECIAL_MEMBERS(Local);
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
  void to_tokens(TokenStream& out) const;
};
// An expression statement, with its `;` when written, and its outer attributes.
struct StmtExpr : Node<StmtExpr> {
  KALVEX_NODE_SPECIAL_MEMBERS(StmtExpr);
  std::vector<Attribute> attrs;
  Expr expr;
  std::optional<TokenTree> semi;
  void to_tokens(TokenStream& out) const;
};
// An item inside a block (fn, struct, use, ...), kept as tokens.
struct StmtItem : Node<StmtItem> {
  KALVEX_NODE_SPECIAL_MEMBERS(StmtItem);
  TokenStream tokens;
  void to_tokens(TokenStream& out) const { out.append(tokens); }
};
// A lone `;`.
struct StmtEmpty : Node<StmtEmpty> {
  KALVEX_NODE_SPECIAL_MEMBERS(StmtEmpty);
  TokenTree semi = blank_token();
  void to_tokens(TokenStream& out) const { out.push(semi); }
};
struct Stmt : VariantNode<Stmt, StmtEmpty, Local, StmtExpr, StmtItem> {
  using VariantNode::VariantNode;
  KALVEX_NODE_SPECIAL_MEMBERS(Stmt);
};

// ---- functions --------------------------------------------------------------------------------

// The safety marker of a signature: none, `unsafe` or `safe` (with its token).
struct Safety : Node<Safety> {
  KALVEX_NODE_SPECIAL_MEMBERS(Safety);
  enum class Kind { None, Unsafe, Safe };
  Kind kind = Kind::None;
  std::optional<TokenTree> token;
  bool is_unsafe() const { return kind == Kind::Unsafe; }
  // Markers made from scratch.
  static Safety none() { return Safety{}; }
  static Safety unsafe_token(Span span);
  static Safety safe_token(Span span);
  void to_tokens(TokenStream& out) const {
    if (token) out.push(*token);
  }
};

// `self` in any of its forms: `self`, `mut self`, `&self`, `&mut self`, `&'a self`,
// `&'a mut self`, `self: T`, `mut self: T`, with attributes.
struct Receiver : Node<Receiver> {
  KALVEX_NODE_SPECIAL_MEMBERS(Receiver);
  std::vector<Attribute> attrs;
  std::optional<TokenTree> and_token;
  std::optional<Lifetime> lifetime;
  std::optional<TokenTree> mut_token;
  TokenTree self_token = blank_token();
  std::optional<TokenTree> colon;
  std::optional<Box<Type>> ty;  // only when written out (`self: Box<Self>`)
  bool is_reference() const { return and_token.has_value(); }
  void to_tokens(TokenStream& out) const;
};
// `#[attr] pat: Type`.
struct PatType : Node<PatType> {
  KALVEX_NODE_SPECIAL_MEMBERS(PatType);
  std::vector<Attribute> attrs;
  Box<Pat> pat;
  TokenTree colon = blank_token();
  Box<Type> ty;
  void to_tokens(TokenStream& out) const;
};
// One argument of a signature.
struct FnArg : VariantNode<FnArg, Receiver, PatType> {
  using VariantNode::VariantNode;
  KALVEX_NODE_SPECIAL_MEMBERS(FnArg);
  bool is_receiver() const { return is<Receiver>(); }
};
// The C-variadic `...` after the last argument: attributes, optional `pat:`, and its comma.
struct Variadic : Node<Variadic> {
  KALVEX_NODE_SPECIAL_MEMBERS(Variadic);
  std::vector<Attribute> attrs;
  std::optional<Box<Pat>> pat;
  std::optional<TokenTree> colon;
  TokenStream dots;
  std::optional<TokenTree> comma;
  void to_tokens(TokenStream& out) const;
};

// `const async unsafe extern "C" fn name<G>(args, ...) -> R where ...`.
struct Signature : Node<Signature> {
  KALVEX_NODE_SPECIAL_MEMBERS(Signature);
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
  void to_tokens(TokenStream& out) const;
};

// A function item. `attrs` holds the outer attributes, then the inner attributes written at the
// top of the body (`is_inner()`); `block` is the body without them. Printing puts the inner
// attributes back at the start of the body.
struct ItemFn : Node<ItemFn> {
  KALVEX_NODE_SPECIAL_MEMBERS(ItemFn);
  std::vector<Attribute> attrs;
  Visibility vis;
  Signature sig;
  Block block;
  // The body group as written, when inner attributes were taken out of it: printing gives this
  // token back (and its origin) while the attributes and the body are unchanged.
  std::optional<TokenTree> written_body;
  // The inner attributes (those of `attrs` with `is_inner()`).
  std::vector<const Attribute*> inner_attrs() const;
  void to_tokens(TokenStream& out) const;
};

}  // namespace kalvex::syntax
