// A short list of named things (persons, conferences, a text number) shown as underlined
// runs joined by " ; ", followed by free text that a completion turns into a new item.
// The items are the truth and the document is rewritten from them; the user cannot edit an
// item partly: every edit that touches one, whether typed, pasted, dropped or composed,
// removes the whole item and then applies to the typed text.
#pragma once

#include <QList>
#include <QString>
#include <QTextEdit>

#include <functional>

struct TAListItem
{
    qint32 StartPos = 0; // first character, set by each rebuild
    qint32 EndPos = 0;   // just after the last character
    qint32 Tag = 0;      // the number the item stands for
    QString Extra;       // kept for the owner; the control does not use it
    QString Text;
    bool Highlight = false; // shown in italics
};

// The typed text (which it may change), the completion type, the tag and highlight to give
// the new item (highlight starts false). True turns the text into an item.
using TOnCompletionMethod = std::function<bool(QString &text, int completionType, int &tag, bool &highlight)>;
using TOnClickItemMethod = std::function<bool(int index)>;
using TOnDeleteItemMethod = std::function<bool(int index)>;

class TItemEditList : public QTextEdit
{
    Q_OBJECT

public:
    explicit TItemEditList(QWidget *parent = nullptr);
    ~TItemEditList() override;

    const QList<TAListItem> &Items() const { return mItems; }
    // Where typed text begins: the position after the last item.
    int TypedStart() const { return mTypedStart; }
    // The item hit by the last right click, -1 when it hit none (or the items changed since).
    int RightClickedItem() const { return mRightClickedItem; }

    int MaxItems() const { return mMaxItems; }
    void SetMaxItems(int maxItems) { mMaxItems = maxItems; }
    // Width in pixels of the whole text in the control's font.
    int TextWidth() const;

    TOnCompletionMethod OnCompletion;
    TOnClickItemMethod OnClickItem;
    TOnDeleteItemMethod OnDeleteItem; // stored for the owner; the control never calls it

    int AddItem(const QString &text, int tag, bool highlight = false, const QString &extra = QString());
    void Clear();
    void Complete(int completionType);
    // A point in viewport co-ordinates.
    int ItemAtPoint(const QPoint &point) const;
    // The first item whose range holds the position, both ends included.
    int ItemAtPos(int position) const;
    int SelectedItem() const;
    int GetItemTag(int index) const;
    QString GetItemText(int index) const;
    void Rebuild();
    int EndOfText() const;
    void CaretToEnd();

    // The one edit path: replaces [start, end) of the text by the given text.
    void ApplyEdit(int start, int end, const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    QList<int> TouchedItems(int start, int end) const;
    void ReplaceTouched(const QList<int> &touched, int end, const QString &text);
    int LinkItemAt(const QPoint &point) const;
    // A right click: remembers the item hit and selects it.
    void WMRButtonDown(const QPoint &point);
    // Brings the items back in line after a change that did not come through ApplyEdit.
    void Sync();

    QList<TAListItem> mItems;
    int mTypedStart = 0;
    int mRightClickedItem = -1;
    int mMaxItems = 0;
    QString mSnapshot; // the document's text as the items last left it
    bool mEditing = false;
    bool mSyncQueued = false;
};
