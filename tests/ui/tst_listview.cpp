/*
 * Checks the text that ListViewText makes of a tree view and what CopyListViewToClipboard puts on
 * the clipboard. Qt Test runs init before and cleanup after each case, and again for each data
 * row, so m_tree starts fresh with the same three rows and no selection. The model case builds its
 * own view instead, to cover hidden columns, an empty list and a null view.
 */
#include "platform/gui/listview.h"

#include <QApplication>
#include <QClipboard>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

class TestListView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void copyText_data();
    void copyText();
    void modelView();
    void clipboard();

private:
    QTreeWidget *m_tree = nullptr;
};

void TestListView::init()
{
    m_tree = new QTreeWidget;
    m_tree->setColumnCount(3);
    m_tree->setHeaderLabels({"Text", "Author", "Subject"});
    // Without extended selection, selecting row 2 would drop row 0 and "two selected" would copy a
    // single line.
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (const QStringList &row : {QStringList{"1", "Anna", "Hello"}, QStringList{"2", "Bo", "Re: Hello"},
                                   QStringList{"3", "Cai", ""}})
        m_tree->addTopLevelItem(new QTreeWidgetItem(row));
}

void TestListView::cleanup()
{
    delete m_tree;
    m_tree = nullptr;
}

void TestListView::copyText_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<bool>("selectedOnly");
    QTest::addColumn<QString>("expected");
    // Row 1 is selected here too, to show that the selection is ignored when selectedOnly is
    // false. Lines are joined by CRLF with none at the end, and the empty Subject of row 3 keeps
    // its tab.
    QTest::newRow("whole list") << QList<int>{1} << false
                                << QString("Text\tAuthor\tSubject\r\n1\tAnna\tHello\r\n2\tBo\tRe: Hello\r\n3\tCai\t");
    QTest::newRow("one selected") << QList<int>{1} << true << QString("2\tBo\tRe: Hello");
    QTest::newRow("two selected") << QList<int>{0, 2} << true << QString("1\tAnna\tHello\r\n3\tCai\t");
    QTest::newRow("none selected") << QList<int>{} << true << QString();
}

void TestListView::copyText()
{
    QFETCH(QList<int>, selected);
    QFETCH(bool, selectedOnly);
    QFETCH(QString, expected);
    for (int row : selected)
        m_tree->topLevelItem(row)->setSelected(true);
    QCOMPARE(ListViewText(m_tree, selectedOnly), expected);
}

void TestListView::modelView()
{
    // Any view over a model; hidden columns are left out, an empty list gives its header.
    QStandardItemModel model(0, 3);
    model.setHorizontalHeaderLabels({"No", "Hidden", "Name"});
    QTreeView view;
    view.setModel(&model);
    QCOMPARE(ListViewText(&view, false), QString("No\tHidden\tName"));
    model.appendRow({new QStandardItem("5"), new QStandardItem("x"), new QStandardItem("Tab\there")});
    view.setColumnHidden(1, true);
    QCOMPARE(ListViewText(&view, false), QString("No\tName\r\n5\tTab\there"));
    // This selects one cell, not the row, yet the whole visible row is expected: a single selected
    // cell is enough.
    view.selectionModel()->select(model.index(0, 2), QItemSelectionModel::Select);
    QCOMPARE(ListViewText(&view, true), QString("5\tTab\there"));
    QCOMPARE(ListViewText(nullptr, false), QString());
}

void TestListView::clipboard()
{
    m_tree->topLevelItem(2)->setSelected(true);
    CopyListViewToClipboard(m_tree, true);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("3\tCai\t"));
    // Row 2 is still selected, but the whole list replaces the earlier text.
    CopyListViewToClipboard(m_tree, false);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString("Text\tAuthor\tSubject\r\n1\tAnna\tHello\r\n2\tBo\tRe: Hello\r\n3\tCai\t"));
}

QTEST_MAIN(TestListView)
#include "tst_listview.moc"
