#include "engine/today/ntfs_allocation.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/image_bytes.h"
#include "engine/ntfs/attribute.h"
#include "engine/ntfs/attribute_cursor.h"
#include "engine/ntfs/boot_sector.h"
#include "engine/ntfs/known_record.h"
#include "engine/ntfs/mft_record_header.h"
#include "engine/records/mft_record.h"

namespace kelvara::engine {
namespace {

// An unnamed attribute of one type found in a record: its data, either
// resident bytes or runs with a real size.
struct SystemAttribute {
  bool Found = false;
  bool NonResident = false;
  std::vector<std::uint8_t> Value;  // resident
  std::vector<DataRun> Runs;        // non-resident
  std::int64_t RealSize = 0;        // non-resident
};

// Fixes up and walks a system record; nothing when it is no whole "FILE"
// record or its walk is damaged. number: the record's number, checked
// against the one it stores.
std::optional<std::vector<std::uint8_t>> WholeRecord(std::vector<std::uint8_t> record,
                                                     std::int64_t number) {
  const std::span<const std::uint8_t> bytes(record);
  if (record.size() < record_header::kHeaderSize || !HasFullSignature(bytes) ||
      IsExtensionRecord(bytes, 0) || ReadRecordNumber(bytes, 0) != number) {
    return std::nullopt;
  }
  ApplyFixups(record, 0, record.size());
  return record;
}

// The unnamed attribute of type `type` of a whole record; a damaged walk, an
// attribute list (the attribute may then lie in an extension record) or a
// piece that starts past VCN 0 gives nothing.
std::optional<SystemAttribute> FindUnnamed(std::span<const std::uint8_t> record, std::uint32_t type,
                                           WorkObserver& observer) {
  AttributeCursor cursor(record);
  RecordAttribute a;
  SystemAttribute found;
  while (cursor.Next(a)) {
    if (a.Type == attribute_type::kAttributeList) {
      return std::nullopt;
    }
    if (a.Type != type || !a.Name.empty()) {
      continue;
    }
    found.Found = true;
    found.NonResident = a.NonResident;
    if (!a.NonResident) {
      found.Value.assign(a.Value().begin(), a.Value().end());
    } else {
      if (a.StartVcn() != 0 || a.RealSize() < 0) {
        return std::nullopt;
      }
      found.Runs =
          DecodeDataRuns(a.Bytes, LoadU16(a.Bytes, attribute_field::kRunListOffset), observer);
      found.RealSize = a.RealSize();
    }
  }
  if (cursor.Damaged()) {
    return std::nullopt;
  }
  return found;
}

TodayAllocation Unknown(std::string reason) {
  return UnknownAllocation("NTFS", std::move(reason));
}

// Today's volume as its boot sector states it.
struct NtfsLayout {
  std::int64_t SectorBytes = 0;
  std::uint64_t TotalSectors = 0;
  std::uint64_t MftCluster = 0;
  std::int64_t ClusterBytes = 0;
  std::int64_t RecordBytes = 0;
  std::int64_t Clusters = 0;
};

// The layout from the boot sector in head, or nothing with the reason in fault.
std::optional<NtfsLayout> ReadLayout(std::span<const std::uint8_t> head, std::string& fault) {
  if (head.size() < static_cast<std::size_t>(kProbeReadStep)) {
    fault = "today's NTFS boot sector could not be read";
    return std::nullopt;
  }
  const BootSector boot = ReadBootSector(head);
  const std::uint16_t bytes_per_sector = boot.BytesPerSector;
  const std::uint8_t spc_byte = boot.SectorsPerClusterByte;
  const std::uint64_t total_sectors = boot.TotalSectors;
  const std::uint64_t mft_cluster = boot.MftCluster;
  const std::string geometry_fault = GeometryFault(boot);
  if (!geometry_fault.empty()) {
    fault = "today's NTFS boot sector cannot be used: " + geometry_fault;
    return std::nullopt;
  }
  NtfsLayout layout;
  layout.SectorBytes = bytes_per_sector;
  layout.TotalSectors = total_sectors;
  layout.MftCluster = mft_cluster;
  layout.ClusterBytes =
      static_cast<std::int64_t>(*DecodeSectorsPerCluster(spc_byte)) * bytes_per_sector;
  layout.RecordBytes = *DecodeRecordSizeByte(boot.ClustersPerRecordByte, layout.ClusterBytes);
  layout.Clusters = static_cast<std::int64_t>(
      total_sectors / static_cast<std::uint64_t>(*DecodeSectorsPerCluster(spc_byte)));
  return layout;
}

// Today's MFT from its record 0, which lies at the MFT's first cluster: its
// runs (reaching at least the system records up to $Bitmap) and its bitmap of
// records in use. Nothing with the reason in fault.
std::optional<TodayMft> ReadTodaysMft(const Volume& session, const NtfsLayout& layout,
                                      WorkObserver& observer, std::string& fault) {
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(layout.RecordBytes));
  if (!ReadVolumeBytes(session, static_cast<std::int64_t>(layout.MftCluster) * layout.ClusterBytes,
                       raw)) {
    fault = "the first record of today's MFT could not be read";
    return std::nullopt;
  }
  const auto mft_record = WholeRecord(std::move(raw), RecordNumber(KnownRecord::Mft));
  if (!mft_record) {
    fault = "the first record of today's MFT ($MFT) is damaged";
    return std::nullopt;
  }
  const auto mft_data = FindUnnamed(*mft_record, attribute_type::kData, observer);
  const auto mft_bitmap = FindUnnamed(*mft_record, attribute_type::kBitmap, observer);
  if (!mft_data || !mft_data->Found || !mft_data->NonResident || !mft_bitmap ||
      !mft_bitmap->Found) {
    fault = "today's $MFT record does not hold its runs and its bitmap of records";
    return std::nullopt;
  }
  TodayMft mft;
  mft.Runs = mft_data->Runs;
  mft.ClusterBytes = layout.ClusterBytes;
  mft.RecordBytes = layout.RecordBytes;
  if (RunBytes(mft.Runs, layout.ClusterBytes) <
      (RecordNumber(KnownRecord::Bitmap) + 1) * layout.RecordBytes) {
    fault = "today's MFT runs do not reach its system records";
    return std::nullopt;
  }
  if (mft_bitmap->NonResident) {
    const std::int64_t size = std::min(mft_bitmap->RealSize, kAllocationChunkBytes * 4);
    mft.InUse.resize(static_cast<std::size_t>(size));
    if (!ReadRunBytes(session, mft_bitmap->Runs, layout.ClusterBytes, 0, mft.InUse)) {
      fault = "the bitmap of today's MFT records could not be read";
      return std::nullopt;
    }
  } else {
    mft.InUse = mft_bitmap->Value;
  }
  return mft;
}

// Adds to in_use the clusters that record 6, $Bitmap, marks (one bit per
// cluster of today's volume); false with the reason in fault.
bool AddTodaysClusters(const Volume& session, const NtfsLayout& layout, const TodayMft& mft,
                       WorkObserver& observer, AllocationRanges& in_use, std::string& fault) {
  const std::int64_t cluster_bytes = layout.ClusterBytes;
  const std::int64_t clusters = layout.Clusters;
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(layout.RecordBytes), 0);
  if (!ReadRunBytes(session, mft.Runs, cluster_bytes,
                    RecordNumber(KnownRecord::Bitmap) * layout.RecordBytes, raw)) {
    fault = "today's $Bitmap record could not be read";
    return false;
  }
  const auto bitmap_record = WholeRecord(std::move(raw), RecordNumber(KnownRecord::Bitmap));
  const auto bitmap =
      bitmap_record ? FindUnnamed(*bitmap_record, attribute_type::kData, observer) : std::nullopt;
  if (!bitmap || !bitmap->Found) {
    fault = "today's $Bitmap record is damaged";
    return false;
  }
  const std::int64_t bitmap_bytes = (clusters + 7) / 8;
  if (!bitmap->NonResident) {
    if (static_cast<std::int64_t>(bitmap->Value.size()) < bitmap_bytes) {
      fault = "today's cluster bitmap is shorter than the volume";
      return false;
    }
    in_use.AddSetBits(bitmap->Value, 0, clusters, 0, cluster_bytes);
    return true;
  }
  if (bitmap->RealSize < bitmap_bytes) {
    fault = "today's cluster bitmap is shorter than the volume";
    return false;
  }
  const BitmapRead read = AddClusterBitmap(
      session, observer, clusters, 0, cluster_bytes,
      [&](std::int64_t at, std::span<std::uint8_t> chunk) {
        return ReadRunBytes(session, bitmap->Runs, cluster_bytes, at, chunk);
      },
      in_use);
  if (read != BitmapRead::Read) {
    fault = read == BitmapRead::Stopped ? std::string(kAllocationStopped)
                                        : "today's cluster bitmap could not be read";
    return false;
  }
  return true;
}

}  // namespace

TodayAllocation ReadNtfsAllocation(const Volume& session, std::span<const std::uint8_t> head,
                                   WorkObserver& observer) {
  std::string fault;
  const std::optional<NtfsLayout> layout = ReadLayout(head, fault);
  if (!layout) {
    return Unknown(fault);
  }
  std::optional<TodayMft> mft = ReadTodaysMft(session, *layout, observer, fault);
  if (!mft) {
    return Unknown(fault);
  }
  TodayAllocation today;
  today.FileSystem = "NTFS";
  // The stated sectors and the backup boot sector after them.
  if (layout->TotalSectors <
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / layout->SectorBytes) -
          1) {
    today.Bytes = static_cast<std::int64_t>(layout->TotalSectors + 1) * layout->SectorBytes;
  }
  today.Mft = std::move(*mft);
  if (!AddTodaysClusters(session, *layout, today.Mft, observer, today.InUse, fault)) {
    return Unknown(fault);
  }
  today.Known = true;
  return today;
}

}  // namespace kelvara::engine
