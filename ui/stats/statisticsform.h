// The client statistics window: how well the text-status and text caches serve their
// callers, and the connection's traffic. Refreshed when shown and every 3 seconds; it
// sends nothing to the server.
#pragma once

#include <QWidget>

#include <cstdint>

class QLineEdit;
class QPushButton;
class QTimer;
struct TCacheStats;

// "4095 Bytes", "4.00 kBytes", "1.00 MBytes" (a megabyte counts 1,024,000 bytes here).
QByteArray FormatByteCount(qint64 count);
// "(hits/misses) rate%", "(0/0) 0%" when nothing was counted.
QByteArray HitRateText(int32_t hits, int32_t misses);

class TStatisiticsForm : public QWidget {
    Q_OBJECT

public:
    explicit TStatisiticsForm(QWidget *parent = nullptr);

    void FormShow();
    void Timer1Timer();
    void CloseButtonClick();
    // Makes a closed window free itself (the command's windows).
    void FreeWhenClosed() { mFreeWhenClosed = true; }

    QLineEdit *NameFromNumberEdit = nullptr;
    QLineEdit *TextStatEdit = nullptr;
    QLineEdit *TextBodyEdit = nullptr;
    QLineEdit *BytesSentEdit = nullptr;
    QLineEdit *BytesReceivedEdit = nullptr;
    QLineEdit *TransEdit = nullptr;
    QLineEdit *AsyncEdit = nullptr;
    QPushButton *CloseButton = nullptr;
    QTimer *Timer1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Refresh();
    bool mFreeWhenClosed = false;
};
