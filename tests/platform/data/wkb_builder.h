// GeoPackage geometry blobs built byte for byte in the tests, for shapes other programs may write
// but GDAL's tools refuse to make: the binary header ("GP", version 0, flags, srs id) followed by
// little-endian ISO well-known binary.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace kest::platform::data::test {

class WkbBuilder {
 public:
  WkbBuilder& Type(uint32_t code) {
    bytes_.push_back(1);  // little endian
    return U32(code);
  }
  WkbBuilder& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  WkbBuilder& Xy(double x, double y) {
    for (double d : {x, y}) {
      uint64_t v = std::bit_cast<uint64_t>(d);
      for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return *this;
  }
  // The blob: header with the flags given (bit 0 little endian, bit 5 the extended type), srs id
  // 0, no envelope.
  std::vector<uint8_t> Blob(uint8_t flags = 1) const {
    std::vector<uint8_t> out = {'G', 'P', 0, flags, 0, 0, 0, 0};
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    return out;
  }

 private:
  std::vector<uint8_t> bytes_;
};

inline std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace kest::platform::data::test
