#include "platform/read_pattern.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/fixtures/temp_folder.h"

namespace kelvara::platform {
namespace {

using testing::TempFolder;

// A sysfs tree as the kernel lays it out: dev/block/MAJ:MIN links to the
// device's folder under devices/, a disk's folder holds queue/rotational,
// a partition's folder sits inside its disk's and holds a "partition" file.
class FakeSysfs {
 public:
  // A disk; rotational empty: the disk has no queue/rotational file.
  void Disk(const std::string& name, const std::string& number, const std::string& rotational) {
    const std::filesystem::path folder = root_.Path() / "devices" / name;
    std::filesystem::create_directories(folder);
    if (!rotational.empty()) {
      testing::WriteFile(folder / "queue" / "rotational", rotational);
    }
    Link(number, folder);
  }
  void Partition(const std::string& disk, const std::string& name, const std::string& number) {
    const std::filesystem::path folder = root_.Path() / "devices" / disk / name;
    testing::WriteFile(folder / "partition", "1\n");
    Link(number, folder);
  }
  [[nodiscard]] SysfsRoot Root() const { return SysfsRoot{root_.Path()}; }
  [[nodiscard]] std::string PathOf(const std::string& inside) const {
    return (root_.Path() / inside).string();
  }

 private:
  void Link(const std::string& number, const std::filesystem::path& folder) {
    const std::filesystem::path block = root_.Path() / "dev" / "block";
    std::filesystem::create_directories(block);
    std::filesystem::create_directory_symlink(
        std::filesystem::path("../..") / folder.lexically_relative(root_.Path()), block / number);
  }

  TempFolder root_;
};

struct DeviceCase {
  const char* Name;
  unsigned int Major;
  unsigned int Minor;
  ReadPattern Pattern;
  const char* Says;  // in the reason, after the fake root
};

class ReadPatternOfDevice : public ::testing::TestWithParam<DeviceCase> {
 protected:
  void SetUp() override {
    sysfs_.Disk("sda", "8:0", "1\n");
    sysfs_.Partition("sda", "sda1", "8:1");
    sysfs_.Disk("nvme0n1", "259:0", "0\n");
    sysfs_.Partition("nvme0n1", "nvme0n1p2", "259:2");
    sysfs_.Disk("odd", "252:0", "yes\n");
    sysfs_.Disk("bare", "252:1", "");
  }
  FakeSysfs sysfs_;
};

TEST_P(ReadPatternOfDevice, FollowsTheRotationalFlag) {
  const DeviceCase& row = GetParam();
  const ReadPatternChoice choice =
      ChooseReadPatternOfDevice(sysfs_.Root(), row.Major, row.Minor, false);
  EXPECT_EQ(choice.Pattern, row.Pattern);
  const std::string says = std::string(row.Says);
  const std::size_t at = says.find('/');
  // The file named in the reason is the fake tree's.
  const std::string expected =
      at == std::string::npos ? says : says.substr(0, at) + sysfs_.PathOf(says.substr(at + 1));
  EXPECT_NE(choice.Reason.find(expected), std::string::npos) << choice.Reason;
}

INSTANTIATE_TEST_SUITE_P(
    Sysfs, ReadPatternOfDevice,
    ::testing::Values(
        DeviceCase{"RotationalDisk", 8, 0, ReadPattern::ReadAhead,
                   "the device is rotational: /dev/block/8:0/queue/rotational = 1"},
        DeviceCase{"PartitionOfRotationalDisk", 8, 1, ReadPattern::ReadAhead,
                   "the device is rotational: /devices/sda/queue/rotational = 1"},
        DeviceCase{"Nvme", 259, 0, ReadPattern::ReadsInFlight,
                   "the device is not rotational: /dev/block/259:0/queue/rotational = 0"},
        DeviceCase{"PartitionOfNvme", 259, 2, ReadPattern::ReadsInFlight,
                   "not rotational: /devices/nvme0n1/queue/rotational = 0"},
        DeviceCase{"NoSuchDevice", 9, 9, ReadPattern::ReadsInFlight,
                   "is rotational is unknown: no /dev/block/9:9/queue/rotational"},
        DeviceCase{"NoFlag", 252, 1, ReadPattern::ReadsInFlight,
                   "unknown: no /dev/block/252:1/queue/rotational"},
        DeviceCase{"FlagNeitherZeroNorOne", 252, 0, ReadPattern::ReadsInFlight, "unknown"}),
    [](const auto& row) { return std::string(row.param.Name); });

// An image file is read as the device under its file system is: the flag of
// the device numbered by the file's st_dev decides.
TEST(ReadPattern, AnImageFileFollowsTheDeviceHoldingIt) {
  TempFolder dir;
  const std::string image = dir.WriteFile("disk.img", std::string(4096, '\0'));
  struct stat st {};
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  const std::string number =
      std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));

  FakeSysfs spinning;
  spinning.Disk("sdb", number, "1\n");
  ReadPatternChoice choice = ChooseReadPattern(image, spinning.Root());
  EXPECT_EQ(choice.Pattern, ReadPattern::ReadAhead);
  EXPECT_EQ(DescribeReadPattern(choice),
            "read pattern: samples with read-ahead of the stretch ahead (the device holding the "
            "image is rotational: " +
                spinning.PathOf("dev/block/" + number + "/queue/rotational") + " = 1)");

  FakeSysfs solid;
  solid.Disk("vda", number, "0\n");
  choice = ChooseReadPattern(image, solid.Root());
  EXPECT_EQ(choice.Pattern, ReadPattern::ReadsInFlight);
  EXPECT_EQ(DescribeReadPattern(choice),
            "read pattern: samples with reads in flight on two queues, no read-ahead (the device "
            "holding the image is not rotational: " +
                solid.PathOf("dev/block/" + number + "/queue/rotational") + " = 0)");

  EXPECT_EQ(ChooseReadPattern(dir / "missing.img", solid.Root()).Pattern,
            ReadPattern::ReadsInFlight);
}

// Read-ahead of a sparse image asks only for what its file holds. Holes are
// found by the file system; where it cannot tell them apart the stretch is
// taken whole, so the test accepts that too.
TEST(ReadPattern, DataStretchesLeaveTheHolesOfASparseFileOut) {
  TempFolder dir;
  const std::string image = dir / "sparse.img";
  constexpr off_t kMiB = 1 << 20;
  const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string bytes(static_cast<std::size_t>(kMiB), 'x');
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 4 * kMiB), kMiB);
  ASSERT_EQ(::ftruncate(fd, 16 * kMiB), 0);

  const std::vector<ByteStretch> all = DataStretches(fd, 0, 16 * kMiB);
  ASSERT_FALSE(all.empty());
  if (all.size() == 1 && all[0].Length == 16 * kMiB) {
    ::close(fd);
    GTEST_SKIP() << "the file system of " << image << " does not tell holes from data";
  }
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Offset, 4u * kMiB);
  EXPECT_EQ(all[0].Length, 1u * kMiB);
  // A stretch that starts inside the data and ends in the hole after it.
  const std::vector<ByteStretch> cut = DataStretches(fd, 4 * kMiB + 4096, 8 * kMiB);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].Offset, 4u * kMiB + 4096);
  EXPECT_EQ(cut[0].Length, 1u * kMiB - 4096);
  // Holes only, and past the end of the file: nothing to read ahead.
  EXPECT_TRUE(DataStretches(fd, 8 * kMiB, 8 * kMiB).empty());
  EXPECT_TRUE(DataStretches(fd, 32 * kMiB, kMiB).empty());
  EXPECT_TRUE(DataStretches(fd, 0, 0).empty());
  ::close(fd);
}

}  // namespace
}  // namespace kelvara::platform
