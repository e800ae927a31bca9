// kelvara-results-bench: how the results window's models cope with a large
// folder. Builds a catalogue section of N files (100 000 unless given), then
// prints the time to show the folder (the list model filled and reset), the
// heap it takes per row, the time of "Check on" over it, the time to answer a
// screenful of rows, and the same for a folder tree of thousands of folders.
// Then, on a catalogue of SEARCH_FILES found files (200 000 unless given) in
// thousands of folders, the time of each keystroke of a search (the filter
// pass over every file and the model reset), of filters by kind and size, of
// sorts by size and name and of "check all shown".
//
//   kelvara-results-bench [FILES] [FOLDERS] [SEARCH_FILES]

#include <malloc.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/catalog/catalog_entry.h"
#include "engine/catalog/find_catalog.h"
#include "engine/catalog/folder_tree.h"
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

// Files per folder of the search's catalogue: a scan of 200 000 files then
// has 4 000 folders.
constexpr int kFilesPerFolder = 50;

// A catalogue of `files` found files as a scan writes them: folders three
// levels deep, names of a few dozen stems with numbers, a dozen extensions,
// sizes from a few bytes to gigabytes, creation times over some years.
kelvara::engine::FindCatalog SearchCatalog(int files) {
  const char* stems[] = {"IMG_",   "report", "Report ", "repository", "scan",     "invoice",
                         "abc",    "aXc",    "photo",   "notes",      "Rechnung", "été ",
                         "backup", "draft",  "song",    "movie"};
  const char* extensions[] = {".jpg", ".JPG", ".png", ".docx", ".pdf", ".txt",
                              ".mp3", ".mp4", ".zip", ".dll",  ".ini", ""};
  kelvara::engine::FindCatalog catalog;
  catalog.ReserveKeys(static_cast<std::size_t>(files));
  constexpr std::uint64_t kDay = 864000000000ULL;  // FILETIME ticks
  constexpr std::uint64_t kYear2020 = 132223104000000000ULL;
  kelvara::engine::FindCatalog::SectionId section = kelvara::engine::FindCatalog::kNoSection;
  for (int i = 0; i < files; ++i) {
    const int folder = i / kFilesPerFolder;
    if (i % kFilesPerFolder == 0) {
      section = catalog.FindOrAddSection("C:\\Users\\user " + std::to_string(folder / 400) +
                                         "\\Documents " + std::to_string(folder / 20) +
                                         "\\Folder " + std::to_string(folder) + "\\");
    }
    const std::string name =
        std::string(stems[(i * 7) % 16]) + std::to_string(i) + extensions[(i * 5) % 12];
    kelvara::engine::CatalogEntry entry;
    entry.RecordOffset = 1024 * (std::int64_t{i} + 24);
    entry.Size = (std::int64_t{1} << ((i * 13) % 32)) + i;
    entry.Created = kYear2020 + static_cast<std::uint64_t>((i * 31) % 2000) * kDay;
    (void)catalog.AddEntry(section, name, entry);
  }
  return catalog;
}

void SearchBench(int files) {
  const kelvara::engine::FindCatalog catalog = SearchCatalog(files);
  kelvara::gui::FileListModel model;
  model.List().Fill(catalog, catalog.ReadSections().front());
  kelvara::recovery::FileFilter filter;

  std::printf("search: %d files in %zu folders\n", files, catalog.ReadSections().size());
  // The first search builds the index of every file; later ones only pass over it.
  filter.Search = "r";
  const auto first_start = Clock::now();
  model.SetFilter(filter);
  std::printf("  first keystroke (builds the index of all files): %.1f ms\n",
              Milliseconds(Clock::now() - first_start));
  for (const char* typed : {"r", "re", "rep", "repo", "*.jpg", "a?c*", "ÉTÉ", "zzz"}) {
    filter.Search = typed;
    const double time = Best([&] { model.SetFilter(filter); });
    std::printf("  keystroke \"%s\": %.1f ms, %d rows\n", typed, time, model.rowCount());
  }
  filter.Search.clear();
  filter.Kind = kelvara::recovery::FileKind::Pictures;
  double time = Best([&] { model.SetFilter(filter); });
  std::printf("  filter by kind (pictures): %.1f ms, %d rows\n", time, model.rowCount());
  filter.Kind.reset();
  filter.MinSize = 1000000;
  time = Best([&] { model.SetFilter(filter); });
  std::printf("  filter by size (1 MB and more): %.1f ms, %d rows\n", time, model.rowCount());

  // Every file shown, then sorted and checked.
  filter = {};
  filter.Search = "*";
  model.SetFilter(filter);
  const auto name_start = Clock::now();
  model.sort(kelvara::gui::FileListModel::kFileColumn, Qt::AscendingOrder);
  const double first_name = Milliseconds(Clock::now() - name_start);
  const double by_name = Best([&] { model.sort(kelvara::gui::FileListModel::kFileColumn); });
  const double by_size = Best([&] { model.sort(kelvara::gui::FileListModel::kSizeColumn); });
  const double by_size_down =
      Best([&] { model.sort(kelvara::gui::FileListModel::kSizeColumn, Qt::DescendingOrder); });
  // A keystroke while sorted: the filter pass, then the sort of what it shows.
  filter.Search = "re";
  const double sorted_keystroke = Best([&] { model.SetFilter(filter); });
  filter.Search = "*";
  model.SetFilter(filter);
  std::printf("  sort %d rows by name: first %.1f ms (ranks every name), later %.1f ms\n",
              model.rowCount(), first_name, by_name);
  std::printf("  sort by size: %.1f ms ascending, %.1f ms descending\n", by_size, by_size_down);
  std::printf("  keystroke \"re\" while sorted by size: %.1f ms\n", sorted_keystroke);
  const double check_all = Best([&] {
    model.List().SetAllChecked(false);
    model.List().SetAllChecked(true);
  });
  std::printf("  uncheck and check all %d shown: %.1f ms (%zu checked, %lld bytes)\n",
              model.rowCount(), check_all, model.List().CheckedCount(),
              static_cast<long long>(model.List().CheckedBytes()));
  const double restore_rows = Best([&] { (void)model.List().RestoreRows(); });
  std::printf("  the rows Restore is given: %.1f ms\n", restore_rows);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int folders = argc > 2 ? std::atoi(argv[2]) : 5000;
  const int search_files = argc > 3 ? std::atoi(argv[3]) : 200000;
  if (files <= 0 || folders <= 0 || search_files <= 0) {
    std::fprintf(stderr, "usage: kelvara-results-bench [FILES] [FOLDERS] [SEARCH_FILES]\n");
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
  SearchBench(search_files);
  return 0;
}
