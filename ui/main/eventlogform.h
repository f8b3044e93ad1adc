// The events window: the session's own log for the user to read. Each line of an entry
// starts with "[" + date and time + "] "; an entry of one line also goes to the main
// window's status bar through statusText.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QDateTime;
class QLocale;
class QMenu;
class TLyskomTextEdit;

class TEventLogForm : public QWidget
{
    Q_OBJECT

public:
    explicit TEventLogForm(QWidget *parent = nullptr);

    // Appends an entry (Windows-1252 text, carriage returns separating its lines). Window
    // thread only.
    void AddEventLogLine(const QByteArray &text);
    // "&Clear list": empties the log.
    void Clearlist1Click();

    TLyskomTextEdit *EventRichEdit() const { return mEventRichEdit; }
    QMenu *PopupMenu() const { return mPopupMenu; }

    // The date and time of the stamp; the system's short date and long time by default.
    void SetStampClock(std::function<QString()> clock) { mStampClock = std::move(clock); }
    static QString DefaultStampTime();
    // A date and time in a locale's short date and long time, without a time zone.
    static QString StampTime(const QLocale &locale, const QDateTime &when);

signals:
    // A one-line entry, stamped, for the first panel of the main window's status bar.
    void statusText(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    TLyskomTextEdit *mEventRichEdit = nullptr;
    QMenu *mPopupMenu = nullptr;
    QAction *mClearlist1 = nullptr;
    std::function<QString()> mStampClock;
    bool mShownBefore = false;
};
