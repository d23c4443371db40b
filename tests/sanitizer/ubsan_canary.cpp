// Checks the build configuration, not the product: a signed overflow that UBSan reports. Built
// with the project's sanitizer flags, the program must stop with a non-zero exit code; if it
// returns 0, UBSan reports cannot fail the tests.
#include <climits>
#include <cstdio>

int main(int argc, char**) {
  volatile int big = INT_MAX;
  int sum = big + argc;  // argc >= 1: overflows
  std::printf("overflow not caught: %d\n", sum);
  return 0;
}
