/*
 * Prints syntax nodes back to tokens while keeping unchanged input groups, and stores the pairs of
 * punctuated lists. print_in_groups() rebuilds wrappers through print_group(), which asks
 * identical() whether the original token can be reused. The list storage is untyped: PairArray
 * counts constructed pairs in size_ and reaches them by byte offset through a PairOps table. One
 * array needs the same table for its whole life, since the table fixes both the stride and the
 * destructor.
 */
#include "syntax/node.hpp"

#include <new>
#include <utility>
#include <vector>

namespace kalvex::syntax {

TokenTree blank_token() { return TokenTree::punct('?', Spacing::Alone, Span::call_site()); }

void wrong_alternative() {
  throw Failure("kalvex: internal error: a syntax node is not of the kind it was read as");
}

Span first_span_of(const TokenStream& printed) {
  return printed.empty() ? Span::call_site() : printed.front().span();
}

Span last_span_of(const TokenStream& printed) {
  return printed.empty() ? Span::call_site() : printed.back().close_span();
}

namespace {
// Leaves out a group's contents, which identical() compares. Spans and origin count too, since a
// full match lets print_group() reuse the original token.
bool same_leaf(const TokenTree& a, const TokenTree& b) {
  return a.kind() == b.kind() && a.span() == b.span() && a.close_span() == b.close_span() &&
         a.origin() == b.origin() && a.spacing() == b.spacing() && a.is_raw() == b.is_raw() &&
         a.delimiter() == b.delimiter() && a.text() == b.text();
}
}  // namespace

// Iterative, so that deeply nested groups cannot exhaust the stack.
bool identical(const TokenStream& a, const TokenStream& b) {
  std::vector<std::pair<const TokenStream*, const TokenStream*>> todo{{&a, &b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x == y) continue;
    if (x->size() != y->size()) return false;
    for (size_t i = 0; i < x->size(); ++i) {
      const TokenTree& s = (*x)[i];
      const TokenTree& t = (*y)[i];
      if (!same_leaf(s, t)) return false;
      if (s.is_group() && s.shared_stream() != t.shared_stream()) {
        todo.emplace_back(&s.stream(), &t.stream());
      }
    }
  }
  return true;
}

void print_group(TokenStream& out, const TokenTree& original, TokenStream contents) {
  if (original.is_group() && identical(contents, original.stream())) {
    out.push(original);
    return;
  }
  // An original that is not a group lends its spans to a new invisible group.
  out.push(TokenTree::group(original.is_group() ? original.delimiter() : Delimiter::None,
                            std::move(contents), original.span(), original.close_span()));
}

void print_in_groups(TokenStream& out, const std::vector<TokenTree>& groups, TokenStream contents) {
  // Runs from the innermost group outwards: with groups {A, B}, B wraps the contents first and A
  // wraps the result. Testing before the decrement lets the unsigned index stop at zero and copes
  // with an empty list.
  for (size_t i = groups.size(); i-- > 0;) {
    TokenStream wrapped;
    print_group(wrapped, groups[i], std::move(contents));
    contents = std::move(wrapped);
  }
  out.append(std::move(contents));
}

namespace detail {

// Expects an empty target, as data_ is overwritten without being freed. size_ grows after each
// finished copy, so when a copy throws, destroy() runs on just the pairs already built.
void PairArray::copy_from(const PairArray& o, const PairOps& ops) {
  if (o.size_ == 0) return;
  size_t bytes = o.size_ * ops.size;
  data_ = ::operator new(bytes);
  capacity_ = o.size_;
  try {
    for (; size_ < o.size_; ++size_) {
      ops.copy(static_cast<char*>(data_) + size_ * ops.size,
               static_cast<const char*>(o.data_) + size_ * ops.size);
    }
  } catch (...) {
    destroy(ops);
    data_ = nullptr;
    size_ = capacity_ = 0;
    throw;
  }
}

void PairArray::assign(const PairArray& o, const PairOps& ops) {
  if (this == &o) return;
  // Copying into a local first leaves this array untouched if a copy throws. move_assign() then
  // empties the local, whose destructor frees nothing.
  PairArray copy;
  copy.copy_from(o, ops);
  move_assign(copy, ops);
}

void PairArray::move_assign(PairArray& o, const PairOps& ops) noexcept {
  if (this == &o) return;
  if (data_) destroy(ops);
  data_ = o.data_;
  size_ = o.size_;
  capacity_ = o.capacity_;
  o.data_ = nullptr;
  o.size_ = o.capacity_ = 0;
}

// Keeps the buffer and its capacity for reuse; destroy() gives them up as well.
void PairArray::clear(const PairOps& ops) noexcept {
  for (size_t i = 0; i < size_; ++i) ops.destroy(static_cast<char*>(data_) + i * ops.size);
  size_ = 0;
}

// The array must not be empty: size_ is unsigned and would wrap.
void PairArray::pop_back(const PairOps& ops) noexcept {
  ops.destroy(static_cast<char*>(data_) + --size_ * ops.size);
}

void PairArray::destroy(const PairOps& ops) noexcept {
  clear(ops);
  ::operator delete(data_);
  data_ = nullptr;
  capacity_ = 0;
}

void PairArray::reserve(size_t n, const PairOps& ops) {
  if (n <= capacity_) return;
  void* data = ::operator new(n* ops.size);
  // The allocation came first, so its failure leaves the array as it was. relocate() also destroys
  // the source pair, so the old buffer is then freed as raw memory.
  for (size_t i = 0; i < size_; ++i) {
    ops.relocate(static_cast<char*>(data) + i * ops.size, static_cast<char*>(data_) + i * ops.size);
  }
  ::operator delete(data_);
  data_ = data;
  capacity_ = n;
}

// Grown by pushes alone, the capacity runs 1, 2, 4, 8: the fifth push finds size_ and capacity_
// both at 4 and moves the pairs to a buffer of 8. Pointers to earlier pairs are invalid after such
// a move.
void* PairArray::push_slot(const PairOps& ops) {
  // Doubling, as std::vector does.
  if (size_ == capacity_) reserve(capacity_ ? 2 * capacity_ : 1, ops);
  return static_cast<char*>(data_) + size_++ * ops.size;
}

}  // namespace detail

}  // namespace kalvex::syntax
