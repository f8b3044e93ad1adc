// The statistics windows as the rest of the program reaches them.
#pragma once

#include <cstdint>

class TConfStatisticsForm;
class TStatisiticsForm;
class TUserStatisticsForm;

namespace Ui {

// Registers the commands ShowStatistics, ShowUserStatistics and ShowConfStatistics (the
// number is the person or conference; 0 asks for one with the name dialog). Call before
// the application's windows are made.
void RegisterStatisticsWindows();

// A new window for every use, shown; null when the name dialog was cancelled.
TStatisiticsForm *ShowStatistics();
TUserStatisticsForm *ShowUserStatistics(int32_t person);
TConfStatisticsForm *ShowConfStatistics(int32_t conference);

} // namespace Ui
