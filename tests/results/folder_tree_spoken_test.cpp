// What a screen reader is told of the folder tree's nodes: the folder's name,
// then its damage mark in words, which the tree otherwise shows only as a
// picture over the folder's icon.

#include <QTest>

#include "engine/catalog/folder_tree.h"
#include "gui/results/folder_tree_model.h"
#include "tests/results/results_tests.h"

namespace kelvara::gui {
namespace {

class FolderTreeSpokenTest : public QObject {
  Q_OBJECT

 private slots:
  // C:\Docs holds 3 damaged files, C:\Docs\Old 5, C:\Apps none.
  void markedNodesSayTheirCountsAndUnmarkedOnesTheirNameAlone() {
    engine::FolderTree tree;
    tree.AddFolderPath("C:\\Docs\\Old\\", "C:", {});
    tree.AddFolderPath("C:\\Apps\\", "C:", {});
    FolderTreeModel model(tree);
    const QModelIndex root = model.index(0, 0);
    const QModelIndex docs = model.index(0, 0, root);
    const QModelIndex old = model.index(0, 0, docs);
    const QModelIndex apps = model.index(1, 0, root);
    QCOMPARE(model.data(apps).toString(), QString("Apps"));
    // Before the files' states are known nothing is marked.
    QCOMPARE(model.data(docs, Qt::AccessibleTextRole).toString(), QString("Docs"));

    std::vector<std::int32_t> here(tree.NodeCount(), 0);
    here[static_cast<std::size_t>(model.NodeOf(docs))] = 3;
    here[static_cast<std::size_t>(model.NodeOf(old))] = 5;
    model.SetDamagedCounts(here);

    struct Row {
      QModelIndex Node;
      const char* Text;
      const char* Description;  // nullptr: none
    };
    const Row rows[] = {
        {root, "C:, damaged files in folders below: 8", "In folders below: 8"},
        {docs, "Docs, damaged files here: 3, damaged files in folders below: 5",
         "Partly or wholly overwritten files here: 3\nIn folders below: 5"},
        {old, "Old, damaged files here: 5", "Partly or wholly overwritten files here: 5"},
        {apps, "Apps", nullptr},
    };
    for (const Row& row : rows) {
      QCOMPARE(model.data(row.Node, Qt::AccessibleTextRole).toString(), QString(row.Text));
      const QVariant description = model.data(row.Node, Qt::AccessibleDescriptionRole);
      if (row.Description == nullptr) {
        QVERIFY2(!description.isValid(), row.Text);
      } else {
        QCOMPARE(description.toString(), QString(row.Description));
        QCOMPARE(model.data(row.Node, Qt::ToolTipRole), description);
      }
    }
  }

  // The words come from the language pack; a folder's own name is never
  // read as a pattern.
  void theWordsAreTheLanguagePacksAndTheNameIsPlainText() {
    engine::FolderTree tree;
    tree.AddFolderPath("C:\\%1 <b>x</b>\\", "C:", {});
    FolderTreeModel model(tree);
    const QModelIndex folder = model.index(0, 0, model.index(0, 0));
    model.SetSpokenDamageTexts("hier %1 beschädigt", "darunter %1");
    std::vector<std::int32_t> here(tree.NodeCount(), 0);
    here[static_cast<std::size_t>(model.NodeOf(folder))] = 2;
    model.SetDamagedCounts(here);
    QCOMPARE(model.data(folder, Qt::AccessibleTextRole).toString(),
             QString("%1 <b>x</b>, hier 2 beschädigt"));
    QCOMPARE(model.data(model.index(0, 0), Qt::AccessibleTextRole).toString(),
             QString("C:, darunter 2"));
  }
};

}  // namespace
}  // namespace kelvara::gui

KELVARA_RESULTS_TEST(kelvara::gui::FolderTreeSpokenTest);

#include "folder_tree_spoken_test.moc"
