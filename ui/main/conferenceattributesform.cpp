/*
 * Shows and changes a conference's type flags, supervisor and super conference. FormShow reads the
 * values from the server and remembers them; Apply checks both name lists, merges the check boxes
 * into the remembered type bits, sends three requests and then runs FormShow again. Names are
 * resolved to numbers by the lists' completion callbacks, and it is the numbers, kept as item
 * tags, that are sent. ConfNo must be set before the dialog is shown.
 */
#include "ui/main/conferenceattributesform.h"

#include "core/caches.h"
#include "core/namelookup.h"
#include "core/prompts.h"
#include "core/requests.h"
#include "platform/cp1252.h"
#include "platform/gui/richtext.h"
#include "ui/controls/itemeditlist.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr char ProgramName[] = "Ombrel";

void showMessage(const QByteArray &text)
{
    Core::MessageBox(ProgramName, text);
}

// Makes the multi-line list editor act as a one-line field: no wrapping, no scroll bars, and the
// height of one text line plus 12 pixels. Tab moves to the next control instead of being typed
// into the text.
TItemEditList *makeNameList(QWidget *parent)
{
    auto *list = new TItemEditList(parent);
    list->setLineWrapMode(QTextEdit::NoWrap);
    list->setWordWrapMode(QTextOption::NoWrap);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFixedHeight(list->fontMetrics().height() + 12);
    list->setTabChangesFocus(true);
    return list;
}

QByteArray nameOf(int32_t number)
{
    QByteArray name;
    GetConfNameOrUnknown(number, name);
    return name;
}

// The extended conference type's bits in the order set-conf-type takes them.
constexpr const char *TypeBitNames[8] = {"rd_prot",       "original",      "secret",    "letterbox",
                                         "allow_anonymous", "forbid_secret", "reserved2", "reserved3"};

} // namespace

TConferenceAttributesForm::TConferenceAttributesForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("ConferenceAttributesForm"));
    setWindowTitle(tr("Conference attributes"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    NameEdit = new QLineEdit(this);
    NameEdit->setReadOnly(true);
    NameEdit->setEnabled(false);
    auto *nameLabel = new QLabel(tr("&Name:"), this);
    nameLabel->setBuddy(NameEdit);
    form->addRow(nameLabel, NameEdit);
    layout->addLayout(form);
    ClosedCheckBox = new QCheckBox(tr("&Closed conference"), this);
    NoCommentsCheckBox = new QCheckBox(tr("No &comments"), this);
    SecretCheckBox = new QCheckBox(tr("&Secret"), this);
    AllowAnonCheckBox = new QCheckBox(tr("Allow &anonymous texts"), this);
    for (QCheckBox *box : {ClosedCheckBox, NoCommentsCheckBox, SecretCheckBox, AllowAnonCheckBox})
        layout->addWidget(box);
    auto *lists = new QFormLayout;
    SupervisorEditList = makeNameList(this);
    SupervisorEditList->setObjectName(QStringLiteral("SupervisorEditList"));
    SuperConfEditList = makeNameList(this);
    SuperConfEditList->setObjectName(QStringLiteral("SuperConfEditList"));
    auto *supervisorLabel = new QLabel(tr("S&upervisor:"), this);
    supervisorLabel->setBuddy(SupervisorEditList);
    auto *superConfLabel = new QLabel(tr("Su&per conf:"), this);
    superConfLabel->setBuddy(SuperConfEditList);
    lists->addRow(supervisorLabel, SupervisorEditList);
    lists->addRow(superConfLabel, SuperConfEditList);
    layout->addLayout(lists);
    // Both callbacks end in Completion, each with its own list, so a lookup clears only the list
    // it was typed in.
    SupervisorEditList->OnCompletion = [this](QString &text, int type, int &tag, bool &highlight) {
        return SupervisorEditListCompletion(text, type, tag, highlight);
    };
    SuperConfEditList->OnCompletion = [this](QString &text, int type, int &tag, bool &highlight) {
        return SuperConfEditListCompletion(text, type, tag, highlight);
    };

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OkButton = new QPushButton(tr("Ok"), this);
    OkButton->setDefault(true);
    CancelButton = new QPushButton(tr("Cancel"), this);
    ApplyButton = new QPushButton(tr("Apply"), this);
    // Buttons in a dialog are auto-default unless told otherwise, and would take over Enter when
    // focused. With this off for Apply and Cancel, Enter keeps meaning Ok.
    ApplyButton->setAutoDefault(false);
    CancelButton->setAutoDefault(false);
    for (QPushButton *b : {OkButton, CancelButton, ApplyButton})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(OkButton, &QPushButton::clicked, this, &TConferenceAttributesForm::OkButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TConferenceAttributesForm::CancelButtonClick);
    connect(ApplyButton, &QPushButton::clicked, this, [this] { ApplyButtonClick(); });
    resize(380, sizeHint().height());
}

// A spontaneous show comes from the window system, for example when a minimized window is
// restored; refilling then would throw away unsaved edits.
void TConferenceAttributesForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// The remembered state is cleared and Apply disabled before anything is read, so every early
// return leaves Apply disabled and no type bits from an earlier conference. Apply is enabled again
// only at the end, if CanApply agrees.
void TConferenceAttributesForm::FormShow()
{
    mTypeBits.clear();
    mStatusRead = false;
    ApplyButton->setEnabled(false);
    const TLyskomConferencePtr conf = GetConference(ConfNo);
    if (!conf) {
        showMessage("Unable to get conf stat!");
        return;
    }
    // Kept for TakeNumber, which needs to know whether the server itself gave 0.
    mReadSupervisor = conf->Supervisor();
    mReadSuperConf = conf->SuperConf();
    {
        // The guard covers just the flag; it is released before the requests and message boxes
        // below.
        TLockableGuard guard(*conf);
        mStatusRead = conf->bFullLoaded;
    }
    SupervisorEditList->Clear();
    SupervisorEditList->AddItem(Platform::fromCp1252(nameOf(mReadSupervisor)), mReadSupervisor);
    SuperConfEditList->Clear();
    SuperConfEditList->AddItem(Platform::fromCp1252(nameOf(mReadSuperConf)), mReadSuperConf);

    ILKTransactionPtr transaction;
    if (!ExecuteRequest(78, QByteArray::number(ConfNo), &transaction)) {
        showMessage("Unable to get conference info");
        return;
    }
    const ILKCollectionPtr type = GetReplyNode(transaction, "result.type");
    QByteArray bits;
    // Builds one character per name, in table order: rd_prot, secret and allow_anonymous alone
    // give "10101000". If a field is missing, mTypeBits stays empty.
    for (const char *name : TypeBitNames) {
        // A type the dialog cannot read whole is never sent back.
        if (!NodeHasField(type, name))
            return;
        bits += GetNodeFlag(type, name) ? '1' : '0';
    }
    mTypeBits = bits;
    // The boxes stand for positions 0, 1, 2 and 4. Position 3, the letterbox bit, and 5 to 7 have
    // no box and are only carried along.
    ClosedCheckBox->setChecked(bits[0] == '1');
    NoCommentsCheckBox->setChecked(bits[1] == '1');
    SecretCheckBox->setChecked(bits[2] == '1');
    AllowAnonCheckBox->setChecked(bits[4] == '1');
    NameEdit->setText(Platform::fromCp1252(nameOf(ConfNo)));
    ApplyButton->setEnabled(CanApply());
}

// The list is emptied first so that the new name replaces the old item; TakeNumber accepts exactly
// one. The result is true even when the lookup finds no one: the tag then holds 0 or a negative
// number, which TakeNumber judges later.
bool TConferenceAttributesForm::Completion(TItemEditList *list, QString &text, int &tag, bool &highlight)
{
    list->Clear();
    const int32_t number = LookupName(Platform::toCp1252(text), ctUsers);
    tag = number;
    text = Platform::fromCp1252(nameOf(number));
    highlight = false;
    return true;
}

bool TConferenceAttributesForm::SupervisorEditListCompletion(QString &text, int, int &tag, bool &highlight)
{
    return Completion(SupervisorEditList, text, tag, highlight);
}

bool TConferenceAttributesForm::SuperConfEditListCompletion(QString &text, int, int &tag, bool &highlight)
{
    return Completion(SuperConfEditList, text, tag, highlight);
}

// Gives the number of the list's single item, or beeps, puts the focus in the list and returns
// false. With 7 read from the server, a tag of 0 is refused; with 0 read, it passes. A negative
// tag is refused in both cases. The value of number means nothing after false.
bool TConferenceAttributesForm::TakeNumber(TItemEditList *list, int32_t readNumber, int32_t &number)
{
    // A name typed after the items (or in place of them) is looked up first.
    if (!Platform::rawText(list).mid(list->TypedStart()).trimmed().isEmpty())
        list->Complete(1);
    // A lookup that found nothing (0) or failed (-1) names no one; only a 0 the server
    // itself gave may go back unchanged.
    const bool one = list->Items().size() == 1;
    number = one ? list->GetItemTag(0) : 0;
    if (!one || number < 0 || (number == 0 && readNumber != 0)) {
        QApplication::beep();
        list->setFocus();
        return false;
    }
    return true;
}

// Both lists are checked before the first request, so a name that is refused leaves the server
// untouched. True means that the requests were sent, not that each succeeded.
bool TConferenceAttributesForm::ApplyButtonClick()
{
    if (!CanApply()) {
        QApplication::beep();
        return false;
    }
    int32_t supervisor = 0;
    int32_t superConf = 0;
    if (!TakeNumber(SupervisorEditList, mReadSupervisor, supervisor)
        || !TakeNumber(SuperConfEditList, mReadSuperConf, superConf))
        return false;
    // Starts from the bits as read, so those without a box go back unchanged: "00010000" with only
    // Secret ticked becomes "00110000".
    QByteArray type = mTypeBits;
    type[0] = ClosedCheckBox->isChecked() ? '1' : '0';
    type[1] = NoCommentsCheckBox->isChecked() ? '1' : '0';
    type[2] = SecretCheckBox->isChecked() ? '1' : '0';
    type[4] = AllowAnonCheckBox->isChecked() ? '1' : '0';
    // The three requests are independent: a failure is reported and the next one is still sent.
    if (!ExecuteRequest(21, Core::SetConfTypeArguments(ConfNo, type)))
        showMessage("Unable to update conference type");
    if (!ExecuteRequest(20, Core::SetSuperConfArguments(ConfNo, superConf)))
        showMessage("Unable to update Super Conf");
    if (!ExecuteRequest(18, Core::SetSupervisorArguments(ConfNo, supervisor)))
        showMessage("Unable to update Supervisor");
    // The refill shows what the server now holds, so that a later Ok does not send the old
    // values back.
    if (const TLyskomConferencePtr conf = GetConference(ConfNo))
        conf->Invalidate();
    // Runs after failed requests too, so a change the server refused does not linger in the fields
    // once the values are read again.
    FormShow();
    return true;
}

void TConferenceAttributesForm::OkButtonClick()
{
    ApplyButtonClick();
    close();
}

// Sends nothing, but does not take back what an earlier Apply has sent.
void TConferenceAttributesForm::CancelButtonClick()
{
    close();
}
