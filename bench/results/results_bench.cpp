// kelvara-results-bench: how the results window's models cope with a large
// folder. Builds a catalogue section of N files (100 000 unless given), then
// prints the time to show the folder (the list model filled and reset), the
// heap it takes per row, the time of "Check on" over it, the time to answer a
// screenful of rows, and the same for a folder tree of thousands of folders.
//
//   kelvara-results-bench [FILES] [FOLDERS]

#include <malloc.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/find_catalog.h"
#include "engine/folder_tree.h"
#include "gui/results/file_list_model.h"
#include "gui/results/folder_tree_model.h"
#include "platform/qt/file_icons.h"

namespace {

using Clock = std::chrono::steady_clock;

// Rows a view shows at once (436 pixels of 17-pixel rows, rounded up).
constexpr int kScreenRows = 30;
constexpr int kRepeats = 5;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// Heap in use, large blocks (which malloc maps on their own) included.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The fastest of kRepeats runs of work.
template <typename Work>
double Best(Work work) {
  double best = 1e300;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, Milliseconds(Clock::now() - start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int folders = argc > 2 ? std::atoi(argv[2]) : 5000;
  if (files <= 0 || folders <= 0) {
    std::fprintf(stderr, "usage: kelvara-results-bench [FILES] [FOLDERS]\n");
    return 64;
  }

  // One large folder as a scan writes it, names of typical lengths and a
  // handful of extensions.
  const char* extensions[] = {".JPG", ".txt", ".docx", ".pdf", ".mp3", ".dll", "."};
  kelvara::engine::FindCatalog catalog;
  const std::string section = "C:\\Users\\someone\\Pictures\\Camera Roll\\";
  for (int i = 0; i < files; ++i) {
    const std::string key = "IMG_2026" + std::to_string(100000 + i) + extensions[i % 7];
    catalog.WriteString(section, key,
                        std::to_string(1024 * (i + 24)) + "#" + std::to_string(1000 + i * 37) +
                            "#14.12.2026 10:15:00");
  }

  const kelvara::platform::SystemFileTypes desktop;
  kelvara::platform::FileIcons icons(desktop);
  kelvara::gui::FileListModel model(&icons);

  model.List().Clear();
  const auto keys_start = Clock::now();
  const std::size_t key_count = catalog.ReadSection(section).size();
  const double read_keys = Milliseconds(Clock::now() - keys_start);
  const std::size_t heap_before = HeapInUse();
  const auto fill_start = Clock::now();
  model.List().Fill(catalog, section);
  const double first_fill = Milliseconds(Clock::now() - fill_start);
  const std::size_t heap_after = HeapInUse();
  const double fill = Best([&] { model.List().Fill(catalog, section); });
  const double check_on = Best([&] { model.List().SetAllChecked(true); });
  const double check_off = Best([&] { model.List().SetAllChecked(false); });

  // A screenful of every column and role the view asks for; the first pass
  // also looks the icons up (once per extension).
  const auto screen = [&](int first) {
    for (int row = first; row < std::min(first + kScreenRows, model.rowCount()); ++row) {
      for (int column = 0; column < model.columnCount(); ++column) {
        const QModelIndex index = model.index(row, column);
        for (const int role : {int(Qt::DisplayRole), int(Qt::TextAlignmentRole),
                               int(Qt::CheckStateRole), int(Qt::DecorationRole)}) {
          (void)model.data(index, role);
        }
      }
    }
  };
  const auto icons_start = Clock::now();
  screen(0);
  const double first_screen = Milliseconds(Clock::now() - icons_start);
  const double later_screen = Best([&] { screen(model.rowCount() / 2); });

  std::printf("file list: %d rows (of %d keys)\n", model.rowCount(), files);
  std::printf("  show folder (fill + reset): first %.1f ms, best of %d %.1f ms\n", first_fill,
              kRepeats, fill);
  std::printf("  (of which reading the %zu keys: %.1f ms)\n", key_count, read_keys);
  std::printf("  heap per row: %.1f bytes (%zu bytes in all)\n",
              static_cast<double>(heap_after - heap_before) / model.rowCount(),
              heap_after - heap_before);
  std::printf("  Check on: %.2f ms, Check off: %.2f ms\n", check_on, check_off);
  std::printf(
      "  a screenful (%d rows, 4 roles x 3 columns): first %.2f ms with %zu icon look-ups,"
      " later %.3f ms\n",
      kScreenRows, first_screen, icons.LookUps(), later_screen);

  // A tree of `folders` folders in three levels, as a scan adds them.
  kelvara::engine::FolderTree tree;
  const int per_level = std::max(1, static_cast<int>(std::cbrt(folders)));
  const auto tree_start = Clock::now();
  for (int i = 0; i < folders; ++i) {
    const std::string path = "C:\\Dir " + std::to_string(i / (per_level * per_level)) + "\\Sub " +
                             std::to_string(i / per_level) + "\\Leaf " + std::to_string(i) + "\\";
    tree.AddFolderPath(path, "C:", {});
  }
  const double tree_build = Milliseconds(Clock::now() - tree_start);
  kelvara::gui::FolderTreeModel folder_model(tree);
  const double refresh = Best([&] { folder_model.Refresh(); });
  // Every node's index, parent and text, as a view expanding all of it would.
  std::size_t visited = 0;
  const double walk = Best([&] {
    visited = 0;
    std::vector<QModelIndex> pending = {QModelIndex()};
    while (!pending.empty()) {
      const QModelIndex parent = pending.back();
      pending.pop_back();
      for (int row = 0; row < folder_model.rowCount(parent); ++row) {
        const QModelIndex child = folder_model.index(row, 0, parent);
        (void)folder_model.parent(child);
        (void)folder_model.data(child);
        pending.push_back(child);
        ++visited;
      }
    }
  });
  std::printf("folder tree: %zu nodes from %d folder paths\n", tree.NodeCount(), folders);
  std::printf("  built in %.1f ms, model refresh %.2f ms, every node visited in %.2f ms (%zu)\n",
              tree_build, refresh, walk, visited);
  return 0;
}
