/*
 * Finds out from the NTFS file system in use today which clusters are allocated and which MFT
 * records are in use. The boot sector gives the geometry and the place of record 0, that record
 * gives the MFT's runs and its bitmap of records, and the runs lead to record 6, whose data is the
 * cluster bitmap. Each stage rests on the one before, so the first failure ends the work with an
 * unknown result that carries the reason for the user.
 */
#include "engine/today/ntfs_allocation.h"

#include <algorithm>
#include <limits>
#include <optional>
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
  // The length is tested first so that the header reads after it stay within the record. An
  // extension record is refused because it holds only part of another record's attributes.
  if (record.size() < record_header::kHeaderSize || !HasFullSignature(bytes) ||
      IsExtensionRecord(bytes, 0) || ReadRecordNumber(bytes, 0) != number) {
    return std::nullopt;
  }
  // NTFS stores a check value in the last two bytes of each sector's worth of a record. The real
  // bytes have to be put back before attributes are walked, since one may span such a place.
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
    // A $DATA attribute with a name is an alternate stream, not the file's own content.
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
  // The loop ends the same way at the last attribute and at damage, so an attribute already found
  // is dropped here too. A whole record without the attribute returns a value with Found false,
  // which callers test separately.
  if (cursor.Damaged()) {
    return std::nullopt;
  }
  return found;
}

TodayAllocation Unknown(std::string reason) {
  return UnknownAllocation("NTFS", std::move(reason));
}

}  // namespace

TodayAllocation ReadNtfsAllocation(const Volume& session, std::span<const std::uint8_t> head,
                                   WorkObserver& observer) {
  if (head.size() < static_cast<std::size_t>(kProbeReadStep)) {
    return Unknown("today's NTFS boot sector could not be read");
  }
  const BootSector boot = ReadBootSector(head);
  const std::uint16_t bytes_per_sector = boot.BytesPerSector;
  const std::uint8_t spc_byte = boot.SectorsPerClusterByte;
  const std::uint64_t total_sectors = boot.TotalSectors;
  const std::uint64_t mft_cluster = boot.MftCluster;
  const std::uint8_t record_byte = boot.ClustersPerRecordByte;
  // Must come before the decoders below, whose optional results are dereferenced without a test.
  const std::string fault = GeometryFault(boot);
  if (!fault.empty()) {
    return Unknown("today's NTFS boot sector cannot be used: " + fault);
  }
  // 8 sectors of 512 bytes make clusters of 4096 bytes.
  const std::int64_t cluster_bytes =
      static_cast<std::int64_t>(*DecodeSectorsPerCluster(spc_byte)) * bytes_per_sector;
  // In NTFS a positive byte counts clusters per record, a negative one is a power of two: 0xF6 is
  // -10, so 1024 bytes.
  const std::int64_t record_bytes = *DecodeRecordSizeByte(record_byte, cluster_bytes);
  const auto clusters = static_cast<std::int64_t>(
      total_sectors / static_cast<std::uint64_t>(*DecodeSectorsPerCluster(spc_byte)));

  // Record 0 lies at the MFT's first cluster.
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(record_bytes));
  if (!ReadVolumeBytes(session, static_cast<std::int64_t>(mft_cluster) * cluster_bytes, raw)) {
    return Unknown("the first record of today's MFT could not be read");
  }
  const auto mft_record = WholeRecord(std::move(raw), RecordNumber(KnownRecord::Mft));
  if (!mft_record) {
    return Unknown("the first record of today's MFT ($MFT) is damaged");
  }
  const auto mft_data = FindUnnamed(*mft_record, attribute_type::kData, observer);
  const auto mft_bitmap = FindUnnamed(*mft_record, attribute_type::kBitmap, observer);
  // The MFT's data must have runs, as later reads go through them; its bitmap may be of either
  // form.
  if (!mft_data || !mft_data->Found || !mft_data->NonResident || !mft_bitmap ||
      !mft_bitmap->Found) {
    return Unknown("today's $MFT record does not hold its runs and its bitmap of records");
  }
  TodayAllocation today;
  today.FileSystem = "NTFS";
  // The stated sectors and the backup boot sector after them.
  if (total_sectors <
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / bytes_per_sector) - 1) {
    // Skipped when the product would not fit in 64 signed bits; Bytes then keeps its default.
    today.Bytes = static_cast<std::int64_t>(total_sectors + 1) * bytes_per_sector;
  }
  today.Mft.Runs = mft_data->Runs;
  today.Mft.ClusterBytes = cluster_bytes;
  today.Mft.RecordBytes = record_bytes;
  // Records 0 to 6 must be covered: 7 * 1024 = 7168 bytes with 1024-byte records.
  if (RunBytes(today.Mft.Runs, cluster_bytes) <
      (RecordNumber(KnownRecord::Bitmap) + 1) * record_bytes) {
    return Unknown("today's MFT runs do not reach its system records");
  }
  if (mft_bitmap->NonResident) {
    // The cap bounds the memory a stated size can claim. FindUnnamed has refused negative sizes,
    // so the cast in the resize below is sound. Records past the cap have no bit in InUse.
    const std::int64_t size = std::min(mft_bitmap->RealSize, kAllocationChunkBytes * 4);
    today.Mft.InUse.resize(static_cast<std::size_t>(size));
    if (!ReadRunBytes(session, mft_bitmap->Runs, cluster_bytes, 0, today.Mft.InUse)) {
      return Unknown("the bitmap of today's MFT records could not be read");
    }
  } else {
    today.Mft.InUse = mft_bitmap->Value;
  }

  // Record 6, $Bitmap: one bit per cluster of today's volume.
  raw.assign(static_cast<std::size_t>(record_bytes), 0);
  // Goes through the runs because the MFT may be fragmented, so record 6 need not follow record 0
  // on the volume. With 1024-byte records it starts at byte 6144 of the MFT.
  if (!ReadRunBytes(session, today.Mft.Runs, cluster_bytes,
                    RecordNumber(KnownRecord::Bitmap) * record_bytes, raw)) {
    return Unknown("today's $Bitmap record could not be read");
  }
  const auto bitmap_record = WholeRecord(std::move(raw), RecordNumber(KnownRecord::Bitmap));
  const auto bitmap =
      bitmap_record ? FindUnnamed(*bitmap_record, attribute_type::kData, observer) : std::nullopt;
  if (!bitmap || !bitmap->Found) {
    return Unknown("today's $Bitmap record is damaged");
  }
  // Rounded up so that a last partial byte counts: 125001 clusters need 15626 bytes. A longer
  // bitmap is accepted, since only the first clusters bits are asked for.
  const std::int64_t bitmap_bytes = (clusters + 7) / 8;
  if (!bitmap->NonResident) {
    if (static_cast<std::int64_t>(bitmap->Value.size()) < bitmap_bytes) {
      return Unknown("today's cluster bitmap is shorter than the volume");
    }
    today.InUse.AddSetBits(bitmap->Value, 0, clusters, 0, cluster_bytes);
  } else {
    if (bitmap->RealSize < bitmap_bytes) {
      return Unknown("today's cluster bitmap is shorter than the volume");
    }
    // The bitmap is fetched in chunks; the callback turns a position within the bitmap into reads
    // along its runs.
    const BitmapRead read = AddClusterBitmap(
        session, observer, clusters, 0, cluster_bytes,
        [&](std::int64_t at, std::span<std::uint8_t> chunk) {
          return ReadRunBytes(session, bitmap->Runs, cluster_bytes, at, chunk);
        },
        today.InUse);
    // A stop by the user and a failed read get different reasons. Bits already added go with the
    // local result, so a partial bitmap never reaches the caller.
    if (read != BitmapRead::Read) {
      return Unknown(read == BitmapRead::Stopped ? std::string(kAllocationStopped)
                                                 : "today's cluster bitmap could not be read");
    }
  }
  // Set last, once both bitmaps are complete.
  today.Known = true;
  return today;
}

}  // namespace kelvara::engine
