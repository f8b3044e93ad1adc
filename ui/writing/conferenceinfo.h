// The conference-information commands: how many texts remain unread (on the server, or
// only for now), and a conference's or person's FAQ, presentation and message of the day:
// view them, write a new one, remove the message of the day. Problems are shown in plain
// message boxes captioned "Ombrel"; requests go through the core.
//
// Window thread only.
#pragma once

#include <cstdint>

namespace Ui {

// conference: the proposal (0: none), then the conference chosen.
void SetUnreadOrPostpone(int32_t &conference, bool postpone);
void ViewConferenceFAQ(int32_t conference);
void ViewPresentation(int32_t conference);
// The write window for the presentation of a conference or person, addressed to the
// presentation conference of its kind (a letterbox is a person).
void WritePresentationOf(int32_t conference);
// kinds: 1 persons, 2 conferences, 3 both.
void ChangePresentation(int kinds);
// Asks for a conference (unless given one above 0) and opens the write window for its FAQ.
void ChangeFAQ(int32_t conference = 0);
void SetMessageOfTheDay(int kinds);
// The write window for the message of the day, the conference's object made afresh.
void SetMessageOfTheDayOf(int32_t conference);
void RemoveMessageOfTheDay(int kinds);

} // namespace Ui
