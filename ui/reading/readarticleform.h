// The reading window: the conference list with unread counts, the subject tree that the
// subject scanner fills, the commented-text panel, the main text view, the viewing history,
// the connect drop-down, and the reading commands with their typed key sequences.
//
// Everything here runs on the window thread. The reading position is shared with the
// read-next worker, which holds the busy guard while it works; commands that would move
// the position do nothing while the guard is taken.
#pragma once

#include "core/currentreadstatus.h"
#include "core/lyskomtext.h"
#include "core/sortedlist.h"
#include "core/textstat.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <memory>

class QAction;
class QDockWidget;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class QTimer;
class TCustomArticleViewForm;
class TArticleViewForm;

class TReadArticleForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TReadArticleForm(QWidget *parent = nullptr);
    ~TReadArticleForm() override;

    // --- showing, history, list and tree ---------------------------------------------
    void ShowText(int32_t textNo, bool addToHistory);
    // Posts WM_SHOWTEXT with the text number.
    void PostShowText(int32_t textNo);
    void AddToHistory(int32_t textNo);
    void UpdateConferenceList();
    void GoToConference(int32_t conference);
    void ForgetConference(int32_t conference);
    int32_t CurrentConference() const { return CurrentConf; }
    void AddToSubjectTree(int32_t textNo, const TextStatPtr &status, const TLyskomTextPtr &text);
    void SelectTextNode(int32_t textNo);
    void ClearSubjectTree();
    void ResetReading();
    void ClearViews();
    void SetConnected(bool connected);
    bool BeginBusy();
    void EndBusy();

    void ViewPrevText();
    void ViewNextText();
    // The history entries the Back and Forward drop-downs offer, nearest first.
    QList<int32_t> PrevMenuEntries() const;
    QList<int32_t> NextMenuEntries() const;
    void HistoryItemClick(int32_t historyIndex);
    // The captions of the connect drop-down, rebuilt from the saved configurations.
    QList<QByteArray> ConnectMenuCaptions() const;
    void ConnectItemClick(const QByteArray &caption);
    void SortConferenceList();
    void ConfListColumnClick(int column);

    // The list rows as shown: {number, name, priority, unread} per row, in display order.
    QList<QList<QByteArray>> ConferenceRows() const;
    QList<QByteArray> ConferenceItemCaptions() const;
    int SelectedConferenceItem() const;
    void SelectConferenceItem(int index);
    QByteArray UnreadColumnCaption() const;
    // The subject tree as "subject" lines with indented "  author #text" lines.
    QList<QByteArray> SubjectTreeLines() const;

    // --- commands ----------------------------------------------------------------------
    void ReadNext();
    void ReadCommented();
    void FindRoot();
    void WriteComment(bool footnote);
    void PrivateReply();
    void WriteNewText();
    void WriteLetter();
    void ReadGlobalTextNo();
    void MarkCommentsRead();
    void CommentsUnread();
    void SetUnread();
    void DeferedReading();
    void JoinConference();
    void LeaveConference();
    void ReformatText();
    // Runs the key command of the user-command table with this number.
    void RunUserCommand(int id);
    // One typed character of a key sequence (Windows-1252); false when the key goes on to
    // the focused control.
    bool KeyTyped(char character);

    void ApplySettings();
    void SaveSettings();
    void LoadKeyMapping();
    void ShowCommentedPanel(bool show);
    void ShowSubjectTree(bool show);
    // Writes the main view's plain text to the file; the error text when it failed.
    QString SaveTextToFile(const QString &path);
    void SaveTextToDisk();
    // Moves the window between the main window's MDI area and a window of its own.
    void PinReadForm();
    bool IsPinned() const;

    // The menus merged into the main window's menu bar; each carries its merge group in
    // the property "mergeGroup".
    QList<QMenu *> MergedMenus() const;
    QAction *Action(const char *name) const;

    // --- state -------------------------------------------------------------------------
    TCurrentReadStatus ReadStatus;
    TCustomArticleViewForm *MainView = nullptr;
    TArticleViewForm *CommentedView = nullptr;
    int32_t CurrentConf = 0;
    TSortedIntegerMap<QTreeWidgetItem *> ConfRows;
    TSortedIntegerMap<QTreeWidgetItem *> TextNodes;
    QList<int32_t> History;
    int32_t HistoryIndex = -1;
    QByteArray KeySequence;
    int32_t BusyCount = 0;
    int32_t SortColumn = 2;
    bool SortReversed = false;
    // Texts the main view was asked to show, in order (what WM_SHOWTEXT delivered).
    QList<int32_t> ShownTexts;
    // The text the main view shows now (0: none). The commands that act on the current
    // text take this one: a read-next worker may have moved the position to a text that
    // is not shown yet.
    int32_t ViewedText = 0;

    QTreeWidget *ConfListView = nullptr;
    QTreeWidget *SubjectTreeView = nullptr;
    // The list and the tree, each in a dock of the window's top dock area.
    QDockWidget *ConfListDock = nullptr;
    QDockWidget *SubjectTreeDock = nullptr;
    QSplitter *Splitter2 = nullptr;
    QWidget *ConfTextSplitPanel = nullptr;
    QWidget *CommentedPanel = nullptr;
    QToolBar *ControlBar1 = nullptr;
    QToolBar *DebugToolBar = nullptr;
    QTimer *AutoReadTimer = nullptr;

    // Whether the widget belongs to the window, in a floating dock too.
    bool Contains(const QWidget *widget) const;
    // The list's width across the top, as it is stored.
    int ConfListWidth() const;

    // The keyboard to the main text view (or the window when it has none).
    void FocusMainView();
    // Whether the window is the one the user works in: its window active and, while
    // pinned, its frame the active document.
    bool IsActive() const;
    // Gives the main view the keyboard once an activation is done, unless the user's focus
    // is in the conference list or the subject tree.
    void FocusWhenActivated();

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void FormCreate();
    void CreateActions();
    void WmShowText(int32_t textNo);
    void WmChangeConference(int32_t conference);
    void WmConfirmRead(int32_t textNo);
    void AskReadConfirmation(int32_t textNo);
    void ShowLinkedText(int32_t textNo);
    void ConfSelectionChanged();
    // A new row entered into ConfRows but not yet into the list.
    QTreeWidgetItem *MakeConfRow(int32_t conference, int32_t priority, int32_t unread);
    QTreeWidgetItem *AddConfRow(int32_t conference, int32_t priority, int32_t unread);
    // Removes every row.
    void ClearConfList();
    void RemoveConfRow(int32_t conference);
    void ShowHistoryEntry();
    void SetMainViewStyle(bool formView);
    void EndKeySequence();
    void SetPriority();
    void ConfListDoubleClick();
    void SubjectTreeDoubleClick(QTreeWidgetItem *item);
    void ReadSubjectNode();
    void MarkSubjectTreeRead();
    void ClipboardCopy();
    bool IsConnected() const;
    bool PositionFree() const;

    QMenu *mEditMenu = nullptr;
    QMenu *mViewMenu = nullptr;
    QMenu *mActionsMenu = nullptr;
    QMenu *mConfPopupMenu = nullptr;
    QMenu *mSubjTreePopupMenu = nullptr;
    QMenu *mConnectPopupMenu = nullptr;
    QMenu *mPrevPopupMenu = nullptr;
    QMenu *mNextPopupMenu = nullptr;
    QAction *mShowEntireMembership = nullptr;
    QPointer<QWidget> mPinnedArea; // the MDI area while pinned
    bool mPinned = true;
    bool mUpdatingList = false;
};
