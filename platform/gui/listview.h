// Copying a list view's rows as tab-separated text.
#pragma once

#include <QString>

class QAbstractItemView;

// The text the copy commands put on the clipboard: unless selectedOnly, a line of the
// column captions first; each row (every row, or only the selected ones) as its columns
// separated by TAB; lines separated by CR LF (without selectedOnly every row, the first
// included, is preceded by CR LF).
QString ListViewText(const QAbstractItemView *view, bool selectedOnly);

// Puts ListViewText on the clipboard. Window thread only.
void CopyListViewToClipboard(const QAbstractItemView *view, bool selectedOnly);
