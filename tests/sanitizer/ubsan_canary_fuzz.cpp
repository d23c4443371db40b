// The build-configuration check of ubsan_canary.cpp for the fuzz targets' flags: every input
// overflows, so one run must end with a non-zero exit code.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t size) {
  volatile int big = INT_MAX;
  int sum = big + int(size % 2) + 1;  // always overflows
  std::printf("overflow not caught: %d\n", sum);
  return 0;
}
