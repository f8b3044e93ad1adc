/*
 * Turns typed text into one conference or person number. Whichever way a completion is started
 * (button, menu, key or GetConfNo), it goes through the field's Complete, whose OnCompletion hook
 * runs NameEditListCompletion; that makes the lookup and hands back the full name with the number
 * as the item's tag. TGetNameForm wraps the field in a dialog, and GetNameDialog prepares, runs
 * and reads it. ConfTypes limits what the lookups may find, so an owner sets it before any
 * completion.
 */
#include "ui/writing/namepicker.h"

#include "core/caches.h"
#include "core/requests.h"
#include "platform/cp1252.h"
#include "ui/controls/itemeditlist.h"
#include "ui/main/mainform.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Passed to Complete and matched in NameEditListCompletion, so the three values must stay
// distinct.
constexpr int CompleteByName = 1;
constexpr int CompleteByNumber = 2;
constexpr int CompleteByRegexp = 3;
} // namespace

TFrame1::TFrame1(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    GroupBox1 = new QGroupBox(tr("&Name"), this);
    outer->addWidget(GroupBox1);
    auto *row = new QHBoxLayout(GroupBox1);
    NameEditList = new TItemEditList(GroupBox1);
    NameEditList->setObjectName(QStringLiteral("NameEditList"));
    // GetConfNo reads item 0 only, which relies on this limit.
    NameEditList->SetMaxItems(1);
    // These settings make a multi-line text edit act as a one-line field: no wrapping, no scroll
    // bars, and a fixed height of one text line plus 12, so 28 for a font 16 high. Tab then moves
    // on instead of being typed.
    NameEditList->setLineWrapMode(QTextEdit::NoWrap);
    NameEditList->setWordWrapMode(QTextOption::NoWrap);
    NameEditList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    NameEditList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    NameEditList->setFixedHeight(NameEditList->fontMetrics().height() + 12);
    NameEditList->setTabChangesFocus(true);
    NameEditList->OnCompletion = [this](QString &text, int type, int &tag, bool &highlight) {
        return NameEditListCompletion(text, type, tag, highlight);
    };
    NameEditList->installEventFilter(this);
    row->addWidget(NameEditList, 1);
    BrowseButton = new QPushButton(QStringLiteral("..."), GroupBox1);
    // Push buttons in a dialog are auto-default; left so, this one would take Return over from Ok
    // when focused.
    BrowseButton->setAutoDefault(false);
    row->addWidget(BrowseButton);
    connect(BrowseButton, &QPushButton::clicked, this, [this] { NameEditList->Complete(CompleteByName); });

    PopupMenu1 = new QMenu(this);
    LysKOMCompletion1 = PopupMenu1->addAction(tr("Lys&KOM completion"));
    LysKOMCompletion1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    RegexpCompletion1 = PopupMenu1->addAction(tr("&Regexp Completion"));
    RegexpCompletion1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    ConfNumberCompletion1 = PopupMenu1->addAction(tr("Conf &number completion"));
    ConfNumberCompletion1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    // The keys reach the field's key handler; the menu only shows them.
    for (QAction *a : {LysKOMCompletion1, RegexpCompletion1, ConfNumberCompletion1})
        a->setShortcutContext(Qt::WidgetShortcut);
    connect(LysKOMCompletion1, &QAction::triggered, this, [this] { NameEditList->Complete(CompleteByName); });
    connect(RegexpCompletion1, &QAction::triggered, this, [this] { NameEditList->Complete(CompleteByRegexp); });
    connect(ConfNumberCompletion1, &QAction::triggered, this, [this] { NameEditList->Complete(CompleteByNumber); });
    NameEditList->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports the position relative to its viewport, so the viewport does the
    // mapping.
    connect(NameEditList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(NameEditList->viewport()->mapToGlobal(at)); });
}

// True means that text and tag now hold the name and number of the item; false means that no item
// results. ConfTypes limits the two lookups, not a typed number.
bool TFrame1::NameEditListCompletion(QString &text, int iInType, int &tag, bool &highlight)
{
    Q_UNUSED(highlight);
    NameEditList->Clear();
    int32_t number = 0;
    // A lookup waits on the server as one window command does, and says so when it fails:
    // the field and the name dialog otherwise only stay as they are.
    const Core::TServerWaitBound bound;
    // Starts as NoMatch so that completion by number, which asks no server for a match, never
    // enters the failure branch.
    TLookupOutcome outcome = TLookupOutcome::NoMatch;
    ILKTransactionPtr failed;
    switch (iInType) {
    case CompleteByName:
        number = LookupName(Platform::toCp1252(text), ConfTypes, &outcome, &failed);
        break;
    case CompleteByNumber: {
        bool ok = false;
        // " 42 " gives 42, while "42a" does not convert, becomes 0 and ends below as no item.
        number = text.trimmed().toInt(&ok);
        if (!ok)
            number = 0;
        break;
    }
    case CompleteByRegexp:
        number = LookupNameRegexp(Platform::toCp1252(text), ConfTypes, &outcome, &failed);
        break;
    default:
        return false;
    }
    if (outcome == TLookupOutcome::Failed) {
        ReportLyskomError(failed, "Failed to look up the name", '!');
        // What was typed stays for another try.
        SetText(text);
        // SetText leaves everything selected; moving the cursor drops the selection, so further
        // typing adds to the text instead of replacing it.
        NameEditList->moveCursor(QTextCursor::End);
        return false;
    }
    if (number < 1)
        return false;
    QByteArray name;
    // The name comes from the number in all three ways, so an abbreviation or a typed 42 is
    // replaced by the name found for that number.
    GetConfNameOrUnknown(number, name);
    text = Platform::fromCp1252(name);
    tag = number;
    return true;
}

int32_t TFrame1::GetConfNo()
{
    // An item already picked is used without a new lookup. Otherwise Complete may add one through
    // NameEditListCompletion, hence the second test.
    if (NameEditList->Items().isEmpty())
        NameEditList->Complete(CompleteByName);
    if (NameEditList->Items().isEmpty())
        return 0;
    return NameEditList->GetItemTag(0);
}

void TFrame1::SetText(const QString &text)
{
    // The text is put in as plain text and then selected from start to end, so the first key typed
    // replaces it.
    NameEditList->setPlainText(text);
    QTextCursor cursor = NameEditList->textCursor();
    cursor.setPosition(0);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    NameEditList->setTextCursor(cursor);
}

QString TFrame1::GetText() const
{
    return NameEditList->toPlainText();
}

bool TFrame1::NameEditListKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Masking leaves out other modifiers such as the keypad flag. Ctrl+Shift+K still has two bits
    // set after it and is refused.
    if ((modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) != Qt::ControlModifier)
        return false;
    switch (key) {
    case Qt::Key_K:
        NameEditList->Complete(CompleteByName);
        return true;
    case Qt::Key_N:
        NameEditList->Complete(CompleteByNumber);
        return true;
    case Qt::Key_R:
        NameEditList->Complete(CompleteByRegexp);
        return true;
    default:
        return false;
    }
}

bool TFrame1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == NameEditList) {
        // Qt sends this event before it tries shortcuts. Accepting it makes the key arrive as an
        // ordinary KeyPress, so a window shortcut on the same key does not take it.
        if (event->type() == QEvent::ShortcutOverride) {
            auto *key = static_cast<QKeyEvent *>(event);
            const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
            if (mods == Qt::ControlModifier
                && (key->key() == Qt::Key_K || key->key() == Qt::Key_N || key->key() == Qt::Key_R)) {
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (NameEditListKeyDown(key->key(), key->modifiers()))
                return true;
            // One line: Return belongs to the window (a dialog's default button).
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // The test keeps a frame that is itself the window from being sent its own key.
                // Return is consumed either way, so no line break gets into the field.
                if (window() != this)
                    QCoreApplication::sendEvent(window(), event);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

TGetNameForm::TGetNameForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GetNameForm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *layout = new QVBoxLayout(this);
    Frame11 = new TFrame1(this);
    layout->addWidget(Frame11);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OkButton = new QPushButton(tr("Ok"), this);
    OkButton->setDefault(true);
    CancelButton = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    connect(OkButton, &QPushButton::clicked, this, &TGetNameForm::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // The two kinds join the frame's own menu, so one context menu offers both completions and
    // kinds.
    Frame11->PopupMenu1->addSeparator();
    Showconferences1 = Frame11->PopupMenu1->addAction(tr("Show &conferences"));
    Showconferences1->setCheckable(true);
    Showusers1 = Frame11->PopupMenu1->addAction(tr("Show &users"));
    Showusers1->setCheckable(true);
    // The entries flip their own check mark before the handler rebuilds the kinds.
    connect(Showconferences1, &QAction::triggered, this, [this] { Showconferences1Click(Showconferences1); });
    connect(Showusers1, &QAction::triggered, this, [this] { Showconferences1Click(Showusers1); });
}

void TGetNameForm::Prepare(const QString &caption, const QString &initialText, TLKConfTypes kinds)
{
    setWindowTitle(caption);
    // Clearing first keeps the previous question's item from being taken as the answer to this
    // one.
    Frame11->NameEditList->Clear();
    Frame11->SetText(initialText);
    Frame11->SetConfTypes(kinds);
    // The dialog is reused, so an earlier answer must not survive here.
    Tag = 0;
    Frame11->NameEditList->setFocus();
}

void TGetNameForm::FormShow()
{
    // Copies the frame's kinds to the check marks. setChecked does not emit triggered, so
    // Showconferences1Click is not run by this.
    Showconferences1->setChecked(Frame11->ConfTypes.testFlag(ctConferences));
    Showusers1->setChecked(Frame11->ConfTypes.testFlag(ctUsers));
}

void TGetNameForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TGetNameForm::OkButtonClick()
{
    Tag = Frame11->GetConfNo();
    if (Tag <= 0)
        return; // stays open so that the name can be corrected
    accept();
}

void TGetNameForm::Showconferences1Click(QAction *clicked)
{
    Q_UNUSED(clicked); // a checkable entry has flipped its mark already
    // Starts empty and is rebuilt from both marks: both set gives persons and conferences, none
    // set leaves no kind. Text in the field is not touched.
    TLKConfTypes kinds;
    if (Showconferences1->isChecked())
        kinds |= ctConferences;
    if (Showusers1->isChecked())
        kinds |= ctUsers;
    Frame11->SetConfTypes(kinds);
}

TGetNameForm *TheGetNameForm()
{
    if (auto *form = qobject_cast<TGetNameForm *>(GetNameForm.data()))
        return form;
    // The main window owns the dialog and deletes it with itself; QPointer then turns null, and
    // the next call makes a new one instead of using a dead pointer.
    static QPointer<TGetNameForm> own;
    if (!own)
        own = new TGetNameForm(MainForm.data());
    return own;
}

// Blocks in exec until the dialog ends. The same form serves each question, so its Tag is read
// before anything can prepare it again.
int32_t GetNameDialog(const QByteArray &caption, const QByteArray &initialText, int kinds)
{
    TGetNameForm *form = TheGetNameForm();
    form->Prepare(Platform::fromCp1252(caption), Platform::fromCp1252(initialText),
                  TLKConfTypes::fromInt(kinds & (ctUsers | ctConferences)));
    if (form->exec() != QDialog::Accepted)
        return -1;
    // Guards against acceptance by another way than OkButtonClick, where Tag could still be the 0
    // from Prepare.
    return form->Tag >= 1 ? form->Tag : -1;
}
