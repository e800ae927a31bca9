/*
 * Keeps what was decided about each found file of one scan and turns those decisions into words.
 * Conditions and lives lie in separate vectors indexed by record number, the offset in the MFT
 * image divided by the record size. Carved files come through the same offset parameter as
 * negative numbers, so both lookups test for them first. Reset belongs before the first Set of a
 * scan, because the record size it stores is the divisor of every later index.
 */
#include "engine/today/file_state.h"

namespace kelvara::engine {

std::string FileConditionText(const FileCondition& condition) {
  switch (condition.State) {
    case FileState::Intact:
      return "intact";
    case FileState::PartlyOverwritten:
      return "partly overwritten " + std::to_string(condition.OverwrittenPercent) + "%";
    case FileState::Overwritten:
      return "overwritten";
    case FileState::Carved:
      return "carved";
    case FileState::CarvedEndUnknown:
      return "carved, end unknown";
    case FileState::Unknown:
      break;
  }
  return "unknown";
}

std::string_view FileLifeText(FileLife life) {
  switch (life) {
    case FileLife::Deleted:
      return "yes";
    case FileLife::Live:
      return "no";
    case FileLife::New:
      return "new";
    case FileLife::Unknown:
      break;
  }
  return "unknown";
}

std::optional<FileLife> FileLifeOfText(std::string_view text) {
  // Compares with the words FileLifeText writes, so both directions stay in step. A life added to
  // the enum must join this list too, or its word reads back as nothing.
  for (const FileLife life :
       {FileLife::Unknown, FileLife::Deleted, FileLife::Live, FileLife::New}) {
    if (text == FileLifeText(life)) {
      return life;
    }
  }
  return std::nullopt;
}

void FileStates::Reset(std::int64_t record_size) {
  // The size is a divisor in Set, Of and their counterparts for lives, so zero or less must not
  // get in.
  record_size_ = record_size > 0 ? record_size : 1024;
  decided_ = false;
  Formatted = false;
  conditions_.clear();
  lives_.clear();
  carved_.clear();
  UnknownReason.clear();
}

void FileStates::Set(std::int64_t record_offset, FileCondition condition) {
  if (record_offset < 0) {
    return;
  }
  const auto number = static_cast<std::size_t>(record_offset / record_size_);
  // With 1024-byte records, offset 5120 is record 5 and the vector grows to six entries; those
  // skipped over read as Unknown.
  if (number >= conditions_.size()) {
    conditions_.resize(number + 1);
  }
  conditions_[number] = condition;
  decided_ = true;
}

FileCondition FileStates::Of(std::int64_t record_offset) const {
  if (const CarvedRun* carved = CarvedAt(record_offset)) {
    return {carved->EndUnknown ? FileState::CarvedEndUnknown : FileState::Carved, 0};
  }
  // Offset 0 is an entry without a record (CatalogEntry), not record 0.
  if (record_offset <= 0) {
    return {};
  }
  const auto number = static_cast<std::size_t>(record_offset / record_size_);
  return number < conditions_.size() ? conditions_[number] : FileCondition{};
}

void FileStates::SetLife(std::int64_t record_offset, FileLife life) {
  if (record_offset < 0) {
    return;
  }
  const auto number = static_cast<std::size_t>(record_offset / record_size_);
  if (number >= lives_.size()) {
    lives_.resize(number + 1, FileLife::Unknown);
  }
  lives_[number] = life;
}

FileLife FileStates::LifeOf(std::int64_t record_offset) const {
  if (CarvedAt(record_offset) != nullptr) {
    return FileLife::Deleted;
  }
  if (record_offset <= 0) {
    return FileLife::Unknown;
  }
  const auto number = static_cast<std::size_t>(record_offset / record_size_);
  return number < lives_.size() ? lives_[number] : FileLife::Unknown;
}

std::int64_t FileStates::AddCarved(const CarvedRun& run) {
  carved_.push_back(run);
  return -static_cast<std::int64_t>(carved_.size());
}

const CarvedRun* FileStates::CarvedAt(std::int64_t record_offset) const {
  // Offset -2 gives index 1, the second run added. The pointer returned goes into a vector, so a
  // later AddCarved or Reset can leave it dangling.
  if (record_offset >= 0 || record_offset < -static_cast<std::int64_t>(carved_.size())) {
    return nullptr;
  }
  return &carved_[static_cast<std::size_t>(-record_offset - 1)];
}

}  // namespace kelvara::engine
