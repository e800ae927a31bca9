#pragma once
// What folder discovery notes so that folders whose own records are gone can
// be named from their parents' indexes: the parent reference (record number
// and sequence number) each record's $FILE_NAME gives, and where the folder
// records lie in the MFT image.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/base/image_bytes.h"

namespace kelvara::engine {

class ParentReferences {
 public:
  // The sequence number the records referring to one parent give it.
  struct Sequence {
    std::uint16_t Number = 0;
    // Records disagree on it: they refer to different lives of that record
    // number, and no single index entry can name the folder for all of them.
    bool Mixed = false;
  };

  void Add(std::int64_t number, std::uint16_t sequence) {
    const auto [it, added] = parents_.try_emplace(number, Sequence{sequence, false});
    if (!added && it->second.Number != sequence) {
      it->second.Mixed = true;
    }
  }

  void AddFolderRecord(ImagePos p) { folder_records_.push_back(p); }

  [[nodiscard]] const std::unordered_map<std::int64_t, Sequence>& Parents() const {
    return parents_;
  }
  [[nodiscard]] const std::vector<ImagePos>& FolderRecords() const { return folder_records_; }

  void Clear() {
    parents_.clear();
    folder_records_.clear();
  }

 private:
  std::unordered_map<std::int64_t, Sequence> parents_;
  std::vector<ImagePos> folder_records_;
};

}  // namespace kelvara::engine
