// The writing windows as the rest of the program reaches them.
#pragma once

#include "core/writewindow.h"

#include <cstdint>

class TReadArticleForm;
class TWriteTextForm;
struct TReadWriteRequest;

namespace Ui {

// Registers the write-window opener and name dialog that Core::WriteWindowOpener hands
// out, and the factory of the main window's "GetNameForm". Call before the application's
// windows are made.
void RegisterWritingWindows();

// Asked before the program closes or the session ends: when write windows hold text not
// sent, asks once "Really trash this text?" (for several, how many), with the first of them
// brought forward; No (the default) keeps everything. On Yes those windows ask no more, and
// they close once the session has ended.
bool AskToTrashUnsentTexts();

// A new write window for the request (a child of the main window, in its document area
// when there is one), shown, ApplyPending called.
TWriteTextForm *OpenWriteWindow(const Core::TWriteRequest &request);
// Brings the reading window back after a write window closed: active, maximised again
// when it was, with the keyboard focus in its main view.
void ReturnToReadingWindow(TReadArticleForm *reading, bool maximize);
// The reading window's request as a write request.
Core::TWriteRequest WriteRequestFrom(const TReadWriteRequest &request);
// The presentation of a conference or person (kinds 1 persons, 2 conferences) and the
// message of the day of a conference.
TWriteTextForm *WritePresentation(int32_t conference, int kinds);
TWriteTextForm *WriteMessageOfTheDay(int32_t conference);

} // namespace Ui
