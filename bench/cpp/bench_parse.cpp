// Parse and print function items of growing size and report the time per token, to show that
// the syntax layer is linear in its input: a long body (kept as tokens), a large signature
// (parsed in full), and a long list of match arms.
#include <chrono>
#include <cstdio>
#include <string>

#include "syntax/syntax.hpp"
#include "tokens/lexer.hpp"

using namespace kalvex;
using namespace kalvex::syntax;

namespace {

size_t count_tokens(const TokenStream& s) {
  size_t n = 0;
  for (const TokenTree& t : s) n += t.is_group() ? 2 + count_tokens(t.stream()) : 1;
  return n;
}

// A body of about `n` tokens: statements of 10 tokens each.
std::string body(size_t n) {
  std::string out = "{ #![allow(unused)] ";
  for (size_t i = 0; i < n / 10; ++i) out += "let x = a.f(b, c) + 1; ";
  return out + "}";
}

// A signature with `n` arguments of assorted hard types.
std::string signature(size_t n) {
  std::string out =
      "pub(crate) unsafe extern \"C\" fn f<'a, 'b: 'a, T: Iterator<Item = &'a u8> + Send, "
      "const N: usize>(";
  const char* types[] = {"&'a mut Vec<Option<Box<dyn Fn(&'b u8) -> bool + Send + 'static>>>",
                         "<T as IntoIterator>::Item", "[u8; { N + 1 }]",
                         "for<'x> fn(&'x u8, *const [u16]) -> (u8, u16)",
                         "impl Iterator<Item = impl Clone> + use<'a, T>"};
  for (size_t i = 0; i < n; ++i) {
    out += "x" + std::to_string(i) + ": " + types[i % 5] + ", ";
  }
  return out + ") -> Result<(), Box<dyn std::error::Error>> where T: Clone, 'b: 'a";
}

std::string arms(size_t n) {
  std::string out = "\"sse2\" ";
  for (size_t i = 0; i < n; ++i) {
    out += "\"x86_64+avx\" | \"x86+sse\" => |a: u8, b| a as u32 + f::<u8, Vec<u16>>(b)?.g(), ";
    out += "_x if x < y => { 1 } ";
  }
  return out + "_ => 0";
}

template <class F>
double time_per_call(F&& f) {
  int reps = 0;
  auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  do {
    f();
    ++reps;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (elapsed < 0.3);
  return elapsed / reps;
}

void report(const char* what, size_t size, const TokenStream& tokens, double seconds) {
  size_t n = count_tokens(tokens);
  std::printf("%-22s %8zu %9zu tokens %10.1f us %7.1f ns/token\n", what, size, n, seconds * 1e6,
              seconds * 1e9 / static_cast<double>(n));
}

}  // namespace

int main() {
  std::printf("%-22s %8s %16s %13s %15s\n", "input", "size", "", "parse+print", "");
  for (size_t n : {1000, 10000, 50000, 200000}) {
    auto src = lex("fn f(x: u8) -> u8 " + body(n));
    if (!src.ok()) return 1;
    double t = time_per_call([&] {
      auto f = parse_item_fn(src->tokens);
      TokenStream out = f->tokens();
      if (out.empty()) std::abort();
    });
    report("body (tokens)", n, src->tokens, t);
  }
  for (size_t n : {10, 100, 1000, 5000}) {
    auto src = lex(signature(n) + " {}");
    if (!src.ok()) return 1;
    double t = time_per_call([&] {
      auto f = parse_item_fn(src->tokens);
      if (!f.ok()) std::abort();
      TokenStream out = f->tokens();
      if (out.empty()) std::abort();
    });
    report("signature (args)", n, src->tokens, t);
  }
  {
    // The road of a real call: a large signature and a 50,000-token body.
    auto src = lex(signature(200) + " " + body(50000));
    if (!src.ok()) return 1;
    double t = time_per_call([&] {
      auto f = parse_item_fn(src->tokens);
      if (!f.ok()) std::abort();
      TokenStream out = f->tokens();
      if (out.empty()) std::abort();
    });
    report("signature + body", 200, src->tokens, t);
  }
  for (size_t n : {10, 100, 1000, 5000}) {
    auto src = lex(arms(n));
    if (!src.ok()) return 1;
    double t = time_per_call([&] {
      Cursor c(src->tokens);
      if (!parse_lit_str(c).ok()) std::abort();
      TokenStream out;
      while (!c.empty()) {
        auto arm = parse_arm(c);
        if (!arm.ok()) std::abort();
        arm->to_tokens(out);
      }
    });
    report("match arms", n, src->tokens, t);
  }
  return 0;
}
