/*
 * Turns 8-bit text into text-control content with links and carries out what a followed link asks
 * for. InsertWithLinks cuts the text at each pattern match, and the match's label picks how it
 * goes in; link candidates meet in InsertLink, which checks the number, underlines the run and
 * records its positions. HandleMouse and FollowLink look those positions up again, so they hold
 * only while the control's text stays as inserted. Addresses pass AddressToOpen and then a
 * replaceable opener on the application's thread.
 */
#include "ui/reading/textlinks.h"

#include "core/caches.h"
#include "core/prompts.h"
#include "core/readingwindow.h"
#include "core/textutils.h"
#include "platform/cp1252.h"
#include "platform/gui/richtext.h"
#include "ui/reading/viewcommands.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QDesktopServices>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>

#include <limits>

namespace {

// The patterns in the order they are tried; \t, \r, \n and the double quote stand for
// themselves, every other backslash is the pattern's own. C4, E4, D6 and F6 are the
// 8-bit A and O with diaeresis.
const char *const UrlPattern = "{[Uu][rR][lL] *\\:}*[a-zA-Z][a-zA-Z0-9]*\\://[^\"'> \t\r\n]+";

struct PatternDef {
    const char *Pattern;
    // Compared by content in InsertWithLinks; a label without a branch there is inserted as plain
    // text.
    const char *Label;
};

const char *const LabelUrl = "URL";
const char *const LabelText = "Inl\xE4gg";
const char *const LabelConf = "M\xF6te";
const char *const LabelMail = "Mail";

const PatternDef LinkPatterns[] = {
    {UrlPattern, LabelUrl},
    {"[Ii][Nn][Ll][\xC4\xE4\\{\\[][Gg][Gg][ \t\r\n:;]*[0-9]+", LabelText},
    {"{[Pp][Ee][Rr][Ss][Oo][Nn]}+[\t\r\n ;:]*[0-9]+", LabelConf},
    {"{[Mm][\xD6\xF6|\\\\][Tt][Ee]}+[\t\r\n ;:]*[0-9]+", LabelConf},
    {"[Tt][Ee][Xx][Tt][ \t\r\n:;]*[0-9]+", LabelText},
    {"{[Mm][Aa][Ii][Ll][Tt][Oo][;:]*}*[a-zA-Z0-9\\.\\-\\+_]+\\@[a-zA-Z0-9\\.\\-]+", LabelMail},
    {"\\[[0-9]+\\]", LabelConf},
    {"\\#[0-9]+", LabelText},
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digits of a match: leading (and, when asked, trailing) non-digits removed; 0 when
// they do not make a 32-bit number.
int32_t numberOf(const QByteArray &match, bool trimEnd)
{
    qsizetype start = 0;
    while (start < match.size() && !isDigit(match.at(start)))
        ++start;
    // With trimEnd "[42]" gives start 1 and end 3, so "42" is read; without it the closing bracket
    // would stay and toInt would fail.
    qsizetype end = match.size();
    if (trimEnd)
        while (end > start && !isDigit(match.at(end - 1)))
            --end;
    // "text 99999999999" overflows, so the result is 0, which IsValidTextNo rejects: the words are
    // shown without a link.
    bool ok = false;
    const int32_t value = match.mid(start, end - start).toInt(&ok);
    return ok ? value : 0;
}

QTextCharFormat plainFormat(const QTextCharFormat &format)
{
    QTextCharFormat f = format;
    f.setFontUnderline(false);
    return f;
}

bool defaultOpener(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

// Without a browser or mail program the link would do nothing visible.
void openOrSay(const TUrlOpener &opener, const QUrl &url)
{
    if (opener(url))
        return;
    // The fully encoded form is plain ASCII, so its UTF-8 bytes are also valid cp1252 text.
    Core::MessageBox("Ombrel",
                     "No program is set up to open this address:\r\n" + url.toString(QUrl::FullyEncoded).toUtf8(),
                     Core::PromptButtons::Ok, Core::PromptIcon::Warning);
}

TUrlOpener &urlOpener()
{
    static TUrlOpener opener = &defaultOpener;
    return opener;
}

// Owns the idle detectors only; one handed out belongs to its caller until ReleaseKomLinks and is
// not deleted here.
struct Pool {
    std::vector<TRichEditKomLinks *> Idle;
    ~Pool() { FreeKomLinksPool(); }
    void FreeKomLinksPool()
    {
        for (TRichEditKomLinks *links : Idle)
            delete links;
        Idle.clear();
    }
};

Pool &KomLinksPool()
{
    static Pool pool;
    return pool;
}

} // namespace

bool IsValidTextNo(qint64 number)
{
    return number >= 1 && number <= std::numeric_limits<int32_t>::max();
}

bool IsValidConfNo(qint64 number)
{
    return number >= 1 && number <= MaxConfNo;
}

TRichEditKomLinks::TRichEditKomLinks()
{
    for (const PatternDef &def : LinkPatterns)
        Patterns.AddPattern(QByteArray(def.Pattern), QByteArray(def.Label));
}

TRichEditKomLinks::~TRichEditKomLinks() = default;

void TRichEditKomLinks::Attach(QTextEdit *edit)
{
    Edit = edit;
    Clear();
}

void TRichEditKomLinks::Clear()
{
    // A press made on the old text must not match a link of the new one that happens to start at
    // the same position.
    mPressedLink = -1;
    Links.clear();
}

void TRichEditKomLinks::AddLink(int32_t start, int32_t end, quint8 kind, const QString &address, int32_t number)
{
    auto link = std::make_unique<TKomLink>();
    link->SetPos(start, end);
    link->SetKind(kind);
    link->SetURL(address);
    link->SetNumber(number);
    Links.push_back(std::move(link));
}

bool TRichEditKomLinks::InsertWithLinks(QTextCursor &range, const QByteArray &text, const QTextCharFormat &format)
{
    const QTextCharFormat plain = plainFormat(format);
    // The engine reads a zero-terminated text; a NUL ends the search, and what follows it
    // is inserted as it is.
    qsizetype offset = 0;
    while (offset < text.size()) {
        qsizetype position = 0;
        qsizetype length = 0;
        QByteArray label;
        // A match of length 0 at position 1 would leave offset unchanged and loop forever, so it
        // ends the search as no match does.
        if (!RegexpFind(&Patterns, text.constData() + offset, &position, &length, &label) || length <= 0) {
            range.clearSelection();
            range.insertText(Platform::fromCp1252(text.mid(offset)), plain);
            return false;
        }
        if (position > 1)
            range.insertText(Platform::fromCp1252(text.mid(offset, position - 1)), plain);
        // Positions count from 1 at offset. If "text 12" in "See text 12." comes back as position
        // 5, length 7, then "See " has gone in first, the match is mid(4, 7), and offset becomes
        // 11, leaving "." for the next round.
        const QByteArray match = text.mid(offset + position - 1, length);
        if (label == LabelUrl) {
            InsertURLLink(range, match, match, format);
        } else if (label == LabelText) {
            InsertTextLink(range, numberOf(match, false), match, format);
        } else if (label == LabelConf) {
            InsertConfLink(range, numberOf(match, true), match, format);
        } else if (label == LabelMail) {
            const QByteArray address = match.contains("mailto:") ? match : "mailto:" + match;
            InsertURLLink(range, match, address, format);
        } else {
            range.insertText(Platform::fromCp1252(match), plain);
        }
        offset += position - 1 + length;
    }
    return false;
}

void TRichEditKomLinks::InsertTextLink(QTextCursor &range, int32_t textNo, const QByteArray &display,
                                       const QTextCharFormat &format)
{
    InsertLink(range, klText, textNo, display, QByteArray(), format);
}

void TRichEditKomLinks::InsertConfLink(QTextCursor &range, int32_t confNo, const QByteArray &display,
                                       const QTextCharFormat &format)
{
    InsertLink(range, klConference, confNo, display, QByteArray(), format);
}

void TRichEditKomLinks::InsertURLLink(QTextCursor &range, const QByteArray &display, const QByteArray &address,
                                      const QTextCharFormat &format)
{
    InsertLink(range, klAddress, 0, display, address, format);
}

void TRichEditKomLinks::InsertLink(QTextCursor &range, quint8 kind, int32_t number, const QByteArray &display,
                                   const QByteArray &address, const QTextCharFormat &format)
{
    range.clearSelection();
    const QByteArray shown = display.isEmpty() && kind != klAddress ? QByteArray::number(number) : display;
    // Conference 65535 passes and 65536 does not, while text 65536 is still valid. The 0 that
    // numberOf gives for an unreadable number fails both tests.
    const bool valid = kind == klAddress || (kind == klText ? IsValidTextNo(number) : IsValidConfNo(number));
    if (!valid) {
        // Shown, but not a link.
        range.insertText(Platform::fromCp1252(shown), plainFormat(format));
        return;
    }
    // Both ends are read from the cursor, not computed from the display's length, so line breaks
    // the control stores differently are still counted right. A cursor at 10 inserting "text 12"
    // records [10, 17).
    const int start = range.position();
    QTextCharFormat underlined = format;
    underlined.setFontUnderline(true);
    range.insertText(Platform::fromCp1252(shown), underlined);
    // An address with an empty display inserts nothing and so records no link.
    const int end = range.position();
    if (end > start)
        AddLink(start, end, kind, kind == klAddress ? Platform::fromCp1252(address) : QString(), number);
}

// Searches in order of recording. The pointer belongs to Links and dies with Clear, so callers
// must not keep it.
const TKomLink *TRichEditKomLinks::FindLinkAt(int32_t position) const
{
    for (const auto &link : Links)
        if (link->StartPos <= position && position < link->EndPos)
            return link.get();
    return nullptr;
}

void TRichEditKomLinks::FollowLink(int32_t position)
{
    const TKomLink *link = FindLinkAt(position);
    if (!link)
        return;
    switch (link->Kind) {
    case klText:
        Core::ReadingWindow()->ShowText(link->Number, true);
        break;
    case klConference:
        ViewCommands()->GoToConference(link->Number);
        break;
    default:
        OpenURL(link->URL);
        break;
    }
}

void TRichEditKomLinks::HandleMouse(QEvent *event)
{
    if (!Edit)
        return;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const int position = Platform::characterAtPoint(Edit, mouse->position().toPoint());
        // Qt sends press, release, double click, release. The second press arrives as
        // MouseButtonDblClick and sets -1, so the second release finds no matching start and the
        // link is followed once.
        const TKomLink *link = event->type() == QEvent::MouseButtonPress ? FindLinkAt(position) : nullptr;
        mPressedLink = link ? link->StartPos : -1;
        mPressPoint = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // Taken and reset before FollowLink runs, so one press counts for one release at most.
        const int pressed = mPressedLink;
        mPressedLink = -1;
        const QPoint point = mouse->position().toPoint();
        const int position = Platform::characterAtPoint(Edit, point);
        const TKomLink *link = FindLinkAt(position);
        // Moving 3 across and 4 down makes 7, still a click at Qt's usual threshold of 10; a
        // longer move is taken as selecting text.
        const bool dragged = (point - mPressPoint).manhattanLength() >= QApplication::startDragDistance();
        if (link && link->StartPos == pressed && !dragged)
            FollowLink(position);
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const int position = Platform::characterAtPoint(Edit, mouse->position().toPoint());
        Edit->viewport()->setCursor(FindLinkAt(position) ? Qt::PointingHandCursor : Qt::IBeamCursor);
        break;
    }
    default:
        break;
    }
}

// A reused detector still holds its former Edit and Links; Attach replaces the first and empties
// the second.
TRichEditKomLinks *AcquireKomLinks()
{
    Pool &pool = KomLinksPool();
    if (pool.Idle.empty())
        return new TRichEditKomLinks;
    TRichEditKomLinks *links = pool.Idle.back();
    pool.Idle.pop_back();
    return links;
}

// Ownership passes to the pool. Releasing the same detector twice would list it twice, and two
// views could then get it.
void ReleaseKomLinks(TRichEditKomLinks *links)
{
    if (links)
        KomLinksPool().Idle.push_back(links);
}

void ClassifyLink(const QByteArray &word, bool &isText, bool &isConference, bool &isAddress, QByteArray &address,
                  int32_t &confNo, int32_t &textNo)
{
    isText = false;
    isConference = false;
    isAddress = false;
    QByteArray trimmed = word;
    TrimCharSet(trimmed);
    bool ok = false;
    // Read as 64 bits, then limited: "3000000000" parses but does not fit 32 bits, so n becomes 0
    // and no number is looked up.
    const qint64 parsed = trimmed.toLongLong(&ok);
    const int32_t n = ok && parsed >= std::numeric_limits<int32_t>::min()
                              && parsed <= std::numeric_limits<int32_t>::max()
                          ? int32_t(parsed)
                          : 0;
    // Numbers below 1 are no object's: nothing is asked for them.
    if (n <= MaxConfNo) {
        // 1200 is tried as a conference and as a text, and both flags may end up true; 70000 is
        // tried as a text only.
        confNo = n;
        if (n >= 1) {
            QByteArray name;
            try {
                // An exception here means no usable name; it is swallowed so that the text and
                // address tests still run.
                GetConfName(n, name);
                isConference = true;
            } catch (const std::exception &) {
            }
        }
    }
    if (n >= 1 && GetTextStat(n)) {
        isText = true;
        textNo = n;
    }
    qsizetype position = 0;
    qsizetype length = 0;
    if (RegexpSearch(word, UrlPattern, &position, &length)) {
        isAddress = true;
        address = word.mid(position - 1, length);
    }
}

QUrl AddressToOpen(const QString &address)
{
    QString text = address;
    if (text.left(4).toUpper() == QLatin1String("URL:"))
        text = text.mid(4);
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return url.path().isEmpty() ? QUrl() : url;
    // Nothing else is let through: a file: address or one without a scheme ends in the null result
    // below. The host test drops an address that names no server.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp"))
        return url.host().isEmpty() ? QUrl() : url;
    return {};
}

bool OpenURL(const QString &address)
{
    const QUrl url = AddressToOpen(address);
    if (url.isEmpty())
        return false;
    // Copied, so a queued call keeps the opener chosen now even if SetUrlOpener replaces it before
    // the call runs.
    const TUrlOpener opener = urlOpener();
    QCoreApplication *app = QCoreApplication::instance();
    // The opener and the message box belong on the application's thread. From another thread the
    // call is queued and OpenURL returns before anything opens, so true means accepted, not
    // opened.
    if (!app || QThread::currentThread() == app->thread())
        openOrSay(opener, url);
    else
        QMetaObject::invokeMethod(app, [opener, url] { openOrSay(opener, url); }, Qt::QueuedConnection);
    return true;
}

void SetUrlOpener(TUrlOpener opener)
{
    urlOpener() = opener ? std::move(opener) : TUrlOpener(&defaultOpener);
}
