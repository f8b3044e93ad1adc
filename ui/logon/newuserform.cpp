/*
 * Builds a fixed-size dialog with three line edits and, below the buttons, a read-only hint that
 * follows the keyboard focus. The dialog filters the events of its own edits: when one gains
 * focus, the matching hint text replaces the one shown. Accepting only closes the dialog; the
 * creator reads the edits afterwards, so it must outlive exec.
 */
#include "ui/logon/newuserform.h"

#include "platform/cp1252.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

const char *const TNewUserForm::UserHint = "Enter a user name and organization, e.g. \"Aina Exempel, ZAZ\"";
const char *const TNewUserForm::PwdHint =
    "Enter the password to use on this server.\r\nPlease note that is password is sent unscrambled on the net. "
    "Dont use passwords from other systems!";
const char *const TNewUserForm::ConfirmHint = "Enter the same password again to confirm.";

TNewUserForm::TNewUserForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("New account"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    UserEdit = new QLineEdit(this);
    PwdEdit = new QLineEdit(this);
    PwdEdit->setEchoMode(QLineEdit::Password);
    ConfirmPwdEdit = new QLineEdit(this);
    ConfirmPwdEdit->setEchoMode(QLineEdit::Password);
    // The buddy makes the label's Alt shortcut move the focus to its edit, which also switches the
    // hint.
    auto label = [this](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    form->addRow(label(QStringLiteral("&Name:"), UserEdit), UserEdit);
    form->addRow(label(QStringLiteral("&Password:"), PwdEdit), PwdEdit);
    form->addRow(label(QStringLiteral("&Confirm pwd:"), ConfirmPwdEdit), ConfirmPwdEdit);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    HintEdit = new QPlainTextEdit(this);
    HintEdit->setReadOnly(true);
    HintEdit->setFrameShape(QFrame::NoFrame);
    // Without focus the hint stays out of the tab order, and a click on it does not take the focus
    // from the edit it describes.
    HintEdit->setFocusPolicy(Qt::NoFocus);
    QPalette palette = HintEdit->palette();
    // A base in the button colour makes the read-only box look like part of the dialog, not like a
    // field to type in.
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    HintEdit->setPalette(palette);
    HintEdit->setFixedHeight(64);
    layout->addWidget(HintEdit);
    // Installed after HintEdit exists, because the filter writes to it on every FocusIn.
    for (QLineEdit *edit : {UserEdit, PwdEdit, ConfirmPwdEdit})
        edit->installEventFilter(this);
    setTabOrder(UserEdit, PwdEdit);
    setTabOrder(PwdEdit, ConfirmPwdEdit);
}

// Each showing starts in the name field, whose FocusIn then brings up the name hint.
void TNewUserForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    UserEdit->setFocus();
}

// The last branch takes the confirmation field without testing for it, which holds only while the
// filter sits on these three edits; a fourth would show ConfirmHint. The event is passed on to the
// base class, not swallowed, so the edit still handles its own focus change.
bool TNewUserForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        const char *hint = watched == UserEdit ? UserHint : watched == PwdEdit ? PwdHint : ConfirmHint;
        // The hint's CR LF is one line break here.
        HintEdit->setPlainText(Platform::fromCp1252(hint).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
    return QDialog::eventFilter(watched, event);
}
