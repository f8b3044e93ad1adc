/*
 * Shows a small window that stays on top, with one line of step text and a gauge from 0 to 100;
 * callers drive it through UpdateConnectingForm().
 */
#include "ui/logon/connectingform.h"

#include "platform/cp1252.h"

#include <QLabel>
#include <QPalette>
#include <QProgressBar>

TConnectingForm::TConnectingForm(QWidget *mainWindow)
    : QDialog(mainWindow, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Ombrel"));
    setFixedSize(241, 66);
    EventLabel = new QLabel(this);
    EventLabel->setObjectName(QStringLiteral("EventLabel"));
    EventLabel->setTextFormat(Qt::PlainText);
    EventLabel->setGeometry(8, 8, 225, 17);
    Gauge1 = new QProgressBar(this);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setGeometry(8, 32, 225, 25);
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    QPalette palette = Gauge1->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    Gauge1->setPalette(palette);
}

void UpdateConnectingForm(TConnectingForm *form, const QByteArray &text, int percent)
{
    // A caller without a progress window may pass null.
    if (!form)
        return;
    form->EventLabel->setText(Platform::fromCp1252(text));
    // The bar ignores a value outside its range and keeps the previous one.
    form->Gauge1->setValue(percent);
    // Paints at once, without waiting for the event loop.
    form->repaint();
}
