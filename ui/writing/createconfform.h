// The create-conference dialog: a name and the four choices that make the conference's type.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;

class TCreateConfForm : public QDialog {
    Q_OBJECT

public:
    explicit TCreateConfForm(QWidget *parent = nullptr);
    // Empty name, open for everyone and allowing comments, neither secret nor anonymous.
    void Reset();

    QLineEdit *NameEdit = nullptr;
    QCheckBox *OpenCheckBox = nullptr;
    QCheckBox *CommentsCheckBox = nullptr;
    QCheckBox *SecretCheckBox = nullptr;
    QCheckBox *AnonymousCheckBox = nullptr;
};
