// The progress window of the log-on and the log-off.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

class TConnectingForm : public QDialog {
public:
    explicit TConnectingForm(QWidget *mainWindow);
    QLabel *EventLabel;
    QProgressBar *Gauge1;
};

// Sets the step text and the gauge and lets the window paint.
void UpdateConnectingForm(TConnectingForm *form, const QByteArray &text, int percent);
