// Token streams: appending in a loop stays linear.
#include <gtest/gtest.h>

#include <cmath>

#include "tokens/tokens.hpp"

namespace kalvex {
namespace {

// Appending N small streams one by one must reallocate O(log N) times, not once per append (each
// reallocation copies the whole stream, so growing by the exact size every time is quadratic).
// Counted by the changes of capacity, which a reallocation always makes.
TEST(TokenStream, AppendingInALoopGrowsGeometrically) {
  constexpr int kAppends = 4096;
  const TokenStream piece{TokenTree::ident("a", Span::call_site()),
                          TokenTree::punct(',', Spacing::Alone, Span::call_site())};
  for (bool by_move : {false, true}) {
    SCOPED_TRACE(by_move ? "append(TokenStream&&)" : "append(const TokenStream&)");
    TokenStream out;
    out.push(TokenTree::ident("start", Span::call_site()));
    int reallocations = 0;
    size_t capacity = out.capacity();
    for (int i = 0; i < kAppends; ++i) {
      if (by_move) {
        TokenStream copy = piece;
        out.append(std::move(copy));
      } else {
        out.append(piece);
      }
      if (out.capacity() != capacity) {
        ++reallocations;
        capacity = out.capacity();
      }
    }
    EXPECT_EQ(out.size(), 1u + 2u * kAppends);
    EXPECT_LE(reallocations, 2 * static_cast<int>(std::log2(2.0 * kAppends)) + 2);
  }
}

// Moving a stream into an empty one takes its storage as it is.
TEST(TokenStream, AppendingIntoAnEmptyStreamMovesTheStorage) {
  TokenStream source{TokenTree::ident("a", Span::call_site())};
  source.reserve(64);
  const TokenTree* storage = &source[0];
  TokenStream out;
  out.append(std::move(source));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(&out[0], storage);
}

}  // namespace
}  // namespace kalvex
