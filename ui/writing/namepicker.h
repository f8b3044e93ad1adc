// The name picker: a one-item name field in which typed text becomes one conference or
// person by a completion (the server's name matching, a number, or a regular expression),
// and the modal name dialog around it.
#pragma once

#include "core/namelookup.h"

#include <QDialog>
#include <QWidget>

#include <cstdint>

class QAction;
class QGroupBox;
class QMenu;
class QPushButton;
class TItemEditList;

class TFrame1 : public QWidget {
    Q_OBJECT

public:
    explicit TFrame1(QWidget *parent = nullptr);

    // The completion event of the name field.
    bool NameEditListCompletion(QString &text, int iInType, int &tag, bool &highlight);
    // The picked number: a field holding only typed text is completed by name first; 0 when
    // no item results. Main thread only (the completion may ask the user to choose).
    int32_t GetConfNo();
    void SetText(const QString &text);
    QString GetText() const;
    void SetConfTypes(TLKConfTypes types) { ConfTypes = types; }

    QGroupBox *GroupBox1 = nullptr;
    TItemEditList *NameEditList = nullptr;
    QPushButton *BrowseButton = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *LysKOMCompletion1 = nullptr;
    QAction *RegexpCompletion1 = nullptr;
    QAction *ConfNumberCompletion1 = nullptr;
    TLKConfTypes ConfTypes;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Ctrl+K, Ctrl+N and Ctrl+R with exactly Ctrl held; true when the key was one of them.
    bool NameEditListKeyDown(int key, Qt::KeyboardModifiers modifiers);
};

class TGetNameForm : public QDialog {
    Q_OBJECT

public:
    explicit TGetNameForm(QWidget *parent = nullptr);

    // Resets the dialog for one question.
    void Prepare(const QString &caption, const QString &initialText, TLKConfTypes kinds);
    void FormShow();
    void OkButtonClick();
    void Showconferences1Click(QAction *clicked);

    TFrame1 *Frame11 = nullptr;
    QPushButton *OkButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QAction *Showconferences1 = nullptr;
    QAction *Showusers1 = nullptr;
    int32_t Tag = 0;

protected:
    void showEvent(QShowEvent *event) override;
};

// The dialog for one name: kinds 1 persons, 2 conferences, 3 both. The chosen number, or -1
// when cancelled.
int32_t GetNameDialog(const QByteArray &caption, const QByteArray &initialText, int kinds);
// The dialog GetNameDialog uses: the main window's "GetNameForm" when it is one, else one
// made on first use.
TGetNameForm *TheGetNameForm();
