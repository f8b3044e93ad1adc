// The settings dialogs as the rest of the program reaches them: the commands "Settings" and
// "WindowSettings" of the command registry, and how the dialogs make the other windows
// store and apply their settings.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QBoxLayout;
class QDialog;
class QPushButton;
class QWidget;

namespace Ui {

// Registers the two commands and the font dialog ("font" through the prompts: arguments
// the QFont to start from, Ok with the chosen QFont as the value). Call before the
// application's windows are made.
void RegisterSettingsWindows();

// The commands: the dialog made, shown modally and freed. The window-settings command
// then posts WM_APPLYSETTINGS to the main window, whether the dialog was confirmed or not.
void RunSettingsDialog();
void RunWindowSettingsDialog();

// How the commands run a dialog modally (QDialog::exec by default); tests answer here.
// An empty runner restores the default.
using ModalDialogRunner = std::function<int(QDialog &dialog)>;
void SetModalDialogRunner(ModalDialogRunner runner);

namespace Settings {

// A window's SaveSettings or ApplySettings: the main and the reading window directly,
// other windows (messages, active users) when they offer the method as invokable.
void SaveWindowSettings(QWidget *form);
void ApplyWindowSettings(QWidget *form);

// The dialogs' "Ok" (the default), "Cancel" and "Apply" row, at the right of the layout.
void AddOkCancelApply(QDialog *dialog, QBoxLayout *layout, QPushButton *&ok, QPushButton *&cancel,
                      QPushButton *&apply);

// The text as Windows-1252; false after telling the user which characters cannot be sent.
bool EncodeOrComplain(const QString &text, QByteArray &bytes);

} // namespace Settings

} // namespace Ui
