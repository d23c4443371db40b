// Every entry of the macro table on lexed input. The first byte picks the macro; for attribute
// macros a `@@@` line splits the text into the argument stream and the item stream. An entry may
// fail outright (Failure) on input only hand-written invocations can give; anything else — a
// crash, a hang, another exception, a sanitizer report — is a bug.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "expand/entries.hpp"
#include "tokens/error.hpp"
#include "tokens/lexer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kalvex;
  if (size == 0) return 0;
  const auto id = MacroId(1 + data[0] % kMacroCount);
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view args_text, item_text = text;
  if (size_t cut = text.find("@@@"); cut != std::string_view::npos) {
    args_text = text.substr(0, cut);
    item_text = text.substr(cut + 3);
  }
  auto args = lex(args_text);
  if (!args) return 0;
  auto item = lex(item_text, uint32_t(args->spans.size()));
  if (!item) return 0;
  try {
    (void)run_entry(id, std::move(args->tokens), std::move(item->tokens));
  } catch (const Failure&) {
  }
  return 0;
}
