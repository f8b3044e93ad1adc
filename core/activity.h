// What the session is doing, as other users see it: the what-am-I-doing text
// (change-what-i-am-doing) and the user-active signal. Both are posted without waiting, so
// any thread may call them.
#pragma once

#include <QtGlobal>

#include <functional>

struct LyskomActivities {
    const char *Key;
    const char *Text; // what the settings dialog proposes for the activity's setting
};

constexpr int LyskomActivityCount = 8;
extern const LyskomActivities LyskomActivityTable[LyskomActivityCount];

// Posts change-what-i-am-doing with the stored text of the activity ("Activity-override"
// first, else "Activity-" and the row's key; the empty text when none is stored) when it
// differs from the text last sent. An index outside the table does nothing.
void SetActivity(int index);
// Posts user-active unless one went out less than 30 s ago (counting the start-up as one).
void SendUserActive();

namespace Core {

// The text last sent becomes "*" again, so the next SetActivity sends its text. Run at
// every log-on.
void ResetLastActivity();
// Start-up state: the text last sent "*", the last user-active now.
void ResetActivityState();

// The millisecond clock of the user-active rule; null restores the steady clock. Tests
// set it before ResetActivityState().
void SetActivityClock(std::function<qint64()> clock);

} // namespace Core
