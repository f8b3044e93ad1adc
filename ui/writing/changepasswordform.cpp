/*
 * Lays out the change-password dialog and lets Ok through only when the name picker yields a
 * person. The constructor builds the widgets and leaves the input fields in public members, which
 * the caller fills before exec() and reads afterwards. The two new passwords are not compared
 * here; ChangePasswordDialog does that.
 */
#include "ui/writing/changepasswordform.h"

#include "core/usermessagequeue.h"
#include "ui/controls/itemeditlist.h"
#include "ui/writing/namepicker.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TChangePasswordForm::TChangePasswordForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ChangePasswordForm"));
    setWindowTitle(QStringLiteral("Change password"));
    auto *layout = new QVBoxLayout(this);
    NameFrame = new TFrame1(this);
    NameFrame->GroupBox1->setTitle(tr("&Name:"));
    // Limits the picker to persons, since only they are meant here.
    NameFrame->SetConfTypes(ctUsers);
    layout->addWidget(NameFrame);
    auto *form = new QFormLayout;
    // Each call adds one masked field with its label. The buddy link makes the label's & shortcut
    // jump to the edit, which cannot show a label of its own.
    auto addPassword = [&](const QString &caption) {
        auto *edit = new QLineEdit(this);
        edit->setEchoMode(QLineEdit::Password);
        auto *label = new QLabel(caption, this);
        label->setBuddy(edit);
        form->addRow(label, edit);
        return edit;
    };
    PwdEdit = addPassword(tr("&Password:"));
    ConfirmPwdEdit = addPassword(tr("&Confirm pwd:"));
    OldPwdEdit = addPassword(tr("&Old pwd:"));
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(tr("Ok"), this);
    ok->setDefault(true);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Ok goes through OkButtonClick rather than straight to accept(), so the name check cannot be
    // bypassed, not even by Enter, which presses this default button.
    connect(ok, &QPushButton::clicked, this, &TChangePasswordForm::OkButtonClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TChangePasswordForm::OkButtonClick()
{
    // Leaving without accept() keeps the dialog open with all entries intact, and the focus moves
    // to the field to be corrected.
    if (NameFrame->GetConfNo() <= 0) {
        QueueUserMessage("!Invalid user name");
        NameFrame->NameEditList->setFocus();
        return;
    }
    accept();
}
