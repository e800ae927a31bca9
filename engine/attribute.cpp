/*
 * Reads the size of an attribute's data straight from its header, choosing the field by residency.
 */
#include "engine/attribute.h"

namespace kelvara::engine {

std::int64_t ReadDataSize(std::span<const std::uint8_t> image, ImagePos data_at) {
  if (IsResident(image, data_at)) {
    return LoadU16(image, data_at + attribute_field::kValueLength);
  }
  return LoadI64(image, data_at + attribute_field::kRealSize);
}

}  // namespace kelvara::engine
