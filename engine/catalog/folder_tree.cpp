#include "engine/catalog/folder_tree.h"

#include <algorithm>

namespace kelvara::engine {

void FolderTree::AddFolderPath(std::string_view path, std::string_view selected_drive,
                               const LiveFolderTest& live_folder_exists) {
  std::string live(selected_drive);
  live += '\\';

  const std::size_t first_separator = path.find('\\');
  const std::string_view first = path.substr(0, first_separator);
  std::string_view rest =
      first_separator == std::string_view::npos ? std::string_view() : path.substr(first_separator);
  if (rest == "\\") {
    return;  // a bare drive root
  }
  if (!rest.empty()) {
    rest.remove_prefix(1);
  }

  const auto root = std::find_if(roots_.begin(), roots_.end(),
                                 [&](int node) { return nodes_[node].Text == first; });
  int current = root != roots_.end() ? *root : AddNode(first, kNoParent, kImageLiveFolder);

  while (!rest.empty()) {
    const std::size_t separator = rest.find('\\');
    const std::string_view element = rest.substr(0, separator);
    rest.remove_prefix(separator == std::string_view::npos ? rest.size() : separator + 1);
    live.append(element).append("\\");

    const std::vector<int>& children = nodes_[current].Children;
    const auto child = std::find_if(children.begin(), children.end(),
                                    [&](int node) { return nodes_[node].Text == element; });
    if (child != children.end()) {
      current = *child;
      continue;
    }
    const bool exists = live_folder_exists && live_folder_exists(live);
    current = AddNode(element, current, exists ? kImageLiveFolder : kImageGoneFolder);
  }
}

std::string FolderTree::SectionOf(int node) const {
  std::vector<int> chain;
  for (int n = node; n != kNoParent; n = nodes_[n].Parent) {
    chain.push_back(n);
  }
  std::string section;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    section.append(nodes_[*it].Text).append("\\");
  }
  return section;
}

void FolderTree::Clear() {
  nodes_.clear();
  roots_.clear();
}

int FolderTree::AddNode(std::string_view text, int parent, int image) {
  const int index = static_cast<int>(nodes_.size());
  Node& node = nodes_.emplace_back();
  node.Text = std::string(text);
  node.Image = image;
  node.Parent = parent;
  if (parent == kNoParent) {
    roots_.push_back(index);
  } else {
    nodes_[parent].Children.push_back(index);
  }
  return index;
}

std::size_t FolderTree::FolderCount() const {
  // Roots are drives; "." is the root folder's own name, one per drive.
  return static_cast<std::size_t>(std::count_if(
      nodes_.begin(), nodes_.end(), [](const Node& node) { return node.Parent != kNoParent; }));
}

}  // namespace kelvara::engine
