#include "ui/main/icontaskbar.h"

#include <QApplication>
#include <QSystemTrayIcon>

TIconTaskBar::TIconTaskBar(QObject *owner) : QObject(owner) {}

TIconTaskBar::~TIconTaskBar() = default;

QString TIconTaskBar::ShownTip() const
{
    return Hint.left(MaxTipLength);
}

void TIconTaskBar::ShowIcon(int kind)
{
    mKind = kind;
    if (Visible)
        return;
    if (mIcon.isNull())
        mIcon = QApplication::windowIcon();
    // The desktop's icon is made anew for every show.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        mWindow = new QSystemTrayIcon(mIcon, this);
        mWindow->setToolTip(ShownTip());
        connect(mWindow, &QSystemTrayIcon::activated, this, &TIconTaskBar::TrayActivated);
        mWindow->show();
    }
    Visible = true;
    emit OnShow();
}

void TIconTaskBar::TrayActivated(int reason)
{
    emit OnEvent();
    switch (reason) {
    // The desktop reports a button's release: left (Trigger), right (Context) and middle
    // all count as a click.
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::Context:
    case QSystemTrayIcon::MiddleClick:
        emit OnClick();
        break;
    case QSystemTrayIcon::DoubleClick:
        emit OnDblClick();
        break;
    default:
        break;
    }
}

void TIconTaskBar::HideIcon()
{
    if (!Visible)
        return;
    emit OnClose();
    if (mWindow) {
        mWindow->hide();
        // Possibly called from the icon's own signal.
        mWindow->deleteLater();
        mWindow = nullptr;
    }
    Visible = false;
}

void TIconTaskBar::SetIcon(const QIcon &icon)
{
    const bool shown = Visible;
    if (shown)
        HideIcon();
    mIcon = icon;
    if (shown)
        ShowIcon(mKind);
}

void TIconTaskBar::SetHint(const QString &hint)
{
    Hint = hint;
    if (mWindow)
        mWindow->setToolTip(ShownTip());
}
