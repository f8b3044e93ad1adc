/*
 * Builds the form for a new conference and leaves the work to its caller, who reads the name and
 * the check boxes after acceptance. Showing the dialog resets nothing, so a caller that reuses it
 * has to call Reset first.
 */
#include "ui/writing/createconfform.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TCreateConfForm::TCreateConfForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CreateConfForm"));
    setWindowTitle(tr("Create conference"));
    // CustomizeWindowHint with only a title asks for no close button, so the dialog ends through
    // its buttons or Esc.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    NameEdit = new QLineEdit(this);
    auto *label = new QLabel(tr("&Name:"), this);
    label->setBuddy(NameEdit);
    form->addRow(label, NameEdit);
    layout->addLayout(form);
    OpenCheckBox = new QCheckBox(tr("&Open for everyone"), this);
    CommentsCheckBox = new QCheckBox(tr("Allow &comments"), this);
    SecretCheckBox = new QCheckBox(tr("&Secret"), this);
    AnonymousCheckBox = new QCheckBox(tr("Allow &anonymous texts"), this);
    for (QCheckBox *box : {OpenCheckBox, CommentsCheckBox, SecretCheckBox, AnonymousCheckBox})
        layout->addWidget(box);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(tr("Ok"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    // Accepts without looking at the name, so an empty one reaches the caller too.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Has to follow the creation of the edit and the boxes, which it uses.
    Reset();
}

void TCreateConfForm::Reset()
{
    NameEdit->clear();
    OpenCheckBox->setChecked(true);
    CommentsCheckBox->setChecked(true);
    SecretCheckBox->setChecked(false);
    AnonymousCheckBox->setChecked(false);
    // On a dialog not yet shown this takes effect when its window becomes active.
    NameEdit->setFocus();
}
