// The LZNT1 decoder: the published example, stored and short chunks, and
// damaged data that must neither crash nor read or write outside its buffers.

#include "engine/ntfs/lznt1.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvara::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The worked example of the format's public description: 59 bytes, one
// compressed chunk, for a 142-byte text (its final NUL included).
const Bytes kExample = {0x38, 0xb0, 0x88, 0x46, 0x23, 0x20, 0x00, 0x20, 0x47, 0x20, 0x41, 0x00,
                        0x10, 0xa2, 0x47, 0x01, 0xa0, 0x45, 0x20, 0x44, 0x00, 0x08, 0x45, 0x01,
                        0x50, 0x79, 0x00, 0xc0, 0x45, 0x20, 0x05, 0x24, 0x13, 0x88, 0x05, 0xb4,
                        0x02, 0x4a, 0x44, 0xef, 0x03, 0x58, 0x02, 0x8c, 0x09, 0x16, 0x01, 0x48,
                        0x45, 0x00, 0xbe, 0x00, 0x9e, 0x00, 0x04, 0x01, 0x18, 0x90, 0x00};
const std::string kExampleText =
    "F# F# G A A G F# E D D E F# F# E E F# F# G A A G F# E D D E F# E D D E E F# D E F# G F# D E "
    "F# G F# E D E A F# F# G A A G F# E D D E F# E D D";

TEST(Lznt1, DecodesThePublishedExample) {
  Bytes out(65536, 0);
  ASSERT_TRUE(DecompressLznt1(kExample, out));
  Bytes expected(kExampleText.begin(), kExampleText.end());
  expected.push_back(0);
  expected.resize(out.size(), 0);  // the rest of the unit is zeros
  EXPECT_EQ(out, expected);
}

TEST(Lznt1, StoredChunksFillTheirOwn4096Bytes) {
  // Two stored chunks of 4096 bytes, then the end header.
  Bytes in;
  for (int chunk = 0; chunk < 2; ++chunk) {
    in.push_back(0xFF);
    in.push_back(0x3F);  // size 4096, not compressed
    for (int i = 0; i < 4096; ++i) {
      in.push_back(static_cast<std::uint8_t>(chunk * 100 + i));
    }
  }
  in.push_back(0);
  in.push_back(0);
  Bytes out(3 * 4096, 0xEE);
  ASSERT_TRUE(DecompressLznt1(in, out));
  for (int i = 0; i < 8192; ++i) {
    ASSERT_EQ(out[static_cast<std::size_t>(i)],
              static_cast<std::uint8_t>((i / 4096) * 100 + i % 4096))
        << i;
  }
  EXPECT_EQ(out[8192], 0xEE);  // nothing written past the last chunk
}

TEST(Lznt1, DamagedDataIsRefusedWithinBounds) {
  struct Case {
    const char* Name;
    Bytes In;
  };
  const std::vector<Case> cases = {
      {"ChunkReachesPastTheInput", {0x10, 0xB0, 0x00, 'a'}},
      {"ReferenceBeforeTheChunkStart", {0x02, 0xB0, 0x01, 0x00, 0x10}},
      {"StoredChunkTooLongForTheOutput", {0xFF, 0x3F}},
      {"ReferenceWithOneByteLeft", {0x02, 0xB0, 0x02, 'a', 0x05}},
  };
  for (const Case& c : cases) {
    Bytes out(16, 0);
    EXPECT_FALSE(DecompressLznt1(c.In, out)) << c.Name;
  }
  // Every cut of the example: never a read or write outside the buffers.
  for (std::size_t size = 0; size <= kExample.size(); ++size) {
    Bytes out(200, 0);
    (void)DecompressLznt1(
        Bytes(kExample.begin(), kExample.begin() + static_cast<std::ptrdiff_t>(size)), out);
  }
}

}  // namespace
}  // namespace kelvara::engine
