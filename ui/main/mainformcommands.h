// What the main window's commands reach outside it: the save dialog (answered through the
// prompt interface, so tests script it), the opener of web addresses that the text views'
// "Open &URL" uses, and the help file's opener.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace Ui {

// The prompt-dialog name of the save dialog; its arguments are a map of "defaultExt",
// "fileName" and "filters", its value the chosen path.
inline constexpr char SaveDialogName[] = "SaveDialog1";
// The prompt-dialog name of the host list.
inline constexpr char ConfigListDialogName[] = "config-list";

// The chosen path; nothing when cancelled.
std::optional<QString> AskSaveFile(const QString &defaultExt, const QString &fileName);

// How "Open &URL" opens an address (the links' opener, which checks the kind of address).
void SetMainUrlOpener(std::function<bool(const QString &)> opener);

// Opens the help file (through the desktop unless replaced, as tests do).
void SetHelpOpener(std::function<void(const QString &)> opener);
void OpenHelpFile(const QString &file);

} // namespace Ui
