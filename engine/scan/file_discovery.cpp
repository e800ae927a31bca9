#include "engine/scan/file_discovery.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ntfs/attribute.h"
#include "engine/ntfs/data_bounds.h"
#include "engine/ntfs/file_name.h"
#include "engine/ntfs/known_record.h"
#include "engine/ntfs/standard_information.h"
#include "engine/records/file_attributes.h"
#include "engine/records/file_record_decoder.h"
#include "engine/records/mft_record.h"
#include "engine/scan/step_progress.h"

namespace kelvara::engine {
namespace {

constexpr int kStepLabel = 3;                  // the percent label of "3. Find files"
constexpr std::int32_t kCountReportStep = 10;  // the files-found count is shown at every tenth

// The section of a file and the number of steps its path walk took: each
// step costs one message pump.
struct FolderPath {
  std::string Section;
  int WalkSteps = 0;
};

// The path walk with its scratch space, kept across the files of one pass so
// that the circle test costs nothing per file.
class PathWalker {
 public:
  explicit PathWalker(const FolderList& folders)
      : visited_(static_cast<std::size_t>(folders.Size()), 0) {}

  // See BuildFolderPath. The walk depends only on the folder lists, so it is
  // done here without pumping; the caller pumps once per step afterwards.
  FolderPath Build(const ScanSession& session, std::int64_t parent_number) {
    const FolderList& folders = session.Folders;
    FolderPath result;
    std::string& path = result.Section;
    if (folders.Find(parent_number) == FolderList::kNotFound) {
      path = "Folder " + std::to_string(parent_number) + "\\";
    } else {
      if (++generation_ == 0) {  // the marks wrapped: start them afresh
        std::fill(visited_.begin(), visited_.end(), 0);
        generation_ = 1;
      }
      elements_.clear();
      // The low 32 bits of the parent, read as a signed number: a parent of
      // 2^31 or more turns negative and is not found below.
      std::int64_t c = static_cast<std::int32_t>(static_cast<std::uint32_t>(parent_number));
      std::int32_t k = FolderList::kNotFound;
      // A folder whose parent is not found stands under "Folder <parent>",
      // as the files of a missing folder do: at the top it would merge with
      // a top folder or another orphan of the same name.
      std::int64_t missing_parent = -1;
      do {
        ++result.WalkSteps;
        k = c < 0 ? FolderList::kNotFound : folders.Find(c);
        if (k == FolderList::kNotFound) {
          if (c >= 0 && !elements_.empty()) {
            missing_parent = c;
          }
          break;
        }
        std::uint32_t& mark = visited_[static_cast<std::size_t>(k)];
        if (mark == generation_) {
          break;  // a circle of parents: keep the path built so far
        }
        mark = generation_;
        elements_.push_back(k);
        const std::int64_t parent = folders.Parent(k);
        if (parent > std::numeric_limits<std::int32_t>::max()) {
          break;  // the parent cannot be looked up: this folder is the last one known
        }
        c = parent;
      } while (c != RecordNumber(KnownRecord::Root));

      if (missing_parent >= 0) {
        path.append("Folder ").append(std::to_string(missing_parent)).append("\\");
      }
      for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
        path.append(folders.Name(*it)).append("\\");
      }
    }

    if (!path.empty() && path.front() == '\\') {
      path.erase(0, 1);
    }
    const std::string drive_root = session.SelectedDrive + "\\";
    if (path.find(drive_root) == std::string::npos) {
      path.insert(0, drive_root);
    }
    const std::size_t cut = path.find_last_of("\\:");
    path.resize(cut == std::string::npos ? 0 : cut + 1);
    return result;
  }

 private:
  std::vector<std::uint32_t> visited_;  // generation_ marks the folders of the current walk
  std::uint32_t generation_ = 0;
  std::vector<std::int32_t> elements_;  // folder positions from the file's parent upwards
};

// One message pump per step of a path walk; false when the scan was stopped
// or the step skipped.
bool PumpWalkSteps(const ScanSession& session, ScanObserver& observer, int steps) {
  for (int i = 0; i < steps; ++i) {
    if (!PumpAndContinue(session, observer)) {
      return false;
    }
  }
  return true;
}

// The folder paths of one pass, by parent number: the files of one folder
// share one walk and one catalogue look-up. The file's own name takes no part
// in its section, so a "\\" or ":" inside a name (possible on volumes written
// by Linux) never makes a folder level of its own.
class FolderPaths {
 public:
  struct Entry {
    FolderPath Path;
    FindCatalog::SectionId CatalogSection = FindCatalog::kNoSection;
  };

  Entry& For(const ScanSession& session, PathWalker& walker, std::int64_t parent_number) {
    const auto [it, added] = entries_.try_emplace(parent_number);
    if (added) {
      it->second.Path = walker.Build(session, parent_number);
    }
    return it->second;
  }

 private:
  std::unordered_map<std::int64_t, Entry> entries_;
};

}  // namespace

bool BuildFolderPath(const ScanSession& session, ScanObserver& observer, TMFTFile& file) {
  PathWalker walker(session.Folders);
  FolderPath path = walker.Build(session, file.ParentNumber);
  if (!PumpWalkSteps(session, observer, path.WalkSteps)) {
    return false;
  }
  file.FilePath = std::move(path.Section);
  return true;
}

namespace {

// The catalogue key for the n-th record that wants key in one section:
// "Report (2).doc", "Report (3).doc", ...; the extension (after the last ".",
// not a leading one) stays last.
std::string DistinctKey(std::string_view key, int n) {
  const std::size_t dot = key.rfind('.');
  const std::size_t stem = dot == std::string_view::npos || dot == 0 ? key.size() : dot;
  std::string distinct(key.substr(0, stem));
  distinct.append(" (").append(std::to_string(n)).append(")").append(key.substr(stem));
  return distinct;
}

// Writes the entries of one pass: the folder path of each file, the tree, and
// the catalogue line under a key no other record holds.
class EntryWriter {
 public:
  explicit EntryWriter(ScanSession& session) : session_(session), walker_(session.Folders) {}

  // Writes file (FileName, ParentNumber and DataSize set) for the record at
  // p with its creation time as the volume gives it; false when the scan was
  // stopped or skipped.
  bool Write(ScanObserver& observer, TMFTFile& file, ImagePos p,
             std::optional<std::uint64_t> created) {
    FolderPaths::Entry& folder = folder_paths_.For(session_, walker_, file.ParentNumber);
    if (!PumpWalkSteps(session_, observer, folder.Path.WalkSteps)) {
      return false;
    }
    file.FilePath.assign(folder.Path.Section);
    FindCatalog::SectionId section = folder.CatalogSection;
    if (section == FindCatalog::kNoSection) {
      section = session_.Catalog.FindFolderSection(file.FilePath);
    }
    if (section == FindCatalog::kNoSection || !session_.Catalog.HasLines(section)) {
      session_.Tree.AddFolderPath(file.FilePath, session_.SelectedDrive, session_.LiveFolderExists);
      observer.FolderAdded(file.FilePath);
    }
    if (section == FindCatalog::kNoSection) {
      section = session_.Catalog.FindOrAddFolderSection(file.FilePath);
    }
    folder.CatalogSection = section;
    const CatalogEntry entry{static_cast<std::int64_t>(p), file.DataSize, created};
    // A name another record already holds in the section (two records of
    // one folder under the same name, or twin folders sharing a section)
    // gets a distinct key: no file takes another's place. Names that differ
    // only in letter case are two files and keep their own names.
    if (!session_.Catalog.AddEntry(section, file.FileName, entry)) {
      wanted_.assign(file.FileName);
      for (int n = 2;; ++n) {
        file.FileName = DistinctKey(wanted_, n);
        if (session_.Catalog.AddEntry(section, file.FileName, entry)) {
          break;
        }
      }
    }
    ++session_.FilesFound;
    if (session_.FilesFound % kCountReportStep == 0) {
      observer.FilesFound(session_.FilesFound);
    }
    return true;
  }

 private:
  ScanSession& session_;
  PathWalker walker_;
  FolderPaths folder_paths_;
  std::string wanted_;  // the key a record wanted when another holds it
};

// The size listed for the record at p whose header sizes had to be bounded:
// what a restore writes of it, its run list held against the volume as well.
// Decodes the record into file (its data fields; names and parent untouched).
std::int64_t DamagedSizeListed(ScanSession& session, ImagePos p, TMFTFile& file) {
  WorkObserver quiet;
  if (!DecodeFileRecord(session, static_cast<std::int64_t>(p), quiet, file) || file.RecordDamaged) {
    return 0;
  }
  if (file.DataResident) {
    return file.DataSize;
  }
  if (file.RunList.empty()) {
    return 0;
  }
  return std::clamp<std::int64_t>(file.DataSize, 0, MappedBytes(file.RunList, session.Geometry));
}

// The creation time of $STANDARD_INFORMATION, when the record has one.
std::optional<std::uint64_t> CreationTimeOf(std::span<const std::uint8_t> image,
                                            const AttributePositions& at) {
  if (at.StdInfoAt == 0) {
    return std::nullopt;
  }
  return ReadCreationTime(image, at.StdInfoAt);
}

}  // namespace

void FindFiles(ScanSession& session, ScanObserver& observer) {
  const auto image_size = static_cast<std::int64_t>(session.MFTImageSize);
  const auto record_size = static_cast<std::int64_t>(RecordBytes(session.Geometry));
  EntryWriter writer(session);
  // The catalogue keeps creation times as FILETIMEs; its text (find.ini) is
  // written in the user's formats.
  session.Catalog.SetDateTimeFormat(session.DateTimeFormats);
  TMFTFile file;     // the file being listed, reused for every record
  std::string name;  // reused for every record
  StepProgress progress(kStepLabel, image_size);
  // At most one entry per record: the key index is sized once, not grown.
  session.Catalog.ReserveKeys(static_cast<std::size_t>(image_size / record_size));
  for (std::int64_t p = 0; p < image_size; p += record_size) {
    if (p + record_size > image_size) {
      break;
    }
    if (!PumpAndContinue(session, observer)) {
      break;
    }
    progress.At(p, observer);
    const auto pos = static_cast<ImagePos>(p);
    const RecordExamination record = ExamineRecord(session, pos, observer);
    if (record.Kind == RecordKind::Interrupted) {
      break;
    }
    if (record.Kind != RecordKind::File || IsExtensionRecord(session.MFTImage, pos)) {
      continue;
    }
    ApplyFixups(session.MFTImage, pos, static_cast<std::uint64_t>(record_size));
    const std::span<const std::uint8_t> image(session.MFTImage);
    const AttributePositions& at = record.Positions;
    if (at.AttributeListAt == 0 && at.FileNameCount <= 1) {
      // The common record: one name, its data (if any) in the record.
      const std::span<const std::uint8_t> name_value =
          image.subspan(static_cast<std::size_t>(at.FileNameValueAt),
                        static_cast<std::size_t>(at.FileNameValueBytes));
      NameOf(name_value, name);
      if (!AcceptNameInPlace(name)) {
        continue;
      }
      file.FileName.assign(name);
      const std::optional<std::uint64_t> created = CreationTimeOf(image, at);
      file.DataSize = record.DataSize;
      if (at.DataAt != 0 && !record.Damaged &&
          LoadU8(image, at.DataAt + attribute_field::kNonResident) != 0) {
        // Listed as the restore writes it: never beyond what the volume holds.
        // The cursor made sure the whole non-resident header lies in the record.
        const BoundedSizes sizes =
            BoundDataSizes(image.subspan(static_cast<std::size_t>(at.DataAt),
                                         attribute_header::kNonResidentHeader),
                           session.Geometry);
        file.DataSize = sizes.Damaged() ? DamagedSizeListed(session, pos, file) : sizes.Size;
      }
      file.ParentNumber = ParentNumberOf(name_value);
      if (!writer.Write(observer, file, pos, created)) {
        break;
      }
      continue;
    }
    // Several names (hard links, short names), or attributes in extension
    // records: one entry per name of the file, the size from wherever its
    // data lives.
    FileNames names = ListFileNames(session, pos);
    const std::int64_t size =
        names.SizeDamaged ? DamagedSizeListed(session, pos, file) : names.DataSize;
    const std::optional<std::uint64_t> created_time = CreationTimeOf(image, at);
    bool stopped = false;
    for (LinkName& link : names.Names) {
      if (!AcceptNameInPlace(link.Name)) {
        continue;
      }
      file.FileName = std::move(link.Name);
      file.DataSize = size;
      file.ParentNumber = link.ParentNumber;
      if (!writer.Write(observer, file, pos, created_time)) {
        stopped = true;
        break;
      }
    }
    if (stopped) {
      break;
    }
  }
}

}  // namespace kelvara::engine
