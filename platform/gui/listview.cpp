/*
 * Turns the rows directly under a view's root index into text and hands that text to the
 * clipboard. The shown columns are worked out once per call and used for both captions and rows,
 * so the fields line up. Cells are read as display text in model order, so a column dragged
 * elsewhere in the header keeps its model place.
 */
#include "platform/gui/listview.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>

namespace {

// Only a QTreeView is asked about hidden columns; for other views the whole range of model columns
// is returned.
QList<int> shownColumns(const QAbstractItemView *view, const QAbstractItemModel *model)
{
    QList<int> columns;
    const auto *tree = qobject_cast<const QTreeView *>(view);
    for (int c = 0; c < model->columnCount(view->rootIndex()); ++c) {
        if (!tree || !tree->isColumnHidden(c))
            columns.append(c);
    }
    return columns;
}

// One selected cell is enough, even in a hidden column, so views that select single cells work
// too.
bool rowSelected(const QAbstractItemView *view, const QAbstractItemModel *model, int row)
{
    const QItemSelectionModel *selection = view->selectionModel();
    if (!selection)
        return false;
    const QModelIndex root = view->rootIndex();
    for (int c = 0; c < model->columnCount(root); ++c) {
        if (selection->isSelected(model->index(row, c, root)))
            return true;
    }
    return false;
}

} // namespace

QString ListViewText(const QAbstractItemView *view, bool selectedOnly)
{
    QString text;
    if (!view || !view->model())
        return text;
    const QAbstractItemModel *model = view->model();
    const QModelIndex root = view->rootIndex();
    const QList<int> columns = shownColumns(view, model);
    const QString lineEnd = QStringLiteral("\r\n");

    if (!selectedOnly) {
        for (int i = 0; i < columns.size(); ++i) {
            if (i > 0)
                text += QLatin1Char('\t');
            text += model->headerData(columns[i], Qt::Horizontal, Qt::DisplayRole).toString();
        }
    }
    bool first = true;
    for (int row = 0; row < model->rowCount(root); ++row) {
        if (selectedOnly && !rowSelected(view, model, row))
            continue;
        // Skipped rows leave first untouched, so the first copied row gets no break before it
        // wherever it stands.
        if (!selectedOnly || !first)
            text += lineEnd;
        first = false;
        for (int i = 0; i < columns.size(); ++i) {
            if (i > 0)
                text += QLatin1Char('\t');
            text += model->index(row, columns[i], root).data(Qt::DisplayRole).toString();
        }
    }
    return text;
}

void CopyListViewToClipboard(const QAbstractItemView *view, bool selectedOnly)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(ListViewText(view, selectedOnly));
}
