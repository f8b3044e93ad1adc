/*
 * Shows a conference's message of the day in a small tool window and keeps track of the
 * conferences whose note the user has silenced. The opener calls SetConference, which refuses a
 * suppressed conference, and then shows the window. Showing it posts WM_SHOWNOTE to itself, and
 * handling that message fetches the text and fills NoteEdit. Closing with the box ticked adds the
 * conference to the same list that SetConference consults.
 */
#include "ui/writing/notedoorform.h"

#include "core/caches.h"
#include "core/textutils.h"
#include "platform/cp1252.h"
#include "platform/gui/windowplacement.h"
#include "platform/threads.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/main/mainform.h"
#include "ui/reading/customarticleviewform.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {
TSortedIntegerList &ownSuppressedNotes()
{
    // Built on first use and kept until the program ends.
    static TSortedIntegerList list{true};
    return list;
}

TSortedIntegerList &suppressedNotes()
{
    // Chosen anew on each call. A reference is returned so that Add changes the stored list and
    // not a copy.
    return MainForm ? MainForm->mSuppressedNotes : ownSuppressedNotes();
}

QTextCharFormat fontFormat(const QString &family, int points, bool bold)
{
    QTextCharFormat format;
    format.setFontFamilies({family});
    format.setFontPointSize(points);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    return format;
}
} // namespace

bool IsNoteSuppressed(int32_t conference)
{
    // Find wants somewhere to put the position; only its yes or no matters here.
    int index = -1;
    return suppressedNotes().Find(conference, index);
}

void SuppressNote(int32_t conference)
{
    suppressedNotes().Add(conference);
}

TNoteOnDoorForm::TNoteOnDoorForm(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("NoteOnDoorForm"));
    setWindowTitle(tr("Message of the day"));
    resize(440, 271);
    auto *layout = new QVBoxLayout(this);
    NoteEdit = new TLyskomTextEdit(this);
    NoteEdit->setReadOnly(true);
    NoteEdit->setLineWrapMode(QTextEdit::NoWrap);
    NoteEdit->SetAutoWrap(false);
    NoteEdit->SetShowLine(false);
    QPalette palette = NoteEdit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
    NoteEdit->setPalette(palette);
    // The edit normally has the focus and gets the key presses, so Esc has to be caught there.
    NoteEdit->installEventFilter(this);
    layout->addWidget(NoteEdit, 1);
    DontShowCheckBox = new QCheckBox(tr("Don't show this message again"), this);
    layout->addWidget(DontShowCheckBox);
}

bool TNoteOnDoorForm::SetConference(int32_t conference)
{
    if (IsNoteSuppressed(conference))
        return false;
    Conference = conference;
    return true;
}

void TNoteOnDoorForm::ShowNote()
{
    const TLyskomConferencePtr conf = Conference > 0 ? GetConference(Conference) : TLyskomConferencePtr();
    if (!conf)
        return;
    const int32_t motd = conf->MsgOfDay();
    const TLyskomTextPtr text = motd != 0 ? GetText(motd) : TLyskomTextPtr();
    const TextStatPtr stat = motd != 0 ? GetTextStat(motd) : TextStatPtr();
    // The text gives subject and body, the status the date. Without either, the method returns
    // before clear, so the edit keeps what it had.
    if (!text || !stat)
        return;
    NoteEdit->clear();
    QTextCursor cursor(NoteEdit->document());
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    // An empty document already has one block, so the first line formats that one; later lines
    // bring their format with insertBlock.
    cursor.setBlockFormat(centred);
    cursor.insertText(Platform::fromCp1252(text->Subject()), fontFormat(QStringLiteral("Arial"), 14, true));
    cursor.insertBlock(centred);
    cursor.insertText(Platform::fromCp1252(FormatDateTimeC(stat->mCreationTime)),
                      fontFormat(QStringLiteral("Arial"), 12, true));
    QTextBlockFormat left;
    left.setAlignment(Qt::AlignLeft);
    cursor.insertBlock(left);
    // Line ends become single CRs and hard-wrapped lines are joined into paragraphs.
    QByteArray paragraphs = text->Body();
    NormalizeViewText(paragraphs, true);
    // Trailing CRs would show as empty lines at the end. A body "a\rb\r\r" is cut to "a\rb" and
    // then inserted as the two lines "a" and "b".
    while (paragraphs.endsWith('\r'))
        paragraphs.chop(1);
    QString body = Platform::fromCp1252(paragraphs);
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    cursor.insertText(body, fontFormat(QStringLiteral("MS Sans Serif"), 10, false));
}

void TNoteOnDoorForm::showEvent(QShowEvent *event)
{
    // Only the first show centres the window, so a later one leaves it where the user moved it.
    if (!mShownBefore) {
        mShownBefore = true;
        Platform::CentreOnScreen(this);
    }
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore after minimising, and need
    // no refill.
    if (!event->spontaneous())
        Platform::postWindowMessage(this, WM_SHOWNOTE);
}

bool TNoteOnDoorForm::event(QEvent *event)
{
    if (event->type() == QEvent::Type(WM_SHOWNOTE)) {
        ShowNote();
        return true;
    }
    return QWidget::event(event);
}

void TNoteOnDoorForm::closeEvent(QCloseEvent *event)
{
    // Esc goes through close as well, so a ticked box counts however the window is closed.
    if (DontShowCheckBox->isChecked())
        SuppressNote(Conference);
    event->accept();
}

bool TNoteOnDoorForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == NoteEdit && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
