/*
 * Gives list views a flat, read-only report look. SetReportStyle configures any QTreeView and can
 * install GridDelegate. TReportList applies that style to itself after setting its headings, adds
 * rows as top-level items only, and keeps the current row selected.
 */
#include "client/book/qt/report_list.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Draws a thin line under and right of every cell, as a grid.
class GridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The base paint runs first, so the grid is drawn over the cell's background and selection. save
  // and restore keep the grey pen from reaching later painting.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(QColor(0xD0, 0xD0, 0xD0));
    const QRect r = option.rect;
    // Only the bottom and right edges are drawn; neighbouring cells supply the others, so each
    // inner line is drawn once.
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->restore();
  }
};

}  // namespace

void SetReportStyle(QTreeView& view, bool gridLines) {
  view.setRootIsDecorated(false);
  view.setItemsExpandable(false);
  view.setUniformRowHeights(true);
  view.setSelectionMode(QAbstractItemView::SingleSelection);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setEditTriggers(QAbstractItemView::NoEditTriggers);
  view.setAllColumnsShowFocus(true);
  view.header()->setStretchLastSection(true);
  view.header()->setSectionsMovable(false);
  // The view owns the delegate and deletes it along with itself.
  if (gridLines) view.setItemDelegate(new GridDelegate(&view));
}

TReportList::TReportList(const QStringList& headings, bool gridLines, QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(static_cast<int>(headings.size()));
  setHeaderLabels(headings);
  SetReportStyle(*this, gridLines);
}

QTreeWidgetItem* TReportList::AddRow(const QStringList& columns) {
  auto* item = new QTreeWidgetItem(columns);
  addTopLevelItem(item);
  return item;
}

QTreeWidgetItem* TReportList::Selected() const {
  const auto items = selectedItems();
  // With SingleSelection there is at most one item; no selection gives nullptr.
  return items.isEmpty() ? nullptr : items.front();
}

void TReportList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeWidget::currentChanged(current, previous);
  // ClearAndSelect with Rows selects the whole row and drops any other selection.
  if (current.isValid() && !selectionModel()->isSelected(current))
    selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int TReportList::indexOfTopLevelItem(const QTreeWidgetItem* row) const {
  // A linear scan of the top-level rows; an item that is not a top-level row gives -1.
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (topLevelItem(i) == row) return i;
  return -1;
}
