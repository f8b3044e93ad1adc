/*
 * Handles user messages in both directions: an endpoint offers incoming ones to a window, and the
 * window sends what the user writes. An offer arrives on another thread, where the endpoint
 * decides from its own copies of target, chat mode and away state, then posts a record that the
 * window thread formats and appends. While the away window is open, the same offer can also send
 * an automatic reply, at a rate shared by the messages windows. Helpers in Ui pin, raise and give
 * shortcuts to windows. The endpoint's copies must be refreshed whenever the window's state
 * changes, and it must be unregistered before the window goes.
 */
#include "ui/messages/messagesform.h"

#include "core/asyncmsgthread.h"
#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/lyskomserverconfiguration.h"
#include "core/prompts.h"
#include "core/requests.h"
#include "core/sortedlist.h"
#include "core/textutils.h"
#include "core/utilities.h"
#include "core/writewindow.h"
#include "platform/cp1252.h"
#include "platform/gui/standardicons.h"
#include "platform/gui/fonts.h"
#include "platform/gui/richtext.h"
#include "platform/gui/windowplacement.h"
#include "platform/threads.h"
#include "ui/controls/itemeditlist.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/main/icontaskbar.h"
#include "ui/main/mainform.h"
#include "ui/reading/customarticleviewform.h"
#include "ui/writing/namepicker.h"
#include "ui/main/windowprompts.h"
#include "ui/writing/writinghelpers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolBar>
#include <QVBoxLayout>

#include <chrono>
#include <cstdlib>

namespace {

// A messages window's own posted message: one automatic reply was sent.
constexpr int WM_AUTOREPLYSENT = QEvent::User + 1011;

constexpr int DefaultWriteArea = 117;
// The least time between two automatic replies to one sender. A difference of 59999 ms is still
// refused and 60000 ms is let through, because the test in AutoReply is a strict less-than.
constexpr qint64 AutoReplyIntervalMs = 60000;
// 15 minutes, compared inclusively.
constexpr qint64 StampIntervalMs = 15 * 60 * 1000;

// Guards both replaceable clocks below. The tick clock is read by AutoReply during an offer, so it
// can be read on one thread while another replaces it.
std::mutex clockLock;
std::function<QDateTime()> nowClock;
std::function<qint64()> tickClock;

// Sender -> tick count of the last automatic reply; shared by every messages window.
TSortedIntegerMap<qint64> &AutoReplyTimes()
{
    // A function-local static is built on first use, and C++ makes that first construction
    // thread-safe, so whichever window replies first may create it.
    static TSortedIntegerMap<qint64> times(true);
    return times;
}

QString toUi(const QByteArray &text)
{
    return Platform::fromCp1252(text);
}

// The text of a write area as it is sent: paragraph and line separators as line feeds,
// carriage returns removed, trailing line feeds removed.
QString sendableText(const TLyskomTextEdit *edit)
{
    // Trailing blank lines go but leading ones and inner ones stay: "Hi", paragraph mark, "there"
    // and two more paragraph marks become "Hi\nthere". The separators must be turned into line
    // feeds first, or the loop at the end would not see them.
    QString text = Platform::rawText(edit);
    text.replace(QChar(0x2029), u'\n');
    text.replace(QChar(0x2028), u'\n');
    text.remove(u'\r');
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

// Shows the connection state through the background: the style's ordinary text-field colour when
// connected, its window colour when not. Both are read from the style's standard palette, so
// repeated calls do not build on an earlier change.
void setBaseColour(QWidget *widget, bool connected)
{
    QPalette palette = widget->palette();
    const QPalette system = widget->style() ? widget->style()->standardPalette() : QPalette();
    palette.setColor(QPalette::Base, connected ? system.color(QPalette::Base) : system.color(QPalette::Window));
    widget->setPalette(palette);
}


} // namespace

// Forgets when senders were last answered, so the next message from any of them can get an
// automatic reply without waiting out the interval.
void ClearAutoReplyTimes()
{
    AutoReplyTimes().Clear();
}

namespace Ui {

// Formats a time in the locale's long form without the time-zone marker. The format is copied
// character by character, dropping each t outside quotes, and simplified() then removes the space
// left behind: "HH:mm:ss t" becomes "HH:mm:ss". Quoted text is literal in Qt formats, so a t
// inside quotes stays.
QByteArray LongTimeText(const QTime &time)
{
    const QLocale locale;
    QString format;
    bool quoted = false;
    for (const QChar c : locale.timeFormat(QLocale::LongFormat)) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        format += c;
    }
    return Platform::toCp1252(locale.toString(time, format.simplified()));
}

// Moves a window between the document area and a top-level frame of its own. Whether it is pinned
// now is read from its parent, so asking for the state it already has does nothing, nor does
// pinning without an area.
void PinToDocumentArea(QMainWindow *window, QMdiArea *area, bool pinned)
{
    auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget());
    if (!pinned && sub) {
        // The window is taken out of its frame before the frame is deleted; a frame that still
        // held it would delete it too.
        sub->setWidget(nullptr);
        window->setParent(MainForm.data(), Qt::Window);
        sub->deleteLater();
        // Changing the parent of a widget hides it in Qt, so it has to be shown again.
        window->show();
    } else if (pinned && area && !sub) {
        // The size is noted before the flags change and the frame takes over the geometry; the
        // frame is afterwards made at least this large.
        const QSize size = window->size();
        window->setWindowFlags(Qt::Widget);
        QMdiSubWindow *frame = area->addSubWindow(window);
        // The frame goes with the window when it is freed.
        QObject::connect(window, &QObject::destroyed, frame, &QObject::deleteLater);
        frame->show();
        window->show();
        frame->resize(frame->sizeHint().expandedTo(size));
    }
}

namespace {

// Lets a window's actions win over a text field that would use the same key itself. Qt first sends
// a ShortcutOverride; accepting it makes Qt deliver the key as an ordinary KeyPress, and that
// second event triggers the action. Both are swallowed, so the field does not also act on the key.
// A disabled action is passed over and its key goes on to the widget.
class ShortcutClaim : public QObject {
public:
    ShortcutClaim(QObject *parent, const QList<QAction *> &actions) : QObject(parent)
    {
        for (QAction *action : actions)
            mActions.append(action);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        const QKeySequence pressed(key->keyCombination());
        for (const QPointer<QAction> &action : std::as_const(mActions)) {
            if (!action || !action->isEnabled() || !action->shortcuts().contains(pressed))
                continue;
            if (event->type() == QEvent::ShortcutOverride) {
                // The key comes to the widget as a key press instead of running a shortcut.
                event->accept();
            } else {
                action->trigger();
            }
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Guarded pointers, since the filter belongs to the widget and an action may be destroyed
    // before it; the loop skips those that have become null.
    QList<QPointer<QAction>> mActions;
};

} // namespace

void ClaimShortcuts(const QList<QWidget *> &widgets, const QList<QAction *> &actions)
{
    // One filter for each widget, owned by that widget and deleted with it, so nobody has to
    // remove it.
    for (QWidget *widget : widgets)
        widget->installEventFilter(new ShortcutClaim(widget, actions));
}

// Restores and raises a window whether it is pinned or free. A pinned window is minimised, raised
// and activated through its MDI frame, so the state is changed there and not on the window itself.
// Null is accepted and ignored.
void BringWindowToFront(QWidget *window)
{
    if (!window)
        return;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget())) {
        sub->setWindowState(sub->windowState() & ~Qt::WindowMinimized);
        sub->show();
        window->show();
        if (QMdiArea *area = sub->mdiArea())
            area->setActiveSubWindow(sub);
        sub->raise();
        return;
    }
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace Ui

// --- the away window ----------------------------------------------------------------------------

TOfflineMessageForm::TOfflineMessageForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OfflineMessageForm"));
    setWindowTitle(QStringLiteral("Offline message"));
    // No border icons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *layout = new QVBoxLayout(this);
    MessageMemo = new TLyskomTextEdit(this);
    MessageMemo->setObjectName(QStringLiteral("MessageMemo"));
    MessageMemo->setAcceptRichText(false);
    layout->addWidget(MessageMemo, 1);
    auto *row = new QHBoxLayout;
    SendCountEdit = new QLineEdit(this);
    SendCountEdit->setObjectName(QStringLiteral("SendCountEdit"));
    SendCountEdit->setFrame(false);
    SendCountEdit->setReadOnly(true);
    SendCountEdit->setMaximumWidth(60);
    row->addWidget(SendCountEdit);
    ReplyToAllCheckBox = new QCheckBox(QStringLiteral("Reply to conference messages"), this);
    ReplyToAllCheckBox->setObjectName(QStringLiteral("ReplyToAllCheckBox"));
    row->addWidget(ReplyToAllCheckBox, 1);
    Button1 = new QPushButton(QStringLiteral("Close"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Esc is the Close button.
    Button1->setShortcut(QKeySequence(Qt::Key_Escape));
    row->addWidget(Button1);
    layout->addLayout(row);
    resize(360, 200);
    connect(Button1, &QPushButton::clicked, this, &QWidget::close);
    connect(MessageMemo, &QTextEdit::textChanged, this, &TOfflineMessageForm::changed);
    connect(ReplyToAllCheckBox, &QCheckBox::toggled, this, &TOfflineMessageForm::changed);
}

// The field's own text is the counter: an empty or unreadable text counts as 0, so the first reply
// shows 1, and "7" becomes "8".
void TOfflineMessageForm::CountReply()
{
    bool ok = false;
    int count = SendCountEdit->text().trimmed().toInt(&ok);
    if (!ok)
        count = 0;
    SendCountEdit->setText(QString::number(count + 1));
}

// Loads the stored away text and choice each time the window is shown, as hideEvent stores them.
void TOfflineMessageForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (ServerConfiguration) {
        MessageMemo->setPlainText(toUi(ServerConfiguration->ReadString("OfflineMessage", QByteArray())));
        ReplyToAllCheckBox->setChecked(ServerConfiguration->ReadCheckBoxState("OfflineReplyToAll", 0) == 1);
    }
    // Sent even if nothing was loaded or the loaded values equal the present ones, cases in which
    // the widgets' own signals may not fire; the messages window needs it to publish its away
    // snapshot.
    emit changed();
    MessageMemo->setFocus();
}

void TOfflineMessageForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!ServerConfiguration)
        return;
    // Characters the code page cannot hold cannot be stored either: the user is told which.
    QString unencodable;
    const QByteArray text = Platform::toCp1252(MessageMemo->toPlainText(), &unencodable);
    if (!unencodable.isEmpty())
        Ui::ShowUnsendable(unencodable, Core::PromptIcon::Warning);
    ServerConfiguration->WriteString("OfflineMessage", text);
    ServerConfiguration->WriteCheckBoxState("OfflineReplyToAll",
                                            ReplyToAllCheckBox->isChecked() ? 1 : 0);
}

void TOfflineMessageForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && OnClose) {
        // The callback is moved to a local and cleared before it runs, so a second close event
        // cannot run it again and changing OnClose meanwhile does not destroy the function being
        // executed.
        const std::function<void()> close = OnClose;
        OnClose = nullptr;
        close();
    }
}

// --- the offer endpoint ----------------------------------------------------------------------------

void TMessagesOfferEndpoint::SetAway(bool open, const QByteArray &text, bool replyToAll, bool sendable)
{
    std::lock_guard<std::mutex> locker(mAwayLock);
    mAwayOpen = open;
    mAwayText = text;
    mReplyToAll = replyToAll;
    mAwaySendable = sendable;
}

// Decides whether this window takes a message, and if so posts it to the window and perhaps
// answers it. Returning false leaves the message to others. In the personal chat pass only a chat
// window whose own conversation it is may accept; otherwise an ordinary window takes everything
// and a chat window takes what its target sent or received. With target 12 and user 5, a message
// from 12 to 5 passes both ways, while one from 12 to 7 is refused in the personal pass and
// accepted in the other.
bool TMessagesOfferEndpoint::OfferMessage(int32_t sender, int32_t recipient, bool personalChatPass,
                                          const QByteArray &text)
{
    // Target and mode are read once into locals, so the tests below work on the same values even
    // if the window thread changes them meanwhile.
    const bool chat = mChat;
    const int32_t target = mTarget;
    // A chat window takes what its person sends to the user, or what is sent to its
    // conference.
    const bool chatOwn = chat && target != 0
                         && ((target == sender && recipient == MyPersonNo.load()) || (recipient != 0 && recipient == target));
    if (personalChatPass && !chatOwn)
        return false;
    if (chat && target != sender && target != recipient)
        return false;

    auto message = std::make_unique<ALyskomUserMessage>();
    QByteArray recipientName;
    // The name lookup can throw; the message must still be shown, so a failure costs it just the
    // recipient's name.
    try {
        GetConfName(recipient, recipientName);
    } catch (const std::exception &) {
        recipientName = "Everyone";
    }
    message->RecipientName = CleanSubject(recipientName, 10);
    message->SenderName = CleanSubject(WritingText::NameOf(sender), 10);
    message->Sender = sender;
    message->Recipient = recipient;
    message->Text = text;
    auto event = std::make_unique<Platform::WindowMessageEvent>(WM_SHOWUSERMESSAGE);
    // The event owns the record and the event queue owns the event, so the text is freed with the
    // event even if the window is destroyed before it is handled.
    event->setPayload(std::move(message));
    // The window is alive while this endpoint is registered; posting is thread-safe.
    QCoreApplication::postEvent(mForm, event.release());

    bool away = false;
    {
        std::lock_guard<std::mutex> locker(mAwayLock);
        away = mAwayOpen;
    }
    if (away)
        AutoReply(sender, recipient);
    return true;
}

// Answers a sender with the away text if the rules allow it. The reply goes to the sender
// personally, also when the message was addressed to a conference.
void TMessagesOfferEndpoint::AutoReply(int32_t sender, int32_t recipient)
{
    QByteArray text;
    {
        std::lock_guard<std::mutex> locker(mAwayLock);
        // Tested again although the caller saw the away window open: the lock was released in
        // between and the user may have closed it or changed its text.
        if (!mAwayOpen || !mAwaySendable)
            return;
        // Without this, a message the user sends to himself would be answered to himself, and that
        // answer would arrive as a new message.
        if (sender == MyPersonNo.load())
            return;
        // Unless replies to conference messages are ticked, only what is addressed to the user in
        // person is answered; a message to everyone, with recipient 0, is not.
        if (!mReplyToAll && recipient != MyPersonNo.load())
            return;
        text = mAwayText;
    }
    TSortedIntegerMap<qint64> &times = AutoReplyTimes();
    // The whole test-and-record under the list's lock: two windows share the limit.
    times.Lock();
    // Releases the list on every way out, including the early return below and an exception from
    // the request.
    struct Unlock {
        TSortedIntegerMap<qint64> &t;
        ~Unlock() { t.Unlock(); }
    } unlock{times};
    const qint64 now = TMessagesForm::TickCount();
    // Refused attempts are not recorded, so the interval runs from the last reply: messages at 0,
    // 30 and 70 seconds are answered at 0 and 70. The absolute value keeps the limit in force if
    // the clock gives a smaller number than before.
    if (const std::optional<qint64> last = times.Value(sender); last && std::llabs(now - *last) < AutoReplyIntervalMs)
        return;
    // Sent without waiting for the answer, whose outcome is not examined: the offer holds
    // the windows' registration lock.
    PostRequest(MakeRequest(53, Core::SendMessageArguments(sender, text)));
    // The count is shown in the away window, a widget, so it is raised by an event on the window
    // thread and not from here.
    QCoreApplication::postEvent(mForm, new Platform::WindowMessageEvent(WM_AUTOREPLYSENT));
    int index = 0;
    if (times.Find(sender, index))
        times.SetValue(index, now);
    else
        times.SetValue(times.Add(sender), now);
}

// --- the window ------------------------------------------------------------------------------------

void TMessagesForm::SetNowClock(std::function<QDateTime()> clock)
{
    std::lock_guard<std::mutex> locker(clockLock);
    nowClock = std::move(clock);
}

void TMessagesForm::SetTickClock(std::function<qint64()> clock)
{
    std::lock_guard<std::mutex> locker(clockLock);
    tickClock = std::move(clock);
}

// Returns the replacement clock's time if one is set, else the system's local time. The function
// is copied under the lock and called after it is released, so a clock may itself call SetNowClock
// without deadlock.
QDateTime TMessagesForm::Now()
{
    std::function<QDateTime()> clock;
    {
        std::lock_guard<std::mutex> locker(clockLock);
        clock = nowClock;
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

// Milliseconds for measuring intervals, with the same copy-then-call pattern as Now. The steady
// clock is unaffected by changes to the system time, and its starting point is unspecified, so
// only differences between two values mean anything.
qint64 TMessagesForm::TickCount()
{
    std::function<qint64()> clock;
    {
        std::lock_guard<std::mutex> locker(clockLock);
        clock = tickClock;
    }
    if (clock)
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TMessagesForm::TMessagesForm(QWidget *parent, TAsyncMsgThread *asyncThread)
    : QMainWindow(parent), mEndpoint(std::make_unique<TMessagesOfferEndpoint>(this)), mAsyncThread(asyncThread)
{
    setObjectName(QStringLiteral("MessagesForm"));
    setWindowTitle(QStringLiteral("Send message"));
    resize(520, 400);

    const auto makeAction = [this](const QString &caption, const QList<QKeySequence> &keys, QStyle::StandardPixmap icon) {
        auto *action = new QAction(caption, this);
        action->setShortcuts(keys);
        // The keys act only while the focus is inside this window. Several messages windows can
        // share one main window, and a wider context would make their identical shortcuts
        // ambiguous.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setIcon(Platform::standardIcon(icon));
        addAction(action);
        return action;
    };
    SendMessageAction = makeAction(QStringLiteral("&Send message"),
                                   {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)},
                                   QStyle::SP_ArrowRight);
    SendMessageAction->setObjectName(QStringLiteral("SendMessageAction"));
    StartChatAction = makeAction(QStringLiteral("&Chat..."), {QKeySequence(Qt::CTRL | Qt::Key_N)},
                                 QStyle::SP_FileDialogNewFolder);
    StartChatAction->setObjectName(QStringLiteral("StartChatAction"));
    GoOfflineAction = makeAction(QStringLiteral("Go &offline"), {QKeySequence(Qt::CTRL | Qt::Key_O)},
                                 QStyle::SP_MediaPause);
    GoOfflineAction->setObjectName(QStringLiteral("GoOfflineAction"));
    PinMessagesAction = makeAction(QStringLiteral("Pin"), {}, QStyle::SP_TitleBarNormalButton);
    PinMessagesAction->setObjectName(QStringLiteral("PinMessagesAction"));
    PinMessagesAction->setCheckable(true);
    PinMessagesAction->setChecked(true);
    connect(SendMessageAction, &QAction::triggered, this, [this] { SendMessageActionExecute(); });
    connect(StartChatAction, &QAction::triggered, this, [this] { StartChatActionExecute(); });
    connect(GoOfflineAction, &QAction::triggered, this, [this] { GoOfflineActionExecute(); });
    connect(PinMessagesAction, &QAction::triggered, this, [this] { PinMessagesActionExecute(); });

    QMenu *menu = menuBar()->addMenu(QStringLiteral("&Messages"));
    // Beside the main window's own, where the reading window's "&Actions" go.
    menu->setProperty("mergeGroup", 50);
    menu->addActions({SendMessageAction, StartChatAction, GoOfflineAction});
    ToolBar1 = addToolBar(QStringLiteral("Messages"));
    ToolBar1->addActions({PinMessagesAction, SendMessageAction, StartChatAction, GoOfflineAction});

    Splitter1 = new QSplitter(Qt::Vertical, this);
    IncomingEdit = new TLyskomTextEdit(Splitter1);
    IncomingEdit->setObjectName(QStringLiteral("IncomingEdit"));
    IncomingEdit->setReadOnly(true);
    IncomingEdit->setAcceptRichText(false);
    IncomingEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    IncomingEdit->setLineWrapMode(QTextEdit::NoWrap);
    IncomingEdit->SetAutoWrap(false);
    IncomingEdit->SetShowLine(false);
    IncomingEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    WriteMessagePanel = new QWidget(Splitter1);
    WriteMessagePanel->setObjectName(QStringLiteral("WriteMessagePanel"));
    auto *panelLayout = new QVBoxLayout(WriteMessagePanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    WriteMessageEdit = new TLyskomTextEdit(WriteMessagePanel);
    WriteMessageEdit->setObjectName(QStringLiteral("WriteMessageEdit"));
    WriteMessageEdit->setAcceptRichText(false);
    WriteMessageEdit->SetAutoWrap(false);
    WriteMessageEdit->SetShowLine(false);
    WriteMessageEdit->setTabChangesFocus(true);
    // The design height of the write area (117) leaves a few lines for the text.
    WriteMessageEdit->setMinimumHeight(24);
    panelLayout->addWidget(WriteMessageEdit, 1);
    Panel2 = new QWidget(WriteMessagePanel);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *strip = new QHBoxLayout(Panel2);
    // The name field fills the strip up to 10 pixels from its right edge.
    strip->setContentsMargins(4, 0, 10, 0);
    SentToAllCheckBox = new QCheckBox(QStringLiteral("To &everyone"), Panel2);
    SentToAllCheckBox->setObjectName(QStringLiteral("SentToAllCheckBox"));
    SentToAllCheckBox->setToolTip(QStringLiteral("Send the message to everyone?"));
    strip->addWidget(SentToAllCheckBox);
    TargetFrame = new TFrame1(Panel2);
    TargetFrame->setObjectName(QStringLiteral("TargetFrame"));
    TargetFrame->SetConfTypes(TLKConfTypes(ctUsers) | ctConferences);
    strip->addWidget(TargetFrame, 1);
    panelLayout->addWidget(Panel2);
    Splitter1->addWidget(IncomingEdit);
    Splitter1->addWidget(WriteMessagePanel);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({400 - DefaultWriteArea, DefaultWriteArea});
    setCentralWidget(Splitter1);
    connect(SentToAllCheckBox, &QCheckBox::clicked, this, [this] { SentToAllCheckBoxClick(); });

    Ui::ClaimShortcuts({IncomingEdit, WriteMessageEdit, SentToAllCheckBox},
                       {SendMessageAction, StartChatAction, GoOfflineAction});

    mWriteDocument = WriteMessageEdit->document();
    // The sole paragraph mark that insertions go in front of.
    IncomingEdit->setPlainText(QString());

    // Registered after the widgets are built, because offers may come from another thread from
    // here on.
    if (mAsyncThread)
        mAsyncThread->AddMessagesWindow(mEndpoint.get());
    SetConnected(CommunicationConnected());
    // No focus yet: a focused child would make the document area activate this window
    // over the reading window the user starts in.
    EnableActions();
}

TMessagesForm::~TMessagesForm()
{
    // First of all: no offer may reach this window any more.
    if (mAsyncThread)
        mAsyncThread->RemoveMessagesWindow(mEndpoint.get());
    if (mOfflineForm) {
        mOfflineForm->OnClose = nullptr;
        delete mOfflineForm.data();
    }
}

// Fixes or frees the recipient controls and copies the mode to the endpoint for offers. A chat
// talks to the number given to SetTargetNo, so the name field and the checkbox are locked.
void TMessagesForm::SetChatMode(bool on)
{
    mChat = on;
    mEndpoint->mChat = on;
    TargetFrame->setEnabled(!on);
    SentToAllCheckBox->setEnabled(!on);
}

void TMessagesForm::SetTargetNo(int32_t number)
{
    // The number is kept: the offer test runs on another thread and no completion of the
    // shown name can change whom the window talks to.
    mEndpoint->mTarget = number;
    TargetFrame->NameEditList->Clear();
    TargetFrame->SetText(toUi(WritingText::NameOf(number)));
    if (mChat)
        setWindowTitle(QStringLiteral("Send message") + QStringLiteral(" - ") + TargetFrame->GetText());
}

// Applies the stored line wrap, write-area height and font. It may be called again at any time:
// text already in the write area keeps its wording and takes the new font.
void TMessagesForm::ApplySettings()
{
    if (ServerConfiguration)
        WriteMessageEdit->SetAutoWrap(ServerConfiguration->ReadCheckBoxState("AutomaticLineWrap", 1) == 1);
    int height = DefaultWriteArea;
    if (RegistryConfiguration) {
        bool ok = false;
        height = RegistryConfiguration->ReadString("MessageWriteArea", "117").trimmed().toInt(&ok);
        if (!ok)
            height = DefaultWriteArea;
    }
    const QList<int> sizes = Splitter1->sizes();
    int total = 0;
    for (int size : sizes)
        total += size;
    // Leaves at least 40 pixels for the incoming text. Sizes 283 and 117 with a stored height of
    // 117 stay as they are; a stored height of 500 raises the total from 400 to 540 and gives 40
    // and 500, which the splitter then scales to the room it has.
    total = std::max(total, height + 40);
    Splitter1->setSizes({total - height, height});
    WriteMessagePanel->setProperty("WriteAreaHeight", height);

    QTextCharFormat format;
    ApplyTomBodyFont(format);
    QTextCursor cursor(mWriteDocument);
    cursor.select(QTextCursor::Document);
    cursor.mergeCharFormat(format);
    // The merge above changes existing text; this sets the format of what is typed next, which
    // matters when the area is empty.
    WriteMessageEdit->setCurrentCharFormat(format);
}

void TMessagesForm::SaveSettings()
{
    if (!RegistryConfiguration)
        return;
    const QList<int> sizes = Splitter1->sizes();
    int height = sizes.size() == 2 ? sizes.at(1) : WriteMessagePanel->height();
    // A window that was never laid out keeps what was applied.
    if (height <= 0)
        height = WriteMessagePanel->property("WriteAreaHeight").toInt();
    RegistryConfiguration->WriteString("MessageWriteArea", QByteArray::number(height));
}

void TMessagesForm::SetConnected(bool connected)
{
    setBaseColour(IncomingEdit, connected);
    setBaseColour(WriteMessageEdit, connected);
    setBaseColour(TargetFrame->NameEditList, connected);
    // The colours follow the argument, but the commands also need the connection to be up at this
    // moment.
    const bool enable = connected && CommunicationConnected();
    SendMessageAction->setEnabled(enable);
    StartChatAction->setEnabled(enable);
    GoOfflineAction->setEnabled(enable);
}

// Locks the name field while the message goes to everyone or the window is a chat. Ticking the box
// also empties the field, and unticking it does not bring the old name back.
void TMessagesForm::EnableTarget()
{
    const bool enabled = !SentToAllCheckBox->isChecked() && !mChat;
    TargetFrame->setEnabled(enabled);
    if (SentToAllCheckBox->isChecked()) {
        TargetFrame->NameEditList->Clear();
        TargetFrame->SetText(QString());
    }
}

void TMessagesForm::EnableActions()
{
    EnableTarget();
    const bool connected = CommunicationConnected();
    SendMessageAction->setEnabled(connected);
    StartChatAction->setEnabled(connected);
    GoOfflineAction->setEnabled(connected);
}

// Puts the cursor where the user has something to do: the write area if a recipient is named or
// the field is locked, otherwise the name field.
void TMessagesForm::FormActivate()
{
    EnableActions();
    if (!TargetFrame->GetText().isEmpty() || !TargetFrame->isEnabled())
        WriteMessageEdit->setFocus();
    else
        TargetFrame->NameEditList->setFocus();
}

void TMessagesForm::focusInEvent(QFocusEvent *event)
{
    QMainWindow::focusInEvent(event);
    // The focus is passed on only if the window itself still has it, not when the base class has
    // already given it to a child.
    if (hasFocus())
        FormActivate();
}

void TMessagesForm::SentToAllCheckBoxClick()
{
    EnableTarget();
}

void TMessagesForm::FocusWriteArea()
{
    Ui::BringWindowToFront(this);
    WriteMessageEdit->setFocus();
}

bool TMessagesForm::event(QEvent *event)
{
    switch (int(event->type())) {
    case WM_SHOWUSERMESSAGE: {
        // The record goes with the event in every case.
        auto *message = static_cast<Platform::WindowMessageEvent *>(event)->payload<ALyskomUserMessage>();
        if (message)
            WMShowUserMessage(*message);
        return true;
    }
    case WM_AUTOREPLYSENT:
        // The away window may have closed between the reply and this event; then there is no
        // counter to raise.
        if (mOfflineForm)
            mOfflineForm->CountReply();
        return true;
    case QEvent::WindowActivate: {
        // The main window's activation reaches every document window; only the active one
        // takes the keyboard.
        auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget());
        if (!frame || (frame->mdiArea() && frame->mdiArea()->activeSubWindow() == frame))
            FormActivate();
        break;
    }
    default:
        break;
    }
    return QMainWindow::event(event);
}

// Appends one line to the incoming text, in the sent or the received font. The text must end with
// a carriage return: it becomes the paragraph mark that leaves an empty last block, and without it
// the next run would go in front of this one.
void TMessagesForm::AppendRun(const QString &text, bool sent)
{
    QTextCharFormat format;
    ApplyTomFontSetting(format, sent ? SentMessageFontRow : MessageFontRow);
    if (sent)
        format.setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    QTextCursor cursor(IncomingEdit->document());
    cursor.movePosition(QTextCursor::End);
    // Before the final paragraph mark: the document's last block stays the empty one.
    cursor.movePosition(QTextCursor::StartOfBlock);
    const int start = cursor.position();
    QString runText = text;
    runText.replace(u'\r', QChar(0x2029));
    // A line feed becomes a line separator because insertText would turn it into a new paragraph;
    // this way a message of several lines stays one paragraph.
    runText.replace(u'\n', QChar(0x2028));
    cursor.insertText(runText, format);
    // Selects from the start of the insertion to the start of the empty last block and sets the
    // format there, so that no part of the run keeps a format taken from its surroundings.
    cursor.setPosition(start);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    cursor.setCharFormat(format);
    QTextCursor end(IncomingEdit->document());
    end.movePosition(QTextCursor::End);
    IncomingEdit->setTextCursor(end);
    IncomingEdit->ensureCursorVisible();
}

// Builds the display line for a received message: a stamp, then "to all" for recipient 0, the
// sender alone if it is addressed to the user, and otherwise both recipient and sender with their
// numbers.
void TMessagesForm::WMShowUserMessage(const ALyskomUserMessage &message)
{
    const QDateTime now = Now();
    QByteArray line;
    // The date is repeated only after a pause. After a message at 10:00:00.000, one at
    // 10:15:00.000 gets just the time; one a millisecond later gets an empty paragraph and the
    // full date, as does the first message of the window. The absolute value gives the same
    // treatment to a clock set back by more than 15 minutes.
    if (mLastIncoming.isValid() && std::llabs(mLastIncoming.msecsTo(now)) <= StampIntervalMs)
        line = Ui::LongTimeText(now.time());
    else
        line = "\r" + FormatDateTimeC(now);
    const QByteArray sender = QByteArray::number(message.Sender);
    if (message.Recipient == 0)
        line += " to all, " + message.SenderName + ": " + message.Text + "\r";
    else if (message.Recipient == MyPersonNo.load())
        line += " [" + sender + "] " + message.SenderName + ": " + message.Text + "\r";
    else
        line += " to [" + QByteArray::number(message.Recipient) + "] " + message.RecipientName + ", [" + sender + "] "
                + message.SenderName + ": " + message.Text + "\r";
    line.replace("\n", "");
    AppendRun(toUi(line), false);
    mLastIncoming = now;
}

// Sends the write area's text and, once the request has succeeded, empties the area and shows the
// text among the messages. On every early return the text stays put, so the user can correct it or
// try again.
void TMessagesForm::SendMessageActionExecute()
{
    if (MainForm && MainForm->IconTaskBar1 && MainForm->IconTaskBar1->isVisible())
        MainForm->IconTaskBar1->hide();
    int32_t recipient = 0;
    if (!SentToAllCheckBox->isChecked()) {
        // A chat uses the number it was given and not the shown name. Zero stands for everyone and
        // is reached just through the checkbox, so a field without a valid name ends here instead
        // of addressing everybody.
        recipient = mChat ? mEndpoint->mTarget.load() : TargetFrame->GetConfNo();
        if (recipient < 1)
            return;
    }
    QString unencodable;
    const QByteArray text = Platform::toCp1252(sendableText(WriteMessageEdit), &unencodable);
    if (!unencodable.isEmpty()) {
        Ui::ShowUnsendable(unencodable, Core::PromptIcon::Warning);
        return;
    }
    ILKTransactionPtr transaction;
    if (!ExecuteRequest(53, Core::SendMessageArguments(recipient, text), &transaction)) {
        ReportLyskomError(transaction, QByteArray(), '!');
        return;
    }
    WriteMessageEdit->clear();
    const QByteArray name = recipient == 0 ? QByteArray("all users") : CleanSubject(WritingText::NameOf(recipient), 10);
    // The echo has the time alone and leaves mLastIncoming as it was, so the 15 minutes are
    // measured between received messages.
    const QByteArray line = Ui::LongTimeText(Now().time()) + " [" + QByteArray::number(recipient) + "] " + name + ": "
                            + text + "\r";
    AppendRun(toUi(line), true);
}

void TMessagesForm::StartChatActionExecute()
{
    const int32_t chosen = Core::WriteWindowOpener()->GetNameDialog("Chat", QByteArray(), 3);
    if (chosen == -1 || chosen < 1)
        return;
    auto *chat = new TMessagesForm(MainForm.data(), mAsyncThread.data());
    // Works together with closeEvent, which accepts the close of a chat; the window is then
    // deleted, and its destructor unregisters the endpoint.
    chat->setAttribute(Qt::WA_DeleteOnClose);
    // The mode is set before the target, because SetTargetNo puts the name in the title only for a
    // chat.
    chat->SetChatMode(true);
    chat->SetTargetNo(chosen);
    if (QMdiArea *area = MainForm ? MainForm->MdiArea() : nullptr) {
        // The area would hand a maximised window's state over to the new one (and restore
        // the others): the chat window opens as a normal window over them instead.
        const bool handOver = !area->testOption(QMdiArea::DontMaximizeSubWindowOnActivation);
        area->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, true);
        Ui::PinToDocumentArea(chat, area, true);
        if (auto *frame = qobject_cast<QMdiSubWindow *>(chat->parentWidget())) {
            // Wholly inside the document area, title bar included, in its middle.
            const QRect room = area->viewport()->rect();
            // Shrunk first and centred afterwards, so that the frame cannot stick out. In a room
            // of 800 by 600, a frame of 520 by 400 is placed at 140, 100.
            frame->resize(frame->size().boundedTo(room.size()));
            QRect placed(QPoint(), frame->size());
            placed.moveCenter(room.center());
            frame->move(placed.topLeft());
            area->setActiveSubWindow(frame);
        }
        chat->FocusWriteArea();
        // Restored only if the option was off before, and not until FocusWriteArea has activated
        // the frame, since activation is what would pass on the maximised state.
        if (handOver)
            area->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, false);
        return;
    }
    chat->setWindowFlag(Qt::Window);
    // Makes the button agree with the free-standing window. setChecked does not emit triggered, so
    // the pin command is not run by this.
    chat->PinMessagesAction->setChecked(false);
    Platform::PlaceOnScreen(chat, false, MainForm.data());
    chat->show();
    chat->FocusWriteArea();
}

void TMessagesForm::GoOfflineActionExecute()
{
    if (mOfflineForm) {
        Ui::BringWindowToFront(mOfflineForm);
        return;
    }
    // The flag and mOfflineForm must both be set before show(): showing the form emits changed,
    // and UpdateAwaySnapshot reads them to publish the away state.
    mOffline = true;
    auto *form = new TOfflineMessageForm(MainForm ? static_cast<QWidget *>(MainForm.data()) : this);
    form->setWindowFlag(Qt::Window);
    form->OnClose = [this] { OfflineFormClose(); };
    connect(form, &TOfflineMessageForm::changed, this, [this] { UpdateAwaySnapshot(); });
    mOfflineForm = form;
    Platform::PlaceOnScreen(form, false, MainForm.data());
    form->show();
    UpdateAwaySnapshot();
}

// Copies the away window's contents to the endpoint in sendable form. It runs at every change of
// the form, so offers see the text as it stands now and not as last stored. Characters that cannot
// be sent are listed in the counter's tooltip.
void TMessagesForm::UpdateAwaySnapshot()
{
    if (!mOfflineForm) {
        mEndpoint->SetAway(false, QByteArray(), false, true);
        return;
    }
    QString text = mOfflineForm->MessageMemo->toPlainText();
    text.remove(u'\r');
    while (text.endsWith(u'\n'))
        text.chop(1);
    QString unencodable;
    const QByteArray bytes = Platform::toCp1252(text, &unencodable);
    // An away text that cannot be sent as written is not sent at all.
    mEndpoint->SetAway(mOffline, bytes, mOfflineForm->ReplyToAllCheckBox->isChecked(), unencodable.isEmpty());
    mOfflineForm->SendCountEdit->setToolTip(unencodable.isEmpty() ? QString()
                                                                  : Ui::UnsendableText(unencodable));
}

void TMessagesForm::OfflineFormClose()
{
    mOffline = false;
    // The endpoint is told first, so offers stop answering before the window is dismantled.
    mEndpoint->SetAway(false, QByteArray(), false, true);
    if (mOfflineForm) {
        // Deletion is deferred because this runs inside the form's own closeEvent. Qt hides the
        // form after that event, and its hideEvent still has to store the text.
        mOfflineForm->deleteLater();
        mOfflineForm = nullptr;
    }
}

void TMessagesForm::CloseOfflineWindow()
{
    if (mOfflineForm)
        mOfflineForm->close();
}

void TMessagesForm::PinMessagesActionExecute()
{
    Ui::PinToDocumentArea(this, MainForm ? MainForm->MdiArea() : nullptr, PinMessagesAction->isChecked());
}

void TMessagesForm::closeEvent(QCloseEvent *event)
{
    if (mChat) {
        event->accept();
        return;
    }
    // The main messages window lives on, minimised.
    event->ignore();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->showMinimized();
    else
        showMinimized();
}
