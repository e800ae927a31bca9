#pragma once
// Builds MFT records (1024 bytes unless another size is given) field by
// field: the demo image writes its records with it, and the tests make their
// hand-made records with it.
//
// A new builder holds a well-formed empty record: signature "FILE", update
// sequence array at 48 with one entry per 512 bytes plus one (3 for 1 KiB, 9
// for 4 KiB; sequence number 1), first attribute on the first multiple of 8
// behind the array (56 for 1 KiB), record number 0 and no attributes. Attributes are laid one after
// the other from the first-attribute offset in the order they are added, each padded to a multiple
// of 8 bytes; EndMarker() closes the list. Build() protects the record the way NTFS stores it on
// disk: the original last two bytes of each 512-byte stride go into the update sequence array and
// the sequence number takes their place, so ApplyFixups must run before those bytes read right
// (turn this off with Protect(false)).
//
// Every setter returns the builder, so a record reads as one expression:
//
//   auto bytes = MftRecordBuilder()
//                    .RecordNumber(64)
//                    .StandardInformation(kSomeFileTime)
//                    .FileName(5, "Report.doc")
//                    .ResidentData(std::vector<std::uint8_t>(300, 0xAB))
//                    .EndMarker()
//                    .Build();
//
// AttributeOffset(i) tells where the i-th added attribute starts inside the
// record; LastAttributeLength() and LastAttributeType() change the header of
// the one just added (a length of 0x10000, another type), and SetByte, SetU16
// and SetU32 any other byte of the record (a non-resident flag).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::demo {

// Stores the width low bytes of value little-endian at offset; bytes beyond
// the buffer are left out.
void PutLE(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value,
           unsigned width);

class MftRecordBuilder {
 public:
  static constexpr std::size_t kRecordSize = 1024;  // the usual record size

  explicit MftRecordBuilder(std::size_t record_size = kRecordSize);
  [[nodiscard]] std::size_t RecordSize() const { return bytes_.size(); }

  // Header fields.
  MftRecordBuilder& Signature(std::string_view four_bytes);  // "FILE", "BAAD", "FXLE"...
  MftRecordBuilder& UpdateSequence(std::uint16_t array_offset, std::uint16_t entries,
                                   std::uint16_t sequence_number = 1);
  MftRecordBuilder& FirstAttributeOffset(std::uint16_t offset);
  MftRecordBuilder& RecordNumber(std::uint32_t number);
  MftRecordBuilder& Protect(bool protect);

  // $STANDARD_INFORMATION (0x10) with the creation time as a FILETIME.
  MftRecordBuilder& StandardInformation(std::uint64_t created);
  // $FILE_NAME (0x30): parent record number (48 bits; sequence number 1 above
  // it) and the name given as UTF-8 or as raw UTF-16 units.
  MftRecordBuilder& FileName(std::uint64_t parent, std::string_view name_utf8,
                             std::uint8_t name_space = 1);
  MftRecordBuilder& FileNameUnits(std::uint64_t parent, const std::vector<std::uint16_t>& units,
                                  std::uint8_t name_space = 1);
  // $DATA (0x80), resident: the value follows the 24-byte header (offset 24);
  // value_length overrides the 32-bit length field (it may exceed the bytes).
  MftRecordBuilder& ResidentData(const std::vector<std::uint8_t>& value,
                                 std::optional<std::uint32_t> value_length = std::nullopt,
                                 std::string_view stream_name = {});
  // $DATA (0x80), non-resident: real size at 48, the run list bytes exactly as
  // given at offset 64 (or after the stream name), allocated and initialized
  // size equal to real_size.
  MftRecordBuilder& NonResidentData(std::int64_t real_size,
                                    const std::vector<std::uint8_t>& run_list,
                                    std::string_view stream_name = {});
  // $INDEX_ROOT (0x90), $INDEX_ALLOCATION (0xA0), $BITMAP (0xB0): minimal bodies.
  MftRecordBuilder& IndexRoot();
  MftRecordBuilder& IndexAllocation();
  // $INDEX_ALLOCATION "$I30" over the given runs (mapping pairs) of clusters
  // clusters of cluster_bytes: last VCN, allocated, real and initialized
  // sizes as a volume of that cluster size writes them.
  MftRecordBuilder& IndexAllocation(const std::vector<std::uint8_t>& run_list,
                                    std::uint64_t clusters, std::uint64_t cluster_bytes);
  MftRecordBuilder& Bitmap();
  // Any attribute: the 32-bit type, then bytes from offset 16 of the attribute
  // on (the 16-byte common header is written by the builder, resident, no name;
  // a body shorter than 8 bytes is padded with zeros: an empty value).
  MftRecordBuilder& Attribute(std::uint32_t type, const std::vector<std::uint8_t>& body = {});
  // The end marker 0xFFFFFFFF followed by the given 32-bit value (what lies in
  // the marker's "length" bytes 4-7); Windows leaves non-zero bytes there,
  // Linux drivers zeros.
  MftRecordBuilder& EndMarker(std::uint32_t bytes_behind = 0);

  // Changes the header of the attribute added last.
  MftRecordBuilder& LastAttributeLength(std::uint32_t length);
  MftRecordBuilder& LastAttributeType(std::uint32_t type);

  // Raw access for fields the setters do not cover (offsets inside the record).
  MftRecordBuilder& SetByte(std::size_t offset, std::uint8_t value);
  MftRecordBuilder& SetU16(std::size_t offset, std::uint16_t value);
  MftRecordBuilder& SetU32(std::size_t offset, std::uint32_t value);
  MftRecordBuilder& SetU64(std::size_t offset, std::uint64_t value);

  [[nodiscard]] std::size_t AttributeOffset(std::size_t index) const {
    return attributes_.at(index);
  }
  [[nodiscard]] std::size_t NextAttributeOffset() const { return next_; }

  // The record's bytes, protected unless Protect(false).
  [[nodiscard]] std::vector<std::uint8_t> Build() const;
  // Writes Build() at offset of image, growing the image when needed.
  void WriteTo(std::vector<std::uint8_t>& image, std::size_t offset) const;

 private:
  MftRecordBuilder& Add(std::uint32_t type, const std::vector<std::uint8_t>& bytes_from_16,
                        bool non_resident);
  MftRecordBuilder& NonResident(std::uint32_t type, std::int64_t real_size,
                                const std::vector<std::uint8_t>& run_list,
                                std::string_view stream_name);

  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> attributes_;
  std::size_t next_;
  bool protect_ = true;
};

// An MFT image in memory: records of record_size bytes at 0, record_size,
// 2 x record_size, ... followed by the 1024 spare zero bytes the loader leaves
// behind the records.
class MftImageBuilder {
 public:
  explicit MftImageBuilder(std::size_t record_size = MftRecordBuilder::kRecordSize)
      : record_size_(record_size) {}

  MftImageBuilder& Add(const MftRecordBuilder& record);
  MftImageBuilder& AddBytes(const std::vector<std::uint8_t>& record);  // one whole record
  MftImageBuilder& AddEmpty();                                         // a record of zeros
  // Bytes after the last record that make no whole record (a trailing piece).
  MftImageBuilder& AddTail(std::size_t bytes);

  [[nodiscard]] std::int32_t Size() const { return static_cast<std::int32_t>(bytes_.size()); }
  // The records with 1024 spare zero bytes behind them.
  [[nodiscard]] std::vector<std::uint8_t> Build() const;

 private:
  std::size_t record_size_;
  std::vector<std::uint8_t> bytes_;
};

// A FILETIME (100 ns since 1601-01-01 UTC) for a UTC calendar time.
[[nodiscard]] std::uint64_t FileTimeFromUtc(int year, int month, int day, int hour, int minute,
                                            int second);

}  // namespace kelvara::demo
