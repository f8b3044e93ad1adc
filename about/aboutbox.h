// The about box: the program's name, its version line, the free-to-use line with the
// maker's contact, the maker's web address, and the spinning figures, which advance every
// 10 ms while the box is visible and not minimised.
#pragma once

#include <QByteArray>
#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TSpinCube;

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget *parent = nullptr);

    // "Version %s.%s %s" of the two version texts and the build date.
    static QString VersionLine(const QByteArray &major, const QByteArray &minor);

    void FormShow();
    void FormHide();
    void Timer1Timer();

    // The version texts the box shows; the program's own unless set before it is shown.
    QByteArray MajorText;
    QByteArray MinorText;

    QFrame *Panel1 = nullptr;
    TSpinCube *SpinCube1 = nullptr;
    QLabel *ProductName = nullptr;
    QLabel *Version = nullptr;
    QLabel *Comments = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *OKButton = nullptr;
    QTimer *Timer1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
};

namespace Ui {
// Registers the About command: a new box, shown modally over the main window and freed
// when it closes. Call before the application's windows are made.
void RegisterAboutBox();
} // namespace Ui
