// The member dialog: a person and a conference, for adding or removing a member.
#pragma once

#include <QDialog>

#include <cstdint>

class TFrame1;

class TConfMemberForm : public QDialog {
    Q_OBJECT

public:
    explicit TConfMemberForm(QWidget *parent = nullptr);
    void FormShow();
    // Takes both numbers; ends the dialog only when both are above 0.
    void OkButtonClick();

    TFrame1 *UserFrame = nullptr;
    TFrame1 *ConfFrame = nullptr;
    int32_t UserNumber = 0;
    int32_t ConfNumber = 0;

protected:
    void showEvent(QShowEvent *event) override;
};
