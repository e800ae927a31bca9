#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "platform/read_ring.h"
#include "platform/volume_source.h"
#include "tests/fixtures/device_sysfs.h"
#include "tests/fixtures/temp_folder.h"

namespace kelvara::platform {
namespace {

using testing::TempFolder;
using testing::WriteFile;

// Bytes numbered so that every position tells where it came from.
std::vector<std::uint8_t> Numbered(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>((i / 512) * 7 + i);
  }
  return bytes;
}

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// The program's own threads; the kernel's io_uring workers, which also show
// under /proc/self/task, come and go on their own and are left out.
std::size_t OwnThreads() {
  std::size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    count += name.starts_with("iou-") ? 0 : 1;
  }
  return count;
}

// A source in dir on a spinning disk (one queue) or a solid-state device
// (two queues).
platform::SysfsRoot DeviceUnder(const TempFolder& dir, bool rotational) {
  return testing::DeviceUnder(
      dir.Path(), dir.Path() / (rotational ? "sys-rotational" : "sys-solid"), rotational);
}

struct ReadCase {
  const char* Name;
  std::uint64_t Offset;
  std::size_t Size;
  bool Succeeds;
  std::size_t Delivered;  // bytes taken from the image
  // The rest: as the caller had it (0xCC), or zero after a short read.
  std::uint8_t Rest = 0xCC;
};

class FileSourceRead : public ::testing::TestWithParam<ReadCase> {};

// An image file of 4096 bytes (eight 512-byte sectors).
TEST_P(FileSourceRead, ReadsWholeSectorsOfAnImageFile) {
  const ReadCase& c = GetParam();
  TempFolder dir;
  const auto image = Numbered(4096);
  WriteFile(dir.Path() / "volume.img", image);
  const auto source = MakeFileSource(SourceLocation{(dir.Path() / "volume.img").string()});

  std::vector<std::uint8_t> buffer(c.Size, 0xCC);
  EXPECT_EQ(source->ReadAt(c.Offset, buffer), c.Succeeds);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    const std::uint8_t expected = i < c.Delivered ? image[c.Offset + i] : c.Rest;
    ASSERT_EQ(buffer[i], expected) << "byte " << i;
  }
}

const std::vector<ReadCase> kReadCases = {ReadCase{"FirstSector", 0, 512, true, 512},
                                          ReadCase{"TwoSectorsInside", 1024, 1024, true, 1024},
                                          ReadCase{"WholeImage", 0, 4096, true, 4096},
                                          ReadCase{"ShortAtTheEndFails", 3584, 2048, false, 512, 0},
                                          ReadCase{"StartsAtTheEnd", 4096, 512, false, 0},
                                          ReadCase{"StartsBeyondTheEnd", 8192, 512, false, 0},
                                          ReadCase{"NotAWholeSector", 0, 100, false, 0},
                                          ReadCase{"MisalignedOffset", 100, 512, false, 0},
                                          ReadCase{"EmptyRead", 0, 0, true, 0}};

INSTANTIATE_TEST_SUITE_P(Cases, FileSourceRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// The reads of the table in one batch, held (many reads in flight) and not
// held (one by one), on a spinning disk (one queue) and a solid-state device
// (two queues): each piece ends as its own ReadAt would. The table is
// repeated, so that a batch is split between the queues, and each half holds
// reads that succeed, come up short, and are refused.
TEST(FileSource, BatchedReadsEndAsEachSingleReadWould) {
  TempFolder dir;
  const auto image = Numbered(4096);
  WriteFile(dir.Path() / "volume.img", image);
  constexpr std::size_t kRepeats = 2 * ReadRing::kSplitAtLeast / 9 + 1;
  std::vector<ReadCase> cases;
  for (std::size_t r = 0; r < kRepeats; ++r) {
    cases.insert(cases.end(), kReadCases.begin(), kReadCases.end());
  }
  ASSERT_GE(cases.size(), 2 * ReadRing::kSplitAtLeast);
  for (const bool rotational : {true, false}) {
    const auto source = MakeFileSource(SourceLocation{(dir.Path() / "volume.img").string()},
                                       DeviceUnder(dir, rotational));
    for (const bool held : {true, false}) {
      const std::string name =
          std::string(held ? " held" : " unheld") + (rotational ? ", rotational" : ", solid");
      std::vector<std::vector<std::uint8_t>> buffers;
      std::vector<ReadPiece> pieces;
      for (const ReadCase& c : cases) {
        buffers.emplace_back(c.Size, 0xCC);
      }
      for (std::size_t i = 0; i < cases.size(); ++i) {
        pieces.push_back({cases[i].Offset, buffers[i], !cases[i].Succeeds});
      }
      {
        const HeldReads hold(held ? source.get() : nullptr);
        source->ReadMany(pieces);
      }
      for (std::size_t k = 0; k < cases.size(); ++k) {
        const ReadCase& c = cases[k];
        EXPECT_EQ(pieces[k].Read, c.Succeeds) << c.Name << " #" << k << name;
        for (std::size_t i = 0; i < c.Size; ++i) {
          const std::uint8_t expected = i < c.Delivered ? image[c.Offset + i] : c.Rest;
          ASSERT_EQ(buffers[k][i], expected) << c.Name << " #" << k << name << " byte " << i;
        }
      }
    }
  }
}

// More pieces than one submission holds, inside a partition window, in an
// order that is not the disk's: each lands in its own buffer.
TEST(FileSource, BatchLargerThanOneSubmissionKeepsEveryPieceInItsPlace) {
  TempFolder dir;
  constexpr std::size_t kSectors = 1200;
  // Numbered repeats every 256 sectors: each sector also carries its number.
  auto disk = Numbered((kSectors + 2) * 512);
  for (std::size_t sector = 0; sector < kSectors + 2; ++sector) {
    disk[sector * 512] = static_cast<std::uint8_t>(sector);
    disk[sector * 512 + 1] = static_cast<std::uint8_t>(sector >> 8);
  }
  WriteFile(dir.Path() / "disk.img", disk);
  for (const bool rotational : {true, false}) {
    const auto source =
        MakeFileSource(SourceLocation{(dir.Path() / "disk.img").string(), 1024, kSectors * 512, 1},
                       DeviceUnder(dir, rotational));
    std::vector<std::uint8_t> buffer(kSectors * 512, 0);
    std::vector<ReadPiece> pieces;
    for (std::size_t i = 0; i < kSectors; ++i) {
      const std::size_t sector = (i * 7) % kSectors;  // 7 and 1200 share no factor
      pieces.push_back({sector * 512, std::span(buffer).subspan(i * 512, 512), false});
    }
    const HeldReads hold(source.get());
    source->ReadMany(pieces);
    for (std::size_t i = 0; i < kSectors; ++i) {
      ASSERT_TRUE(pieces[i].Read) << i << (rotational ? " rotational" : " solid");
      const std::size_t sector = (i * 7) % kSectors;
      ASSERT_TRUE(std::equal(buffer.begin() + static_cast<std::ptrdiff_t>(i * 512),
                             buffer.begin() + static_cast<std::ptrdiff_t>(i * 512 + 512),
                             disk.begin() + static_cast<std::ptrdiff_t>(1024 + sector * 512)))
          << "piece " << i << (rotational ? " rotational" : " solid");
    }
  }
}

// A batch from a solid-state device takes a second reader thread for the
// rest of the hold; one from a spinning disk keeps to the caller's thread.
TEST(FileSource, OnlyASolidStateDeviceGetsASecondReaderWhileReadsAreHeld) {
  if (!ReadRing::Open()) {
    GTEST_SKIP() << "io_uring is not available here";
  }
  TempFolder dir;
  WriteFile(dir.Path() / "volume.img", Numbered(64 * 512));
  const std::size_t before = OwnThreads();
  for (const bool rotational : {true, false}) {
    const auto source = MakeFileSource(SourceLocation{(dir.Path() / "volume.img").string()},
                                       DeviceUnder(dir, rotational));
    std::vector<std::uint8_t> buffer(64 * 512);
    std::vector<ReadPiece> pieces;
    for (std::size_t i = 0; i < 64; ++i) {
      pieces.push_back({i * 512, std::span(buffer).subspan(i * 512, 512), false});
    }
    {
      const HeldReads hold(source.get());
      source->ReadMany(pieces);
      EXPECT_EQ(OwnThreads(), before + (rotational ? 0 : 1)) << rotational;
    }
    EXPECT_EQ(OwnThreads(), before) << rotational;
  }
}

// A ring of two queues answers each read of a batch as pread does: whole,
// short at the end of the file, or refused; the halves of a batch land in
// their own buffers, and one ring serves batch after batch.
TEST(ReadRing, TwoQueuesAnswerEachReadAsPreadDoes) {
  const auto ring = ReadRing::Open(ReadRing::kMaxQueues);
  if (!ring) {
    GTEST_SKIP() << "io_uring is not available here";
  }
  EXPECT_EQ(ring->Queues(), ReadRing::kMaxQueues);
  TempFolder dir;
  constexpr std::size_t kSectors = 100;
  const auto image = Numbered(kSectors * 512);
  WriteFile(dir.Path() / "volume.img", image);
  const int fd = ::open((dir.Path() / "volume.img").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const std::size_t count : {std::size_t{3}, ReadRing::kSplitAtLeast, std::size_t{301}}) {
    std::vector<std::vector<std::uint8_t>> got(count);
    std::vector<RingRead> reads;
    for (std::size_t i = 0; i < count; ++i) {
      // Backwards through the file and 2 sectors past its end: the last
      // sectors come up short, those past the end read nothing.
      const std::uint64_t sector = (count - 1 - i) % (kSectors + 2);
      got[i].assign(1024, 0xCC);
      reads.push_back({sector * 512, got[i].data(), 1024, 0});
    }
    ASSERT_TRUE(ring->ReadAll(fd, reads)) << count;
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<std::uint8_t> expected(1024, 0xCC);
      const ssize_t single =
          ::pread(fd, expected.data(), expected.size(), static_cast<off_t>(reads[i].Offset));
      ASSERT_EQ(reads[i].Result, single) << count << " read " << i;
      ASSERT_EQ(got[i], expected) << count << " read " << i;
    }
  }
  // A descriptor that is not open: every read of both halves is refused.
  std::vector<std::uint8_t> buffer(ReadRing::kSplitAtLeast * 512);
  std::vector<RingRead> reads;
  for (std::size_t i = 0; i < ReadRing::kSplitAtLeast; ++i) {
    reads.push_back({i * 512, buffer.data() + i * 512, 512, 0});
  }
  ::close(fd);
  (void)ring->ReadAll(fd, reads);
  for (const RingRead& read : reads) {
    EXPECT_EQ(read.Result, -EBADF);
  }
}

// A sparse image: data at its start and in its middle, holes between and
// after. Held, a batch answers the pieces in a hole with zeros and says so
// (where the file system keeps a map of holes); every piece that touches data,
// or lies past the end, ends as its own ReadAt would. Unheld, every piece is
// read.
TEST(FileSource, PiecesInAHoleOfASparseImageAreZerosWithoutARead) {
  TempFolder dir;
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::string path = (dir.Path() / "sparse.img").string();
  const auto data = Numbered(64 * 1024);
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 4 * kMiB), 0);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 2 * kMiB), static_cast<ssize_t>(data.size()));
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
  }
  // What the file system says of the middle: a hole up to the second data.
  bool holes_mapped = false;
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    holes_mapped = ::lseek(fd, static_cast<off_t>(kMiB), SEEK_DATA) == static_cast<off_t>(2 * kMiB);
    ::close(fd);
  }
  struct Piece {
    const char* Name;
    std::uint64_t Offset;
    std::size_t Size;
    bool Succeeds;
    bool InHole;
    const std::uint8_t* Data;  // the bytes expected, nullptr for zeros
  };
  const std::vector<Piece> cases = {
      {"FirstData", 512, 512, true, false, data.data() + 512},
      {"MiddleHole", kMiB, 4096, true, true, nullptr},
      {"SecondData", 2 * kMiB + 1024, 1024, true, false, data.data() + 1024},
      {"HoleRunningIntoData", 2 * kMiB - 512, 1024, true, false, nullptr},
      {"TrailingHole", 3 * kMiB, 512, true, true, nullptr},
      {"LastSectorOfTheHole", 4 * kMiB - 512, 512, true, true, nullptr},
      {"PastTheEnd", 4 * kMiB - 512, 1024, false, false, nullptr},
      {"EarlierHoleAfterLaterOnes", 512 * 1024, 512, true, true, nullptr},
  };
  const auto source = MakeFileSource(SourceLocation{path});
  for (const bool held : {true, false}) {
    std::vector<std::vector<std::uint8_t>> buffers;
    std::vector<ReadPiece> pieces;
    for (const Piece& c : cases) {
      buffers.emplace_back(c.Size, 0xCC);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
      pieces.push_back({cases[i].Offset, buffers[i], !cases[i].Succeeds, true});
    }
    {
      const HeldReads hold(held ? source.get() : nullptr);
      source->ReadMany(pieces);
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const Piece& c = cases[k];
      const std::string name = std::string(c.Name) + (held ? " held" : " unheld");
      EXPECT_EQ(pieces[k].Read, c.Succeeds) << name;
      EXPECT_EQ(pieces[k].Hole, held && holes_mapped && c.InHole) << name;
      for (std::size_t i = 0; i < c.Size; ++i) {
        std::uint8_t expected = c.Data != nullptr ? c.Data[i] : 0;
        if (std::string_view(c.Name) == "HoleRunningIntoData" && i >= 512) {
          expected = data[i - 512];
        }
        ASSERT_EQ(buffers[k][i], expected) << name << " byte " << i;
      }
    }
  }
}

TEST(FileSource, PartitionWindowStartsAtItsFirstByteAndEndsAtItsLast) {
  TempFolder dir;
  const auto disk = Numbered(8192);
  WriteFile(dir.Path() / "disk.img", disk);
  const auto source =
      MakeFileSource(SourceLocation{(dir.Path() / "disk.img").string(), 1024, 2048, 2});

  std::vector<std::uint8_t> buffer(1024, 0);
  ASSERT_TRUE(source->ReadAt(0, buffer));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), disk.begin() + 1024));

  // A read across the partition's end delivers only the partition's bytes
  // and fails: it is short.
  std::fill(buffer.begin(), buffer.end(), 0xCC);
  EXPECT_FALSE(source->ReadAt(1536, buffer));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 512, disk.begin() + 2560));
  EXPECT_TRUE(std::all_of(buffer.begin() + 512, buffer.end(), [](auto b) { return b == 0; }));

  EXPECT_FALSE(source->ReadAt(2048, buffer));
  EXPECT_EQ(source->DisplayPath(), (dir.Path() / "disk.img").string() + "#2");
}

TEST(FileSource, MissingFileFailsAndDoesNotExist) {
  TempFolder dir;
  const auto source = MakeFileSource(SourceLocation{(dir.Path() / "gone.img").string()});
  std::vector<std::uint8_t> buffer(512);
  EXPECT_FALSE(source->ReadAt(0, buffer));
  EXPECT_FALSE(source->Exists());
  EXPECT_EQ(source->DisplayPath(), (dir.Path() / "gone.img").string());
}

TEST(FileSource, ExistsForFilesButNotForFolders) {
  TempFolder dir;
  WriteFile(dir.Path() / "volume.img", Numbered(512));
  EXPECT_TRUE(MakeFileSource(SourceLocation{(dir.Path() / "volume.img").string()})->Exists());
  EXPECT_FALSE(MakeFileSource(SourceLocation{dir.Path().string()})->Exists());
  std::filesystem::remove(dir.Path() / "volume.img");
  EXPECT_FALSE(MakeFileSource(SourceLocation{(dir.Path() / "volume.img").string()})->Exists());
}

TEST(FileSource, KeepsNoDescriptorOpenBetweenUnheldReads) {
  TempFolder dir;
  WriteFile(dir.Path() / "volume.img", Numbered(4096));
  const auto source = MakeFileSource(SourceLocation{(dir.Path() / "volume.img").string()});
  const std::size_t before = OpenDescriptors();
  std::vector<std::uint8_t> buffer(512);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(source->ReadAt(512, buffer));
    ASSERT_FALSE(source->ReadAt(100, buffer));
    ASSERT_FALSE(source->ReadAt(8192, buffer));
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(FileSource, HeldReadsShareOneDescriptorUntilTheLastHoldEnds) {
  TempFolder dir;
  const auto image = Numbered(4096);
  WriteFile(dir.Path() / "volume.img", image);
  const auto source = MakeFileSource(SourceLocation{(dir.Path() / "volume.img").string()});
  const std::size_t before = OpenDescriptors();
  std::vector<std::uint8_t> buffer(512);
  {
    const HeldReads outer(source.get());
    {
      const HeldReads inner(source.get());
      for (std::uint64_t offset = 0; offset < 4096; offset += 512) {
        ASSERT_TRUE(source->ReadAt(offset, buffer));
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), image.begin() + offset));
      }
      ASSERT_FALSE(source->ReadAt(100, buffer));
      EXPECT_EQ(OpenDescriptors(), before + 1);
    }
    ASSERT_TRUE(source->ReadAt(0, buffer));
    EXPECT_EQ(OpenDescriptors(), before + 1);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// The held image shrinks to nothing as a device does when it goes away; it
// comes back under the same name (a new file renamed over it).
TEST(FileSource, HeldSourceThatWentAwayIsReopenedOnceAndFailsWhileItStaysAway) {
  TempFolder dir;
  const auto image = Numbered(4096);
  const auto path = dir.Path() / "volume.img";
  WriteFile(path, image);
  const auto source = MakeFileSource(SourceLocation{path.string()});
  const HeldReads held(source.get());
  std::vector<std::uint8_t> buffer(512);
  ASSERT_TRUE(source->ReadAt(0, buffer));

  std::filesystem::resize_file(path, 0);
  std::filesystem::remove(path);
  EXPECT_FALSE(source->ReadAt(512, buffer));
  EXPECT_FALSE(source->ReadAt(1024, buffer));

  WriteFile(dir.Path() / "back.img", image);
  std::filesystem::rename(dir.Path() / "back.img", path);
  ASSERT_TRUE(source->ReadAt(1024, buffer));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), image.begin() + 1024));
}

// A FIFO would block an ordinary open until a writer comes; a socket cannot be
// opened at all. Both are refused at once, as is a character device.
TEST(FileSource, SourcesThatAreNotVolumesAreRefusedWithoutBlocking) {
  TempFolder dir;
  const auto fifo = dir.Path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path :
       {fifo.string(), std::string("/dev/null"), std::string("/dev/zero")}) {
    const auto source = MakeFileSource(SourceLocation{path});
    std::vector<std::uint8_t> buffer(512, 0xCC);
    EXPECT_FALSE(source->ReadAt(0, buffer)) << path;
    EXPECT_FALSE(source->Exists()) << path;
    EXPECT_FALSE(IsVolumeSourcePath(path)) << path;
    const HeldReads held(source.get());
    EXPECT_FALSE(source->ReadAt(0, buffer)) << path;
  }
  EXPECT_TRUE(IsVolumeSourcePath("/proc/self/exe"));
}

}  // namespace
}  // namespace kelvara::platform
