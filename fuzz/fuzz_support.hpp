// What the entry-driving fuzz targets share: the input format, the check for internal errors
// and a token comparison that tolerates what the host's lexer cannot tell apart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "expand/entries.hpp"
#include "tokens/tokens.hpp"

namespace kalvex::fuzz {

// The first byte picks the macro; for attribute macros a `@@@` splits the rest into the
// argument text and the item text (without one, the arguments are empty).
struct EntryInput {
  MacroId id;
  std::string_view args;
  std::string_view item;
};

inline bool split_input(const uint8_t* data, size_t size, EntryInput& out) {
  if (size == 0) return false;
  out.id = MacroId(1 + data[0] % kMacroCount);
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  out.args = {};
  out.item = text;
  if (size_t cut = text.find("@@@"); cut != std::string_view::npos) {
    out.args = text.substr(0, cut);
    out.item = text.substr(cut + 3);
  }
  return true;
}

inline bool is_function_like(MacroId id) {
  switch (id) {
    case MacroId::SelectedTarget:
    case MacroId::TargetCfgF:
    case MacroId::TargetCfgFImpl:
    case MacroId::MatchTarget:
    case MacroId::MatchTargetImpl:
      return true;
    default:
      return false;
  }
}

[[noreturn]] inline void fail(const char* target, std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n%.*s\n", target, int(what.size()), what.data(),
               int(detail.size()), detail.data());
  std::abort();
}

// A Failure is the user's to see only when it is not the core's own fault. By its prefix: the
// rest of a message may quote the user's text.
inline bool is_internal_error(std::string_view message) {
  return message.substr(0, 22) == "kalvex: internal error";
}

// The spacing that a lexer gives back: a punctuation is joint only when another punctuation
// follows it in the same stream (and the `'` of a lifetime always is).
inline Spacing seen_spacing(const TokenStream& s, size_t i) {
  const TokenTree& t = s[i];
  if (t.spacing() != Spacing::Joint) return Spacing::Alone;
  if (t.punct_char() == '\'') return Spacing::Joint;
  return i + 1 < s.size() && s[i + 1].is_punct() ? Spacing::Joint : Spacing::Alone;
}

// Compares two streams tree by tree: kind, text, rawness, delimiter, the spacing as a lexer
// sees it, and (when asked) the spans of tokens and opening delimiters. On a difference,
// `where` describes the first one.
inline bool same_trees(const TokenStream& a, const TokenStream& b, bool spans, std::string& where) {
  if (a.size() != b.size()) {
    where = "stream lengths differ: " + std::to_string(a.size()) + " vs " +
            std::to_string(b.size()) + " at `" + a.to_string(true) + "` / `" + b.to_string(true) +
            "`";
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    const TokenTree& x = a[i];
    const TokenTree& y = b[i];
    bool same = x.kind() == y.kind();
    if (same && !x.is_group()) same = x.text() == y.text();
    if (same && x.is_ident()) same = x.is_raw() == y.is_raw();
    if (same && x.is_punct()) same = seen_spacing(a, i) == seen_spacing(b, i);
    if (same && x.is_group()) same = x.delimiter() == y.delimiter();
    if (same && spans) same = x.span() == y.span();
    if (!same) {
      auto describe = [](const TokenStream& s, size_t i) {
        TokenStream one{s[i]};
        std::string d = "`" + one.to_string(true) + "` (span " + std::to_string(s[i].span().raw());
        if (s[i].is_punct()) d += seen_spacing(s, i) == Spacing::Joint ? ", joint" : ", alone";
        return d + ")";
      };
      where = describe(a, i) + " vs " + describe(b, i);
      return false;
    }
    if (x.is_group() && !same_trees(x.stream(), y.stream(), spans, where)) return false;
  }
  return true;
}

}  // namespace kalvex::fuzz
