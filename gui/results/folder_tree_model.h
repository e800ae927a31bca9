#pragma once
// The results window's folder tree as a Qt item model over the engine's
// FolderTree: one column, nodes in the order they were added, each with the
// green (still on the volume) or yellow (gone) folder image.

#include <QAbstractItemModel>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/catalog/folder_tree.h"

namespace kelvara::gui {

class FolderTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit FolderTreeModel(const engine::FolderTree& tree, QObject* parent = nullptr);

  // The tree changed (a scan added or cleared nodes): the views start again
  // from it. The model reads the tree only between such calls.
  void Refresh();

  // How many files of each node's own folder are partly or wholly
  // overwritten, by node (missing nodes count 0). A node is marked when its
  // folder or a folder below it holds such files (a dot for its own, a ring
  // for those below only); its tooltip says how many are here and how many
  // below. The views start again from the tree, as after Refresh, which
  // forgets the counts.
  void SetDamagedCounts(std::vector<std::int32_t> here);
  // The tooltip's texts, from the language pack; "%1" stands for the count.
  void SetDamageTexts(const QString& here, const QString& below);
  // What a screen reader says of a marked node after its name (its
  // accessible text: "Docs, damaged files here: 3, damaged files in folders
  // below: 5"); its accessible description is the tooltip. From the language
  // pack; "%1" stands for the count.
  void SetSpokenDamageTexts(const QString& here, const QString& below);
  [[nodiscard]] std::int32_t DamagedHere(int node) const;
  [[nodiscard]] std::int32_t DamagedBelow(int node) const;

  // The tree's node behind an index, or FolderTree::kNoParent for none.
  [[nodiscard]] int NodeOf(const QModelIndex& index) const;
  [[nodiscard]] QModelIndex IndexOfNode(int node) const;

  [[nodiscard]] QModelIndex index(int row, int column,
                                  const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The folder images drawn in code, 16 x 16 (and 32 x 32 for high-density
  // screens): index 0 green, 1 yellow.
  [[nodiscard]] QIcon FolderIcon(int image) const;

 private:
  [[nodiscard]] const std::vector<int>& ChildrenOf(int node) const;
  // The node's counts in the two texts, each where its count is not 0.
  [[nodiscard]] QStringList DamageLines(int node, const QString& here, const QString& below) const;

  const engine::FolderTree& tree_;
  // Each node's position among its siblings, so that parent() costs no search
  // through a folder of thousands of sub-folders.
  std::vector<int> row_of_node_;
  std::size_t nodes_seen_ = 0;
  mutable std::array<QIcon, 2> folder_icons_;
  std::vector<std::int32_t> damaged_here_;
  std::vector<std::int32_t> damaged_below_;
  QString damaged_here_text_ = QStringLiteral("Partly or wholly overwritten files here: %1");
  QString damaged_below_text_ = QStringLiteral("In folders below: %1");
  QString spoken_here_text_ = QStringLiteral("damaged files here: %1");
  QString spoken_below_text_ = QStringLiteral("damaged files in folders below: %1");
};

}  // namespace kelvara::gui
