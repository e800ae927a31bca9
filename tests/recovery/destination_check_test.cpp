// Destinations that may not receive restored files: on the volume being
// recovered while it is mounted, or holding its image file.

#include "recovery/destination_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>

#include "tests/fixtures/temp_folder.h"

namespace kelvara::recovery {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// "major:minor" of the file system that holds path.
std::string DeviceOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
}

class Destination : public ::testing::Test {
 protected:
  Destination() {
    image_ = temp_.WriteFile("images/disk.img", "an image");
    fs::create_directories(temp_ / "sys/class/block");
    fs::create_directories(temp_ / "dev");
    paths_.SysRoot = temp_ / "sys";
    paths_.DevRoot = temp_ / "dev";
    paths_.MountInfo = temp_.WriteFile("mountinfo", "");
  }

  // A mount table in which the image file is mounted through FUSE with the
  // given device number.
  void MountImageAs(const std::string& device) {
    temp_.WriteFile("mountinfo", "36 25 " + device + " / /mnt/volume rw,relatime - fuseblk " +
                                     fs::canonical(image_).string() + " rw\n");
  }

  std::optional<std::string> Refusal(const std::string& destination) {
    return DestinationRefusal(*platform::MakeFileSource(platform::SourceLocation{image_}),
                              destination, paths_);
  }

  TempFolder temp_;
  std::string image_;
  platform::SystemPaths paths_;
};

TEST_F(Destination, AFolderElsewhereIsAccepted) {
  fs::create_directories(temp_ / "out");
  EXPECT_EQ(Refusal(temp_ / "out"), std::nullopt);
  EXPECT_EQ(Refusal(temp_ / "new/deeper"), std::nullopt);       // made later
  EXPECT_EQ(Refusal(temp_ / "images/restored"), std::nullopt);  // beside the image
  MountImageAs("0:12345");                                      // mounted, but on another device
  EXPECT_EQ(Refusal(temp_ / "out"), std::nullopt);
}

TEST_F(Destination, AFolderHoldingTheImageIsRefused) {
  for (const std::string& folder : {temp_ / "images", temp_.Path().string()}) {
    const auto refusal = Refusal(folder);
    ASSERT_TRUE(refusal) << folder;
    EXPECT_NE(refusal->find("holds the image"), std::string::npos) << *refusal;
  }
}

TEST_F(Destination, AFolderOnTheMountedVolumeIsRefusedEvenBeforeItExists) {
  // The temporary folder's own file system stands in for the mounted volume.
  MountImageAs(DeviceOf(temp_.Path()));
  fs::create_directories(temp_ / "out");
  for (const std::string& folder : {temp_ / "out", temp_ / "not/yet/made"}) {
    const auto refusal = Refusal(folder);
    ASSERT_TRUE(refusal) << folder;
    EXPECT_NE(refusal->find("lies on the volume being recovered"), std::string::npos) << *refusal;
  }
  EXPECT_FALSE(fs::exists(temp_ / "not"));
}

TEST_F(Destination, AFolderOnTheSourceDeviceIsRefused) {
  // A device node source whose sysfs entry names the temporary folder's device.
  const std::string device = DeviceOf(temp_.Path());
  fs::create_directories(temp_ / "sys/class/block/sdz1");
  temp_.WriteFile("sys/class/block/sdz1/dev", device + "\n");
  const auto source = platform::MakeFileSource(platform::SourceLocation{(temp_ / "dev/sdz1")});
  EXPECT_TRUE(DestinationRefusal(*source, temp_ / "out", paths_));
}

// A loop device (or a partition of one) over the image: the folders that
// hold the image are refused as for the image itself, and the others are not.
TEST_F(Destination, ALoopDeviceIsRefusedTheFoldersOfItsImage) {
  const std::string image = fs::canonical(image_).string();
  temp_.WriteFile("sys/class/block/loop7/loop/backing_file", image + "\n");
  temp_.WriteFile("sys/class/block/loop7p1/partition", "1\n");
  // Set up over an image that was deleted since: nothing to hold.
  temp_.WriteFile("sys/class/block/loop8/loop/backing_file", image + " (deleted)\n");
  fs::create_directories(temp_ / "out");
  struct Case {
    const char* Device;
    std::string Destination;
    bool Refused;
  };
  const Case cases[] = {
      {"loop7", temp_ / "images", true},   {"loop7", temp_.Path().string(), true},
      {"loop7p1", temp_ / "images", true}, {"loop7", temp_ / "out", false},
      {"loop8", temp_ / "images", false},  {"loop9", temp_ / "images", false},
  };
  for (const Case& c : cases) {
    const auto source =
        platform::MakeFileSource(platform::SourceLocation{paths_.DevRoot + "/" + c.Device});
    const auto refusal = CheckDestination(*source, c.Destination, paths_);
    EXPECT_EQ(refusal.has_value(), c.Refused) << c.Device << " into " << c.Destination;
    if (refusal && c.Refused) {
      EXPECT_EQ(refusal->Kind, RefusalKind::HoldsImage);
      EXPECT_EQ(refusal->Detail, image);
    }
  }
}

}  // namespace
}  // namespace kelvara::recovery
