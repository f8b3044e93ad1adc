// The find dialog of the text views: the text to find, whole word, match case and the
// direction. It only asks; the view searches on Find.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QTextEdit;

class TFindDialog : public QDialog {
    Q_OBJECT

public:
    explicit TFindDialog(QWidget *parent = nullptr);

    QString FindText() const;
    void SetFindText(const QString &text);
    bool WholeWord() const;
    bool MatchCase() const;
    bool Down() const;
    void SetOptions(bool wholeWord, bool matchCase, bool down);

signals:
    void Find();

private:
    QLineEdit *mText;
    QCheckBox *mWholeWord;
    QCheckBox *mMatchCase;
    QRadioButton *mUp;
    QRadioButton *mDown;
};

// Searches the control for the dialog's text as typed (no pattern). Down: from the end of
// the selection (the start of the text without one) to the end; up: from the start of the
// selection (the end without one) back to the start. The match becomes the selection;
// when there is none the caret goes where the search began and false is returned.
bool FindInEdit(QTextEdit *edit, const QString &text, bool wholeWord, bool matchCase, bool down);
