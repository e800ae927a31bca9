// The update-sequence fix-up on outside bytes: it stays inside the record and
// the image, and applying it again changes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/mft_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvara::engine;
  std::vector<std::uint8_t> image(data, data + size);
  for (ImagePos p = 0; p < image.size() || p == 0; p += kRecordSize / 2) {
    ApplyFixups(image, p);
    const std::vector<std::uint8_t> once = image;
    ApplyFixups(image, p);
    if (image != once) {
      std::abort();  // a second fix-up must give the same bytes
    }
  }
  return 0;
}
