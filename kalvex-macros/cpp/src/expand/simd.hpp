// The built-in SIMD target list that `targets = "simd"` stands for.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "expand/target.hpp"

namespace kalvex::simd {

struct SimdRow {
  std::string_view specifier;
  bool included;
};

extern const std::array<SimdRow, 23> simd_target_table;

// The targets of the included rows, in table order.
const std::vector<Target>& targets();

}  // namespace kalvex::simd
