// The results window's item models and the file icons, under a GUI
// application without a display (QT_QPA_PLATFORM=offscreen).

#include <QAbstractItemModelTester>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <set>

#include "engine/catalog/find_catalog.h"
#include "engine/catalog/folder_tree.h"
#include "gui/results/file_list_model.h"
#include "gui/results/folder_tree_model.h"
#include "platform/qt/file_icons.h"
#include "tests/results/results_tests.h"

namespace kelvara::gui {
namespace {

using platform::FileIconChoice;
using Kind = FileIconChoice::Kind;

// The desktop's file types as a test sets them, counting the questions asked.
class FakeFileTypes : public platform::FileTypeQueries {
 public:
  // Counts the question before looking, so an extension without a type is counted as well.
  std::string TypeOfExtension(std::string_view extension) const override {
    ++type_questions;
    return Find(types, extension);
  }
  // The answers form a chain: extension to type, type to command, command to program, then whether
  // the program exists and which icon the type's application has. Each map is keyed by the result
  // of the step before.
  std::string OpenCommand(std::string_view type) const override { return Find(commands, type); }
  std::string CommandProgram(std::string_view command) const override {
    return Find(programs, command);
  }
  bool FileExists(const std::string& path) const override { return existing.contains(path); }
  std::string ApplicationIcon(std::string_view type) const override { return Find(icons, type); }

  // The transparent comparison std::less<> lets the maps be searched with a string_view, without
  // building a string for each question.
  std::map<std::string, std::string, std::less<>> types, commands, programs, icons;
  std::set<std::string> existing;
  // Mutable because the queries are const, and the tests hold the desktop as a const object.
  mutable int type_questions = 0;

 private:
  static std::string Find(const std::map<std::string, std::string, std::less<>>& map,
                          std::string_view key) {
    // A missing key gives an empty string, which stands for "not known" in each of the queries
    // that use this.
    const auto found = map.find(key);
    return found == map.end() ? std::string() : found->second;
  }
};

// A desktop where ".txt" is text/plain, opened by an existing editor with an
// icon, and ".odt" has a default application whose program is missing.
FakeFileTypes MakeDesktop() {
  FakeFileTypes desktop;
  // Each extension leaves the chain at a different point: ".txt" gets through to an icon, ".odt"
  // names a program missing from the existing files, ".dir" has a type but no command, and ".cfg"
  // lacks just the icon.
  desktop.types = {{".txt", "text/plain"},
                   {".odt", "application/vnd.oasis.opendocument.text"},
                   {".dir", "inode/x-dir"},
                   {".cfg", "text/x-config"}};
  desktop.commands = {{"text/plain", "editor %U"},
                      {"application/vnd.oasis.opendocument.text", "writer %U"},
                      {"text/x-config", "configtool"}};
  desktop.programs = {{"editor %U", "/usr/bin/editor"},
                      {"writer %U", "/usr/bin/writer"},
                      {"configtool", "/usr/bin/configtool"}};
  desktop.existing = {"/usr/bin/editor", "/usr/bin/configtool"};
  desktop.icons = {{"text/plain", "accessories-text-editor"}};
  return desktop;
}

}  // namespace

// The tests fill a catalog or a folder tree, put a model over it and read the result through
// indexes and roles as a view would. Where a QAbstractItemModelTester is attached, it also checks
// the model's signals and indexes at each change.
class ResultsModelsTest : public QObject {
  Q_OBJECT

 private slots:
  void fileListRowsColumnsAndAlignment() {
    engine::FindCatalog catalog;
    // The parts of a value are separated by "#"; the size shown comes from the second, 5120, and
    // the date from the third.
    catalog.WriteString("C:\\Docs\\", "a.txt", "2048#5120#14.12.2026 10:15:00");
    // An entry with an empty value gives no row, which is why three entries make two rows.
    catalog.WriteString("C:\\Docs\\", "novalue", "");
    // A value without separators is taken as the date alone, and the size stays empty.
    catalog.WriteString("C:\\Docs\\", "name.", "14.12.2026 10:15:00");
    FileListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The section is found although its case differs from the catalog's, and the folder column
    // repeats the spelling asked for here. The tester is attached beforehand so that it sees this
    // fill.
    model.List().Fill(catalog, "c:\\docs\\");
    model.SetColumnTitles("Datei", "Größe", "Erstellt");

    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QString("a.txt"));
    // Sizes are shortened in steps of 1000, so 5120 gives 5.1 and not 5.0; the tooltip keeps the
    // exact number.
    QCOMPARE(model.data(model.index(0, 1)).toString(), QString("5.1 KB"));
    QCOMPARE(model.data(model.index(0, 1), Qt::ToolTipRole).toString(), QString("5,120 bytes"));
    QCOMPARE(model.data(model.index(0, 3)).toString(), QString("c:\\docs\\"));
    QCOMPARE(model.data(model.index(0, 2)).toString(), QString("14.12.2026 10:15:00"));
    QCOMPARE(model.data(model.index(1, 0)).toString(), QString("name."));
    QCOMPARE(model.data(model.index(1, 1)).toString(), QString());
    QCOMPARE(model.data(model.index(1, 2)).toString(), QString("14.12.2026 10:15:00"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString("Größe"));

    const auto alignment = [&](int column) {
      // The mask removes any vertical alignment, so just the horizontal part is compared.
      return model.data(model.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>() &
             Qt::AlignHorizontal_Mask;
    };
    QCOMPARE(alignment(0), Qt::Alignment(Qt::AlignLeft));
    QCOMPARE(alignment(1), Qt::Alignment(Qt::AlignRight));
    QCOMPARE(alignment(2), Qt::Alignment(Qt::AlignHCenter));
    QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
  }

  void fileListChecksFollowTheList() {
    engine::FindCatalog catalog;
    for (int i = 0; i < 500; ++i) {
      catalog.WriteString("C:\\M\\", "f" + std::to_string(i), "1#1#d");
    }
    FileListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.List().Fill(catalog, "C:\\M\\");
    QCOMPARE(model.data(model.index(3, 0), Qt::CheckStateRole).value<Qt::CheckState>(),
             Qt::Unchecked);
    // The spy starts after the fill and its count runs on: one signal for the single row, then a
    // second for all rows together.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(model.index(3, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(model.List().Checked(3));
    QCOMPARE(changed.count(), 1);

    model.List().SetAllChecked(true);  // Check on: one signal for all rows
    QCOMPARE(changed.count(), 2);
    // The first two arguments of dataChanged are the top-left and bottom-right indexes, so this
    // range has to span rows 0 to 499.
    QCOMPARE(changed.last().at(0).toModelIndex().row(), 0);
    QCOMPARE(changed.last().at(1).toModelIndex().row(), 499);
    QCOMPARE(model.data(model.index(499, 0), Qt::CheckStateRole).value<Qt::CheckState>(),
             Qt::Checked);
    QCOMPARE(model.List().CheckedCount(), std::size_t{500});

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Nothing was written under this section, so the fill empties the list; a view must hear of
    // that through one reset.
    model.List().Fill(catalog, "C:\\Other\\");
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 0);
  }

  void iconChoice_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("applicationIcon");
    QTest::newRow("name ending in a dot") << "." << int(Kind::Document) << "";
    // The match is case-sensitive: ".Dir" is the folder without any look-up, while ".dir" in the
    // next row goes through the desktop's types and ends at the program icon for want of a
    // command.
    QTest::newRow(".Dir is the folder") << ".Dir" << int(Kind::Folder) << "";
    QTest::newRow(".dir is looked up") << ".dir" << int(Kind::Program) << "";
    QTest::newRow("no extension") << "" << int(Kind::Program) << "";
    QTest::newRow("unknown type") << ".zzz" << int(Kind::Program) << "";
    QTest::newRow("program missing") << ".odt" << int(Kind::Program) << "";
    QTest::newRow("application without icon") << ".cfg" << int(Kind::Program) << "";
    QTest::newRow("application icon")
        << ".txt" << int(Kind::Application) << "accessories-text-editor";
  }

  void iconChoice() {
    QFETCH(QString, extension);
    QFETCH(int, kind);
    QFETCH(QString, applicationIcon);
    // The icon name must be empty unless the kind is Application, so a failed look-up leaves no
    // half result behind.
    const FakeFileTypes desktop = MakeDesktop();
    const FileIconChoice choice = platform::ChooseFileIcon(extension.toStdString(), desktop);
    QCOMPARE(int(choice.Icon), kind);
    QCOMPARE(QString::fromStdString(choice.ApplicationIcon), applicationIcon);
  }

  void iconsAreLookedUpOncePerExtension() {
    engine::FindCatalog catalog;
    for (int i = 0; i < 3000; ++i) {
      const char* extensions[] = {".txt", ".odt", ".zzz"};
      // The three extensions take turns, 1000 files each.
      catalog.WriteString("C:\\I\\", "f" + std::to_string(i) + extensions[i % 3], "1#1#d");
    }
    // Declared before the icons and the model, so it outlives both. Its counter is read
    // afterwards, which works because the icons question this very object.
    const FakeFileTypes desktop = MakeDesktop();
    platform::FileIcons icons(desktop);
    FileListModel model(&icons);
    model.List().Fill(catalog, "C:\\I\\");
    for (int row = 0; row < model.rowCount(); ++row) {
      (void)model.data(model.index(row, 0), Qt::DecorationRole);
    }
    // ".zzz" has no type and ".odt" no usable program, yet each is asked about once: failures are
    // remembered like successes.
    QCOMPARE(desktop.type_questions, 3);
    QCOMPARE(icons.LookUps(), std::size_t{3});
    QVERIFY(!model.data(model.index(0, 1), Qt::DecorationRole).isValid());  // first column only
  }

  void folderTreeBuildsNodesInInsertionOrder() {
    engine::FolderTree tree;
    FolderTreeModel model(tree);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    tree.AddFolderPath("C:\\", "C:", {});
    model.Refresh();
    QCOMPARE(model.rowCount(), 0);  // a bare drive root adds nothing

    // Compares the whole path exactly, so "C:\\Docs\\" alone counts as still on the volume; the
    // folder below it and "C:\\DOCS\\" do not.
    const auto live = [](std::string_view path) { return path == "C:\\Docs\\"; };
    tree.AddFolderPath("C:\\Docs\\", "C:", live);
    tree.AddFolderPath("C:\\Docs\\Old\\", "C:", live);
    tree.AddFolderPath("C:\\Apps\\", "C:", live);
    tree.AddFolderPath("C:\\DOCS\\", "C:", live);
    // The model was built while the tree was empty and has to be refreshed to take in folders
    // added since.
    model.Refresh();

    QCOMPARE(model.rowCount(), 1);
    const QModelIndex root = model.index(0, 0);
    QCOMPARE(model.data(root).toString(), QString("C:"));
    // Docs, Apps and DOCS: the tree keeps names that differ in case apart, and Old hangs under
    // Docs instead of counting here.
    QCOMPARE(model.rowCount(root), 3);
    QCOMPARE(model.data(model.index(0, 0, root)).toString(), QString("Docs"));
    QCOMPARE(model.data(model.index(1, 0, root)).toString(), QString("Apps"));
    QCOMPARE(model.data(model.index(2, 0, root)).toString(), QString("DOCS"));
    const QModelIndex docs = model.index(0, 0, root);
    const QModelIndex old = model.index(0, 0, docs);
    QCOMPARE(model.data(old).toString(), QString("Old"));
    QCOMPARE(model.parent(old), docs);
    // A node's section is its full path with the closing backslash, the form in which the file
    // list is filled.
    QCOMPARE(tree.SectionOf(model.NodeOf(old)), std::string("C:\\Docs\\Old\\"));
    QCOMPARE(model.IndexOfNode(model.NodeOf(old)), old);

    // Green for the root and for a folder still on the volume, yellow otherwise.
    const auto image = [&](const QModelIndex& index) {
      // Icons are compared by their pixels, drawn at 16 x 16, because two QIcon objects offer no
      // comparison of their own.
      return model.data(index, Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
    };
    QCOMPARE(image(root), image(docs));
    QVERIFY(image(docs) != image(old));
    // Old and Apps are both absent from the volume and so share one picture, whatever their depth.
    QCOMPARE(image(old), image(model.index(1, 0, root)));
    QCOMPARE(image(old).size(), QSize(16, 16));
  }

  void siblingsDifferingInCaseListTheSameFiles() {
    engine::FindCatalog catalog;
    catalog.WriteString("C:\\Docs\\", "a.txt", "1#1#d");
    engine::FolderTree tree;
    tree.AddFolderPath("C:\\Docs\\", "C:", {});
    tree.AddFolderPath("C:\\DOCS\\", "C:", {});
    FolderTreeModel folders(tree);
    FileListModel files;
    const QModelIndex root = folders.index(0, 0);
    QCOMPARE(folders.rowCount(root), 2);
    for (int row = 0; row < 2; ++row) {
      // The two nodes give differently spelled sections, and the catalog holds just "C:\\Docs\\".
      // Both lists find its file because filling ignores case.
      files.List().Fill(catalog, tree.SectionOf(folders.NodeOf(folders.index(row, 0, root))));
      QCOMPARE(files.rowCount(), 1);
      QCOMPARE(files.data(files.index(0, 0)).toString(), QString("a.txt"));
    }
  }

  void clearedTreeGivesNoStaleNodes() {
    engine::FolderTree tree;
    tree.AddFolderPath("C:\\A\\B\\", "C:", {});
    FolderTreeModel model(tree);
    // Goes down from the drive to A and then B, the deepest of three nodes, so its number lies
    // outside the tree once that is emptied.
    const QModelIndex deep = model.index(0, 0, model.index(0, 0, model.index(0, 0)));
    QVERIFY(deep.isValid());
    tree.Clear();  // as a new scan does before the model is refreshed
    // The index is now stale but may still be held by a view. It must answer with the "no node"
    // value and no children instead of reaching into the emptied tree.
    QCOMPARE(model.NodeOf(deep), engine::FolderTree::kNoParent);
    QCOMPARE(model.rowCount(deep), 0);
    model.Refresh();
    QCOMPARE(model.rowCount(), 0);
  }
};

}  // namespace kelvara::gui

// The .moc included after this holds the meta-object code that Q_OBJECT declares for a class
// defined in a source file; without it the program would not link.
KELVARA_RESULTS_TEST(kelvara::gui::ResultsModelsTest);
#include "results_models_test.moc"
