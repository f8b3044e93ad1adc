#include "core/textutils.h"

#include "core/regexp.h"

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

// Characters that begin a line that must stay on its own.
bool keepsLine(char ch)
{
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 32)
        return true;
    switch (c) {
    case ' ': case '!': case '"': case '#': case '\'': case '*': case '-': case '/':
    case '=': case '>': case '\\': case '^': case '~': case 168:
        return true;
    default:
        return false;
    }
}

bool endsWithCR(const QByteArray &text)
{
    return !text.isEmpty() && text.back() == CR;
}

} // namespace

void NormalizeViewText(QByteArray &text, bool reformat)
{
    qsizetype start = 0;
    while (start < text.size() && (text[start] == CR || text[start] == LF))
        ++start;
    text.remove(0, start);
    text.replace("\r\n", "\r");
    text.replace(LF, CR);
    if (reformat) {
        text = ReformatParagraphs(text);
        if (!endsWithCR(text))
            text.append(CR);
    }
    text.replace('\0', ' ');
    text.replace("\n", "");
    if (!endsWithCR(text))
        text.append(CR);
}

// One pass with an output buffer. What is not yet read is the input unchanged, so "among
// the last three characters of the current text" is "among the last three of the input".
QByteArray ReformatParagraphs(QByteArray text)
{
    const qsizetype n = text.size();
    QByteArray out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const char c = text[i];
        if (c != CR) {
            out.append(c);
            ++i;
            continue;
        }
        if (n - i <= 3) {
            if (i == n - 1) { // the very last character: removed
                ++i;
                continue;
            }
            out.append(' ');
            i += text[i + 1] == LF ? 2 : 1;
            continue;
        }
        // From here at least three characters follow the CR.
        if (text[i + 1] == LF && text[i + 2] == CR && text[i + 3] == LF) {
            out.append("\r\n\r\n");
            i += 4;
            continue;
        }
        if (text[i + 1] == CR) {
            out.append("\r\r");
            i += 2;
            continue;
        }
        if (text[i + 1] == LF) {
            if (keepsLine(text[i + 2]))
                out.append("\r\n");
            else
                out.append(' ');
            i += 2;
            continue;
        }
        out.append(keepsLine(text[i + 1]) ? CR : ' ');
        ++i;
    }
    return out;
}

void TrimCharSet(QByteArray &text, const QByteArray &set)
{
    static const QByteArray defaultSet(" #(),.:;<>[]{}");
    const QByteArray &chars = set.isEmpty() ? defaultSet : set;
    qsizetype end = text.size();
    while (end > 0 && chars.contains(text[end - 1]))
        --end;
    qsizetype start = 0;
    while (start < end && chars.contains(text[start]))
        ++start;
    text = text.mid(start, end - start);
}

QByteArray FormatDurationYDHMS(quint32 seconds)
{
    static const struct {
        quint32 unit;
        const char *name;
    } units[] = {{31536000, " Y "}, {86400, " D "}, {3600, " H "}, {60, " M "}};
    QByteArray text;
    for (const auto &u : units) {
        if (seconds > u.unit) {
            text += QByteArray::number(seconds / u.unit) + u.name;
            seconds %= u.unit;
        }
    }
    text += QByteArray::number(seconds) + " S";
    return text;
}

namespace {

// Deletes every match of pattern, one after the other, until none is left.
void removeAll(QByteArray &text, const QByteArray &pattern)
{
    qsizetype position = 0;
    qsizetype length = 0;
    while (RegexpSearch(text, pattern, &position, &length)) {
        if (length == 0)
            break; // none of the patterns can match empty; a guard against looping
        text.remove(position - 1, length);
    }
}

} // namespace

QByteArray CleanSubject(QByteArray text, int minimum)
{
    const QByteArray original = text;
    removeAll(text, QByteArrayLiteral(" *\\([^\\(\\)]*\\)"));
    static const char *const later[] = {
        " *\\[[^\\[\\]]*\\]",
        " *\\{[^\\{\\}]*\\}",
        " *\\<[^\\<\\>]*\\>",
        " *\\,.*",
        " *[\\.\\-\\~\\^\\\\\\_\\:\\;\\/\\]\\}\\>\\)].*",
    };
    for (const char *pattern : later) {
        if (text.size() <= minimum)
            break;
        removeAll(text, QByteArray(pattern));
    }
    // A name made only of removable parts would be shown as nothing at all.
    if (text.trimmed().isEmpty())
        return original;
    return text;
}
