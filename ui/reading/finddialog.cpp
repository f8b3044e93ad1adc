/*
 * Builds a dialog that holds the search text and its options, and searches in a separate free
 * function. Find Next emits the Find signal and leaves the dialog open, so the receiver can read
 * the getters and pass their values to FindInEdit. That function keeps its place only in the
 * control's own selection: a match becomes the selection, and the next call continues from it. A
 * failed search drops the selection, so the call after it starts over.
 */
#include "ui/reading/finddialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

TFindDialog::TFindDialog(QWidget *parent)
    : QDialog(parent)
    , mText(new QLineEdit(this))
    , mWholeWord(new QCheckBox(tr("Match &whole word only"), this))
    , mMatchCase(new QCheckBox(tr("Match &case"), this))
    , mUp(new QRadioButton(tr("&Up"), this))
    , mDown(new QRadioButton(tr("&Down"), this))
{
    setWindowTitle(tr("Find"));
    auto *label = new QLabel(tr("Fi&nd what:"), this);
    // The buddy makes the label's Alt+N shortcut move the focus to the text field.
    label->setBuddy(mText);
    auto *findNext = new QPushButton(tr("&Find Next"), this);
    findNext->setDefault(true);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    mDown->setChecked(true);

    auto *direction = new QGroupBox(tr("Direction"), this);
    auto *directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(mUp);
    directionLayout->addWidget(mDown);

    auto *top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(mText);
    top->addWidget(findNext);
    auto *bottom = new QHBoxLayout;
    auto *checks = new QVBoxLayout;
    checks->addWidget(mWholeWord);
    checks->addWidget(mMatchCase);
    bottom->addLayout(checks);
    bottom->addWidget(direction);
    bottom->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);

    connect(findNext, &QPushButton::clicked, this, &TFindDialog::Find);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TFindDialog::FindText() const
{
    return mText->text();
}

void TFindDialog::SetFindText(const QString &text)
{
    mText->setText(text);
}

bool TFindDialog::WholeWord() const
{
    return mWholeWord->isChecked();
}

bool TFindDialog::MatchCase() const
{
    return mMatchCase->isChecked();
}

bool TFindDialog::Down() const
{
    return mDown->isChecked();
}

void TFindDialog::SetOptions(bool wholeWord, bool matchCase, bool down)
{
    mWholeWord->setChecked(wholeWord);
    mMatchCase->setChecked(matchCase);
    (down ? mDown : mUp)->setChecked(true);
}

// In "abc abc", searching down for "abc" selects 0 to 3, then 4 to 7, then fails with the caret at
// 7; the fourth call finds no selection and starts again from 0.
bool FindInEdit(QTextEdit *edit, const QString &text, bool wholeWord, bool matchCase, bool down)
{
    QTextDocument *doc = edit->document();
    QTextCursor selection = edit->textCursor();
    QTextDocument::FindFlags flags;
    if (wholeWord)
        flags |= QTextDocument::FindWholeWords;
    if (matchCase)
        flags |= QTextDocument::FindCaseSensitively;
    int from;
    if (down) {
        from = selection.hasSelection() ? selection.selectionEnd() : 0;
    } else {
        flags |= QTextDocument::FindBackward;
        // characterCount includes the final paragraph separator, so the last valid position is one
        // less; an empty document gives 0.
        from = selection.hasSelection() ? selection.selectionStart() : doc->characterCount() - 1;
    }
    QTextCursor start(doc);
    start.setPosition(from);
    // An empty search text counts as no match.
    const QTextCursor found = text.isEmpty() ? QTextCursor() : doc->find(text, start, flags);
    if (found.isNull()) {
        edit->setTextCursor(start);
        return false;
    }
    edit->setTextCursor(found);
    return true;
}
