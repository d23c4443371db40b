// Every entry of the macro table on lexed input (format: fuzz_support.hpp). An entry may fail
// outright (Failure) on input only hand-written invocations can give, but never with an
// internal error; its output must print as text that lexes back to the same tokens. Anything
// else (a crash, a hang, another exception, a sanitizer report) is a bug.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "expand/entries.hpp"
#include "fuzz_support.hpp"
#include "tokens/error.hpp"
#include "tokens/lexer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kalvex;
  fuzz::EntryInput in;
  if (!fuzz::split_input(data, size, in)) return 0;
  auto args = lex(in.args);
  if (!args) return 0;
  auto item = lex(in.item, uint32_t(args->spans.size()));
  if (!item) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  TokenStream out;
  try {
    out = run_entry(in.id, std::move(args->tokens), std::move(item->tokens));
  } catch (const Failure& f) {
    if (fuzz::is_internal_error(f.message())) fuzz::fail("fuzz_entries", f.message(), input);
    return 0;
  }
  // The output as source text, invisible groups marked, re-lexed as a fragment.
  const std::string printed = out.to_string(true);
  TokenStream again;
  try {
    again = lex_with_span(printed, Span::call_site());
  } catch (const Failure& f) {
    fuzz::fail("fuzz_entries", "the output does not lex: " + f.message(), printed);
  }
  std::string where;
  if (!fuzz::same_trees(out, again, false, where))
    fuzz::fail("fuzz_entries", "the output lexes differently: " + where, printed);
  return 0;
}
