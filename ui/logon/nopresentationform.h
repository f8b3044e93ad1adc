// The prompt after a log-on to a person without a presentation.
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

class TNoPresenationForm : public QDialog {
public:
    explicit TNoPresenationForm(QWidget *parent = nullptr);
    QPushButton *YesButton;
    QPushButton *NoButton;
    QCheckBox *DontShowCheckBox;
    // Yes or No, as the dialog closed.
    bool mAnsweredYes = false;

protected:
    void hideEvent(QHideEvent *event) override;
};
