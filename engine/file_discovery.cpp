#include "engine/file_discovery.h"

#include <limits>
#include <string>
#include <vector>

#include "engine/attribute.h"
#include "engine/file_name.h"
#include "engine/mft_record.h"
#include "engine/standard_information.h"
#include "engine/step_progress.h"

namespace kelvara::engine {
namespace {

constexpr int kStepLabel = 3;                  // the percent label of "3. Find files"
constexpr std::int64_t kRootFolder = 5;        // NTFS gives the root folder record number 5
constexpr std::int32_t kCountReportStep = 10;  // the files-found count is shown at every tenth

// The path walk with its scratch space, kept across the files of one pass so
// that the circle test costs nothing per file.
class PathWalker {
 public:
  explicit PathWalker(const FolderList& folders)
      : visited_(static_cast<std::size_t>(folders.Size()), 0) {}

  // See BuildFolderPath.
  bool Build(ScanSession& session, ScanObserver& observer) {
    TMFTFile& file = session.CurrentFile;
    const FolderList& folders = session.Folders;
    std::string path;
    if (folders.Find(file.ParentNumber) == FolderList::kNotFound) {
      path = "Folder " + std::to_string(file.ParentNumber) + "\\" + file.FileName;
    } else {
      if (++generation_ == 0) {  // the marks wrapped: start them afresh
        std::fill(visited_.begin(), visited_.end(), 0);
        generation_ = 1;
      }
      elements_.clear();
      // The low 32 bits of the parent, read as a signed number: a parent of
      // 2^31 or more turns negative and is not found below.
      std::int64_t c = static_cast<std::int32_t>(static_cast<std::uint32_t>(file.ParentNumber));
      std::int32_t k = FolderList::kNotFound;
      do {
        if (!PumpAndContinue(session, observer)) {
          return false;
        }
        k = c < 0 ? FolderList::kNotFound : folders.Find(c);
        if (k == FolderList::kNotFound) {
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
      } while (c != kRootFolder);

      for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
        path.append(folders.Name(*it)).append("\\");
      }
      path.append(file.FileName);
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
    file.FilePath = std::move(path);
    return true;
  }

 private:
  std::vector<std::uint32_t> visited_;  // generation_ marks the folders of the current walk
  std::uint32_t generation_ = 0;
  std::vector<std::int32_t> elements_;  // folder positions from the file's parent upwards
};

std::string CatalogEntry(const ScanSession& session, ImagePos p) {
  const TMFTFile& file = session.CurrentFile;
  std::string entry = std::to_string(p);
  entry += '#';
  entry += std::to_string(file.DataSize);
  entry += '#';
  entry += session.DateTimeFormats.FormatDate(file.Created);
  entry += ' ';
  entry += session.DateTimeFormats.FormatTime(file.Created);
  return entry;
}

}  // namespace

bool BuildFolderPath(ScanSession& session, ScanObserver& observer) {
  PathWalker walker(session.Folders);
  return walker.Build(session, observer);
}

void FindFiles(ScanSession& session, ScanObserver& observer) {
  const auto image_size = static_cast<std::int64_t>(session.MFTImageSize);
  const auto record_size = static_cast<std::int64_t>(kRecordSize);
  PathWalker walker(session.Folders);
  TMFTFile& file = session.CurrentFile;
  StepProgress progress(kStepLabel, image_size);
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
    if (record.Kind != RecordKind::File) {
      continue;
    }
    ApplyFixups(session.MFTImage, pos);
    const std::span<const std::uint8_t> image(session.MFTImage);
    const AttributePositions& at = record.Positions;
    std::optional<std::string> name = AcceptName(ReadRecordName(image, at.FileNameAt));
    if (!name) {
      continue;
    }
    file.FileName = std::move(*name);
    // A record without $STANDARD_INFORMATION gets the fallback date too, never
    // the time of the file read before it.
    file.Created =
        at.StdInfoAt != 0
            ? platform::FileTimeToLocalTimeOrFallback(ReadCreationTime(image, at.StdInfoAt))
            : platform::kFallbackTime;
    file.DataSize = at.DataAt != 0 ? ReadDataSize(image, at.DataAt) : 0;
    file.ParentNumber = ReadParentNumber(image, at.FileNameAt);
    if (!walker.Build(session, observer)) {
      break;
    }
    if (!session.Catalog.SectionExists(file.FilePath)) {
      session.Tree.AddFolderPath(file.FilePath, session.SelectedDrive, session.LiveFolderExists);
      observer.FolderAdded(file.FilePath);
    }
    session.Catalog.WriteString(file.FilePath, file.FileName, CatalogEntry(session, pos));
    ++session.FilesFound;
    if (session.FilesFound % kCountReportStep == 0) {
      observer.FilesFound(session.FilesFound);
    }
  }
}

}  // namespace kelvara::engine
