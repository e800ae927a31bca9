#include "engine/file_record_decoder.h"

#include <algorithm>
#include <span>

#include "engine/attribute.h"
#include "engine/data_runs.h"
#include "engine/mft_record.h"

namespace kelvara::engine {
namespace {

// Type bytes above $DATA end the decoder's walk ($INDEX_ROOT and later types,
// and the end marker).
constexpr std::uint8_t kLastDecodedType = attribute_type::kData;
// An attribute's type and 16-bit length lie in its first six bytes.
constexpr std::uint64_t kAttributeHeadBytes = 6;

// The position (inside the record) of the last $DATA attribute before the
// first type above $DATA, or 0 when there is none or the walk cannot finish
// inside the record.
ImagePos FindDataAttribute(std::span<const std::uint8_t> record, ScanObserver& observer) {
  ImagePos a = LoadU16(record, record_field::kFirstAttribute);
  ImagePos data_at = 0;
  for (;;) {
    if (a >= record.size()) {
      return 0;
    }
    const std::uint8_t type = AttributeTypeByte(record, a);
    if (type > kLastDecodedType) {
      return data_at;
    }
    observer.ProcessMessages();
    if (!InBounds(record, a, kAttributeHeadBytes)) {
      return 0;
    }
    const std::uint16_t length = AttributeLength(record, a);
    if (length == 0) {
      return 0;
    }
    if (type == attribute_type::kData) {
      data_at = a;
    }
    a += length;
  }
}

}  // namespace

bool DecodeFileRecord(ScanSession& session, std::int64_t offset, ScanObserver& observer) {
  TMFTFile& file = session.CurrentFile;
  file.RunList.clear();
  file.DataResident = false;
  file.ResidentSize = 0;
  file.DataSize = 0;

  const std::span<std::uint8_t> image(session.MFTImage);
  if (offset < 0 || !InBounds(image, static_cast<ImagePos>(offset), kRecordSize)) {
    return false;
  }
  const auto p = static_cast<ImagePos>(offset);
  ApplyFixups(image, p);
  const std::span<const std::uint8_t> record =
      image.subspan(static_cast<std::size_t>(p), static_cast<std::size_t>(kRecordSize));

  const ImagePos d = FindDataAttribute(record, observer);
  // The record header lies before any attribute, so a $DATA is never at 0.
  if (d == 0) {
    return true;
  }
  if (IsResident(record, d)) {
    file.DataResident = true;
    const std::uint64_t length = LoadU16(record, d + attribute_field::kValueLength);
    // A value that reaches past the record is cut at the record's end.
    const ImagePos value_at =
        std::min<ImagePos>(d + LoadU16(record, d + attribute_field::kValueOffset), record.size());
    const std::uint64_t kept = std::min<std::uint64_t>(length, record.size() - value_at);
    file.ResidentData.assign(record.begin() + static_cast<std::ptrdiff_t>(value_at),
                             record.begin() + static_cast<std::ptrdiff_t>(value_at + kept));
    file.ResidentSize = static_cast<std::int32_t>(kept);
    file.DataSize = static_cast<std::int64_t>(kept);
    return true;
  }
  file.DataSize = LoadI64(record, d + attribute_field::kRealSize);
  const ImagePos runs_at = d + LoadU16(record, d + attribute_field::kRunListOffset);
  file.RunList = DecodeDataRuns(record, runs_at, observer);
  return true;
}

}  // namespace kelvara::engine
