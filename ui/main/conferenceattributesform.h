// The conference-attributes dialog: four type flags of a conference, its super conference
// and its supervisor. The type bits the dialog does not show are sent back as they were
// read, and a dialog that could not read the conference sends nothing. Window thread only;
// the requests wait for their replies there.
#pragma once

#include <QByteArray>
#include <QDialog>

#include <cstdint>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TItemEditList;

class TConferenceAttributesForm : public QDialog {
    Q_OBJECT

public:
    explicit TConferenceAttributesForm(QWidget *parent = nullptr);

    int32_t ConfNo = 0;

    void FormShow();
    // True when the three requests went out.
    bool ApplyButtonClick();
    void OkButtonClick();
    void CancelButtonClick();
    bool SupervisorEditListCompletion(QString &text, int completionType, int &tag, bool &highlight);
    bool SuperConfEditListCompletion(QString &text, int completionType, int &tag, bool &highlight);
    // Whether the last fill read everything an apply sends back.
    bool CanApply() const { return mTypeBits.size() == 8 && mStatusRead; }

    QLineEdit *NameEdit = nullptr;
    QCheckBox *ClosedCheckBox = nullptr;
    QCheckBox *NoCommentsCheckBox = nullptr;
    QCheckBox *SecretCheckBox = nullptr;
    QCheckBox *AllowAnonCheckBox = nullptr;
    TItemEditList *SupervisorEditList = nullptr;
    TItemEditList *SuperConfEditList = nullptr;
    QPushButton *OkButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *ApplyButton = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool Completion(TItemEditList *list, QString &text, int &tag, bool &highlight);
    // The list's one number, completing typed text first; false (with a beep and the focus
    // on the list) when it does not hold exactly one item that may be sent.
    bool TakeNumber(TItemEditList *list, int32_t readNumber, int32_t &number);

    // The eight type bits as read by the last fill; empty when they could not be read.
    QByteArray mTypeBits;
    // Whether the supervisor and super conference shown are the server's.
    bool mStatusRead = false;
    int32_t mReadSupervisor = 0;
    int32_t mReadSuperConf = 0;
};
