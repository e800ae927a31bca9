// A real NTFS volume (mkntfs, filled through ntfs-3g, formatted again; left
// out where those tools are missing) and the demo volume, damaged in a few
// hundred chosen
// places: the boot sectors, MFT record headers, attribute headers, run lists,
// file names and index blocks. Each damaged image is scanned and everything
// found restored, in this process; whatever the damage, the scan and the
// restore end, read a bounded amount, write no file larger than the volume,
// and write nothing outside the destination. The mutations are made from a
// fixed seed, so a failure names one that can be made again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_image.h"
#include "engine/scan/scan_pipeline.h"
#include "recovery/restore_commands.h"
#include "tests/fixtures/ntfs3g_volume.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/scoped_file_size_limit.h"
#include "tests/fixtures/temp_folder.h"
#include "tests/fuzz/fuzz_volume.h"

namespace kelvara {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;

// Mutations sampled of each family (boot sectors, record headers...) and
// volume; with the $DATA flags tried beside them about 1 300 images in all,
// some 4 s without sanitizers.
constexpr std::size_t kPerFamily = 100;
// The reads one image may cost, scan and restore together, in multiples of
// the volume's size: a scan reads the volume a few times at most, and a
// restore at most every cluster once per file that claims it.
constexpr std::uint64_t kReadBudgetVolumes = 64;
// No restored file may be larger than the volume it came from. Until sizes
// and run lists are bounded by the volume where they are decoded, this fails
// on the demo volume for "attribute 0x80 resident flag flipped" of its small
// resident files (To Anna.txt, Résumé.txt, todo.md, readme.txt): the resident
// bytes read as sizes give files cut only by the file size limit below. Set
// to false to see the other assertions alone on such a build.
constexpr bool kRestoredSizesBoundedByVolume = true;
// Writes past this fail (EFBIG), so that a runaway size cannot fill the disk
// the test runs on; above the volume size, so the bound above is what fails.
constexpr std::uint64_t kFileSizeLimitVolumes = 2;

constexpr std::size_t kSector = 512;
constexpr std::size_t kRecord = 1024;

std::uint64_t GetLE(const Bytes& bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width && at + i < bytes.size(); ++i) {
    value |= std::uint64_t{bytes[at + i]} << (8 * i);
  }
  return value;
}

// One change of the image: width bytes at Offset set to Value (little-endian).
struct Mutation {
  std::string What;
  std::size_t Offset = 0;
  std::size_t Width = 1;
  std::uint64_t Value = 0;

  void Apply(Bytes& image) const {
    for (std::size_t i = 0; i < Width && Offset + i < image.size(); ++i) {
      image[Offset + i] = static_cast<std::uint8_t>(Value >> (8 * i));
    }
  }
};

enum class Family { BootSectors, RecordHeaders, AttributeHeaders, RunLists, Names, IndexBlocks };

// Where the structures of the image lie, found by their signatures.
struct Structures {
  std::vector<std::size_t> Records;      // offsets of "FILE" records
  std::vector<std::size_t> IndexBlocks;  // offsets of "INDX" blocks
};

Structures FindStructures(const Bytes& image) {
  Structures found;
  for (std::size_t at = 0; at + kRecord <= image.size(); at += kSector) {
    if (std::memcmp(&image[at], "FILE", 4) == 0 && at % kRecord == 0) {
      found.Records.push_back(at);
    } else if (std::memcmp(&image[at], "INDX", 4) == 0) {
      found.IndexBlocks.push_back(at);
    }
  }
  return found;
}

// An attribute of a record: its offset in the image and its header fields.
struct Attribute {
  std::size_t At = 0;
  std::uint32_t Type = 0;
  std::uint32_t Length = 0;
  bool NonResident = false;
};

// The attributes that say where a file's data, name and folder entries are:
// standard information, attribute list, file name, data, index root and
// index allocation.
bool IsFileAttribute(std::uint32_t type) {
  return type == 0x10 || type == 0x20 || type == 0x30 || type == 0x80 || type == 0x90 ||
         type == 0xA0;
}

std::vector<Attribute> Attributes(const Bytes& image, std::size_t record) {
  std::vector<Attribute> found;
  std::size_t at = record + GetLE(image, record + 20, 2);
  while (at + 16 <= record + kRecord) {
    Attribute attribute{at, static_cast<std::uint32_t>(GetLE(image, at, 4)),
                        static_cast<std::uint32_t>(GetLE(image, at + 4, 4)), image[at + 8] != 0};
    if (attribute.Type == 0xFFFFFFFF || attribute.Length < 16 ||
        at + attribute.Length > record + kRecord) {
      break;
    }
    found.push_back(attribute);
    at += attribute.Length;
  }
  return found;
}

// The values a damaged field of width bytes is given: none, all ones, the
// top bit alone, one more than now, and a random one.
std::vector<std::uint64_t> FieldValues(const Bytes& image, std::size_t at, std::size_t width,
                                       std::mt19937_64& random) {
  const std::uint64_t ones = width >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
  return {0, ones, std::uint64_t{1} << (8 * width - 1), GetLE(image, at, width) + 1,
          random() & ones};
}

void AddField(std::vector<Mutation>& out, const Bytes& image, const std::string& what,
              std::size_t at, std::size_t width, std::mt19937_64& random) {
  for (const std::uint64_t value : FieldValues(image, at, width, random)) {
    std::ostringstream text;
    text << what << " at byte " << at << " = " << value;
    out.push_back({text.str(), at, width, value});
  }
}

std::vector<Mutation> Candidates(const Bytes& image, const Structures& where, Family family,
                                 std::mt19937_64& random) {
  std::vector<Mutation> out;
  std::vector<Mutation> always;  // tried beside the sample of out
  const auto field = [&](const std::string& what, std::size_t at, std::size_t width) {
    AddField(out, image, what, at, width, random);
  };
  switch (family) {
    case Family::BootSectors: {
      struct BootField {
        const char* Name;
        std::size_t At;
        std::size_t Width;
      };
      const BootField fields[] = {
          {"bytes per sector", 11, 2},
          {"sectors per cluster", 13, 1},
          {"reserved sectors", 14, 2},
          {"media", 21, 1},
          {"total sectors", 40, 8},
          {"MFT cluster", 48, 8},
          {"MFT mirror cluster", 56, 8},
          {"clusters per record", 64, 1},
          {"clusters per index block", 68, 1},
          {"boot signature", 510, 2},
      };
      for (const std::size_t boot : {std::size_t{0}, image.size() - kSector}) {
        for (const BootField& f : fields) {
          field(std::string(boot == 0 ? "boot sector " : "backup boot sector ") + f.Name,
                boot + f.At, f.Width);
        }
      }
      break;
    }
    case Family::RecordHeaders:
      for (const std::size_t record : where.Records) {
        field("record update sequence offset", record + 4, 2);
        field("record update sequence count", record + 6, 2);
        field("record first attribute offset", record + 20, 2);
        field("record flags", record + 22, 2);
        field("record used size", record + 24, 4);
        field("record allocated size", record + 28, 4);
        field("record base record", record + 32, 8);
        field("record number", record + 44, 4);
        field("record update sequence number", record + GetLE(image, record + 4, 2), 2);
      }
      break;
    case Family::AttributeHeaders:
      for (const std::size_t record : where.Records) {
        for (const Attribute& a : Attributes(image, record)) {
          if (!IsFileAttribute(a.Type)) {
            continue;
          }
          const std::string name = "attribute 0x" + [&] {
            std::ostringstream hex;
            hex << std::hex << a.Type;
            return hex.str();
          }();
          field(name + " type", a.At, 4);
          field(name + " length", a.At + 4, 4);
          // Every $DATA attribute's flag is flipped, beside the sample: the
          // resident bytes then read as a run list and sizes.
          (a.Type == 0x80 ? always : out)
              .push_back({name + " resident flag flipped", a.At + 8, 1, a.NonResident ? 0u : 1u});
          field(name + " name length", a.At + 9, 1);
          field(name + " name offset", a.At + 10, 2);
          if (a.NonResident) {
            field(name + " first VCN", a.At + 16, 8);
            field(name + " last VCN", a.At + 24, 8);
            field(name + " run list offset", a.At + 32, 2);
            field(name + " compression unit", a.At + 34, 2);
            field(name + " allocated size", a.At + 40, 8);
            field(name + " data size", a.At + 48, 8);
            field(name + " initialized size", a.At + 56, 8);
          } else {
            field(name + " value length", a.At + 16, 4);
            field(name + " value offset", a.At + 20, 2);
          }
        }
      }
      break;
    case Family::RunLists:
      for (const std::size_t record : where.Records) {
        for (const Attribute& a : Attributes(image, record)) {
          if (!a.NonResident) {
            continue;
          }
          const std::size_t runs = a.At + GetLE(image, a.At + 32, 2);
          for (std::size_t i = 0; i < 8 && runs + i < a.At + a.Length; ++i) {
            field("run list byte " + std::to_string(i), runs + i, 1);
          }
          // A run header whose offset field is 8 bytes of all ones: a start
          // cluster far before the volume.
          out.push_back({"run header 0x81", runs, 1, 0x81});
          out.push_back({"run header 0x18", runs, 1, 0x18});
        }
      }
      break;
    case Family::Names:
      for (const std::size_t record : where.Records) {
        for (const Attribute& a : Attributes(image, record)) {
          if (a.Type != 0x30 || a.NonResident) {
            continue;
          }
          const std::size_t value = a.At + GetLE(image, a.At + 20, 2);
          field("file name parent", value, 6);
          field("file name size", value + 48, 8);
          field("file name length", value + 64, 1);
          field("file name namespace", value + 65, 1);
          // Characters that must never lead out of the destination.
          for (const std::uint64_t bad : {0x2Fu, 0x5Cu, 0x2Eu, 0x00u, 0x3Au, 0xD800u}) {
            out.push_back({"file name first character " + std::to_string(bad), value + 66, 2, bad});
          }
          // Length 2, the Win32 namespace, "..".
          out.push_back({"file name \"..\"", value + 64, 6, 0x002E'002E'0102u});
        }
      }
      break;
    case Family::IndexBlocks:
      for (const std::size_t block : where.IndexBlocks) {
        field("index block update sequence offset", block + 4, 2);
        field("index block update sequence count", block + 6, 2);
        field("index block VCN", block + 16, 8);
        field("index entries offset", block + 24, 4);
        field("index entries size", block + 28, 4);
        field("index entries allocated", block + 32, 4);
        const std::size_t entry = block + 24 + GetLE(image, block + 24, 4);
        field("index entry record reference", entry, 8);
        field("index entry length", entry + 8, 2);
        field("index entry key length", entry + 10, 2);
        field("index entry flags", entry + 12, 2);
        field("index entry name length", entry + 16 + 64, 1);
      }
      break;
  }
  std::shuffle(out.begin(), out.end(), random);
  if (out.size() > kPerFamily) {
    out.resize(kPerFamily);
  }
  out.insert(out.end(), always.begin(), always.end());
  return out;
}

// The image as a volume that counts the bytes asked of it.
class CountingSource final : public platform::VolumeSource {
 public:
  explicit CountingSource(const Bytes& bytes) : bytes_(bytes) {}

  bool ReadAt(std::uint64_t byte_offset, std::span<std::uint8_t> buffer) const override {
    requested_ += buffer.size();
    return fuzz::ReadWholeSectors(bytes_, byte_offset, buffer);
  }
  bool Exists() const override { return true; }
  std::string DisplayPath() const override { return "mutated.img"; }
  std::optional<std::uint64_t> Size() const override { return bytes_.size(); }

  [[nodiscard]] std::uint64_t Requested() const { return requested_; }

 private:
  const Bytes& bytes_;
  mutable std::uint64_t requested_ = 0;
};

class QuietScan final : public engine::ScanFrontEnd {};

// Stops the restore (as Stop does) once the reads pass their budget, so that
// a runaway image ends and is reported instead of running for hours.
class BudgetObserver final : public recovery::RestoreObserver {
 public:
  BudgetObserver(const CountingSource& source, std::uint64_t budget, bool& busy)
      : source_(source), budget_(budget), busy_(busy) {}
  void ProcessMessages() override {
    if (source_.Requested() > budget_) {
      busy_ = false;
    }
  }

 private:
  const CountingSource& source_;
  std::uint64_t budget_;
  bool& busy_;
};

// The volume every mutation starts from, made once.
class MutationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    real_ = new Bytes(RealVolume());
    if (real_->empty()) {
      std::cout << "mkntfs or ntfs-3g unavailable (" << why_
                << "): only the demo volume is mutated\n";
    }
    demo_ = new Bytes(demo::BuildDemoImage());
  }
  static void TearDownTestSuite() {
    delete real_;
    delete demo_;
    real_ = demo_ = nullptr;
  }

  static Bytes RealVolume() {
    why_ = testing::Ntfs3gVolume::WhyUnavailable(true);
    if (!why_.empty()) {
      return {};
    }
    TempFolder dir;
    auto volume = testing::Ntfs3gVolume::Format(dir.Path() / "ntfs.img", 4, 4096, why_);
    if (!volume ||
        !volume->Fill(
            [](const fs::path& root) {
              testing::WriteFile(root / "small.txt", "resident in its record");
              testing::WriteFile(root / "Docs" / "middle.bin", testing::Random(9000, 1));
              testing::WriteFile(root / "Docs" / "large.bin", testing::Random(300000, 2));
              testing::WriteFile(root / "Docs" / "Résumé.txt", testing::Random(3000, 3));
              // Enough names for the folder's index to need index blocks.
              for (int i = 0; i < 40; ++i) {
                testing::WriteFile(root / "Many" / ("file " + std::to_string(i) + ".txt"),
                                   testing::Random(700 + 100 * i, 10 + i));
              }
            },
            why_) ||
        !volume->Reformat(why_)) {
      return {};
    }
    return testing::ReadAll(volume->Image());
  }

  // Scans the mutated image and restores everything; the failures name what.
  static void Check(const Bytes& base, const Mutation& mutation, const fs::path& scratch) {
    Bytes image = base;
    mutation.Apply(image);
    const std::uint64_t volume_bytes = image.size();
    const auto source = std::make_shared<CountingSource>(image);
    fuzz::FuzzVolume volume(source);
    engine::ScanSession& session = volume.session;
    if (engine::CheckScanStart(session, "C:") != engine::StartCheck::Ready) {
      return;
    }
    QuietScan scan;
    if (engine::RunScan(session, scan) != engine::ScanOutcome::Results) {
      return;
    }
    const fs::path here = scratch / "image";
    const fs::path out = here / "out";
    fs::create_directories(out);
    bool busy = false;
    const std::uint64_t budget = kReadBudgetVolumes * volume_bytes;
    BudgetObserver observer(*source, budget, busy);
    {
      const testing::ScopedFileSizeLimit limit(kFileSizeLimitVolumes * volume_bytes);
      (void)recovery::RestoreFolder(session, "C:\\", out.string(), busy, observer);
    }
    EXPECT_LE(source->Requested(), budget) << mutation.What << ": reads without bound";
    for (const auto& entry : fs::directory_iterator(here)) {
      EXPECT_EQ(entry.path(), out) << mutation.What << ": written outside the destination";
    }
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      const fs::path relative = entry.path().lexically_relative(out);
      EXPECT_FALSE(relative.empty() || *relative.begin() == "..")
          << mutation.What << ": " << entry.path();
      EXPECT_FALSE(entry.is_symlink()) << mutation.What << ": " << entry.path();
      if (kRestoredSizesBoundedByVolume && entry.is_regular_file()) {
        EXPECT_LE(entry.file_size(), volume_bytes)
            << mutation.What << ": " << relative << " is larger than the volume";
      }
    }
  }

  // The real volume's and the demo volume's mutations of the family.
  static void CheckFamily(Family family, std::uint64_t seed) {
    for (const Bytes* base : {real_, demo_}) {
      if (base->empty()) {
        continue;
      }
      SCOPED_TRACE(base == real_ ? "real volume" : "demo volume");
      const Structures where = FindStructures(*base);
      ASSERT_FALSE(where.Records.empty());
      std::mt19937_64 random(seed);
      const std::vector<Mutation> mutations = Candidates(*base, where, family, random);
      ASSERT_FALSE(mutations.empty());
      // Restored files go to memory where there is a memory file system.
      std::error_code error;
      const bool memory = ::access("/dev/shm", W_OK) == 0;
      const testing::ScopedEnv tmpdir("TMPDIR", memory ? "/dev/shm" : std::getenv("TMPDIR"));
      const TempFolder scratch;
      for (const Mutation& mutation : mutations) {
        Check(*base, mutation, scratch.Path());
        fs::remove_all(scratch.Path() / "image", error);
      }
    }
  }

  static Bytes* real_;  // empty where mkntfs or ntfs-3g is missing
  static Bytes* demo_;
  static std::string why_;
};

Bytes* MutationTest::real_ = nullptr;
Bytes* MutationTest::demo_ = nullptr;
std::string MutationTest::why_;

TEST_F(MutationTest, BootSectors) {
  CheckFamily(Family::BootSectors, 1);
}
TEST_F(MutationTest, RecordHeaders) {
  CheckFamily(Family::RecordHeaders, 2);
}
TEST_F(MutationTest, AttributeHeaders) {
  CheckFamily(Family::AttributeHeaders, 3);
}
TEST_F(MutationTest, RunLists) {
  CheckFamily(Family::RunLists, 4);
}
TEST_F(MutationTest, Names) {
  CheckFamily(Family::Names, 5);
}
TEST_F(MutationTest, IndexBlocks) {
  CheckFamily(Family::IndexBlocks, 6);
}

}  // namespace
}  // namespace kelvara
