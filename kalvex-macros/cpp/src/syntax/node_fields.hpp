// What the nodes_*.cpp files derive from each node's `fields` (ast.hpp): its printer, the walk of
// its children, its walker hook and its special members. Not part of the syntax layer's
// interface: only the nodes_*.cpp files include it, so the templates here are instantiated once
// per node kind, for the printer and the walker only.
#pragma once

#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "syntax/ast.hpp"
#include "syntax/visit.hpp"

namespace kalvex::syntax::detail {

// Prints each field in turn (nodes without a group: FIELDS in the X-lists).
class Printer {
public:
  explicit Printer(TokenStream& out) : out_(out) {}
  template <class T>
  void operator()(const T& field) {
    print(out_, field);
  }
  template <class T>
  void print_only(const T& field) {
    print(out_, field);
  }
  template <class T>
  void walk_only(const T&) {}

private:
  TokenStream& out_;
};

// The same for nodes holding a delimited group (GROUP): the fields between `open` and `close`
// are printed inside the group.
class GroupPrinter {
public:
  explicit GroupPrinter(TokenStream& out) : out_(&out), outer_(&out) {}
  void open(const TokenTree&) { out_ = &inner_.emplace(); }
  void close(const TokenTree& group) {
    out_ = outer_;
    print_group(*out_, group, std::move(*inner_));
  }
  template <class T>
  void operator()(const T& field) {
    print(*out_, field);
  }
  template <class T>
  void print_only(const T& field) {
    print(*out_, field);
  }
  template <class T>
  void walk_only(const T&) {}

private:
  TokenStream* out_;
  TokenStream* outer_;
  // A node holds at most one group, and prints some without opening it (an unparsed block).
  std::optional<TokenStream> inner_;
};

// Calls the hook of each child node in turn (tokens are leaves). One walker serves both `Visit`
// and `VisitMut`: a mutable walk starts from a node that is not const, so the hooks of
// `VisitMut` may be given its children as mutable.
class Walker {
public:
  explicit Walker(Visit& v) : visit(&v) {}
  explicit Walker(VisitMut& v) : visit_mut(&v) {}
  void open(const TokenTree&) {}
  void close(const TokenTree&) {}
  void operator()(const TokenTree&) {}
  void operator()(const TokenStream&) {}
  template <class T>
  void operator()(const Box<T>& b) {
    (*this)(*b);
  }
  template <class T>
  void operator()(const std::optional<T>& o) {
    if (o) (*this)(*o);
  }
  template <class T>
  void operator()(const std::vector<T>& list) {
    for (const auto& x : list) (*this)(x);
  }
  template <class T, class P>
  void operator()(const Punctuated<T, P>& list) {
    for (const auto& pair : list.pairs) (*this)(pair.value);
  }
  template <class T>
  void operator()(const T& node) {
    node.accept(*this);
  }
  template <class T>
  void print_only(const T&) {}
  template <class T>
  void walk_only(const T& field) {
    (*this)(field);
  }

  Visit* visit = nullptr;
  VisitMut* visit_mut = nullptr;
};

// The walk of a variant node: the hook of the alternative held.
template <class N>
void walk_alternative(Walker& w, const N& node) {
  node.v.visit([&](const auto& alt) { alt.accept(w); });
}

}  // namespace kalvex::syntax::detail

// The out-of-line members of the node kinds of one X-list (ast.hpp).
#define KALVEX_DEFINE_NODE_PRINT_FIELDS(T)    \
  void T::to_tokens(TokenStream& out) const { \
    detail::Printer p(out);                   \
    each_field(p);                            \
  }
#define KALVEX_DEFINE_NODE_PRINT_GROUP(T)     \
  void T::to_tokens(TokenStream& out) const { \
    detail::GroupPrinter p(out);              \
    each_field(p);                            \
  }
#define KALVEX_DEFINE_NODE_PRINT_CUSTOM(T)
#define KALVEX_DEFINE_NODE_PRINT_VARIANT(T)
#define KALVEX_DEFINE_NODE_WALK_FIELDS(n, w) n.each_field(w)
#define KALVEX_DEFINE_NODE_WALK_GROUP(n, w) n.each_field(w)
#define KALVEX_DEFINE_NODE_WALK_CUSTOM(n, w) n.each_field(w)
#define KALVEX_DEFINE_NODE_WALK_VARIANT(n, w) detail::walk_alternative(w, n)
// The children's walk is compiled once per node kind and shared by both walkers.
#define KALVEX_DEFINE_NODE(T, name, how)                                                 \
  T::T() = default;                                                                      \
  T::T(const T&) = default;                                                              \
  T::T(T&&) noexcept = default;                                                          \
  /* A move assignment is a destruction and a move construction: one member-wise routine \
     per node instead of two, and the moves are noexcept. */                             \
  T& T::operator=(T&& o) noexcept {                                                      \
    if (this != &o) {                                                                    \
      this->~T();                                                                        \
      ::new (static_cast<void*>(this)) T(std::move(o));                                  \
    }                                                                                    \
    return *this;                                                                        \
  }                                                                                      \
  T::~T() = default;                                                                     \
  KALVEX_DEFINE_NODE_PRINT_##how(T) void T::accept(detail::Walker& w) const {            \
    if (w.visit) {                                                                       \
      w.visit->visit_##name(*this);                                                      \
    } else {                                                                             \
      w.visit_mut->visit_##name(const_cast<T&>(*this));                                  \
    }                                                                                    \
  }                                                                                      \
  /* The children's walk, compiled once and shared by both walkers. */                   \
  [[gnu::noinline]] static void walk_children_##name(detail::Walker& w, const T& node) { \
    KALVEX_DEFINE_NODE_WALK_##how(node, w);                                              \
  }                                                                                      \
  void walk_##name(Visit& v, const T& node) {                                            \
    detail::Walker w(v);                                                                 \
    walk_children_##name(w, node);                                                       \
  }                                                                                      \
  void walk_##name(VisitMut& v, T& node) {                                               \
    detail::Walker w(v);                                                                 \
    walk_children_##name(w, node);                                                       \
  }                                                                                      \
  void Visit::visit_##name(const T& node) { walk_##name(*this, node); }                  \
  void VisitMut::visit_##name(T& node) { walk_##name(*this, node); }
