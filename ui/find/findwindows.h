// The find and marked-texts windows as the rest of the program reaches them.
#pragma once

class TFindTextForm;
class TViewMarksForm;

namespace Ui {

// Registers the commands FindText and ViewMarkedTexts and closes their windows when the
// session ends. Call before the application's windows are made.
void RegisterFindWindows();

// A new window of each kind for every use, shown.
TFindTextForm *OpenFindTextForm();
TViewMarksForm *OpenViewMarksForm();

// Closes every find and marked-texts window (what Disconnect does).
void CloseFindWindows();

} // namespace Ui
