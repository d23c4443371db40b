// The value semantics of the building blocks every node is made of: punctuated lists (their own
// storage, grown, copied and destroyed out of line) and boxes.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "syntax/ast.hpp"

namespace kalvex::syntax {
namespace {

// A list of `n` types `T0, T1, ...`, the last without its comma when `trailing` is false. Types
// are variant nodes holding boxes, so that a shallow copy or a lost destruction shows (under the
// sanitizers too).
Punctuated<Type> types(int n, bool trailing) {
  Punctuated<Type> list;
  for (int i = 0; i < n; ++i) {
    TypePath path;
    PathSegment segment;
    segment.ident = TokenTree::ident("T" + std::to_string(i), Span::call_site());
    path.path.segments.push(std::move(segment));
    TypeReference ref;
    ref.and_token = TokenTree::punct('&', Spacing::Alone, Span::call_site());
    ref.elem = Type(std::move(path));
    if (i + 1 < n || trailing) {
      list.push(Type(std::move(ref)), TokenTree::punct(',', Spacing::Alone, Span::call_site()));
    } else {
      list.push(Type(std::move(ref)));
    }
  }
  return list;
}

std::string text(const Punctuated<Type>& list) { return to_token_stream(list).to_string(); }

std::string expected(int n, bool trailing) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += "& T" + std::to_string(i);
    if (i + 1 < n || trailing) out += " ,";
  }
  return out;
}

// Lengths on both sides of the growth steps (1, 2, 4, 8, ...).
TEST(SyntaxNode, PunctuatedKeepsItsItemsAcrossGrowth) {
  for (int n : {0, 1, 2, 3, 5, 8, 9, 33}) {
    for (bool trailing : {false, true}) {
      Punctuated<Type> list = types(n, trailing);
      SCOPED_TRACE(n);
      EXPECT_EQ(list.size(), static_cast<size_t>(n));
      EXPECT_EQ(list.empty(), n == 0);
      EXPECT_EQ(list.trailing_punct(), n > 0 && trailing);
      EXPECT_EQ(text(list), expected(n, trailing));
      size_t count = 0;
      for (const Type& t : list) count += t.is<TypeReference>();
      EXPECT_EQ(count, static_cast<size_t>(n));
    }
  }
}

// Reserving room keeps the items in place of a later growth, and never shrinks.
TEST(SyntaxNode, PunctuatedReserveKeepsItsItems) {
  Punctuated<Type> list = types(3, false);
  list.pairs.reserve(40);
  list.pairs.reserve(2);
  EXPECT_EQ(text(list), expected(3, false));
  Punctuated<Type> more = types(30, true);
  for (auto& pair : more.pairs) list.pairs.push_back(std::move(pair));
  EXPECT_EQ(list.size(), 33u);
  EXPECT_EQ(text(list).substr(0, 15), "& T0 , & T1 , &");
}

// Copies are deep: changing the copy leaves the original as it was, and the other way round.
TEST(SyntaxNode, PunctuatedCopiesAreDeep) {
  Punctuated<Type> original = types(5, false);
  Punctuated<Type> copy = original;
  copy[1].as<TypeReference>().elem->as<TypePath>().path.segments[0].ident =
      TokenTree::ident("U", Span::call_site());
  copy.pairs.back().punct = TokenTree::punct(',', Spacing::Alone, Span::call_site());
  EXPECT_EQ(text(original), expected(5, false));
  EXPECT_EQ(text(copy), "& T0 , & U , & T2 , & T3 , & T4 ,");

  // Assignment over a longer and over a shorter list, and onto itself.
  Punctuated<Type> longer = types(9, true);
  longer = original;
  EXPECT_EQ(text(longer), expected(5, false));
  Punctuated<Type> shorter = types(1, false);
  shorter = longer;
  EXPECT_EQ(text(shorter), expected(5, false));
  Punctuated<Type>& same = shorter;
  shorter = same;
  EXPECT_EQ(text(shorter), expected(5, false));
  Punctuated<Type> empty;
  shorter = empty;
  EXPECT_TRUE(shorter.empty());
  EXPECT_EQ(text(original), expected(5, false));
}

TEST(SyntaxNode, PunctuatedMovesPopsAndClears) {
  Punctuated<Type> list = types(4, true);
  Punctuated<Type> moved = std::move(list);
  EXPECT_EQ(text(moved), expected(4, true));
  list = types(2, false);  // a moved-from list may be assigned to and used again
  EXPECT_EQ(text(list), expected(2, false));
  list = std::move(moved);
  EXPECT_EQ(text(list), expected(4, true));

  list.pairs.pop_back();
  EXPECT_EQ(text(list), expected(3, true));
  list.push(types(1, false)[0]);
  EXPECT_EQ(text(list), expected(3, true) + " & T0");
  list.clear();
  EXPECT_TRUE(list.empty());
  list.push(types(1, false)[0]);  // the storage is reused after clear
  EXPECT_EQ(text(list), "& T0");
}

// Boxes: copies are deep, a moved-from box may be assigned to, and a moved box keeps its value.
TEST(SyntaxNode, BoxValueSemantics) {
  Box<Type> a(types(1, false)[0]);
  Box<Type> b = a;
  b->as<TypeReference>().and_token = TokenTree::punct('*', Spacing::Alone, Span::call_site());
  EXPECT_EQ(to_token_stream(*a).to_string(), "& T0");
  EXPECT_EQ(to_token_stream(*b).to_string(), "* T0");
  Box<Type> c = std::move(b);
  EXPECT_EQ(to_token_stream(*c).to_string(), "* T0");
  b = a;
  EXPECT_EQ(to_token_stream(*b).to_string(), "& T0");
  c = std::move(a);  // swaps: both stay non-null
  EXPECT_EQ(to_token_stream(*c).to_string(), "& T0");
  EXPECT_EQ(to_token_stream(*a).to_string(), "* T0");
}

}  // namespace
}  // namespace kalvex::syntax
