#include "expand/simd.hpp"

#include "tokens/literal.hpp"

namespace kalvex::simd {

// Within one architecture the rows go from the richest feature set to the poorest: the
// dispatchers take the first target whose features are all available. Rows that are not
// included are never read.
const std::array<SimdRow, 23> simd_target_table = {{
    {"x86_64+avx+avx2+avx512bw+avx512cd+avx512dq+avx512f+avx512vl+bmi1+bmi2+cmpxchg16b+f16c+fma+"
     "lzcnt+movbe+popcnt+sse3+sse4.1+sse4.2+ssse3+xsave",
     true},
    {"x86_64+avx+avx2+bmi1+bmi2+cmpxchg16b+f16c+fma+lzcnt+movbe+popcnt+sse3+sse4.1+sse4.2+ssse3+"
     "xsave",
     true},
    {"x86_64+cmpxchg16b+popcnt+sse3+sse4.1+sse4.2+ssse3", true},
    {"x86+avx+avx2+avx512bw+avx512cd+avx512dq+avx512f+avx512vl+bmi1+bmi2+cmpxchg16b+f16c+fma+"
     "lzcnt+movbe+popcnt+sse3+sse4.1+sse4.2+ssse3+xsave",
     true},
    {"x86+avx+avx2+bmi1+bmi2+cmpxchg16b+f16c+fma+lzcnt+movbe+popcnt+sse3+sse4.1+sse4.2+ssse3+"
     "xsave",
     true},
    {"x86+cmpxchg16b+popcnt+sse3+sse4.1+sse4.2+ssse3", true},
    {"x86+sse+sse2", true},
    {"aarch64+fp16+sve+sve2", true},
    {"aarch64+fp16+sve", true},
    {"arm+neon", false},
    {"loongarch64+lasx", true},
    {"mips+msa", false},
    {"mips64+msa", false},
    {"powerpc+altivec+vsx", false},
    {"powerpc+altivec", false},
    {"powerpc64+altivec+vsx", false},
    {"powerpc64+altivec", false},
    {"riscv32+v", false},
    {"riscv64+v", false},
    {"s390x+vector+vector-enhancements-1+vector-enhancements-2+vector-enhancements-3", true},
    {"s390x+vector+vector-enhancements-1+vector-enhancements-2", true},
    {"s390x+vector+vector-enhancements-1", true},
    {"s390x+vector", true},
}};

const std::vector<Target>& targets() {
  // Parsed once per process (a thread-safe one-time initialisation; never changed after).
  static const std::vector<Target> parsed = [] {
    std::vector<Target> out;
    for (const SimdRow& row : simd_target_table) {
      if (!row.included) continue;
      auto target = Target::parse(make_string_literal(row.specifier, Span::call_site()));
      if (!target) {
        throw Failure("kalvex: built-in SIMD target \"" + std::string(row.specifier) +
                      "\" does not parse: " + target.error().message);
      }
      out.push_back(std::move(target).value());
    }
    return out;
  }();
  return parsed;
}

}  // namespace kalvex::simd
