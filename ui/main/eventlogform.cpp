/*
 * Shows a read-only, growing log in a tool window. AddEventLogLine takes raw bytes, stamps each
 * line with the time from mStampClock, converts the result to Unicode and appends it at the end of
 * the document. A one-line entry is also emitted through statusText before it is appended. The
 * clock can be replaced, but it must be callable whenever an entry arrives.
 */
#include "ui/main/eventlogform.h"

#include "core/utilities.h"
#include "platform/cp1252.h"
#include "platform/gui/windowplacement.h"
#include "ui/controls/lyskomtextedit.h"

#include <QAction>
#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QTextCursor>
#include <QThread>
#include <QVBoxLayout>

TEventLogForm::TEventLogForm(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , mStampClock(&TEventLogForm::DefaultStampTime)
{
    setObjectName(QStringLiteral("EventLogForm"));
    setWindowTitle(QStringLiteral("Events"));

    mEventRichEdit = new TLyskomTextEdit(this);
    mEventRichEdit->setObjectName(QStringLiteral("EventRichEdit"));
    mEventRichEdit->setReadOnly(true);
    mEventRichEdit->SetAutoWrap(false);
    mEventRichEdit->SetShowLine(false);
    mEventRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Nobody undoes log lines; keeping them for undo would double the log's memory.
    mEventRichEdit->setUndoRedoEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mEventRichEdit);

    mPopupMenu = new QMenu(this);
    mClearlist1 = mPopupMenu->addAction(QStringLiteral("&Clear list"));
    connect(mClearlist1, &QAction::triggered, this, &TEventLogForm::Clearlist1Click);
    mEventRichEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mEventRichEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // A scroll area reports the position in its viewport's coordinates, so the viewport does
        // the mapping.
        mPopupMenu->popup(mEventRichEdit->viewport()->mapToGlobal(pos));
    });
}

QString TEventLogForm::DefaultStampTime()
{
    return StampTime(QLocale::system(), QDateTime::currentDateTime());
}

QString TEventLogForm::StampTime(const QLocale &locale, const QDateTime &when)
{
    // The long time of the desktop's locales ends in the time zone, which the log's
    // stamps leave out.
    QString timeFormat;
    // A 't' inside quotes is literal text and stays. "HH:mm:ss t" becomes "HH:mm:ss " and
    // simplified() trims the space left behind; a doubled quote toggles twice and changes nothing.
    bool quoted = false;
    for (const QChar c : locale.timeFormat(QLocale::LongFormat)) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        timeFormat += c;
    }
    return locale.toString(when.date(), QLocale::ShortFormat) + u' '
        + locale.toString(when.time(), timeFormat.simplified());
}

void TEventLogForm::AddEventLogLine(const QByteArray &text)
{
    Q_ASSERT(QThread::currentThread() == thread());

    // Carriage returns separate the lines; line feeds are dropped.
    QByteArray entry = text;
    entry.replace('\n', QByteArray());
    // Every line gets the stamp, empty ones in the middle too; a carriage return that ends
    // the text opens no line of its own.
    const QByteArray stamp = '[' + Platform::toCp1252(mStampClock()) + "] ";
    // The stamp was taken once, so all lines of an entry carry the same time. Empty text still
    // logs a bare stamp.
    if (entry.isEmpty())
        entry = stamp;
    else
        PrefixLines(entry, stamp, '\r');
    // This must precede the one-line test below: "one\r\n" is by now a stamped "one\r", and only
    // without its end does it count as a single line and reach the status bar.
    while (entry.endsWith('\r'))
        entry.chop(1);

    QString shown = Platform::fromCp1252(entry);
    if (!entry.contains('\r'))
        emit statusText(shown);

    // The separator goes in front, so the log never ends in an empty line; the first entry after a
    // clear leaves an empty line above it.
    shown.prepend(u'\r');
    shown.replace(u'\r', QChar::ParagraphSeparator);
    QTextCursor cursor(mEventRichEdit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(shown);
    cursor.movePosition(QTextCursor::End);
    // Moving the widget's own cursor drops the user's selection and scrolls back down to the new
    // entry.
    mEventRichEdit->setTextCursor(cursor);
    mEventRichEdit->ensureCursorVisible();
}

void TEventLogForm::Clearlist1Click()
{
    // TMainForm::WMClearCaches calls this too, so refreshing the caches also empties the log.
    mEventRichEdit->clear();
}

void TEventLogForm::showEvent(QShowEvent *event)
{
    // Later shows keep the place the user moved the window to.
    if (!mShownBefore) {
        mShownBefore = true;
        Platform::CentreOnScreen(this);
    }
    QWidget::showEvent(event);
}
