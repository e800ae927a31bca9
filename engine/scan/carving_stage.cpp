#include "engine/scan/carving_stage.h"

#include <algorithm>
#include <string>

#include "engine/catalog/find_catalog.h"
#include "engine/records/file_record_decoder.h"
#include "engine/volume/volume_reader.h"

namespace kelvara::engine::carving {

namespace {

// The selected volume through the session's sector reads.
class VolumeSource final : public CarveSource {
 public:
  explicit VolumeSource(const ScanSession& session)
      : session_(session),
        size_(std::max<std::int64_t>(0, session.Geometry.SectorCount) *
              std::max<std::int64_t>(0, session.Geometry.BytesPerSector)) {}
  [[nodiscard]] std::int64_t Size() const override { return size_; }
  [[nodiscard]] bool Read(std::int64_t offset, std::span<std::uint8_t> out) override {
    const std::int64_t sector_bytes = session_.Geometry.BytesPerSector;
    if (sector_bytes <= 0 || offset < 0 || offset % sector_bytes != 0 ||
        static_cast<std::int64_t>(out.size()) > size_ - offset) {
      return false;
    }
    // A read takes a 32-bit count: pieces of at most 64 MiB, all asked at
    // once. The carver reads only what was read whole, so the buffers are
    // not cleared first.
    constexpr std::int64_t kPiece = std::int64_t{64} << 20;
    std::vector<SectorRead> reads;
    for (std::int64_t done = 0; done < static_cast<std::int64_t>(out.size()); done += kPiece) {
      reads.push_back({SectorNumber((offset + done) / sector_bytes), out.data() + done,
                       static_cast<std::int32_t>(std::min<std::int64_t>(
                           kPiece, static_cast<std::int64_t>(out.size()) - done))});
    }
    ReadSectorsMany(session_, reads, /*zero_first=*/false);
    for (const SectorRead& read : reads) {
      if (!read.Read) {
        return false;
      }
    }
    return true;
  }

 private:
  const ScanSession& session_;
  std::int64_t size_ = 0;
};

}  // namespace

ClaimedClusters ClaimedByCatalogue(ScanSession& session, ScanObserver& observer) {
  ClaimedClusters claimed(session.Geometry.ClusterCount);
  for (const std::string& section : session.Catalog.ReadSections()) {
    for (const NamedEntry& file : session.Catalog.ReadEntries(section)) {
      const std::int64_t offset = file.Entry.RecordOffset;
      if (offset <= 0 || !DecodeFileRecord(session, offset, observer)) {
        continue;
      }
      for (const DataRun& run : session.CurrentFile.RunList) {
        if (!run.Hole) {
          claimed.Claim(run.StartCluster.Value(), run.Clusters);
        }
      }
    }
  }
  return claimed;
}

CarvingResult RunCarving(ScanSession& session, ScanObserver& observer, int label) {
  CarvingResult result;
  const ClaimedClusters claimed = ClaimedByCatalogue(session, observer);
  for (const FreeExtent& extent : claimed.FreeExtents()) {
    result.FreeBytes += extent.Count * session.Geometry.BytesPerCluster;
  }
  result.ClaimedCount =
      claimed.ClusterCount() -
      result.FreeBytes / std::max<std::int64_t>(1, session.Geometry.BytesPerCluster);
  const platform::HeldReads held = HoldSelectedVolume(session);
  VolumeSource source(session);
  int shown = -1;
  result.Files = CarveFreeClusters(source, claimed, session.Geometry.BytesPerCluster,
                                   [&](std::int64_t done, std::int64_t total) {
                                     const int percent =
                                         total > 0 ? static_cast<int>(done * 100 / total) : 100;
                                     if (percent != shown) {
                                       shown = percent;
                                       observer.StepPercent(label, percent);
                                     }
                                     observer.ProcessMessages();
                                     if (!session.ScanRunning || observer.StopArrived()) {
                                       result.Stopped = true;
                                       return false;
                                     }
                                     return true;
                                   });
  return result;
}

void AddCarvedFiles(ScanSession& session, const std::vector<CarvedFile>& files,
                    ScanObserver& observer) {
  for (const CarvedFile& file : files) {
    const std::string section = session.SelectedDrive + "\\" + std::string(kCarvedFolder) + "\\" +
                                std::string(CategoryName(file.Category)) + "\\";
    FindCatalog::SectionId id = session.Catalog.FindFolderSection(section);
    if (id == FindCatalog::kNoSection || !session.Catalog.HasLines(id)) {
      session.Tree.AddFolderPath(section, session.SelectedDrive, session.LiveFolderExists);
      observer.FolderAdded(section);
    }
    if (id == FindCatalog::kNoSection) {
      id = session.Catalog.FindOrAddFolderSection(section);
    }
    const std::int64_t offset =
        session.States.AddCarved(CarvedRun{file.Offset, file.Length, file.EndUnknown});
    (void)session.Catalog.AddEntry(id, CarvedFileName(file), CatalogEntry{offset, file.Length, {}});
  }
}

CarvingResult CarveIntoCatalogue(ScanSession& session, ScanObserver& observer, int label) {
  session.ScanRunning = true;
  session.SkipRequested = false;
  CarvingResult result = RunCarving(session, observer, label);
  session.ScanRunning = false;
  AddCarvedFiles(session, result.Files, observer);
  std::int64_t cut = 0;
  for (const CarvedFile& file : result.Files) {
    cut += file.EndUnknown ? 1 : 0;
  }
  std::string line = "Searched " + std::to_string(result.FreeBytes >> 20) +
                     " MiB of clusters no recovered file claims" +
                     (result.Stopped ? " (stopped before the end)" : "") + ": " +
                     std::to_string(result.Files.size()) + " files found by their contents";
  if (cut > 0) {
    line += ", " + std::to_string(cut) + " of them cut where no end was found (end unknown)";
  }
  observer.Notice(line);
  return result;
}

}  // namespace kelvara::engine::carving
