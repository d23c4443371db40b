// Decoding arbitrary buffers must fail cleanly or give a stream that encodes and decodes back.
#include <cstddef>
#include <cstdint>

#include "bridge.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kalvex;
  std::string_view buf(reinterpret_cast<const char*>(data), size);
  auto decoded = bridge::decode(buf, 0);
  if (!decoded) return 0;
  (void)bridge::encode(decoded->stream);
  auto again = bridge::decode(bridge::encode_plain(decoded->stream), 0);
  if (!again || !(again->stream == decoded->stream)) __builtin_trap();
  return 0;
}
