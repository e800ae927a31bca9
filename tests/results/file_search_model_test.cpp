// The file list model over a search: one reset per change of the rows, the
// folder column of a flat list, sorting by a header click, sizes as people
// read them, and the check box's state as screen readers say it.

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "engine/catalog/catalog_entry.h"
#include "engine/catalog/find_catalog.h"
#include "gui/results/file_list_model.h"
#include "tests/results/results_tests.h"

namespace kelvara::gui {
namespace {

// Drives a FileListModel over a small in-memory catalog and checks what a view would see: rows,
// headers, roles and signal counts. Qt Test runs the private slots as test cases, while the two
// plain private helpers stay ordinary functions. Each case builds its own catalog and model, so no
// state passes between cases. Catalog and states are declared before the model that is given them,
// and so outlive it. Signal spies are attached just before the step under test, so setup signals
// are not counted.
class FileSearchModelTest : public QObject {
  Q_OBJECT

 private:
  // Found files in two folders; record offsets 1024 x n.
  static void Fill(engine::FindCatalog& catalog) {
    // The order and sizes matter to the cases below: b.txt comes before a.jpg so that disk order
    // differs from name order, and the two 512-byte files lie in different folders to give a tie
    // when sorting by size.
    const struct {
      const char* Section;
      const char* Name;
      std::int64_t Size;
    } files[] = {
        {"C:\\Docs\\", "b.txt", 10485760},
        {"C:\\Docs\\", "a.jpg", 512},
        {"C:\\Pics\\", "c.jpg", 1234},
        {"C:\\Pics\\", "d.jpg", 512},
    };
    std::int64_t record = 1;
    for (const auto& file : files) {
      engine::CatalogEntry entry;
      // Gives b.txt 1024, a.jpg 2048, c.jpg 3072 and d.jpg 4096. The check box case looks up
      // c.jpg's state by this offset, so reordering the table breaks it.
      entry.RecordOffset = 1024 * record++;
      entry.Size = file.Size;
      entry.Created = 134115840000000000ULL;
      QVERIFY(catalog.AddEntry(catalog.FindOrAddSection(file.Section), file.Name, entry));
    }
  }

  // Reads the names through data() as a view does, so the result shows the row order after
  // filtering and sorting.
  static QStringList Names(const FileListModel& model) {
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) {
      names << model.data(model.index(row, FileListModel::kFileColumn)).toString();
    }
    return names;
  }

 private slots:
  void aSearchIsOneResetAndShowsEachRowsFolder() {
    engine::FindCatalog catalog;
    Fill(catalog);
    FileListModel model;
    // Checks the model's consistency whenever it signals a change, and reports a violation as a
    // failure of the running test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.List().Fill(catalog, "C:\\Docs\\");
    model.SetFolderTitle("Ordner");
    QVERIFY(!model.IsFlat());
    QCOMPARE(model.headerData(FileListModel::kFolderColumn, Qt::Horizontal).toString(),
             QString("Ordner"));

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy totals(&model, &FileListModel::CheckedTotalsChanged);
    recovery::FileFilter filter;
    // Upper case on purpose: the files end in .jpg, so the match must ignore case. It also reaches
    // c.jpg and d.jpg, outside the folder filled above.
    filter.Search = "*.JPG";
    model.SetFilter(filter);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(totals.count(), 1);
    QVERIFY(model.IsFlat());
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(Names(model), (QStringList{"a.jpg", "c.jpg", "d.jpg"}));
    QCOMPARE(model.data(model.index(1, FileListModel::kFolderColumn)).toString(),
             QString("C:\\Pics\\"));

    filter.Search = "nothing like it";
    model.SetFilter(filter);
    // An empty result also costs exactly one further reset.
    QCOMPARE(reset.count(), 2);
    QCOMPARE(model.rowCount(), 0);
    // An empty filter ends the search and brings back the folder given to Fill, here the two files
    // of Docs.
    model.SetFilter({});
    QVERIFY(!model.IsFlat());
    QCOMPARE(Names(model), (QStringList{"b.txt", "a.jpg"}));
  }

  void headerClicksSortAndAClearedIndicatorGivesDiskOrder() {
    engine::FindCatalog catalog;
    Fill(catalog);
    FileListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.List().SetCatalog(&catalog);
    recovery::FileFilter every;
    // Matches all four files, so the flat list spans both folders and the folder column has
    // something to sort.
    every.Search = "*";
    model.SetFilter(every);
    QCOMPARE(model.SortedColumn(), -1);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.sort(FileListModel::kSizeColumn, Qt::DescendingOrder);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.SortedColumn(), int(FileListModel::kSizeColumn));
    // a.jpg and d.jpg tie at 512 bytes and keep their disk order.
    QCOMPARE(Names(model), (QStringList{"b.txt", "c.jpg", "a.jpg", "d.jpg"}));
    model.sort(FileListModel::kFileColumn, Qt::AscendingOrder);
    QCOMPARE(Names(model), (QStringList{"a.jpg", "b.txt", "c.jpg", "d.jpg"}));
    model.sort(FileListModel::kFolderColumn, Qt::DescendingOrder);
    // Rows of one folder fall back to disk order, not to the preceding name sort: b.txt stands
    // before a.jpg again.
    QCOMPARE(Names(model), (QStringList{"c.jpg", "d.jpg", "b.txt", "a.jpg"}));
    // Column -1 is how Qt expresses no sort column; the rows must return to catalog order.
    model.sort(-1, Qt::AscendingOrder);
    QCOMPARE(model.SortedColumn(), -1);
    QCOMPARE(Names(model), (QStringList{"b.txt", "a.jpg", "c.jpg", "d.jpg"}));
  }

  void sizesInDecimalUnitsWithExactBytesAsTooltip() {
    engine::FindCatalog catalog;
    Fill(catalog);
    // Written as a raw string rather than through AddEntry, to get a size field that does not
    // parse. It becomes row 2, after the folder's two other files.
    catalog.WriteString("C:\\Docs\\", "odd.txt", "1#not a number#d");
    FileListModel model;
    model.List().Fill(catalog, "C:\\Docs\\");
    const auto size = [&](int row, int role) {
      return model.data(model.index(row, FileListModel::kSizeColumn), role).toString();
    };
    // 10485760 / 1000000 = 10.48576, rounded to 10.5; units of 1024 would give 10.0.
    QCOMPARE(size(0, Qt::DisplayRole), QString("10.5 MB"));
    QCOMPARE(size(0, Qt::ToolTipRole), QString("10,485,760 bytes"));
    QCOMPARE(size(1, Qt::DisplayRole), QString("512 bytes"));
    QCOMPARE(size(2, Qt::DisplayRole), QString("not a number"));  // shown as read
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The order is singular, plural, decimal mark, then group mark. New words alter only the text
    // of existing rows, hence one dataChanged.
    model.SetSizeWords({"Byte", "Bytes", ",", "."});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(size(0, Qt::DisplayRole), QString("10,5 MB"));
    QCOMPARE(size(0, Qt::ToolTipRole), QString("10.485.760 Bytes"));
  }

  void theCheckBoxStateIsSpokenWithTheName() {
    engine::FindCatalog catalog;
    Fill(catalog);
    engine::FileStates states;
    states.Reset(1024);
    // The offset of c.jpg, the third entry. The other records get no state of their own, which is
    // why b.txt reads as unknown below.
    states.Set(1024 * 3, {engine::FileState::Overwritten, 0});
    FileListModel model;
    model.List().SetRecordFacts(&states, nullptr);
    model.List().Fill(catalog, "C:\\Docs\\");
    model.SetCheckWords("angehakt", "nicht angehakt");
    const QModelIndex first = model.index(0, FileListModel::kFileColumn);
    QCOMPARE(model.data(first, Qt::AccessibleTextRole).toString(),
             QString("b.txt, nicht angehakt"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy totals(&model, &FileListModel::CheckedTotalsChanged);
    QVERIFY(model.setData(first, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(changed.count(), 1);
    // Argument 2 of dataChanged is the list of changed roles. A listener that goes by it would
    // keep the old spoken text if this role were left out.
    QVERIFY(changed.first().at(2).value<QList<int>>().contains(Qt::AccessibleTextRole));
    QCOMPARE(totals.count(), 1);
    QCOMPARE(model.data(first, Qt::AccessibleTextRole).toString(), QString("b.txt, angehakt"));
    // The states are decided: the check word, then the row's state.
    QCOMPARE(model.data(first, Qt::AccessibleDescriptionRole).toString(),
             QString("angehakt, unknown"));

    // The state of a flat list's row comes from its own folder's entry.
    recovery::FileFilter filter;
    // c.jpg lies in Pics while the model was filled with Docs, so its state can't come from the
    // filled folder. Its box is still clear, since only b.txt was checked.
    filter.Search = "c.jpg";
    model.SetFilter(filter);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, FileListModel::kFileColumn), Qt::ToolTipRole).toString(),
             QString("overwritten"));
    QCOMPARE(model.data(model.index(0, FileListModel::kFileColumn), Qt::AccessibleDescriptionRole)
                 .toString(),
             QString("nicht angehakt, overwritten"));
  }
};

}  // namespace
}  // namespace kelvara::gui

// The class has internal linkage through the unnamed namespace, so it can be named only in this
// source file.
KELVARA_RESULTS_TEST(kelvara::gui::FileSearchModelTest);

#include "file_search_model_test.moc"
