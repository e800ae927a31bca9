#pragma once
// The folder tree of the results window as a model: one node per element of
// each folder path that file discovery adds, in insertion order. The window
// renders it; the scan's end counts its nodes. Node images: 0 (green) for a
// folder that still exists on the live volume, 1 (yellow) for one that does
// not; root nodes get 0 without a test.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::engine {

// Tells whether a folder exists on the live volume at this moment; given the
// path on the volume as the catalogue writes it ("C:\Docs\Old\").
using LiveFolderTest = std::function<bool(std::string_view live_path)>;

constexpr int kImageLiveFolder = 0;  // the folder still exists on the volume
constexpr int kImageGoneFolder = 1;  // it does not, or that cannot be confirmed

class FolderTree {
 public:
  static constexpr int kNoParent = -1;

  struct Node {
    std::string Text;
    int Image = kImageLiveFolder;
    int Parent = kNoParent;
    std::vector<int> Children;  // node indexes in insertion order
  };

  // Adds a folder path written like a catalogue section (C:\Docs\Old\), one
  // node per element: the first element is a root node, each further element
  // a child found by exact text (letter case counts) or appended. A bare drive
  // root (C:\) adds nothing. A new child's image comes from live_folder_exists
  // on selected_drive + "\" + the elements so far, each followed by "\"; no
  // test (an empty callable) means image 1.
  void AddFolderPath(std::string_view path, std::string_view selected_drive,
                     const LiveFolderTest& live_folder_exists);

  [[nodiscard]] std::size_t NodeCount() const { return nodes_.size(); }
  // The folders the tree holds, as a restore re-creates them: every node
  // below a drive, those holding files and those that only hold folders,
  // and a drive's root folder (its "." node) once.
  [[nodiscard]] std::size_t FolderCount() const;
  [[nodiscard]] const std::vector<Node>& Nodes() const { return nodes_; }
  [[nodiscard]] const std::vector<int>& Roots() const { return roots_; }

  // The catalogue section of a node: the texts from its root down, each
  // followed by "\".
  [[nodiscard]] std::string SectionOf(int node) const;

  void Clear();

 private:
  int AddNode(std::string_view text, int parent, int image);

  std::vector<Node> nodes_;
  std::vector<int> roots_;
};

}  // namespace kelvara::engine
