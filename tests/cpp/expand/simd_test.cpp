/*
 * Pins the list that simd::targets() derives from simd_target_table: the rows marked included, in
 * table order. One test compares the list with the table and then checks counts and single entries
 * by index; the other checks what is left out. Adding, moving or toggling a row therefore means
 * updating the numbers here.
 */
#include "expand/simd.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalvex {
namespace {

// Joins architecture and features with `+` again; without features the result is the bare
// architecture.
std::string specifier(const Target& target) {
  std::string out = target.arch;
  for (const std::string& feature : target.features) out += "+" + feature;
  return out;
}

TEST(SimdTargets, IncludedRowsInTableOrder) {
  std::vector<Target> targets = simd::targets();
  std::vector<std::string> specifiers;
  for (const Target& t : targets) specifiers.push_back(specifier(t));
  // Each row's features are already sorted, so a target prints back as its row.
  std::vector<std::string> expected;
  for (const simd::SimdRow& row : simd::simd_target_table) {
    if (row.included) expected.emplace_back(row.specifier);
  }
  EXPECT_EQ(specifiers, expected);

  ASSERT_EQ(targets.size(), 14u);
  std::vector<std::string> archs;
  for (const Target& t : targets) archs.push_back(t.arch);
  EXPECT_EQ(archs, (std::vector<std::string>{"x86_64", "x86_64", "x86_64", "x86", "x86", "x86",
                                             "x86", "aarch64", "aarch64", "loongarch64", "s390x",
                                             "s390x", "s390x", "s390x"}));
  EXPECT_EQ(targets.front().features.size(), 20u);
  EXPECT_EQ(specifier(targets.back()), "s390x+vector");
  EXPECT_EQ(specifier(targets[6]), "x86+sse+sse2");
  EXPECT_EQ(targets[2].features_string(), "cmpxchg16b_popcnt_sse3_sse41_sse42_ssse3");
  EXPECT_EQ(targets[12].features_string(), "vector_vector_enhancements_1");

  // None would be dropped as a duplicate or refused for lacking features.
  for (size_t i = 0; i < targets.size(); ++i) {
    // The inner loop stops before `i`, so each pair is compared once and no target with itself.
    EXPECT_FALSE(targets[i].features.empty()) << i;
    for (size_t j = 0; j < i; ++j) EXPECT_NE(targets[i], targets[j]) << i << " " << j;
  }
}

TEST(SimdTargets, TableRowsLeftOut) {
  ASSERT_EQ(simd::simd_target_table.size(), 23u);
  size_t included = 0;
  // The flag adds 1 or 0 to the count.
  for (const simd::SimdRow& row : simd::simd_target_table) included += row.included;
  EXPECT_EQ(included, 14u);
  for (const Target& t : simd::targets()) {
    for (const char* arch :
         {"arm", "mips", "mips64", "powerpc", "powerpc64", "riscv32", "riscv64"}) {
      EXPECT_NE(t.arch, arch);
    }
  }
  // These indexes count all 23 table rows, including those left out, unlike the indexes into
  // targets() above.
  EXPECT_EQ(simd::simd_target_table[9].specifier, "arm+neon");
  EXPECT_FALSE(simd::simd_target_table[9].included);
  EXPECT_EQ(simd::simd_target_table[19].specifier,
            "s390x+vector+vector-enhancements-1+vector-enhancements-2+vector-enhancements-3");
}

}  // namespace
}  // namespace kalvex
