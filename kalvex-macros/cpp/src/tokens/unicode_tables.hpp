// The generated character-class tables behind unicode.hpp (see tools/gen_unicode.py).
#pragma once

#include <cstddef>

namespace kalvex::unicode::tables {

// An inclusive range of code points. Tables are sorted, merged and non-adjacent.
struct CodeRange {
  char32_t first;
  char32_t last;
};

struct RangeTable {
  const CodeRange* ranges;
  size_t size;
};

extern const char kUnicodeVersion[];
extern const RangeTable xid_start;
extern const RangeTable xid_continue;
// Alphabetic, or general category Nd, Nl or No.
extern const RangeTable letter_or_number;
// Zs but the space, Zl, Zp, Cc, Cf, Cs, Co, Cn.
extern const RangeTable not_printable;
extern const RangeTable grapheme_extend;

}  // namespace kalvex::unicode::tables
