// The compiler may expand macros on several threads at once: the core keeps no shared mutable
// state, so parallel expansions must give exactly the results of sequential ones.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "bridge.hpp"
#include "expand/entries.hpp"
#include "tokens/lexer.hpp"

namespace kalvex {
namespace {

// One expansion as source text; both inputs are lexed afresh in each call, so threads share only
// these constant strings.
struct Call {
  MacroId id;
  const char* args;
  const char* item;
};

// Each call here has to expand without an error, since the test expects status 0 from all of them
// before it starts any thread.
const Call kCalls[] = {
    {MacroId::Kalvex, R"(targets = "simd")", "pub fn sum(v: &[f32]) -> f32 { v.iter().sum() }"},
    {MacroId::Kalvex, R"(targets("x86_64+avx2", "aarch64+neon"), dispatcher = "direct")",
     "fn g<T: Copy, const N: usize>(x: [T; N], (a, b): (u8, u8)) -> T { x[0] }"},
    {MacroId::Kalvex, R"(targets("x86_64+avx2"), dispatcher = "indirect")",
     "unsafe extern \"C\" fn first<'a>(v: &'a [u8], (i, _): (usize, u8)) -> &'a u8 { &v[i] }"},
    {MacroId::Target, R"("x86_64+avx2+fma")", "#[inline] pub fn f() {}"},
    {MacroId::TargetCfgImpl, R"(target_features = "avx,avx2", any(target_feature = "avx2", unix))",
     "fn f() {}"},
    {MacroId::MatchTargetImpl, "",
     R"("avx" "x86_64+avx" | "aarch64+neon" => 1, "x86+sse" => { 2 } _ => 3)"},
};

std::string expand(const Call& c) {
  auto args = lex(c.args);
  // The item's spans start where those of the arguments end, so a span number means one token
  // across both inputs. With 3 argument spans, the item's first is 3.
  auto item = lex(c.item, uint32_t(args->spans.size()));
  // Through the bridge's own encoding, as the compiler's calls arrive.
  std::string a = bridge::encode_plain(args->tokens);
  std::string i = bridge::encode_plain(item->tokens);
  KalvexBuffer out = kalvex_expand(uint32_t(c.id), reinterpret_cast<const uint8_t*>(a.data()),
                                   a.size(), reinterpret_cast<const uint8_t*>(i.data()), i.size());
  // The bytes are copied out before kalvex_free releases the buffer they live in.
  std::string result(reinterpret_cast<const char*>(out.ptr), out.len);
  // Putting the status in front as a digit lets one string comparison cover both status and
  // output.
  result.insert(0, 1, char('0' + out.status));
  kalvex_free(out);
  return result;
}

TEST(Concurrency, ParallelExpansionsMatchSequentialOnes) {
  std::vector<std::string> expected;
  for (const Call& c : kCalls) {
    // The expected results are complete before the first thread starts and are only read
    // afterwards, so they need no lock.
    expected.push_back(expand(c));
    EXPECT_EQ(expected.back()[0], '0') << c.item;
  }
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  // Each thread counts in its own element, which needs no lock, and the checks are left to the
  // main thread after the joins.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it; the rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        for (size_t k = 0; k < std::size(kCalls); ++k) {
          // Threads start at different calls, so unlike expansions overlap: with six calls, thread
          // 2 begins at call 2 and thread 7 at call 1.
          const size_t pick = (k + size_t(t)) % std::size(kCalls);
          if (expand(kCalls[pick]) != expected[pick]) ++mismatches[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace kalvex
