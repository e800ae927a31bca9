#include "platform/drive_table.h"

#include <utility>

namespace kelvara::platform {

namespace {
// Letters C to Z; A and B stay reserved for floppy drives as on Windows.
constexpr char kFirstLetter = 'C';
constexpr char kLastLetter = 'Z';
}  // namespace

bool DriveTable::Add(std::shared_ptr<VolumeSource> source, std::string note) {
  const auto next = static_cast<char>(kFirstLetter + static_cast<int>(entries_.size()));
  if (next > kLastLetter) {
    return false;
  }
  entries_.push_back(DriveEntry{std::string{next, ':'}, std::move(source), std::move(note)});
  return true;
}

bool DriveTable::Full() const {
  return entries_.size() > static_cast<std::size_t>(kLastLetter - kFirstLetter);
}

const VolumeSource* DriveTable::Find(std::string_view drive) const {
  for (const auto& entry : entries_) {
    if (entry.Drive == drive) {
      return entry.Source.get();
    }
  }
  return nullptr;
}

}  // namespace kelvara::platform
