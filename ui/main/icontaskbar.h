// An icon in the desktop's notification area. The main window holds two: the alert for new
// messages or texts, and the one that stands for the main window while it is minimised
// there. Visible is a plain flag set by ShowIcon and HideIcon; where the desktop has no
// notification area the flag still follows them but nothing is shown. The kind given to the
// last ShowIcon is kept for the owner's double-click handler.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QSystemTrayIcon;

class TIconTaskBar : public QObject {
    Q_OBJECT

public:
    // The tooltip holds at most this many characters of the hint.
    static constexpr int MaxTipLength = 63;

    explicit TIconTaskBar(QObject *owner = nullptr);
    ~TIconTaskBar() override;

    void ShowIcon(int kind);
    void HideIcon();
    // Replaces the image; a shown icon is shown again with it.
    void SetIcon(const QIcon &icon);
    void SetHint(const QString &hint);

    QString Hint;
    bool Visible = false;
    int mKind = 0;
    QIcon mIcon;
    const int mIconId = 0;

    // The desktop's report of a click on the icon (a QSystemTrayIcon::ActivationReason):
    // OnEvent first, then OnClick for any button's release or OnDblClick.
    void TrayActivated(int reason);

    // What the desktop is shown as the tooltip.
    QString ShownTip() const;
    bool isVisible() const { return Visible; }
    void hide() { HideIcon(); }
    // The desktop's icon while shown (null otherwise); for tests.
    QSystemTrayIcon *TrayIcon() const { return mWindow; }

signals:
    void OnShow();
    void OnClose();
    void OnClick();
    void OnDblClick();
    void OnEvent();

private:
    QSystemTrayIcon *mWindow = nullptr;
};
