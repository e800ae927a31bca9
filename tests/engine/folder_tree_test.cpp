// The results window's folder tree model.

#include "engine/catalog/folder_tree.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kelvara::engine {
namespace {

// Folders that "still exist on the live volume", and every path asked about.
struct LiveVolume {
  std::set<std::string> Folders;
  std::vector<std::string> Asked;
  // The returned function captures `this`, so the LiveVolume has to outlive every call made
  // through it.
  LiveFolderTest Test() {
    return [this](std::string_view path) {
      // Logged before the lookup, so Asked keeps call order and repeats, whether or not the folder
      // exists.
      Asked.emplace_back(path);
      return Folders.count(std::string(path)) > 0;
    };
  }
};

TEST(FolderTree, AddsOneNodePerNewElement) {
  LiveVolume volume;
  volume.Folders = {"C:\\Docs\\"};
  FolderTree tree;

  // A bare root has no element below the drive, so not even the "C:" node is added.
  tree.AddFolderPath("C:\\", "C:", volume.Test());
  EXPECT_EQ(tree.NodeCount(), 0u);

  tree.AddFolderPath("C:\\Docs\\", "C:", volume.Test());
  ASSERT_EQ(tree.NodeCount(), 2u);
  // "C:" and "Docs" are reused and only "Old" is new, so the count goes from 2 to 3.
  tree.AddFolderPath("C:\\Docs\\Old\\", "C:", volume.Test());
  ASSERT_EQ(tree.NodeCount(), 3u);

  const auto& nodes = tree.Nodes();
  EXPECT_EQ(tree.Roots(), (std::vector<int>{0}));
  EXPECT_EQ(nodes[0].Text, "C:");
  EXPECT_EQ(nodes[0].Image, kImageLiveFolder);  // roots are not tested
  EXPECT_EQ(nodes[1].Text, "Docs");
  EXPECT_EQ(nodes[1].Image, kImageLiveFolder);
  EXPECT_EQ(nodes[2].Text, "Old");
  EXPECT_EQ(nodes[2].Image, kImageGoneFolder);
  // Parent is an index into Nodes(): 1 is "Docs".
  EXPECT_EQ(nodes[2].Parent, 1);
  EXPECT_EQ(tree.SectionOf(2), "C:\\Docs\\Old\\");
  // The live volume is asked once per new node only.
  EXPECT_EQ(volume.Asked, (std::vector<std::string>{"C:\\Docs\\", "C:\\Docs\\Old\\"}));
}

TEST(FolderTree, ExactTextMatchKeepsLetterCaseVariantsApart) {
  LiveVolume volume;
  FolderTree tree;
  tree.AddFolderPath("C:\\Docs\\", "C:", volume.Test());
  tree.AddFolderPath("C:\\DOCS\\", "C:", volume.Test());
  // "." is kept as an ordinary element, not resolved to the folder it stands in.
  tree.AddFolderPath("C:\\.\\", "C:", volume.Test());
  ASSERT_EQ(tree.NodeCount(), 4u);
  EXPECT_EQ(tree.Nodes()[0].Children, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(tree.Nodes()[3].Text, ".");
}

TEST(FolderTree, LivePathFollowsTheSelectedDriveAndEmptyTestMeansGone) {
  LiveVolume volume;
  FolderTree tree;
  tree.AddFolderPath("D:\\A\\B\\", "D:", volume.Test());
  // "A" is already gone, yet "B" below it is still asked about, parent first.
  EXPECT_EQ(volume.Asked, (std::vector<std::string>{"D:\\A\\", "D:\\A\\B\\"}));
  // "A" exists by now, so "C" is the one new node; with no function to ask, it gets the gone
  // image.
  tree.AddFolderPath("D:\\A\\C\\", "D:", LiveFolderTest());
  EXPECT_EQ(tree.Nodes().back().Image, kImageGoneFolder);
  tree.Clear();
  EXPECT_EQ(tree.NodeCount(), 0u);
  // Roots holds indexes into the nodes, so both must be emptied together.
  EXPECT_TRUE(tree.Roots().empty());
}

}  // namespace
}  // namespace kelvara::engine
