/*
 * Lets a Qt tree view walk an engine FolderTree that the model neither owns nor copies. An index
 * carries its node's number as internal id, and NodeOf and IndexOfNode translate between the two.
 * Refresh numbers the siblings and records how many nodes the model knows; SetDamagedCounts adds
 * up damage over that same number of nodes, so it has to come after Refresh, which clears the
 * counts. data() turns the counts into a mark on the folder icon and into tooltip and spoken
 * lines.
 */
#include "gui/results/folder_tree_model.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStringList>
#include <array>

#include "gui/results/damage_mark.h"

namespace kelvara::gui {
namespace {

using engine::FolderTree;

// The folder image at size x size pixels: a tab on the upper left and the
// body below it, filled with the colour and outlined in a darker shade.
QPixmap PaintFolder(int size, const QColor& colour) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The coordinates below are on a 16 x 16 grid; for 32 pixels the scale is 2. The half units put
  // the middle of a one-unit pen on the middle of a grid cell, which keeps straight edges sharp.
  painter.scale(size / 16.0, size / 16.0);
  painter.setPen(QPen(colour.darker(160), 1.0));
  painter.setBrush(colour.darker(115));
  QPainterPath tab;
  tab.addRoundedRect(QRectF(1.5, 2.5, 6, 4), 1, 1);
  painter.drawPath(tab);
  painter.setBrush(colour);
  // The body starts at y 4.5 and the tab reaches down to 6.5, so the body, drawn later, covers the
  // tab's lower edge and the two look like one shape.
  QPainterPath body;
  body.addRoundedRect(QRectF(1.5, 4.5, 13, 9), 1.2, 1.2);
  painter.drawPath(body);
  painter.setPen(QPen(colour.lighter(135), 1.0));
  painter.drawLine(QPointF(2.5, 5.7), QPointF(13.5, 5.7));
  // The painter has to let go of the image before the image is converted.
  painter.end();
  return QPixmap::fromImage(image);
}

}  // namespace

FolderTreeModel::FolderTreeModel(const engine::FolderTree& tree, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree) {
  // The tree is held by reference, so it has to outlive the model.
  Refresh();
}

void FolderTreeModel::Refresh() {
  beginResetModel();
  const auto& nodes = tree_.Nodes();
  // With roots 0 and 3, node 0 gets row 0 and node 3 gets row 1; the children of each node are
  // counted from 0 again.
  row_of_node_.assign(nodes.size(), 0);
  const auto number = [this](const std::vector<int>& children) {
    for (std::size_t row = 0; row < children.size(); ++row) {
      row_of_node_[static_cast<std::size_t>(children[row])] = static_cast<int>(row);
    }
  };
  number(tree_.Roots());
  for (const auto& node : nodes) {
    number(node.Children);
  }
  // From here on this count limits NodeOf and IndexOfNode: a node added to the tree later has no
  // index from them until the next Refresh.
  nodes_seen_ = nodes.size();
  damaged_here_.clear();
  damaged_below_.clear();
  endResetModel();
}

void FolderTreeModel::SetDamagedCounts(std::vector<std::int32_t> here) {
  beginResetModel();
  // Pads a short list with zeros and cuts a long one, so that both arrays have one entry for each
  // known node.
  here.resize(nodes_seen_, 0);
  damaged_here_ = std::move(here);
  damaged_below_.assign(nodes_seen_, 0);
  // A node is added after its parent, so walking back from the last node
  // hands every node's total to its parent before the parent is read.
  const auto& nodes = tree_.Nodes();
  // For a chain of nodes 0, 1, 2 with own counts 0, 2, 3, node 2 hands 3 to node 1, and node 1
  // hands 2 + 3 = 5 to node 0. A node's own files are not in its own count below. The test comes
  // before the decrement, so the unsigned counter ends at 0 without wrapping.
  for (std::size_t node = nodes_seen_; node-- > 0;) {
    const int parent = nodes[node].Parent;
    if (parent != FolderTree::kNoParent && static_cast<std::size_t>(parent) < nodes_seen_) {
      damaged_below_[static_cast<std::size_t>(parent)] +=
          damaged_here_[node] + damaged_below_[node];
    }
  }
  endResetModel();
}

void FolderTreeModel::SetDamageTexts(const QString& here, const QString& below) {
  damaged_here_text_ = here;
  damaged_below_text_ = below;
}

void FolderTreeModel::SetSpokenDamageTexts(const QString& here, const QString& below) {
  spoken_here_text_ = here;
  spoken_below_text_ = below;
}

QStringList FolderTreeModel::DamageLines(int node, const QString& here,
                                         const QString& below) const {
  QStringList lines;
  // A count of 0 gives no line, so a node without damage yields an empty list and data() then
  // answers with no tooltip.
  if (const std::int32_t count = DamagedHere(node); count > 0) {
    lines << here.arg(count);
  }
  if (const std::int32_t count = DamagedBelow(node); count > 0) {
    lines << below.arg(count);
  }
  return lines;
}

std::int32_t FolderTreeModel::DamagedHere(int node) const {
  // After a Refresh the array is empty until counts are set, so every node answers 0.
  return node >= 0 && static_cast<std::size_t>(node) < damaged_here_.size()
             ? damaged_here_[static_cast<std::size_t>(node)]
             : 0;
}

std::int32_t FolderTreeModel::DamagedBelow(int node) const {
  return node >= 0 && static_cast<std::size_t>(node) < damaged_below_.size()
             ? damaged_below_[static_cast<std::size_t>(node)]
             : 0;
}

const std::vector<int>& FolderTreeModel::ChildrenOf(int node) const {
  // No range check here: node has to be kNoParent or a number that NodeOf has let through.
  return node == FolderTree::kNoParent ? tree_.Roots()
                                       : tree_.Nodes()[static_cast<std::size_t>(node)].Children;
}

int FolderTreeModel::NodeOf(const QModelIndex& index) const {
  // Invalid and outdated indexes both come back as kNoParent, which ChildrenOf takes for the top
  // level; a caller has to ask isValid() to tell them apart.
  if (!index.isValid() || index.model() != this) {
    return FolderTree::kNoParent;
  }
  const quintptr node = index.internalId();
  // nodes_seen_ is the count at the last Refresh and NodeCount() the present one. The smaller of
  // them is the limit, whether the tree has grown or shrunk in between.
  if (node >= nodes_seen_ || node >= tree_.NodeCount()) {
    return FolderTree::kNoParent;  // an index from before the tree was cleared
  }
  return static_cast<int>(node);
}

QModelIndex FolderTreeModel::IndexOfNode(int node) const {
  if (node < 0 || static_cast<std::size_t>(node) >= nodes_seen_) {
    return {};
  }
  return createIndex(row_of_node_[static_cast<std::size_t>(node)], 0, static_cast<quintptr>(node));
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const int parent_node = NodeOf(parent);
  // A valid parent without a node is an outdated one. Without this test it would pass for the top
  // level and be given the roots as its children.
  if (column != 0 || row < 0 || (parent.isValid() && parent_node == FolderTree::kNoParent)) {
    return {};
  }
  const std::vector<int>& children = ChildrenOf(parent_node);
  if (static_cast<std::size_t>(row) >= children.size()) {
    return {};
  }
  return createIndex(row, 0, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
  const int node = NodeOf(child);
  if (node == FolderTree::kNoParent) {
    return {};
  }
  return IndexOfNode(tree_.Nodes()[static_cast<std::size_t>(node)].Parent);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
  const int parent_node = NodeOf(parent);
  // By Qt's convention only column 0 has children; an outdated parent has none, for the same
  // reason as in index().
  if (parent.isValid() && (parent.column() != 0 || parent_node == FolderTree::kNoParent)) {
    return 0;
  }
  return static_cast<int>(ChildrenOf(parent_node).size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const {
  return 1;
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
  const int node = NodeOf(index);
  if (node == FolderTree::kNoParent) {
    return {};
  }
  const FolderTree::Node& entry = tree_.Nodes()[static_cast<std::size_t>(node)];
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(entry.Text);
    case Qt::DecorationRole: {
      const std::int32_t here = DamagedHere(node);
      // Damage in the folder itself outranks damage below it: 3 here and 5 below give the Wholly
      // mark alone, 0 here and 5 below the Below mark.
      if (here > 0) {
        return MarkedIcon(FolderIcon(entry.Image), DamageMark::Wholly);
      }
      if (DamagedBelow(node) > 0) {
        return MarkedIcon(FolderIcon(entry.Image), DamageMark::Below);
      }
      return FolderIcon(entry.Image);
    }
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole: {
      const QStringList lines = DamageLines(node, damaged_here_text_, damaged_below_text_);
      if (lines.isEmpty()) {
        return {};
      }
      return lines.join(QLatin1Char('\n'));
    }
    case Qt::AccessibleTextRole: {
      // The mark is a picture: a screen reader is told it in words.
      QStringList parts = DamageLines(node, spoken_here_text_, spoken_below_text_);
      // A node without damage has no lines and is spoken by its name alone.
      parts.prepend(QString::fromStdString(entry.Text));
      return parts.join(QStringLiteral(", "));
    }
    default:
      return {};
  }
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QIcon FolderTreeModel::FolderIcon(int image) const {
  // Drawn at the first request (a pixmap needs the GUI application) and kept.
  if (folder_icons_[0].isNull()) {
    const std::array<QColor, 2> colours = {QColor(0x3C, 0xB0, 0x43), QColor(0xF2, 0xC1, 0x3A)};
    for (std::size_t i = 0; i < folder_icons_.size(); ++i) {
      // Both icons are filled in the same pass, so the test of the first one above stands for the
      // two.
      folder_icons_[i].addPixmap(PaintFolder(16, colours[i]));
      folder_icons_[i].addPixmap(PaintFolder(32, colours[i]));
    }
  }
  // Any image number other than kImageGoneFolder gets the first, green icon.
  return folder_icons_[image == engine::kImageGoneFolder ? 1 : 0];
}

}  // namespace kelvara::gui
