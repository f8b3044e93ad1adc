// The new-account dialog: name, password and its confirmation, with a hint for the field
// being edited.
#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;

class TNewUserForm : public QDialog {
public:
    explicit TNewUserForm(QWidget *parent = nullptr);
    QLineEdit *UserEdit;
    QLineEdit *PwdEdit;
    QLineEdit *ConfirmPwdEdit;
    QPlainTextEdit *HintEdit;

    static const char *const UserHint;
    static const char *const PwdHint;
    static const char *const ConfirmHint;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
};
