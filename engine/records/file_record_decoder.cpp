#include "engine/records/file_record_decoder.h"

#include <algorithm>
#include <span>

#include "engine/base/checked_math.h"
#include "engine/ntfs/attribute_cursor.h"
#include "engine/ntfs/data_bounds.h"
#include "engine/ntfs/data_runs.h"
#include "engine/records/file_attributes.h"
#include "engine/records/mft_record.h"

namespace kelvara::engine {
namespace {

// A compression unit is 2^4 clusters on every volume NTFS writes; a compressed
// attribute with no unit or one past 2^8 clusters is damage
// (kUnusableCompressionUnit), never plain data.
constexpr unsigned kLargestCompressionShift = 8;

bool IsStream(const FileAttribute& attribute, std::string_view stream) {
  if (stream.empty()) {
    return IsUnnamedData(attribute.Type, attribute.Name);
  }
  return attribute.Type == attribute_type::kData && AttributeNameText(attribute.Name) == stream;
}

// Appends a hole of clusters (in runs of at most the 32-bit count).
// A cluster count from a damaged record may pass the signed range: it is held
// at its top, which the run check later cuts to what the file can hold.
std::int64_t SignedClusters(std::uint64_t clusters) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(clusters, static_cast<std::uint64_t>(INT64_MAX)));
}

void AppendHole(std::vector<DataRun>& runs, std::uint64_t clusters) {
  if (clusters > 0) {
    runs.push_back(DataRun{ClusterNumber(0), SignedClusters(clusters), true});
  }
}

void AddMissingClusters(TMFTFile& file, std::uint64_t clusters) {
  const std::int64_t count = SignedClusters(clusters);
  file.MissingClusters = CheckedAdd(file.MissingClusters, count).value_or(INT64_MAX);
}

void DecodeResident(TMFTFile& file, const FileAttribute& data) {
  // The cursor made sure the whole value lies inside its attribute.
  const std::span<const std::uint8_t> value = data.Attribute.Value();
  file.DataResident = true;
  file.ResidentData.assign(value.begin(), value.end());
  file.ResidentSize = static_cast<std::int32_t>(value.size());
  file.DataSize = static_cast<std::int64_t>(value.size());
}

// Joins the non-resident pieces (sorted by first cluster) into RunList.
void DecodeNonResident(const ImagedVolume& session, TMFTFile& file,
                       const std::vector<const FileAttribute*>& pieces, WorkObserver& observer) {
  const std::int64_t cluster_bytes = session.Geometry.BytesPerCluster;
  const FileAttribute* first =
      pieces.front()->StartVcn == 0 && !pieces.front()->Missing ? pieces.front() : nullptr;
  std::uint64_t total_clusters = 0;
  if (first != nullptr) {
    const RecordAttribute& a = first->Attribute;
    const BoundedSizes sizes = BoundDataSizes(a.Bytes, session.Geometry);
    file.DataSize = sizes.Size;
    file.SizeDamaged = sizes.Damaged();
    const std::int64_t initialized = a.InitializedSize();
    file.InitializedSize =
        initialized < 0 || initialized > file.DataSize ? file.DataSize : initialized;
    const unsigned shift = a.CompressionUnitShift();
    if (a.Compressed()) {
      file.CompressionUnit = shift > 0 && shift <= kLargestCompressionShift
                                 ? std::int32_t{1} << shift
                                 : kUnusableCompressionUnit;
    }
    if (cluster_bytes > 0 && sizes.Allocated > 0) {
      total_clusters =
          static_cast<std::uint64_t>(sizes.Allocated) / static_cast<std::uint64_t>(cluster_bytes);
    }
  }
  std::uint64_t vcn = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const FileAttribute& piece = *pieces[i];
    if (piece.StartVcn > vcn) {
      // Clusters no piece describes: their record is gone.
      AppendHole(file.RunList, piece.StartVcn - vcn);
      AddMissingClusters(file, piece.StartVcn - vcn);
      vcn = piece.StartVcn;
    }
    if (piece.Missing) {
      const std::uint64_t end = i + 1 < pieces.size() ? pieces[i + 1]->StartVcn : total_clusters;
      if (end > vcn) {
        AppendHole(file.RunList, end - vcn);
        AddMissingClusters(file, end - vcn);
        vcn = end;
      }
      continue;
    }
    const RecordAttribute& a = piece.Attribute;
    const std::vector<DataRun> runs =
        DecodeDataRuns(a.Bytes, LoadU16(a.Bytes, attribute_field::kRunListOffset), observer);
    file.RunList.insert(file.RunList.end(), runs.begin(), runs.end());
    for (const DataRun& run : runs) {
      vcn += run.Clusters > 0 ? static_cast<std::uint64_t>(run.Clusters) : 0;
    }
  }
  if (first == nullptr) {
    // The piece holding the sizes is gone: the clusters known give the size.
    // Bounded as the sizes would be: holes may map more clusters than the
    // volume has only in a sparse or compressed file, and never more than
    // one file can.
    bool sparse = false;
    for (const FileAttribute* piece : pieces) {
      sparse = sparse || (!piece->Missing && IsSparseOrCompressed(piece->Attribute.Bytes));
    }
    const std::int64_t clusters = SignedClusters(vcn);
    const std::int64_t spanned =
        cluster_bytes <= 0 ? 0 : CheckedMul(clusters, cluster_bytes).value_or(INT64_MAX);
    const std::int64_t largest = LargestFileBytes(session.Geometry, sparse);
    file.SizeDamaged = spanned > largest;
    file.DataSize = file.InitializedSize = std::min(spanned, largest);
  }
}

}  // namespace

bool DecodeFileRecord(ImagedVolume& session, std::int64_t offset, WorkObserver& observer,
                      TMFTFile& file, std::string_view stream) {
  file.RunList.clear();
  file.DataResident = false;
  file.ResidentSize = 0;
  file.DataSize = 0;
  file.InitializedSize = 0;
  file.CompressionUnit = 0;
  file.MissingClusters = 0;
  file.RecordDamaged = false;
  file.SizeDamaged = false;

  if (offset < 0 ||
      !InBounds(session.MFTImage, static_cast<ImagePos>(offset), RecordBytes(session.Geometry))) {
    return false;
  }
  const FileAttributes attributes =
      CollectFileAttributes(session, static_cast<ImagePos>(offset), observer);
  if (attributes.Damaged) {
    file.RecordDamaged = true;
    return true;
  }
  std::vector<const FileAttribute*> pieces;
  for (const FileAttribute& attribute : attributes.Attributes) {
    if (IsStream(attribute, stream)) {
      pieces.push_back(&attribute);
    }
  }
  if (pieces.empty()) {
    return true;
  }
  std::stable_sort(
      pieces.begin(), pieces.end(),
      [](const FileAttribute* a, const FileAttribute* b) { return a->StartVcn < b->StartVcn; });
  if (!pieces.front()->Missing && !pieces.front()->Attribute.NonResident) {
    DecodeResident(file, *pieces.front());
    return true;
  }
  DecodeNonResident(session, file, pieces, observer);
  return true;
}

std::vector<std::string> NamedStreams(ImagedVolume& session, std::int64_t offset,
                                      WorkObserver& observer) {
  std::vector<std::string> names;
  if (offset < 0 ||
      !InBounds(session.MFTImage, static_cast<ImagePos>(offset), RecordBytes(session.Geometry))) {
    return names;
  }
  const FileAttributes attributes =
      CollectFileAttributes(session, static_cast<ImagePos>(offset), observer);
  for (const FileAttribute& attribute : attributes.Attributes) {
    if (attribute.Type != attribute_type::kData || attribute.Name.empty()) {
      continue;
    }
    std::string name = AttributeNameText(attribute.Name);
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

}  // namespace kelvara::engine
