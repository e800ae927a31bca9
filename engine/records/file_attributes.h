#pragma once
// Every attribute of one file: those of its base record and, when the base
// record carries an $ATTRIBUTE_LIST, those it names in extension records of
// the MFT image. A large or very fragmented file keeps pieces of its $DATA
// (and even its $FILE_NAME) there.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/base/image_bytes.h"
#include "engine/base/work_observer.h"
#include "engine/ntfs/record_attributes.h"
#include "engine/records/imaged_volume.h"

namespace kelvara::engine {

// An attribute list larger than this is read only this far: a list entry takes
// at least 32 bytes, so this covers tens of thousands of pieces.
constexpr std::int64_t kMaxAttributeListBytes = std::int64_t{4} << 20;

struct FileAttribute {
  // The record holding the attribute (a record's bytes of the image) and the
  // attribute itself; both empty when Missing.
  std::span<const std::uint8_t> Record;
  RecordAttribute Attribute;
  // The attribute list names this attribute, but its extension record is not
  // in the image (or no longer belongs to this file): Type, Name and StartVcn
  // come from the list entry (Name then points into the list's bytes).
  bool Missing = false;
  std::uint32_t Type = 0;
  std::span<const std::uint8_t> Name;
  std::uint64_t StartVcn = 0;
};

struct FileAttributes {
  // Base record attributes up to the first type above $DATA (the attributes
  // are stored in type order), then those of extension records in list order.
  std::vector<FileAttribute> Attributes;
  // The base record's walk met a damaged attribute before its end.
  bool Damaged = false;
  // The base record has an attribute list (followed, read whole or not).
  bool HasList = false;
  // The list could not be read whole from the volume.
  bool ListIncomplete = false;
  // A non-resident list as read from the volume; the names of its entries
  // point into it (moving the result keeps them valid).
  std::vector<std::uint8_t> ListBytes;
};

// The attributes of the base record at image position p (fix-up applied to
// it and to every extension record used). An extension record counts only
// when its header names this base record (number and sequence number) and its
// own sequence number is the one the list entry gives. A non-resident list is
// read from the volume. The observer pumps once per base record attribute.
[[nodiscard]] FileAttributes CollectFileAttributes(ImagedVolume& session, ImagePos p,
                                                   WorkObserver& observer);

// One name of a file: a $FILE_NAME attribute's parent folder and name.
struct LinkName {
  std::int64_t ParentNumber = 0;
  std::string Name;  // as read (UTF-8), not yet accepted
  bool operator==(const LinkName&) const = default;
};

struct FileNames {
  // Each (parent, name) once, in attribute order. Short (8.3) names are left
  // out when the file has another name; a file with several long names has
  // several links (hard links), each a name of the file in its folder.
  std::vector<LinkName> Names;
  // The size of the unnamed $DATA (its first piece), or 0 without one,
  // bounded by its allocated size and the volume (engine/ntfs/data_bounds.h).
  std::int64_t DataSize = 0;
  bool SizeDamaged = false;  // that bound cut it
};

// The names and size of the base record at p, through its attribute list
// when it has one (no message pump: the scan calls it inside its own).
[[nodiscard]] FileNames ListFileNames(ImagedVolume& session, ImagePos p);

// The value of a non-resident attribute read from the volume: its runs, holes
// as zeros, cut to its real size and to at most max_bytes. False when some
// cluster could not be read (those bytes are zeros).
[[nodiscard]] bool ReadNonResidentValue(const ImagedVolume& session,
                                        const RecordAttribute& attribute, std::int64_t max_bytes,
                                        WorkObserver& observer, std::vector<std::uint8_t>& value);

}  // namespace kelvara::engine
