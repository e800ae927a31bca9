#include "engine/records/file_attributes.h"

#include <algorithm>
#include <optional>

#include "engine/ntfs/attribute.h"
#include "engine/ntfs/attribute_list.h"
#include "engine/ntfs/data_bounds.h"
#include "engine/ntfs/data_runs.h"
#include "engine/ntfs/file_name.h"
#include "engine/records/mft_record.h"
#include "engine/volume/volume_reader.h"

namespace kelvara::engine {
namespace {

// The attribute of record that matches type, name and (for a non-resident
// attribute) first VCN.
bool FindInRecord(std::span<const std::uint8_t> record, std::uint32_t type,
                  std::span<const std::uint8_t> name, std::uint64_t start_vcn,
                  RecordAttribute& found) {
  AttributeCursor walk(record);
  RecordAttribute attribute;
  while (walk.Next(attribute)) {
    if (attribute.Type == type && attribute.NameIs(name) && attribute.StartVcn() == start_vcn) {
      found = attribute;
      return true;
    }
  }
  return false;
}

// The extension record numbered number that belongs to the base record with
// reference base_reference, fixed up; empty when the image holds none.
std::span<const std::uint8_t> FindExtensionRecord(ImagedVolume& session, std::uint64_t number,
                                                  std::uint16_t sequence,
                                                  std::uint64_t base_reference) {
  const std::span<std::uint8_t> image(session.MFTImage);
  const std::uint64_t record_size = RecordBytes(session.Geometry);
  for (const ImagePos q : session.Records.Find(image, session.MFTImageSize, record_size, number)) {
    ApplyFixups(image, q, record_size);
    const std::span<const std::uint8_t> record =
        image.subspan(static_cast<std::size_t>(q), static_cast<std::size_t>(record_size));
    if (LoadU64(record, record_field::kBaseRecord) == base_reference &&
        (sequence == 0 || LoadU16(record, record_field::kSequenceNumber) == sequence)) {
      return record;
    }
  }
  return {};
}

}  // namespace

bool ReadNonResidentValue(const ImagedVolume& session, const RecordAttribute& attribute,
                          std::int64_t max_bytes, WorkObserver& observer,
                          std::vector<std::uint8_t>& value) {
  value.clear();
  const std::int64_t cluster_bytes = session.Geometry.BytesPerCluster;
  const std::int64_t sector_bytes = session.Geometry.BytesPerSector;
  const std::int64_t size = std::clamp<std::int64_t>(attribute.RealSize(), 0, max_bytes);
  if (cluster_bytes <= 0 || sector_bytes <= 0 || cluster_bytes % sector_bytes != 0) {
    return size == 0;
  }
  const std::vector<DataRun> runs = DecodeDataRuns(
      attribute.Bytes, LoadU16(attribute.Bytes, attribute_field::kRunListOffset), observer);
  value.reserve(static_cast<std::size_t>(size));
  bool whole = true;
  std::vector<std::uint8_t> cluster(static_cast<std::size_t>(cluster_bytes));
  for (const DataRun& run : runs) {
    for (std::int64_t i = 0; i < run.Clusters && static_cast<std::int64_t>(value.size()) < size;
         ++i) {
      std::fill(cluster.begin(), cluster.end(), std::uint8_t{0});
      if (!run.Hole) {
        // A start near the end of the range (a damaged list) has clusters
        // past it, or sectors, that no volume holds.
        const std::optional<ClusterNumber> at = run.StartCluster.Plus(i);
        const std::optional<SectorNumber> sector =
            at ? FirstSectorOf(*at, session.Geometry.SectorPerCluster) : std::nullopt;
        if (!sector || !ReadSectors(session, *sector, cluster.data(),
                                    static_cast<std::int32_t>(cluster_bytes))) {
          whole = false;
        }
      }
      const auto take = static_cast<std::size_t>(
          std::min<std::int64_t>(cluster_bytes, size - static_cast<std::int64_t>(value.size())));
      value.insert(value.end(), cluster.begin(),
                   cluster.begin() + static_cast<std::ptrdiff_t>(take));
    }
  }
  return whole && static_cast<std::int64_t>(value.size()) == size;
}

FileAttributes CollectFileAttributes(ImagedVolume& session, ImagePos p, WorkObserver& observer) {
  FileAttributes result;
  const std::span<std::uint8_t> image(session.MFTImage);
  const std::uint64_t record_size = RecordBytes(session.Geometry);
  if (!InBounds(image, p, record_size)) {
    result.Damaged = true;
    return result;
  }
  ApplyFixups(image, p, record_size);
  const std::span<const std::uint8_t> base =
      image.subspan(static_cast<std::size_t>(p), static_cast<std::size_t>(record_size));

  RecordAttribute list;
  bool has_list = false;
  // The walk goes on past $DATA to the same last attribute as the scan's, so
  // that both call the same records Damaged; only attributes up to $DATA are
  // collected (they are stored in type order).
  AttributeCursor walk(base, kDecoderCursor);
  RecordAttribute attribute;
  bool collecting = true;
  while (walk.Next(attribute)) {
    collecting = collecting && attribute.Type <= attribute_type::kData;
    if (!collecting) {
      continue;
    }
    observer.ProcessMessages();
    if (attribute.Type == attribute_type::kAttributeList && !has_list) {
      list = attribute;
      has_list = true;
    }
    result.Attributes.push_back(FileAttribute{base, attribute, false, attribute.Type,
                                              attribute.Name, attribute.StartVcn()});
  }
  result.Damaged = walk.Damaged();
  if (!has_list) {
    return result;
  }
  result.HasList = true;

  std::span<const std::uint8_t> list_value = list.Value();
  if (list.NonResident) {
    result.ListIncomplete =
        !ReadNonResidentValue(session, list, kMaxAttributeListBytes, observer, result.ListBytes);
    list_value = result.ListBytes;
  }
  const std::uint64_t base_number = LoadU32(base, record_field::kRecordNumber);
  const std::uint64_t base_reference =
      base_number | (std::uint64_t{LoadU16(base, record_field::kSequenceNumber)} << kSequenceShift);
  for (const AttributeListEntry& entry : ParseAttributeList(list_value)) {
    // Entries that name the base record describe attributes already collected.
    if (entry.RecordNumber == base_number) {
      continue;
    }
    FileAttribute piece{{}, {}, false, entry.Type, entry.Name, entry.StartVcn};
    const std::span<const std::uint8_t> record =
        FindExtensionRecord(session, entry.RecordNumber, entry.Sequence, base_reference);
    if (!record.empty() &&
        FindInRecord(record, entry.Type, entry.Name, entry.StartVcn, piece.Attribute)) {
      piece.Record = record;
    } else {
      piece.Missing = true;
    }
    result.Attributes.push_back(piece);
  }
  return result;
}

FileNames ListFileNames(ImagedVolume& session, ImagePos p) {
  WorkObserver quiet;
  const FileAttributes attributes = CollectFileAttributes(session, p, quiet);
  FileNames result;
  std::vector<LinkName> short_names;
  for (const FileAttribute& attribute : attributes.Attributes) {
    if (attribute.Missing) {
      continue;
    }
    if (attribute.Type == attribute_type::kFileName && !attribute.Attribute.NonResident) {
      const std::span<const std::uint8_t> value = attribute.Attribute.Value();
      LinkName link{ParentNumberOf(value), NameOf(value)};
      std::vector<LinkName>& names =
          LoadU8(value, file_name_value::kNameSpace) == file_name_value::kShortNameSpace
              ? short_names
              : result.Names;
      if (std::find(names.begin(), names.end(), link) == names.end()) {
        names.push_back(std::move(link));
      }
    } else if (IsUnnamedData(attribute.Type, attribute.Name) && attribute.StartVcn == 0 &&
               !attributes.Damaged) {
      // A Damaged walk gives no data, as in the decoder.
      result.DataSize = attribute.Attribute.DataSize();
      result.SizeDamaged = false;
      if (attribute.Attribute.NonResident) {
        const BoundedSizes sizes = BoundDataSizes(attribute.Attribute.Bytes, session.Geometry);
        result.DataSize = sizes.Size;
        result.SizeDamaged = sizes.Damaged();
      }
    }
  }
  if (result.Names.empty()) {
    result.Names = std::move(short_names);
  }
  return result;
}

}  // namespace kelvara::engine
