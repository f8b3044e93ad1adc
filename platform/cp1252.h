// The program's 8-bit text is Windows-1252. These two functions are the only conversion
// between it and QString, at the windows' edge. The five bytes without a character
// (81, 8D, 8F, 90, 9D) map to the control characters of the same number, so every byte
// survives a round trip.
#pragma once

#include <QByteArray>
#include <QString>

namespace Platform {

// Characters that Windows-1252 cannot hold are left out of the result and listed, each
// once in the order of first appearance, in *unencodable (emptied first). Callers that
// send text refuse it while that list is not empty.
QByteArray toCp1252(const QString &text, QString *unencodable = nullptr);
QString fromCp1252(const QByteArray &bytes);

// True when every character of the text can be encoded.
bool isCp1252Encodable(const QString &text);

} // namespace Platform
