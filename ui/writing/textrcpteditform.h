// The text-properties window: one text's recipients and FAQ links, the texts it comments
// or is a footnote to, its aux items and its statistics, each change one request. It
// follows the text the reading window shows unless its number is locked, and closes
// itself when its text has no status. Window thread only; the requests wait for their
// replies there.
#pragma once

#include "core/textstat.h"

#include <QDialog>

#include <array>
#include <cstdint>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class TFrame1;

struct AuxItemName {
    const char *Name;
    int32_t Tag;
};
// The Protocol A aux-item names for the tags 1 to 32, in tag order.
extern const std::array<AuxItemName, 32> AuxItemNames;

class TTextRcptEditForm : public QDialog {
    Q_OBJECT

public:
    explicit TTextRcptEditForm(QWidget *parent = nullptr);

    int32_t TextNo = 0;

    // Fills the tag list and the pages. False when the text has no status: the window
    // then closes itself once control is back in the event loop.
    bool Refresh();
    void FillLinks(const TextStatPtr &status);
    void FillAuxItems(const TextStatPtr &status);
    void FillStats(const TextStatPtr &status);
    void FormShow();
    void WMCurrentTextChanged(int32_t textNo);
    void WMTagSelected(int index);

    // The commands.
    void AddRecipientClick(int32_t type);
    void FAQButtonClick();
    void RemoveRecipientClick();
    void CommentButtonClick();
    void FootnoteButtonClick();
    void RemoveLinkClick();
    void AddAuxClick();
    void DeleteAuxClick();
    void ViewTextClick();
    // The flags menu: checks the entries from the field, and an entry's click.
    void FlagsPopupOpened();
    void FlagEntryClick();

    QTabWidget *PageControl = nullptr;
    // Recipients.
    TFrame1 *ConfFrame = nullptr;
    QTreeWidget *RcptListView = nullptr;
    QPushButton *RcptButton = nullptr;
    QPushButton *CCButton = nullptr;
    QPushButton *BCCButton = nullptr;
    QPushButton *FAQButton = nullptr;
    QMenu *RcptPopupMenu = nullptr;
    QAction *RemoveRcptAction = nullptr;
    // Texts.
    QLineEdit *TextEdit = nullptr;
    QTreeWidget *ComListView = nullptr;
    QPushButton *CommentButton = nullptr;
    QPushButton *FootnoteButton = nullptr;
    QMenu *ComPopupMenu = nullptr;
    QAction *RemoveComAction = nullptr;
    // Aux items.
    QTreeWidget *AuxItemsListView = nullptr;
    QComboBox *TagComboBox = nullptr;
    QLineEdit *FlagsEdit = nullptr;
    QMenu *FlagsPopupMenu = nullptr;
    std::array<QAction *, 8> FlagActions{};
    QLineEdit *InheritEdit = nullptr;
    QLineEdit *DataEdit = nullptr;
    QPushButton *AddAuxButton = nullptr;
    QMenu *AuxPopupMenu = nullptr;
    QAction *DeleteAuxAction = nullptr;
    // Statistics.
    QLineEdit *CreationTimeEdit = nullptr;
    QLineEdit *AuthorEdit = nullptr;
    QLineEdit *LinesEdit = nullptr;
    QLineEdit *CharsEdit = nullptr;
    QLineEdit *MarksEdit = nullptr;
    // Around the pages.
    QPushButton *ViewTextButton = nullptr;
    QPushButton *CloseButton = nullptr;
    QCheckBox *LockCheckBox = nullptr;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UpdateButtons();
    // Invalidates the changed text's status and shows the window's text afresh.
    void Changed(int32_t changedText);
    // The positive number in the selected row's number column, 0 when there is none.
    static int32_t SelectedNumber(QTreeWidget *list);
    void AddLink(int request);
};
