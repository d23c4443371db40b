// Building blocks shared by every syntax node: owning boxes for recursive nodes, punctuated
// lists, and the node base that derives spans and comparison from a node's printed tokens.
#pragma once

#include <cstddef>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "tokens/error.hpp"
#include "tokens/tokens.hpp"

namespace kalvex::syntax {

// A token placed in a field of a node that was default-constructed and not yet filled in. It
// prints as `?` at the call site; parsers always overwrite it.
TokenTree blank_token();

// Throws Failure: a variant node was read as an alternative it does not hold.
[[noreturn]] void wrong_alternative();

// An owning pointer with value semantics: copies deep-copy, never null. Recursive nodes (a type
// inside a reference type) hold their children in boxes.
template <class T>
class Box {
public:
  Box() : p_(new T()) {}
  Box(T value) : p_(new T(std::move(value))) {}
  Box(const Box& o) : p_(new T(*o.p_)) {}
  Box(Box&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Box& operator=(const Box& o) {
    if (this != &o) {
      T* fresh = new T(*o.p_);
      delete p_;
      p_ = fresh;
    }
    return *this;
  }
  Box& operator=(Box&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  Box& operator=(T value) {
    *p_ = std::move(value);
    return *this;
  }
  ~Box() { delete p_; }

  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_; }
  const T* operator->() const { return p_; }
  T& get() { return *p_; }
  const T& get() const { return *p_; }

private:
  // Owned. A plain pointer rather than std::unique_ptr, whose helpers would be instantiated for
  // every boxed node kind. Moved-from boxes hold the other side's pointer (swap), so they stay
  // non-null.
  T* p_;
};

// The alternative of a variant node (Expr has thirty-two, Type fourteen): one value of one of
// `Alts`, on the heap, with its index. std::variant would do, but with this many alternatives
// its special members cost seconds of compile time in every unit that copies, moves or
// destroys a node. Here default construction, copying, destruction and printing are defined
// once, in ast.cpp, for each variant node, and a move is a pointer swap. Like Box, a value
// moved from (by construction) holds nothing: it may be assigned to or destroyed, it matches
// no alternative and prints nothing.
template <class... Alts>
class Alternatives {
  template <class A>
  static constexpr size_t find_index() {
    size_t i = 0;
    bool found = ((std::is_same_v<A, Alts> ? true : (++i, false)) || ...);
    return found ? i : sizeof...(Alts);
  }

public:
  // The position of `A` in `Alts` (sizeof...(Alts) when it is none of them).
  template <class A>
  static constexpr size_t index_of = find_index<A>();
  template <class A>
  static constexpr bool holds = index_of<A> < sizeof...(Alts);

  // The first alternative, default-constructed.
  Alternatives();
  Alternatives(const Alternatives& o);
  Alternatives(Alternatives&& o) noexcept : p_(o.p_), index_(o.index_) { o.p_ = nullptr; }
  template <class A, class D = std::decay_t<A>, class = std::enable_if_t<holds<D>>>
  Alternatives(A&& alt) : p_(new D(std::forward<A>(alt))), index_(index_of<D>) {}
  ~Alternatives() {
    if (p_) destroy();
  }

  Alternatives& operator=(const Alternatives& o) {
    Alternatives copy(o);
    swap(copy);
    return *this;
  }
  Alternatives& operator=(Alternatives&& o) noexcept {
    swap(o);
    return *this;
  }
  template <class A, class D = std::decay_t<A>, class = std::enable_if_t<holds<D>>>
  Alternatives& operator=(A&& alt) {
    Alternatives fresh(std::forward<A>(alt));
    swap(fresh);
    return *this;
  }
  void swap(Alternatives& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(index_, o.index_);
  }

  // Which alternative is held, by position in `Alts`.
  size_t index() const { return index_; }
  template <class A>
  A* get_if() {
    return index_ == index_of<A> ? static_cast<A*>(p_) : nullptr;
  }
  template <class A>
  const A* get_if() const {
    return index_ == index_of<A> ? static_cast<const A*>(p_) : nullptr;
  }
  // Calls `f` with the alternative held (not at all when moved from).
  template <class F>
  void visit(F&& f) {
    if (p_) dispatch<Alternatives&>(*this, f, std::index_sequence_for<Alts...>{});
  }
  template <class F>
  void visit(F&& f) const {
    if (p_) dispatch<const Alternatives&>(*this, f, std::index_sequence_for<Alts...>{});
  }
  // Prints the alternative held.
  void to_tokens(TokenStream& out) const;

private:
  template <class Self, class F, size_t... I>
  static void dispatch(Self self, F& f, std::index_sequence<I...>) {
    // A chain of comparisons with constants, which the compiler turns into a jump table.
    (void)((self.index_ == I
                ? (f(*static_cast<std::conditional_t<std::is_const_v<std::remove_reference_t<Self>>,
                                                     const Alts, Alts>*>(self.p_)),
                   true)
                : false) ||
           ...);
  }
  void destroy();

  void* p_;  // owned: an `Alts...[index_]`, or null when moved from
  size_t index_;
};

// Printing of the pieces a node is made of; every node type adds `to_tokens`.
inline void print(TokenStream& out, const TokenTree& t) { out.push(t); }
inline void print(TokenStream& out, const TokenStream& s) { out.append(s); }
template <class T>
auto print(TokenStream& out, const T& node) -> decltype(node.to_tokens(out)) {
  node.to_tokens(out);
}
template <class T>
void print(TokenStream& out, const Box<T>& node) {
  print(out, *node);
}
template <class T>
void print(TokenStream& out, const std::optional<T>& v) {
  if (v) print(out, *v);
}
template <class T>
void print(TokenStream& out, const std::vector<T>& v) {
  for (const auto& x : v) print(out, x);
}

// The tokens of a node as a fresh stream.
template <class T>
TokenStream to_token_stream(const T& node) {
  TokenStream out;
  print(out, node);
  return out;
}

// Structural equality of two nodes: their printed token streams are equal, spans ignored.
template <class T>
bool same_tokens(const T& a, const T& b) {
  return to_token_stream(a) == to_token_stream(b);
}

// Span of the first printed token of a node (call site when the node prints nothing).
Span first_span_of(const TokenStream& printed);
// Span of the last printed token (a group's closing delimiter), call site when empty.
Span last_span_of(const TokenStream& printed);

// Base of every node type: first/last span and comparison, all derived from `to_tokens`.
template <class Derived>
struct Node {
  // Span of the node's first token, for the start of an error range.
  Span first_span() const { return first_span_of(to_token_stream(self())); }
  // Span of the node's last token (a group's close span), for the end of an error range.
  Span last_span() const { return last_span_of(to_token_stream(self())); }
  // The node's tokens as a new stream.
  TokenStream tokens() const { return to_token_stream(self()); }
  // Structural equality: same printed tokens, spans ignored.
  friend bool operator==(const Derived& a, const Derived& b) { return same_tokens(a, b); }

private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

namespace detail {

// What the storage of a punctuated list needs to know of one pair's type.
struct PairOps {
  size_t size;
  // Move-constructs `to` from `from` and destroys `from`.
  void (*relocate)(void* to, void* from) noexcept;
  void (*copy)(void* to, const void* from);
  void (*destroy)(void* pair) noexcept;
};

// The type-independent part of a punctuated list's storage: a growable array of pairs, grown,
// copied and destroyed out of line (node.cpp) through the pair type's operations. As
// std::vector<Pair> it made a dozen functions for each of the thirty pair types.
class PairArray {
public:
  PairArray() = default;
  PairArray(PairArray&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  PairArray(const PairArray&) = delete;
  PairArray& operator=(const PairArray&) = delete;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

protected:
  ~PairArray() = default;
  void copy_from(const PairArray& o, const PairOps& ops);
  void assign(const PairArray& o, const PairOps& ops);
  void move_assign(PairArray& o, const PairOps& ops) noexcept;
  void destroy(const PairOps& ops) noexcept;
  void clear(const PairOps& ops) noexcept;
  void pop_back(const PairOps& ops) noexcept;
  // Room for one more pair at the end, counted in the size: the caller constructs it there
  // (with a constructor that cannot throw).
  void* push_slot(const PairOps& ops);
  // Room for at least `n` pairs without growing again.
  void reserve(size_t n, const PairOps& ops);

  void* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

template <class Pair>
struct PairOpsOf {
  static void relocate(void* to, void* from) noexcept {
    Pair* p = static_cast<Pair*>(from);
    ::new (to) Pair(std::move(*p));
    p->~Pair();
  }
  static void copy(void* to, const void* from) { ::new (to) Pair(*static_cast<const Pair*>(from)); }
  static void destroy(void* pair) noexcept { static_cast<Pair*>(pair)->~Pair(); }
  static constexpr PairOps ops{sizeof(Pair), &relocate, &copy, &destroy};
};

// The pairs of a punctuated list: indexing and iteration as a vector's.
template <class Pair>
class Pairs : public PairArray {
  // A function, so that a list of a type not yet complete can be declared.
  static const PairOps& ops() {
    static_assert(alignof(Pair) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    static_assert(std::is_nothrow_move_constructible_v<Pair>);
    return PairOpsOf<Pair>::ops;
  }

public:
  Pairs() = default;
  Pairs(const Pairs& o) : PairArray() { copy_from(o, ops()); }
  Pairs(Pairs&& o) noexcept = default;
  Pairs& operator=(const Pairs& o) {
    assign(o, ops());
    return *this;
  }
  Pairs& operator=(Pairs&& o) noexcept {
    move_assign(o, ops());
    return *this;
  }
  ~Pairs() {
    if (data_) destroy(ops());
  }

  Pair* begin() { return static_cast<Pair*>(data_); }
  Pair* end() { return begin() + size_; }
  const Pair* begin() const { return static_cast<const Pair*>(data_); }
  const Pair* end() const { return begin() + size_; }
  Pair& operator[](size_t i) { return begin()[i]; }
  const Pair& operator[](size_t i) const { return begin()[i]; }
  Pair& front() { return begin()[0]; }
  const Pair& front() const { return begin()[0]; }
  Pair& back() { return begin()[size_ - 1]; }
  const Pair& back() const { return begin()[size_ - 1]; }
  void push_back(Pair&& pair) { ::new (push_slot(ops())) Pair(std::move(pair)); }
  void clear() { PairArray::clear(ops()); }
  void pop_back() { PairArray::pop_back(ops()); }
  void reserve(size_t n) { PairArray::reserve(n, ops()); }
};

}  // namespace detail

// A list of items each followed by an optional separator (`,`, `+`, `|`, or `::` held as a
// stream). The separators are kept so that a rebuilt list can reuse the input's own tokens.
template <class T, class P = TokenTree>
struct Punctuated {
  struct Pair {
    T value;
    std::optional<P> punct;
  };
  detail::Pairs<Pair> pairs;

  bool empty() const { return pairs.empty(); }
  size_t size() const { return pairs.size(); }
  T& operator[](size_t i) { return pairs[i].value; }
  const T& operator[](size_t i) const { return pairs[i].value; }
  T& back() { return pairs.back().value; }
  const T& back() const { return pairs.back().value; }
  T& front() { return pairs.front().value; }
  const T& front() const { return pairs.front().value; }
  // Appends an item; the previous item must already have its separator (or be the first).
  void push(T value) { pairs.push_back(Pair{std::move(value), std::nullopt}); }
  // Appends an item with its separator.
  void push(T value, P punct) { pairs.push_back(Pair{std::move(value), std::move(punct)}); }
  // Whether the last item is followed by a separator.
  bool trailing_punct() const { return !pairs.empty() && pairs.back().punct.has_value(); }
  void clear() { pairs.clear(); }

  // Iteration over the items (not the separators).
  struct Iter {
    Pair* it;
    T& operator*() const { return it->value; }
    T* operator->() const { return &it->value; }
    Iter& operator++() {
      ++it;
      return *this;
    }
    bool operator==(const Iter& o) const { return it == o.it; }
  };
  struct ConstIter {
    const Pair* it;
    const T& operator*() const { return it->value; }
    const T* operator->() const { return &it->value; }
    ConstIter& operator++() {
      ++it;
      return *this;
    }
    bool operator==(const ConstIter& o) const { return it == o.it; }
  };
  Iter begin() { return Iter{pairs.begin()}; }
  Iter end() { return Iter{pairs.end()}; }
  ConstIter begin() const { return ConstIter{pairs.begin()}; }
  ConstIter end() const { return ConstIter{pairs.end()}; }

  void to_tokens(TokenStream& out) const {
    for (const auto& p : pairs) {
      print(out, p.value);
      if (p.punct) print(out, *p.punct);
    }
  }
};

// Appends a group with the delimiters and spans of `original` holding `contents`. When the
// contents are the original group's own tokens (same spans, same origins), the original token is
// appended instead, so that an unchanged group keeps its origin.
void print_group(TokenStream& out, const TokenTree& original, TokenStream contents);
// Appends `contents` wrapped in the groups of `groups` (outermost first), each printed as by
// print_group.
void print_in_groups(TokenStream& out, const std::vector<TokenTree>& groups, TokenStream contents);

// Whether two streams are the same tokens with the same spans and origins (groups compared by
// their shared contents first, so an unchanged nested group costs O(1)).
bool identical(const TokenStream& a, const TokenStream& b);

}  // namespace kalvex::syntax
