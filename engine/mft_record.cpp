#include "engine/mft_record.h"

#include "engine/attribute.h"

namespace kelvara::engine {
namespace {
constexpr std::uint8_t kSignature0 = 0x46;  // "F"
constexpr std::uint8_t kSignature1 = 0x49;  // "I"
// Type bytes above this one end the walk: the attributes a folder or file needs
// all come before it.
constexpr std::uint8_t kLastWalkedType = attribute_type::kIndexAllocation;
}  // namespace

RecordExamination ExamineRecord(std::span<const std::uint8_t> image, ImagePos p,
                                std::uint64_t record_size, ScanObserver& observer,
                                const bool& scan_running) {
  RecordExamination result;
  if (LoadU8(image, p + record_field::kSignature) != kSignature0 ||
      LoadU8(image, p + record_field::kSignature + 1) != kSignature1) {
    return result;
  }
  const ImagePos end = p + record_size;
  ImagePos a = p + LoadU16(image, p + record_field::kFirstAttribute);
  if (a > end) {
    return result;
  }
  AttributePositions& at = result.Positions;
  for (;;) {
    observer.ProcessMessages();
    if (!scan_running) {
      result.Kind = RecordKind::Interrupted;
      return result;
    }
    // An attribute may start on the first byte of the next record, not beyond.
    if (a > end) {
      return result;
    }
    if (LoadU32(image, a + attribute_field::kType) == attribute_type::kEndMarker) {
      break;
    }
    const std::uint8_t type = AttributeTypeByte(image, a);
    const std::uint16_t length = AttributeLength(image, a);
    if (length == 0) {
      return result;
    }
    switch (type) {
      case attribute_type::kStandardInformation:
        at.StdInfoAt = a;
        break;
      case attribute_type::kAttributeList:
        at.AttributeListAt = a;
        break;
      case attribute_type::kFileName:
        at.FileNameAt = a;
        ++at.FileNameCount;
        break;
      case attribute_type::kData:
        // A named stream (name length at byte 9) is not the file's data.
        if (LoadU8(image, a + attribute_field::kNameLength) == 0) {
          at.DataAt = a;
        }
        break;
      case attribute_type::kIndexRoot:
        at.IndexRootAt = a;
        break;
      case attribute_type::kIndexAllocation:
        at.IndexAllocationAt = a;
        break;
      default:
        break;
    }
    a += length;
    if (type > kLastWalkedType) {
      break;
    }
  }
  result.Kind =
      (at.IndexRootAt != 0 || at.IndexAllocationAt != 0) ? RecordKind::Folder : RecordKind::File;
  return result;
}

void ApplyFixups(std::span<std::uint8_t> image, ImagePos p, std::uint64_t record_size) {
  if (!InBounds(image, p, record_size)) {
    return;
  }
  const std::uint64_t array_offset = LoadU16(image, p + record_field::kUpdateSequenceOffset);
  const std::uint64_t entries = LoadU16(image, p + record_field::kUpdateSequenceCount);
  for (std::uint64_t i = 1; i < entries; ++i) {
    const std::uint64_t target = kFixupStride * i - 2;
    const std::uint64_t source = array_offset + 2 * i;
    if (target + 2 > record_size || source + 2 > record_size) {
      // Both grow with i: no later entry lies inside the record either.
      break;
    }
    image[p + target] = image[p + source];
    image[p + target + 1] = image[p + source + 1];
  }
}

}  // namespace kelvara::engine
