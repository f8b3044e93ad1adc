// The text-properties and conference-attributes windows as the main window's commands
// open them.
#pragma once

#include <cstdint>

class TConferenceAttributesForm;
class TTextRcptEditForm;

namespace Ui {

// Registers the commands TextProperties and ConferenceProperties. Call before the
// application's windows are made.
void RegisterPropertiesWindows();

// The commands: a number below 1 asks for one first. The window made and shown, null when
// the user cancelled.
TTextRcptEditForm *OpenTextProperties(int32_t textNo);
TConferenceAttributesForm *OpenConferenceProperties(int32_t confNo);

} // namespace Ui
