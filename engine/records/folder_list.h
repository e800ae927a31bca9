#pragma once
// The folders found by folder discovery: record number, parent number and name
// of each folder record, in image order, duplicates kept. Numbers are held as
// integers; a look-up by number gives the same answer as comparing their
// decimal texts, and is indexed: the first position in list order wins.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ntfs/parent_references.h"

namespace kelvara::engine {

class FolderList {
 public:
  static constexpr std::int32_t kNotFound = -1;

  void Append(std::int64_t number, std::int64_t parent, std::string name) {
    first_position_.try_emplace(number, static_cast<std::int32_t>(numbers_.size()));
    numbers_.push_back(number);
    parents_.push_back(parent);
    names_.push_back(std::move(name));
  }

  // The first position holding number, or kNotFound.
  [[nodiscard]] std::int32_t Find(std::int64_t number) const {
    const auto it = first_position_.find(number);
    return it == first_position_.end() ? kNotFound : it->second;
  }

  [[nodiscard]] std::int32_t Size() const { return static_cast<std::int32_t>(numbers_.size()); }
  [[nodiscard]] std::int64_t Number(std::int32_t i) const { return numbers_[Index(i)]; }
  [[nodiscard]] std::int64_t Parent(std::int32_t i) const { return parents_[Index(i)]; }
  [[nodiscard]] const std::string& Name(std::int32_t i) const { return names_[Index(i)]; }

  // The parent references and folder record positions met while the list
  // was filled (engine/ntfs/parent_references.h).
  ParentReferences References;

  void Clear() {
    References.Clear();
    numbers_.clear();
    parents_.clear();
    names_.clear();
    first_position_.clear();
  }

 private:
  static std::size_t Index(std::int32_t i) { return static_cast<std::size_t>(i); }

  std::vector<std::int64_t> numbers_;
  std::vector<std::int64_t> parents_;
  std::vector<std::string> names_;
  std::unordered_map<std::int64_t, std::int32_t> first_position_;
};

}  // namespace kelvara::engine
