/*
 * Checks how a folder path from a scanned drive, such as C:\Docs\Old\, is matched to the same
 * folder on a mounted volume. Each test fills a fake sysfs tree, a mount table or both, then asks
 * MountPointOf for the mount point or LiveFolderExists for the folder. The device number joins the
 * two: sysfs gives it for a device name or, through a loop device, for an image path, and the
 * mount table leads from it to a folder. A FUSE mount is matched by its source instead.
 */
#include "platform/live_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fixtures/temp_folder.h"

namespace kelvara::platform {
namespace {

using testing::TempFolder;
using testing::WriteFile;

// A sysfs tree, a /dev folder, a mount table and a mounted volume's folders,
// all inside one temporary folder.
class LiveFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths_ = SystemPaths{(dir_.Path() / "sys").string(), (dir_.Path() / "dev").string(),
                         (dir_.Path() / "mountinfo").string()};
    // The mount point has a blank in its name, written as \040 in the table.
    mount_ = dir_.Path() / "media" / "usb stick";
    std::filesystem::create_directories(mount_ / "Docs" / "Old");
    // The image has only 4096 bytes, yet tests ask for partitions at offsets such as 1048576: the
    // expected results rest on the numbers in sysfs, not on the image's contents.
    image_ = dir_.Path() / "images" / "disk.img";
    WriteFile(image_, std::string(4096, '\0'));
  }

  void SysFile(const std::string& relative, const std::string& text) {
    WriteFile(dir_.Path() / "sys/class/block" / relative, text + "\n");
  }

  void MountTable(const std::string& device, const std::string& root, const std::string& type,
                  const std::string& source) {
    std::string escaped = mount_.string();
    // Replaces the first blank only, so the temporary folder's own path must not contain one.
    escaped.replace(escaped.find(' '), 1, "\\040");
    WriteFile(dir_.Path() / "mountinfo",
              "22 1 0:21 / /sys rw,relatime shared:7 - sysfs sysfs rw\n"
              "36 25 " +
                  device + " " + root + " " + escaped + " rw,relatime shared:1 - " + type + " " +
                  source + " rw\n");
  }

  DriveEntry Entry(SourceLocation location) const {
    return DriveEntry{"C:", MakeFileSource(std::move(location))};
  }

  TempFolder dir_;
  SystemPaths paths_;
  std::filesystem::path mount_;
  std::filesystem::path image_;
};

TEST_F(LiveFolderTest, BlockDeviceMountedByDeviceNumber) {
  SysFile("sdb1/dev", "8:17");
  MountTable("8:17", "/", "ntfs3", "/dev/sdb1");
  const DriveEntry entry = Entry(SourceLocation{paths_.DevRoot + "/sdb1"});

  EXPECT_EQ(MountPointOf(*entry.Source->Location(), paths_), mount_.string());
  EXPECT_TRUE(LiveFolderExists(entry, "C:\\Docs\\Old\\", paths_));
  EXPECT_TRUE(LiveFolderExists(entry, "c:\\Docs", paths_));
  EXPECT_TRUE(LiveFolderExists(entry, "C:\\", paths_));
  EXPECT_FALSE(LiveFolderExists(entry, "C:\\Docs\\Missing\\", paths_));
  // Docs exists under the mount point, but the entry stands for C:, so another drive letter must
  // not match.
  EXPECT_FALSE(LiveFolderExists(entry, "D:\\Docs\\", paths_));
  // Names from a scanned volume must not walk out of the mount point.
  EXPECT_FALSE(LiveFolderExists(entry, "C:\\..\\usb stick\\Docs\\", paths_));
  // The file system would resolve this to Docs/Old, which exists; the dot component alone makes
  // the answer false.
  EXPECT_FALSE(LiveFolderExists(entry, "C:\\Docs\\.\\Old\\", paths_));
}

TEST_F(LiveFolderTest, NotMountedMeansNoFolder) {
  SysFile("sdb1/dev", "8:17");
  // The only volume mounted is 8:18, while sysfs gives 8:17 for sdb1.
  MountTable("8:18", "/", "ntfs3", "/dev/sdb2");
  const DriveEntry entry = Entry(SourceLocation{paths_.DevRoot + "/sdb1"});
  EXPECT_FALSE(MountPointOf(*entry.Source->Location(), paths_));
  EXPECT_FALSE(LiveFolderExists(entry, "C:\\Docs\\", paths_));
}

TEST_F(LiveFolderTest, BindMountOfASubfolderIsNotTheVolumeRoot) {
  SysFile("sdb1/dev", "8:17");
  // With /Docs as the mount's root, the mount point shows the contents of Docs, so a path counted
  // from the volume root would lead to the wrong place.
  MountTable("8:17", "/Docs", "ntfs3", "/dev/sdb1");
  EXPECT_FALSE(MountPointOf(SourceLocation{paths_.DevRoot + "/sdb1"}, paths_));
}

TEST_F(LiveFolderTest, ImageFileThroughItsLoopDevice) {
  SysFile("loop3/dev", "7:3");
  SysFile("loop3/loop/backing_file", image_.string());
  SysFile("loop3/loop/offset", "0");
  MountTable("7:3", "/", "ntfs3", "/dev/loop3");
  EXPECT_EQ(MountPointOf(SourceLocation{image_.string()}, paths_), mount_.string());
  // The same loop device does not stand for a partition further in.
  EXPECT_FALSE(MountPointOf(SourceLocation{image_.string(), 1048576, 4096, 1}, paths_));
}

TEST_F(LiveFolderTest, PartitionOfAnImageThroughALoopOffsetOrALoopPartition) {
  SysFile("loop1/dev", "7:1");
  SysFile("loop1/loop/backing_file", image_.string());
  SysFile("loop1/loop/offset", "1048576");
  MountTable("7:1", "/", "ntfs3", "/dev/loop1");
  EXPECT_EQ(MountPointOf(SourceLocation{image_.string(), 1048576, 4096, 1}, paths_),
            mount_.string());

  SysFile("loop2/dev", "7:2");
  SysFile("loop2/loop/backing_file", image_.string());
  SysFile("loop2/loop/offset", "0");
  SysFile("loop2p5/dev", "259:5");
  SysFile("loop2p5/partition", "5");
  // sysfs counts a partition's start in 512-byte sectors, so 4096 here equals the byte offset 4096
  // * 512 = 2097152 asked for below. loop1 has the same backing file, but its offset 1048576 does
  // not fit.
  SysFile("loop2p5/start", "4096");
  MountTable("259:5", "/", "ntfs3", "/dev/loop2p5");
  EXPECT_EQ(MountPointOf(SourceLocation{image_.string(), 4096 * 512, 4096, 5}, paths_),
            mount_.string());
}

TEST_F(LiveFolderTest, ImageFileMountedThroughFuse) {
  // A FUSE mount has a device number of no block device, and no sysfs entry is written here, so
  // only the image path in the source field can lead to the mount.
  MountTable("0:40", "/", "fuseblk", image_.string());
  const DriveEntry entry = Entry(SourceLocation{image_.string()});
  EXPECT_TRUE(LiveFolderExists(entry, "C:\\Docs\\Old\\", paths_));
}

}  // namespace
}  // namespace kelvara::platform
