/*
 * Asks a yes-or-no question and leaves the answer in mAnsweredYes, to be read after the dialog
 * closes. The tick for not asking again is stored separately, when the dialog is hidden, so it
 * counts with either answer.
 */
#include "ui/logon/nopresentationform.h"

#include "core/lyskomconfiguration.h"
#include "core/lyskomserverconfiguration.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TNoPresenationForm::TNoPresenationForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Presenation"));
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(QStringLiteral("You have no presentation.\nIt is a good idea to have a presentation.\n\n"
                                           "Would you like to write one now?"),
                            this);
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    YesButton = new QPushButton(QStringLiteral("&Yes"), this);
    // Enter answers Yes unless the focus has moved to No.
    YesButton->setDefault(true);
    NoButton = new QPushButton(QStringLiteral("&No"), this);
    buttons->addWidget(YesButton);
    buttons->addWidget(NoButton);
    layout->addLayout(buttons);
    DontShowCheckBox = new QCheckBox(QStringLiteral("&Dont show this dialog again"), this);
    layout->addWidget(DontShowCheckBox);
    // Keeps the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(YesButton, &QPushButton::clicked, this, [this] {
        mAnsweredYes = true;
        accept();
    });
    // Esc rejects, which is the No answer.
    connect(NoButton, &QPushButton::clicked, this, [this] {
        mAnsweredYes = false;
        reject();
    });
}

// Accepting, rejecting and Esc all hide the dialog, so this one place covers every way out. An
// empty tick is written too, as false; with no server configuration the choice is dropped.
void TNoPresenationForm::hideEvent(QHideEvent *event)
{
    // Kept in memory; it reaches the server when the settings dialog is next confirmed.
    if (ServerConfiguration)
        ServerConfiguration->WriteBool("NoPresentationPrompt", DontShowCheckBox->isChecked());
    QDialog::hideEvent(event);
}
