// The entry routines of the twelve macros, numbered by their position in the macro table.
#pragma once

#include <cstdint>

#include "tokens/tokens.hpp"

namespace kalvex {

enum class MacroId : uint32_t {
  Kalvex = 1,
  Target = 2,
  InheritTarget = 3,
  SelectedTarget = 4,
  TargetCfg = 5,
  TargetCfgAttr = 6,
  TargetCfgF = 7,
  TargetCfgImpl = 8,
  TargetCfgAttrImpl = 9,
  TargetCfgFImpl = 10,
  MatchTarget = 11,
  MatchTargetImpl = 12,
};

// Runs one entry: `args` and `item` for attribute macros, `item` alone (the input) for
// function-like ones. Throws Failure when the expansion fails outright.
TokenStream run_entry(MacroId id, TokenStream args, TokenStream item);

}  // namespace kalvex
