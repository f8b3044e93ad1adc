// The change-password dialog: whose password, the new one twice and the old one.
#pragma once

#include <QDialog>

class QLineEdit;
class TFrame1;

class TChangePasswordForm : public QDialog {
    Q_OBJECT

public:
    explicit TChangePasswordForm(QWidget *parent = nullptr);
    // Ends the dialog only when the name picker gives a person.
    void OkButtonClick();

    TFrame1 *NameFrame = nullptr;
    QLineEdit *PwdEdit = nullptr;
    QLineEdit *ConfirmPwdEdit = nullptr;
    QLineEdit *OldPwdEdit = nullptr;
};
