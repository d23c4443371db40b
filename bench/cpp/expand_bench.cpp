// The C++ side of one `kalvex` expansion, alone: the bridge's decode, the entry, and the encode,
// on a function like those of bench/expansion (a body of about 500 tokens). Prints what goes in
// and out (token counts, records of the output buffer) and the time per expansion. Run it under
// callgrind (`--repeat 1`) to see where the instructions go.
//
//   expand_bench [--targets simd|three] [--repeat N] [--dump FILE (the output buffer)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge.hpp"
#include "tokens/lexer.hpp"

namespace {

std::string function_text() {
  std::string f = "pub fn kernel_0(a: &[f32], b: &[f32], k: f32) -> f32 {\n";
  f += "    let n = a.len().min(b.len());\n    let mut acc = 0.0f32;\n";
  for (int j = 0; j < 24; ++j) {
    std::string s = std::to_string(j);
    f += "    let x" + s + " = a[(" + s + " + 0) % n] * k + b[(" + s + " * 3) % n] - " + s +
         ".5f32;\n";
    if (j % 2) f += "    acc += x" + s + ";\n";
  }
  f += "    acc\n}\n";
  return f;
}

size_t count_tokens(const kalvex::TokenStream& s) {
  size_t n = 0;
  for (const auto& t : s) n += 1 + (t.is_group() ? count_tokens(t.stream()) : 0);
  return n;
}

// Counts the records of an output buffer by tag (see bridge.hpp), and the text bytes.
void describe_output(const uint8_t* p, size_t len) {
  size_t counts[10] = {};
  size_t text_bytes = 0;
  size_t i = 0;
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
  };
  while (i < len) {
    uint8_t tag = p[i++];
    if (tag < 10) ++counts[tag];
    switch (tag) {
      case 0:
        i += 1 + 4;
        i += 4 + u32(i);
        break;
      case 1:
        i += 2 + 4;
        break;
      case 2:
        i += 4;
        i += 4 + u32(i);
        break;
      case 3:
        i += 1 + 4;
        break;
      case 4:
        break;
      case 5:
        i += 4;
        break;
      case 6:
        text_bytes += u32(i);
        i += 4 + u32(i);
        break;
      case 7:
        i += 4;
        i += 4 + u32(i);
        break;
      case 9:
        i += 4;
        break;
      default:
        std::printf("malformed output\n");
        return;
    }
  }
  std::printf(
      "output: %zu bytes; records: ident %zu, punct %zu, literal %zu (string %zu), "
      "group %zu, input ref %zu, text %zu (%zu bytes), text ref %zu\n",
      len, counts[0], counts[1], counts[2], counts[7], counts[3], counts[5], counts[6], text_bytes,
      counts[9]);
}

}  // namespace

int main(int argc, char** argv) {
  std::string targets = "simd";
  int repeat = 200;
  const char* dump = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--targets") && i + 1 < argc)
      targets = argv[++i];
    else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
      repeat = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--dump") && i + 1 < argc)
      dump = argv[++i];
  }
  std::string args_text = targets == "simd"
                              ? "targets = \"simd\""
                              : "targets(\"x86_64+avx512f+avx512bw\", \"x86_64+avx2+fma\", "
                                "\"x86_64+sse4.1\")";
  auto args = kalvex::lex(args_text);
  auto item = kalvex::lex(function_text(), uint32_t(args->spans.size()));
  if (!args || !item) {
    std::printf("the benchmark input does not lex\n");
    return 1;
  }
  const std::string args_buf = kalvex::bridge::encode_plain(args->tokens);
  const std::string item_buf = kalvex::bridge::encode_plain(item->tokens);
  std::printf("input: %zu + %zu tokens\n", count_tokens(args->tokens), count_tokens(item->tokens));

  auto expand = [&] {
    return kalvex_expand(1, reinterpret_cast<const uint8_t*>(args_buf.data()), args_buf.size(),
                         reinterpret_cast<const uint8_t*>(item_buf.data()), item_buf.size());
  };
  KalvexBuffer first = expand();
  if (first.status != 0) {
    std::printf("expansion failed: %.*s\n", int(first.len), reinterpret_cast<char*>(first.ptr));
    return 1;
  }
  describe_output(first.ptr, first.len);
  if (dump) {
    if (FILE* f = std::fopen(dump, "wb")) {
      std::fwrite(first.ptr, 1, first.len, f);
      std::fclose(f);
    }
  }
  kalvex_free(first);

  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeat; ++i) kalvex_free(expand());
  double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  std::printf("targets=%s: %.1f us per expansion (%d runs)\n", targets.c_str(),
              repeat ? us / repeat : 0.0, repeat);
  return 0;
}
