/*
 * Holds what the text views share: date formatting, delivery of user messages, and colouring,
 * searching and paging of an edit. A message is packed into a record, either with names looked up
 * by BuildUserMessage or with given names in ShowNamedUserMessage, and PostUserMessage queues it.
 * When the event loop delivers it, event unpacks the record and hands it to the view's
 * WMShowUserMessage.
 */
#include "ui/reading/customarticleviewform.h"

#include "core/caches.h"
#include "core/utilities.h"
#include "platform/cp1252.h"
#include "platform/gui/richtext.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/reading/finddialog.h"

#include <QAbstractTextDocumentLayout>
#include <QLocale>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>

// Gives the locale's short date and long time as cp1252 bytes. A time of exactly midnight is left
// out, so such a value shows the date alone.
QByteArray FormatDateTimeC(const QDateTime &time)
{
    const QLocale locale;
    QString text = locale.toString(time.date(), QLocale::ShortFormat);
    if (time.time() != QTime(0, 0)) {
        // A desktop locale's long time ends in the time zone, which is left out.
        QString format;
        bool quoted = false;
        for (const QChar c : locale.timeFormat(QLocale::LongFormat)) {
            // Quoted parts of a format are literal text, so a "t" there is kept. "HH:mm:ss t"
            // loses its zone letter, and simplified then removes the space left at the end.
            if (c == u'\'')
                quoted = !quoted;
            if (!quoted && c == u't')
                continue;
            format += c;
        }
        text += u' ' + locale.toString(time.time(), format.simplified());
    }
    return Platform::toCp1252(text);
}

TCustomArticleViewForm::TCustomArticleViewForm(QWidget *parent)
    : QWidget(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
}

TCustomArticleViewForm::~TCustomArticleViewForm() = default;

// Looks the names up before posting, so the record is complete when it arrives. Recipient 0 stands
// for everyone and is not looked up.
std::unique_ptr<ALyskomUserMessage> TCustomArticleViewForm::BuildUserMessage(const QByteArray &text, int32_t sender,
                                                                              int32_t recipient, const QDateTime &time)
{
    auto message = std::make_unique<ALyskomUserMessage>();
    message->Sender = sender;
    message->Recipient = recipient;
    GetConfNameOrUnknown(sender, message->SenderName);
    if (recipient != 0)
        GetConfNameOrUnknown(recipient, message->RecipientName);
    else
        message->RecipientName = "Everyone";
    message->Text = LfToCrLf(text);
    message->Time = time;
    return message;
}

// For callers that already have the names: they are used as given, with no lookup.
void TCustomArticleViewForm::ShowNamedUserMessage(const QByteArray &text, int32_t sender, const QByteArray &senderName,
                                                  int32_t recipient, const QByteArray &recipientName,
                                                  const QDateTime &time)
{
    auto message = std::make_unique<ALyskomUserMessage>();
    message->Sender = sender;
    message->Recipient = recipient;
    message->SenderName = senderName;
    message->RecipientName = recipientName;
    message->Text = LfToCrLf(text);
    message->Time = time;
    PostUserMessage(std::move(message));
}

// Ownership passes from the caller to the event and with it to the queue. The QPointer becomes
// null if the view is destroyed in the meantime.
void TCustomArticleViewForm::PostUserMessage(std::unique_ptr<ALyskomUserMessage> message)
{
    auto event = std::make_unique<Platform::WindowMessageEvent>(WM_SHOWUSERMESSAGE);
    event->setPayload(std::move(message));
    Platform::postWindowMessage(QPointer<QObject>(this), std::move(event));
}

bool TCustomArticleViewForm::event(QEvent *event)
{
    if (event->type() == QEvent::Type(WM_SHOWUSERMESSAGE)) {
        // The type number alone does not prove the class, so the cast is checked before the
        // payload is read.
        if (auto *message = dynamic_cast<Platform::WindowMessageEvent *>(event)) {
            // The event frees the record when it is destroyed.
            WMShowUserMessage(message->payload<ALyskomUserMessage>());
            return true;
        }
    }
    return QWidget::event(event);
}

void TCustomArticleViewForm::SetEditColour(QTextEdit *edit, bool active)
{
    QPalette palette = edit->palette();
    // The colours come from the style's standard palette, because the edit's own Base may already
    // have been changed by an earlier call and could not be restored from there.
    const QPalette system = edit->style() ? edit->style()->standardPalette() : QPalette();
    palette.setColor(QPalette::Base, active ? system.color(QPalette::Base) : system.color(QPalette::Window));
    edit->setPalette(palette);
}

void TCustomArticleViewForm::OpenFindDialog(QTextEdit *edit)
{
    if (!FindDialog1)
        return;
    // The dialog opens at the top of the edit, just right of its middle: 310 pixels in for a width
    // of 600. As a window it is moved in global coordinates.
    const QPoint point = edit->mapToGlobal(QPoint(edit->width() / 2 + 10, 0));
    FindDialog1->move(point);
    FindDialog1->show();
    // A dialog that is already open behind another window has to come forward too.
    FindDialog1->raise();
    FindDialog1->activateWindow();
}

// Scrolls one page and returns true, or returns false when the line holding endPosition is already
// in view, the bar is at its end or the position is invalid.
bool TCustomArticleViewForm::PageDownEdit(QTextEdit *edit, int endPosition)
{
    const QTextDocument *doc = edit->document();
    const QTextBlock endBlock = doc->findBlock(endPosition);
    if (endPosition < 0 || !endBlock.isValid())
        return false;
    // The top of the line that holds the end, in document co-ordinates: a paragraph taller
    // than the view is paged through line by line, not taken as one line.
    int endTop = int(doc->documentLayout()->blockBoundingRect(endBlock).top());
    if (const QTextLayout *layout = endBlock.layout(); layout && layout->lineCount() > 0) {
        // Line lookup counts from the start of the paragraph: position 530 in one that starts at
        // 500 is 30. The line's y is likewise relative to the paragraph, so it is added to the
        // paragraph's top.
        const QTextLine line = layout->lineForTextPosition(endPosition - endBlock.position());
        if (line.isValid())
            endTop += int(line.y());
    }
    QScrollBar *bar = edit->verticalScrollBar();
    const int bottom = bar->value() + edit->viewport()->height() - 2;
    // With the bar at 500 and a view 302 high, bottom is 800: an end line at 790 counts as seen,
    // one at 900 calls for another page.
    if (endTop <= bottom || bar->value() >= bar->maximum())
        return false;
    bar->setValue(bar->value() + bar->pageStep());
    // The caret goes to the start of the first line wholly in view; the control would
    // otherwise scroll back to show a caret above the top.
    QTextCursor cursor = edit->cursorForPosition(QPoint(0, 0));
    if (edit->cursorRect(cursor).top() < 0) {
        QTextCursor below = cursor;
        // On the last line the move fails, and the caret stays on the line that is partly hidden.
        if (below.movePosition(QTextCursor::Down))
            cursor = below;
    }
    cursor.movePosition(QTextCursor::StartOfLine);
    // setTextCursor may scroll to show the caret, so the page position is saved and put back.
    const int scrolled = bar->value();
    edit->setTextCursor(cursor);
    bar->setValue(scrolled);
    return true;
}
