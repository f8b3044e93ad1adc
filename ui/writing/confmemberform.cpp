/*
 * Asks for one person and one conference in two name fields of the same type, told apart by the
 * kinds FormShow gives them. Ok resolves the person first, then the conference, and accepts only
 * when both yield a number; UserNumber and ConfNumber are then the answer.
 */
#include "ui/writing/confmemberform.h"

#include "core/usermessagequeue.h"
#include "ui/controls/itemeditlist.h"
#include "ui/writing/namepicker.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TConfMemberForm::TConfMemberForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ConfMemberForm"));
    auto *layout = new QVBoxLayout(this);
    UserFrame = new TFrame1(this);
    UserFrame->GroupBox1->setTitle(tr("&User"));
    ConfFrame = new TFrame1(this);
    ConfFrame->GroupBox1->setTitle(tr("&Conference"));
    layout->addWidget(UserFrame);
    layout->addWidget(ConfFrame);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(tr("Ok"), this);
    ok->setDefault(true);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TConfMemberForm::OkButtonClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Sets the kinds at once, so that OkButtonClick also has them on a dialog that was never
    // shown.
    FormShow();
}

void TConfMemberForm::FormShow()
{
    UserFrame->SetConfTypes(ctUsers);
    ConfFrame->SetConfTypes(ctConferences);
}

void TConfMemberForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TConfMemberForm::OkButtonClick()
{
    // Text that was typed but not completed is looked up by name here, which can wait on the
    // server.
    UserNumber = UserFrame->GetConfNo();
    if (UserNumber <= 0) {
        QueueUserMessage("!Invalid user");
        UserFrame->NameEditList->setFocus();
        return;
    }
    // With person 5 picked and no conference, UserNumber is already 5 while the dialog stays open,
    // so read the numbers only after acceptance.
    ConfNumber = ConfFrame->GetConfNo();
    if (ConfNumber <= 0) {
        QueueUserMessage("!Invalid conference");
        ConfFrame->NameEditList->setFocus();
        return;
    }
    accept();
}
