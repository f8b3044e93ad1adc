/*
 * Carries out the reading window's commands: showing and marking texts, starting replies, key
 * sequences, read confirmation, layout settings, saving to disk and pinning. A key press goes from
 * eventFilter to KeyTyped, which collects characters until they give a command number for
 * RunUserCommand. Write windows, name dialogs, the status panel and the connection are reached
 * through the registered host, while the core reaches the form through an adapter that may outlive
 * it. Many commands first take the form's busy guard and give up quietly when it is refused.
 * Several that change read marks end by posting a conference list update.
 */
#include "ui/reading/readarticlecommands.h"

#include "ui/reading/articleformviewform.h"
#include "ui/reading/articleviewform.h"
#include "ui/reading/customarticleviewform.h"
#include "ui/reading/readarticleform.h"
#include "ui/controls/lyskomtextedit.h"

#include "core/activity.h"
#include "core/caches.h"
#include "core/globals.h"
#include "core/keybindings.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/lyskomserverconfiguration.h"
#include "core/membershiploading.h"
#include "core/prompts.h"
#include "core/readingwindow.h"
#include "core/readnextthread.h"
#include "core/readorder.h"
#include "platform/gui/windowplacement.h"
#include "core/requests.h"
#include "core/subjecttreeasyncthread.h"
#include "core/usermessagequeue.h"
#include "core/utilities.h"
#include "platform/cp1252.h"
#include "platform/gui/listview.h"
#include "platform/threads.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <mutex>
#include <optional>

namespace {

constexpr int ActivityReread = 1;
constexpr int ActivityWrite = 5;
constexpr int ActivityWriteComment = 6;
constexpr int KeySequencePanel = 1;

// Guards registeredHost, which is both set and lazily created under it.
std::mutex hostLock;
std::shared_ptr<IReadWindowHost> registeredHost;

// Takes the busy guard for a command and gives it back at the end, also after a failure.
class BusyScope {
public:
    explicit BusyScope(TReadArticleForm *form) : mForm(form), mTaken(form->BeginBusy()) {}
    // Only a scope that got the guard gives it back; otherwise a refused command would release the
    // guard of the one still running.
    ~BusyScope()
    {
        if (mTaken)
            mForm->EndBusy();
    }
    // A copy would call EndBusy a second time for one BeginBusy.
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;
    bool Taken() const { return mTaken; }

private:
    // Not owned: the form must outlive the scope.
    TReadArticleForm *mForm;
    bool mTaken;
};

// The core's reading window: forwards to the form while it exists.
class ReadingWindowAdapter : public Core::IReadingWindow {
public:
    explicit ReadingWindowAdapter(TReadArticleForm *form) : mForm(form) {}

    QList<QByteArray> ConferenceItemCaptions() override
    {
        return mForm ? mForm->ConferenceItemCaptions() : QList<QByteArray>();
    }
    int SelectedConferenceItem() override { return mForm ? mForm->SelectedConferenceItem() : -1; }
    void SelectConferenceItem(int index) override
    {
        if (mForm)
            mForm->SelectConferenceItem(index);
    }
    int CurrentConference() override { return mForm ? mForm->CurrentConference() : 0; }
    void SelectTextNode(int textNo) override
    {
        if (mForm)
            mForm->SelectTextNode(textNo);
    }
    void ShowText(int textNo, bool addToHistory) override
    {
        if (mForm)
            mForm->ShowText(textNo, addToHistory);
    }
    void EndBusy() override
    {
        if (mForm)
            mForm->EndBusy();
    }
    void UpdateConferenceList() override
    {
        if (mForm)
            mForm->UpdateConferenceList();
    }
    void ClearSubjectTree() override
    {
        if (mForm)
            mForm->ClearSubjectTree();
    }
    void AddToSubjectTree(int textNo, const TextStatPtr &status, const TLyskomTextPtr &text) override
    {
        if (mForm)
            mForm->AddToSubjectTree(textNo, status, text);
    }
    // This and Disconnect go to the host, so they work even when the form is gone.
    void AddEventLogLine(const QByteArray &line) override { ReadWindowHost()->AddEventLogLine(line); }
    void Disconnect() override { ReadWindowHost()->Disconnect(); }

private:
    // Turns null when the form is deleted. Calls to the form then do nothing, and the queries
    // answer with an empty list, -1 for no item or 0 for no conference.
    QPointer<TReadArticleForm> mForm;
};

// Keeps the digits and drops all else, so "1 234" becomes "1234". Text without digits gives an
// empty result, which the caller's number conversion then rejects.
QByteArray onlyDigits(const QByteArray &text)
{
    QByteArray digits;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    return digits;
}

void withScanner(const std::function<void(SubjectTreeAsyncThread &)> &work)
{
    Core::WithSubjectScanner(work);
}

} // namespace

// Registering null is allowed: the next ReadWindowHost call puts a plain IReadWindowHost in its
// place.
void RegisterReadWindowHost(std::shared_ptr<IReadWindowHost> host)
{
    std::lock_guard guard(hostLock);
    registeredHost = std::move(host);
}

// Never returns null, so callers use the result unchecked. The returned shared pointer keeps the
// host alive through a call even if another host is registered meanwhile.
std::shared_ptr<IReadWindowHost> ReadWindowHost()
{
    std::lock_guard guard(hostLock);
    if (!registeredHost)
        registeredHost = std::make_shared<IReadWindowHost>();
    return registeredHost;
}

TReadArticleForm *CreateReadArticleForm(QWidget *parent)
{
    return new TReadArticleForm(parent);
}

TReadArticleForm *RegisterReadArticleForm(QWidget *parent)
{
    TReadArticleForm *form = CreateReadArticleForm(parent);
    RegisterReadingWindowFor(form);
    return form;
}

// A null form registers a null window with the core, which takes the previous adapter out of use.
void RegisterReadingWindowFor(TReadArticleForm *form)
{
    Core::RegisterReadingWindow(form ? std::make_shared<ReadingWindowAdapter>(form) : nullptr);
}

// --- reading commands ------------------------------------------------------------------

void TReadArticleForm::ReadNext()
{
    // No BusyScope here: the guard must stay taken after this method returns, while the worker
    // runs.
    if (!BeginBusy())
        return;
    ReadWindowHost()->HideTrayAlert();
    // The worker ends the busy guard when it is done.
    TReadNextTextThread::Start(&ReadStatus);
}

// Shows each text that the current one is a comment or footnote to, in the order of its links.
// With several links the last one shown stays on screen, and the earlier ones are reached through
// the history.
void TReadArticleForm::ReadCommented()
{
    if (!PositionFree())
        return;
    const int32_t current = ReadStatus.CurrentText;
    const TextStatPtr stat = current > 0 ? GetTextStat(current) : TextStatPtr();
    if (!stat) {
        QueueUserMessage("!No current article available");
        return;
    }
    SetActivity(ActivityReread);
    QList<int32_t> linked;
    // The list of links has no count here; a null entry marks its end.
    for (int32_t i = 0;; ++i) {
        TMiscInfo *info = stat->MiscInfo(i);
        if (!info)
            break;
        // The static cast relies on both link kinds deriving from TMiscInfoGText, which holds the
        // text number. A kind added to this test must do the same.
        if (dynamic_cast<TMiscInfoCommTo *>(info) || dynamic_cast<TMiscInfoFootTo *>(info))
            linked.append(static_cast<TMiscInfoGText *>(info)->mTextNo);
    }
    for (int32_t textNo : linked) {
        SetActivity(ActivityReread);
        ShowText(textNo, true);
    }
}

void TReadArticleForm::FindRoot()
{
    // Only the claim is tested and the busy guard is not taken here; the key command takes it
    // around the call.
    if (ReadStatus.IsClaimedElsewhere())
        return;
    const int32_t current = ReadStatus.CurrentText;
    if (current <= 0) {
        QueueUserMessage("!No current article available");
        return;
    }
    SetActivity(ActivityReread);
    ShowText(FindRootText(current), true);
}

// Works on the text being viewed, not on ReadStatus.CurrentText, which a worker may have moved on.
// A missing status stops a footnote, since its author can't be checked, but a comment goes on
// without suggested recipients. A missing text stops both.
void TReadArticleForm::WriteComment(bool footnote)
{
    const int32_t current = ViewedText;
    if (current <= 0) {
        QueueUserMessage("!No current article available");
        return;
    }
    SetActivity(ActivityWriteComment);
    const TextStatPtr stat = GetTextStat(current);
    if (footnote) {
        if (!stat)
            return;
        if (stat->mAuthor != MyPersonNo) {
            QueueUserMessage("!Footnotes to texts can only be added by the author of the original message");
            return;
        }
    }
    TReadWriteRequest request;
    request.focusBody = true;
    if (stat) {
        ConfAndListArray recipients;
        GetRecipientList<TMiscInfoRcpt>(recipients, current, stat);
        for (const ConfAndList &r : recipients)
            request.recipients.append(r.Conf);
    }
    // Exactly one of the two links is set, and it tells the write window which kind of text to
    // create.
    if (footnote)
        request.footnoteTo = current;
    else
        request.commentTo = current;
    const TLyskomTextPtr text = GetText(current);
    if (!text)
        return;
    request.initialSubject = text->Subject();
    ReadWindowHost()->OpenWriteWindow(request);
}

void TReadArticleForm::PrivateReply()
{
    const int32_t current = ViewedText;
    const TextStatPtr stat = current > 0 ? GetTextStat(current) : TextStatPtr();
    if (!stat) {
        QueueUserMessage("!No current article available");
        return;
    }
    SetActivity(ActivityWriteComment);
    TReadWriteRequest request;
    request.focusBody = true;
    // The user is a recipient too, besides the author. The load call takes a plain number out of
    // the shared variable for the list.
    request.recipients = {stat->mAuthor, MyPersonNo.load()};
    request.commentTo = current;
    const TLyskomTextPtr text = GetText(current);
    if (!text)
        return;
    request.initialSubject = text->Subject();
    ReadWindowHost()->OpenWriteWindow(request);
}

void TReadArticleForm::WriteNewText()
{
    // The conference the list shows, not the one a read-next worker may be searching.
    QByteArray initial;
    if (CurrentConf > 0)
        GetConfNameOrUnknown(CurrentConf, initial);
    // The conference name is only a suggestion and stays empty when none is selected. An answer of
    // 0 means nothing was chosen, and then neither the window nor the activity changes.
    const int32_t chosen = ReadWindowHost()->GetNameDialog("Write new text", false, true, initial);
    if (chosen == 0)
        return;
    TReadWriteRequest request;
    request.recipients = {chosen};
    ReadWindowHost()->OpenWriteWindow(request);
    SetActivity(ActivityWrite);
}

void TReadArticleForm::WriteLetter()
{
    const int32_t chosen = ReadWindowHost()->GetNameDialog("Write letter", true, false, QByteArray());
    if (chosen == 0)
        return;
    TReadWriteRequest request;
    request.recipients = {MyPersonNo.load(), chosen};
    ReadWindowHost()->OpenWriteWindow(request);
    SetActivity(ActivityWrite);
}

void TReadArticleForm::ReadGlobalTextNo()
{
    // Held while the prompt is open, so that no other guarded command can start before the number
    // is entered and the text shown.
    const BusyScope busy(this);
    if (!busy.Taken())
        return;
    const std::optional<QByteArray> answer = Core::InputBox("Read text", "Global text nr:");
    if (!answer)
        return;
    bool ok = false;
    // The conversion fails on no digits at all and on numbers above 2147483647, so "99999999999"
    // is refused and not cut down to some other text.
    const int32_t textNo = onlyDigits(*answer).toInt(&ok);
    if (!ok) {
        QueueUserMessage("!Not a valid number");
        return;
    }
    SetActivity(ActivityReread);
    ShowText(textNo, true);
}

void TReadArticleForm::MarkCommentsRead()
{
    const BusyScope busy(this);
    if (!busy.Taken())
        return;
    MarkTreeRead(ReadStatus.CurrentText);
    Platform::postWindowMessage(this, WM_UPDATECONFLIST);
}

void TReadArticleForm::CommentsUnread()
{
    const BusyScope busy(this);
    if (!busy.Taken())
        return;
    MarkTreeUnread(ReadStatus.CurrentText);
    // Restarted only after the marks have changed, so the scanner begins again from the new state.
    withScanner([](SubjectTreeAsyncThread &scanner) { scanner.Restart(); });
    Platform::postWindowMessage(this, WM_UPDATECONFLIST);
}

void TReadArticleForm::SetUnread()
{
    const BusyScope busy(this);
    if (!busy.Taken())
        return;
    // Read once, so the command and the scanner get the same conference even if the selection
    // changes while the command runs.
    const int32_t conf = CurrentConf;
    ReadWindowHost()->RunCommand("SetUnread", conf);
    withScanner([conf](SubjectTreeAsyncThread &scanner) {
        // Queued before the restart, so the restarted scan already has this conference in its
        // queue.
        scanner.QueueConferences({conf});
        scanner.Restart();
    });
    Platform::postWindowMessage(this, WM_UPDATECONFLIST);
}

void TReadArticleForm::DeferedReading()
{
    const BusyScope busy(this);
    if (!busy.Taken())
        return;
    ReadWindowHost()->RunCommand("Postpone", CurrentConf);
    withScanner([](SubjectTreeAsyncThread &scanner) { scanner.Restart(); });
    Platform::postWindowMessage(this, WM_UPDATECONFLIST);
}

void TReadArticleForm::JoinConference()
{
    const BusyScope busy(this);
    if (!busy.Taken())
        return;
    ReadWindowHost()->RunCommand("JoinConferenceDialog", 0);
    // The list is brought up to date whether or not a conference was joined, as the host reports
    // nothing back.
    UpdateConferenceList();
}

void TReadArticleForm::LeaveConference()
{
    const BusyScope busy(this);
    if (!busy.Taken())
        return;
    ReadWindowHost()->RunCommand("LeaveConferenceDialog", CurrentConf);
    UpdateConferenceList();
}

void TReadArticleForm::ReformatText()
{
    QAction *action = Action("ReformatTextAction");
    // Only stores the state of the check mark; the text on screen is not shown again from here.
    if (ServerConfiguration)
        ServerConfiguration->WriteBool("ReformatTexts", action->isChecked());
}

void TReadArticleForm::ClipboardCopy()
{
    // The control with the focus decides what is copied. QTextEdit and QPlainTextEdit are
    // unrelated classes, so each needs its own branch; with the focus anywhere else nothing is
    // copied.
    QWidget *focused = QApplication::focusWidget();
    if (auto *edit = qobject_cast<QTextEdit *>(focused)) {
        edit->copy();
    } else if (auto *line = qobject_cast<QLineEdit *>(focused)) {
        line->copy();
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(focused)) {
        plain->copy();
    } else if (focused == ConfListView) {
        CopyListViewToClipboard(ConfListView, true);
    }
}

// --- key sequences ---------------------------------------------------------------------

void TReadArticleForm::EndKeySequence()
{
    KeySequence.clear();
    ReadWindowHost()->SetStatusPanel(KeySequencePanel, QString());
}

// Returns true when the key is used up, also when it only extends an unfinished sequence, and
// false when the caller may pass it on. Enter connects and Escape drops the sequence, so neither
// can be part of a binding.
bool TReadArticleForm::KeyTyped(char character)
{
    if (character == 13 || character == 10) {
        KeySequence.clear();
        ReadWindowHost()->Connect();
        return true;
    }
    if (character == 27) {
        EndKeySequence();
        return true;
    }
    KeySequence += character;
    ReadWindowHost()->SetStatusPanel(KeySequencePanel, Platform::fromCp1252(KeySequence));
    const int command = LookupKeyBinding(KeySequence);
    // The sequence leads nowhere: it is dropped whole, with the key just typed, and the key is
    // offered to the control instead.
    if (command == -2) {
        EndKeySequence();
        return false;
    }
    // Not a command yet, so the keys stay collected. If "ab" were bound, "a" would stop here and
    // "b" would then run the command.
    if (command < 1 || command > LyskomUserCommandCount)
        return true;
    try {
        RunUserCommand(command);
    } catch (...) {
        // A failed key command ends the connection; the failure goes no further.
        EndKeySequence();
        ReadWindowHost()->Disconnect();
        return true;
    }
    // Comes after the command, so the status panel shows the keys until the command returns.
    EndKeySequence();
    return true;
}

bool TReadArticleForm::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    // Keys typed in other windows must not be collected as commands.
    if (!Contains(widget))
        return false;
    // Each key once: where it is first delivered, the focused control (or the window when
    // nothing inside it has the focus), not again on its way up to the parents.
    QWidget *focused = QApplication::focusWidget();
    const bool focusInside = Contains(focused);
    if (focusInside ? widget != focused : widget != this)
        return false;
    auto *key = static_cast<QKeyEvent *>(e);
    // Shortcuts with these modifiers keep their usual handling. Shift is not among them, so a
    // capital letter is a key of its own in a sequence.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    if (text.isEmpty())
        return false;
    const QByteArray bytes = Platform::toCp1252(text);
    // Bindings are matched byte by byte in CP1252, so a key that gives more than one byte can't
    // take part.
    if (bytes.size() != 1)
        return false;
    if (KeyTyped(bytes[0]))
        return true;
    // What the list and the tree leave goes to the main view.
    if ((widget == ConfListView || widget == SubjectTreeView) && MainView && MainView->MainEdit) {
        // The focus stays on the list or tree. Should this filter also meet the copy, its target
        // is not the focused control, so the test above lets it through and it is not collected
        // twice.
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
        QApplication::sendEvent(MainView->MainEdit, &copy);
        return true;
    }
    return false;
}

// Runs the command number found by KeyTyped; a number without a case does nothing. Exceptions pass
// through to KeyTyped, which disconnects.
void TReadArticleForm::RunUserCommand(int id)
{
    const std::shared_ptr<IReadWindowHost> host = ReadWindowHost();
    // What the user sees, whatever a read-next worker has claimed meanwhile.
    const int32_t current = ViewedText;
    switch (id) {
    case 1:
        ReadCommented();
        break;
    case 2:
        WriteComment(false);
        break;
    case 3:
        PrivateReply();
        break;
    case 4:
        WriteComment(true);
        break;
    case 5:
        WriteNewText();
        break;
    case 6:
        WriteLetter();
        break;
    case 7:
        host->RunCommand("JoinConferenceDialog", 0);
        Platform::postWindowMessage(this, WM_UPDATECONFLIST);
        break;
    case 8:
        ReadGlobalTextNo();
        break;
    case 9: {
        const BusyScope busy(this);
        if (busy.Taken())
            FindRoot();
        break;
    }
    case 10:
        host->RunCommand("LeaveConferenceDialog", CurrentConf);
        break;
    case 11:
        SetUnread();
        break;
    case 12:
        host->RunCommand("ChangeNameDialog", 0);
        break;
    case 13:
        if (PositionFree() && current > 0)
            MarkTreeRead(current);
        Platform::postWindowMessage(this, WM_UPDATECONFLIST);
        break;
    case 14:
        // One key reads on through everything: it pages down while there is more of the text to
        // see, and goes to the next text when PageDown returns false.
        if (!MainView || !MainView->PageDown())
            ReadNext();
        break;
    case 15:
        host->RunCommand("ShowActiveUsers", 0);
        break;
    case 16:
        host->RunCommand("CreateNewUser", 1); // asking first
        break;
    case 17:
        host->RunCommand("ChangePasswordDialog", 0);
        break;
    case 18:
        host->RunCommand("CreateConferenceDialog", 0);
        break;
    case 19:
        host->RunCommand("DeleteConferenceDialog", 0);
        break;
    case 20:
        host->RunCommand("ShowConfStatistics", 0);
        break;
    case 21:
        host->RunCommand("ShowUserStatistics", 0);
        break;
    case 22:
        host->RunCommand("AddMemberDialog", 0);
        break;
    case 23:
        host->RunCommand("RemoveMemberDialog", 0);
        break;
    case 24:
        // An answer of 0 ends the command without opening anything.
        if (const int32_t chosen = host->GetNameDialog("View presentation", true, true, QByteArray()))
            host->RunCommand("ViewPresentation", chosen);
        break;
    case 25:
        // Moves to the top of the list before reading on; an empty list has no item 0 to select.
        if (ConfListView->topLevelItemCount() > 0)
            SelectConferenceItem(0);
        ReadNext();
        break;
    case 26:
        host->RunCommand("GoToConference", 0);
        break;
    case 27:
        if (PositionFree() && current > 0) {
            // The tree goes unread first and the viewed text is marked read last, so the text on
            // screen ends up read whatever the tree call did to it.
            MarkTreeUnread(current);
            ReadStatus.Clear();
            MarkTextRead(current, true);
        }
        Platform::postWindowMessage(this, WM_UPDATECONFLIST);
        break;
    case 28:
        DeferedReading();
        break;
    case 29:
        if (current > 0)
            FilterSubject(current);
        break;
    case 30:
        if (const int32_t chosen = host->GetNameDialog("View FAQ", true, true, QByteArray()))
            host->RunCommand("ViewConferenceFAQ", chosen);
        break;
    default:
        break;
    }
}

// --- read confirmation -----------------------------------------------------------------

void TReadArticleForm::AskReadConfirmation(int32_t textNo)
{
    // Two searches decide whether to ask: the text must carry an item of kind 6, the request, and
    // must not already carry one of kind 7, the confirmation, made by this user.
    int32_t index = -1;
    if (!FindAuxItem(index, textNo, 0, 6, 0))
        return;
    int32_t own = -1;
    // The search above passes 0 as the person to accept a request from anyone. Without the test
    // for a positive number, a user number of 0 would make this search equally wide.
    if (MyPersonNo > 0 && FindAuxItem(own, textNo, 0, 7, MyPersonNo))
        return;
    const TextStatPtr stat = GetTextStat(textNo);
    const TAuxItem *item = stat ? stat->AuxItem(index) : nullptr;
    // The status is fetched separately from the search, so the item is checked again before its
    // creator is read.
    if (!item)
        return;
    QByteArray name;
    GetConfNameOrUnknown(item->Creator, name);
    const QByteArray question = "User [" + QByteArray::number(item->Creator) + "] " + name
        + " wants read confirmation on this text\r\nConfirm?";
    // Only Yes leads further; the request itself is sent by WmConfirmRead when the posted message
    // arrives.
    if (Core::MessageBox("Confirm", question, Core::PromptButtons::YesNo, Core::PromptIcon::Question)
        == Core::PromptResult::Yes)
        Platform::postWindowMessage(this, WM_CONFIRMREAD, textNo);
}

void TReadArticleForm::WmConfirmRead(int32_t textNo)
{
    ILKTransactionPtr transaction;
    // For text 1234 the parameters are "1234 0 { } 1 { 7 00000000 0 0H }": an empty first list,
    // then a list of one item of kind 7, the kind AskReadConfirmation looks for before asking.
    if (!ExecuteRequest(92, QByteArray::number(textNo) + " 0 { } 1 { 7 00000000 0 0H }", &transaction))
        Core::MessageBox("Ombrel", "Failed to add receipt confirmation");
    // Done after a failure too, so the next look at the text does not rely on the old cached
    // status.
    InvalidateTextStat(textNo);
}

// --- settings --------------------------------------------------------------------------

void TReadArticleForm::LoadKeyMapping()
{
    if (ServerConfiguration)
        LoadKeyBindings(*ServerConfiguration);
}

void TReadArticleForm::ShowCommentedPanel(bool show)
{
    Action("ShowCommentedTextAction")->setChecked(show);
    CommentedPanel->setVisible(show);
}

void TReadArticleForm::ShowSubjectTree(bool show)
{
    Action("ShowCommentTreeAction")->setChecked(show);
    if (!show) {
        SubjectTreeDock->hide();
        return;
    }
    const int total = width();
    // Without a stored width the list gets two thirds: a window 900 wide gives 600.
    int listWidth = StrToIntLax(RegistryConfiguration->ReadString("SubjSplitSize", QByteArray::number(total / 3 * 2)));
    // Leaves the tree at least 30 pixels, then the list at least 30. In a window 1000 wide a
    // stored 990 becomes 970; in one 40 wide the first step gives 10 and the second raises it to
    // 30, so the list wins.
    if (total - listWidth < 30)
        listWidth = total - 30;
    if (listWidth < 30)
        listWidth = 30;
    SubjectTreeDock->show();
    if (!ConfListDock->isFloating() && !SubjectTreeDock->isFloating())
    {
        // The two share the width less the separator between them.
        const int separator = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
        // With a total of 1000, a list of 666 and a separator of 4, the tree gets 330. The lower
        // bound of 1 keeps the size positive in a very narrow window.
        resizeDocks({ConfListDock, SubjectTreeDock}, {listWidth, qMax(1, total - listWidth - separator)},
                    Qt::Horizontal);
    }
    else if (ConfListDock->isFloating())
        ConfListDock->resize(listWidth, ConfListDock->height());
}

// Null counts as outside, so callers can pass the focus widget unchecked.
bool TReadArticleForm::Contains(const QWidget *widget) const
{
    if (!widget)
        return false;
    // isAncestorOf only sees widgets within the same window, so a floating dock and its contents
    // need the loop below.
    if (widget == this || isAncestorOf(widget))
        return true;
    // A dock standing free is a window of its own, still part of this one.
    for (const QDockWidget *dock : {ConfListDock, SubjectTreeDock}) {
        if (dock->isFloating() && (widget == dock || dock->isAncestorOf(widget)))
            return true;
    }
    return false;
}

int TReadArticleForm::ConfListWidth() const
{
    return ConfListDock->width();
}

void TReadArticleForm::SetMainViewStyle(bool formView)
{
    // A view of the wanted kind is kept, with all it shows; only a change of kind replaces it.
    if (MainView && (dynamic_cast<TArticleFormViewForm *>(MainView) != nullptr) == formView)
        return;
    TCustomArticleViewForm *view = nullptr;
    if (formView)
        view = new TArticleFormViewForm(this);
    else
        view = new TArticleViewForm(this);
    view->setObjectName(QStringLiteral("MainView"));
    // Deleted at once, so this must not run from inside one of the old view's own handlers. It has
    // to go before the new view is added: the stretch factor below is set for index 1, the place
    // after the commented panel.
    delete MainView;
    MainView = view;
    Splitter2->addWidget(view);
    Splitter2->setStretchFactor(1, 1);
    view->SetConnected(IsConnected());
    view->show();
    // The new view starts empty; nothing is carried over from the old one.
    view->Clear();
}

void TReadArticleForm::ApplySettings()
{
    // Both configurations must be in place before this runs, as they are read below without a
    // check.
    LoadKeyMapping();
    ShowCommentedPanel(ServerConfiguration->ReadBool("ShowCommentedText", true));
    ShowSubjectTree(ServerConfiguration->ReadBool("ShowSubjTree", true));
    int commented = StrToIntLax(RegistryConfiguration->ReadString("CommSplitSize", "30"));
    // A stored 0, as left by a collapsed panel, would keep the panel invisible, so it falls back
    // to 30.
    if (commented < 1)
        commented = 30;
    Action("ReformatTextAction")->setChecked(ServerConfiguration->ReadBool("ReformatTexts", false));
    for (int i = 0; i < ConfListView->columnCount(); ++i) {
        bool ok = false;
        const int width = RegistryConfiguration->ReadString("ConfListListCol" + QByteArray::number(i), "-1").toInt(&ok);
        // The default of -1 means that no width was stored, and the column keeps the one it has.
        if (ok && width != -1)
            ConfListView->setColumnWidth(i, width);
    }
    // "0", also the default, selects the form view and any other value the classic one. The view
    // must exist before the sizes are set, as the second size belongs to it.
    SetMainViewStyle(RegistryConfiguration->ReadString("ReadingViewStyle", "0") == "0");
    const int total = Splitter2->height();
    // With a height of 600, a commented panel of 30 and a handle of 5, the view gets 565.
    Splitter2->setSizes({commented, qMax(0, total - commented - Splitter2->handleWidth())});
    if (MainView) {
        MainView->LoadLayout();
        MainView->setFocus();
    }
}

void TReadArticleForm::SaveSettings()
{
    // The names here must match those read by ApplySettings and ShowSubjectTree. Whether the
    // panels are shown is not stored here.
    RegistryConfiguration->WriteString("SubjSplitSize", QByteArray::number(ConfListWidth()));
    RegistryConfiguration->WriteString("CommSplitSize", QByteArray::number(Splitter2->sizes().value(0)));
    for (int i = 0; i < ConfListView->columnCount(); ++i)
        RegistryConfiguration->WriteString("ConfListListCol" + QByteArray::number(i),
                                           QByteArray::number(ConfListView->columnWidth(i)));
    if (MainView)
        MainView->SaveLayout();
}

// --- saving the shown text -------------------------------------------------------------

QString TReadArticleForm::SaveTextToFile(const QString &path)
{
    // Returns an empty string when there is nothing to report, which includes having no view;
    // otherwise the error text for the user.
    if (!MainView)
        return QString();
    QString text;
    MainView->GetPlainText(text);
    // The file ends where the text ends: the classic view's empty lines below its log are
    // no part of it.
    qsizetype end = text.size();
    // Strips line ends of both kinds, after which one is put back: "abc\r\n\r\n" is saved as
    // "abc\n", and a text of line ends alone gives an empty file.
    while (end > 0 && (text[end - 1] == u'\n' || text[end - 1] == u'\r'))
        --end;
    text.truncate(end);
    if (!text.isEmpty())
        text += u'\n';
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    // In the platform's own encoding, as every editor here reads it.
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure, not only a result of -1.
    if (file.write(bytes) != bytes.size())
        return file.errorString();
    file.close();
    // Written bytes may sit in a buffer until the close, so an error such as a full disk may show
    // only now.
    return file.error() == QFileDevice::NoError ? QString() : file.errorString();
}

void TReadArticleForm::SaveTextToDisk()
{
    if (!MainView)
        return;
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Keeps the dialog's own question before an existing file is replaced; SaveTextToFile
    // truncates without asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString error = SaveTextToFile(dialog.selectedFiles().first());
    if (!error.isEmpty())
        Core::MessageBox("Ombrel", Platform::toCp1252(error));
}

// --- pinning ---------------------------------------------------------------------------

bool TReadArticleForm::IsPinned() const
{
    return mPinned;
}

void TReadArticleForm::PinReadForm()
{
    // The scanner must not hand rows to the list while the window moves; a scan that is
    // waiting for the server is not waited for past the command's bound.
    {
        // The bound holds only within this block; the rest of the move runs without it.
        const Core::TServerWaitBound bound;
        Core::PauseSubjectScanner();
    }
    // The rows are dropped for the move, and the update posted at the end asks for them again.
    ClearConfList();
    if (mPinned) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
            // Read while the frame is still in its area, so that pinning again can return the
            // window to the same one.
            mPinnedArea = sub->mdiArea();
            // Where the frame stood on screen: the window stays there, title bar visible.
            const QPoint at = sub->mapToGlobal(QPoint(0, 0));
            // The form must leave the frame before the frame is deleted, or it would be destroyed
            // along with its parent.
            sub->setWidget(nullptr);
            sub->deleteLater();
            setParent(nullptr, Qt::Window);
            move(at);
            show();
            Platform::KeepOnScreen(this);
        }
        mPinned = false;
    } else {
        QMdiArea *area = qobject_cast<QMdiArea *>(mPinnedArea.data());
        // Covers a window that was never taken out of an area, and an area that has since been
        // destroyed.
        if (!area)
            area = ReadWindowHost()->MdiArea();
        if (area) {
            QMdiSubWindow *sub = area->addSubWindow(this);
            sub->showMaximized();
        }
        mPinned = true;
    }
    Action("PinReadFormAction")->setChecked(mPinned);
    Platform::postWindowMessage(this, WM_UPDATECONFLIST);
    // Undoes the pause at the top. An early return added above must resume the scanner too, or it
    // stays paused.
    withScanner([](SubjectTreeAsyncThread &scanner) { scanner.ResumeScan(); });
}
