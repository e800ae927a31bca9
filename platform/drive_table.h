#pragma once
// The drive table: letters C, D, E, ... handed to the NTFS sources in the order
// they were found. The program shows and stores only the letter ("C:").

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volume_source.h"

namespace kelvara::platform {

struct DriveEntry {
  std::string Drive;  // letter and colon, "C:"
  std::shared_ptr<VolumeSource> Source;
  // What the user is told about the volume beside its source ("" for most):
  // where an old volume that no partition lists lies.
  std::string Note = {};
};

class DriveTable {
 public:
  // Appends a source under the next free letter (C first; A and B are never
  // used). Returns false, and lists nothing, once Z has been handed out.
  bool Add(std::shared_ptr<VolumeSource> source, std::string note = {});

  // The source of a drive ("C:"), or nullptr when the letter is not in the table.
  [[nodiscard]] const VolumeSource* Find(std::string_view drive) const;

  [[nodiscard]] const std::vector<DriveEntry>& Entries() const { return entries_; }

  // Every letter from C to Z has been handed out: Add lists nothing more.
  [[nodiscard]] bool Full() const;

 private:
  std::vector<DriveEntry> entries_;
};

}  // namespace kelvara::platform
