// The entry routines of the twelve macros, numbered by their position in the macro table.
#pragma once

#include <cstdint>

#include "tokens/tokens.hpp"

namespace kalvex {

// The macro table, in table order: number, enumerator, name. The Rust side names the same
// numbers in kalvex-macros/src/lib.rs (`macro_id`), where the table itself is.
#define KALVEX_MACROS(X)                        \
  X(1, Kalvex, kalvex)                          \
  X(2, Target, target)                          \
  X(3, InheritTarget, inherit_target)           \
  X(4, SelectedTarget, selected_target)         \
  X(5, TargetCfg, target_cfg)                   \
  X(6, TargetCfgAttr, target_cfg_attr)          \
  X(7, TargetCfgF, target_cfg_f)                \
  X(8, TargetCfgImpl, target_cfg_impl)          \
  X(9, TargetCfgAttrImpl, target_cfg_attr_impl) \
  X(10, TargetCfgFImpl, target_cfg_f_impl)      \
  X(11, MatchTarget, match_target)              \
  X(12, MatchTargetImpl, match_target_impl)

enum class MacroId : uint32_t {
#define KALVEX_MACRO_ID(number, Name, name) Name = number,
  KALVEX_MACROS(KALVEX_MACRO_ID)
#undef KALVEX_MACRO_ID
};

// How many macros the table holds; their numbers run from 1 to kMacroCount.
inline constexpr uint32_t kMacroCount = 0
#define KALVEX_MACRO_COUNT(number, Name, name) +1
    KALVEX_MACROS(KALVEX_MACRO_COUNT)
#undef KALVEX_MACRO_COUNT
    ;

// Runs one entry: `args` and `item` for attribute macros, `item` alone (the input) for
// function-like ones. Throws Failure when the expansion fails outright.
TokenStream run_entry(MacroId id, TokenStream args, TokenStream item);

}  // namespace kalvex
