/*
 * Opens the find and marked-texts windows and keeps weak pointers to them in one list, so that the
 * end of the session can reach each one still alive. Registration ties both commands to the open
 * functions and the disconnect event to CloseFindWindows, which stops the workers and hides the
 * windows without destroying them.
 */
#include "ui/find/findwindows.h"

#include "ui/find/findtextform.h"
#include "ui/find/viewmarksform.h"
#include "ui/main/commandregistry.h"
#include "ui/main/mainform.h"
#include "platform/gui/windowplacement.h"

#include <QList>
#include <QPointer>

#include <type_traits>

namespace Ui {

namespace {

QList<QPointer<QWidget>> &openWindows()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

template <typename Form>
Form *open()
{
    auto *form = new Form(MainForm.data());
    // Entries whose window has been destroyed read as null and are dropped here, so the list
    // doesn't grow with every use.
    openWindows().removeAll(QPointer<QWidget>());
    openWindows().append(form);
    if constexpr (std::is_same_v<Form, TFindTextForm>)
        form->FreeWhenClosed();
    Platform::PlaceOnScreen(form, false, MainForm.data());
    form->show();
    form->raise();
    form->activateWindow();
    return form;
}

} // namespace

TFindTextForm *OpenFindTextForm() { return open<TFindTextForm>(); }

TViewMarksForm *OpenViewMarksForm() { return open<TViewMarksForm>(); }

void CloseFindWindows()
{
    // Iterates over a copy, so the loop doesn't depend on the shared list staying unchanged.
    const QList<QPointer<QWidget>> windows = openWindows();
    for (const QPointer<QWidget> &window : windows) {
        if (auto *find = qobject_cast<TFindTextForm *>(window.data()))
            find->StopAndHide();
        else if (auto *marks = qobject_cast<TViewMarksForm *>(window.data()))
        {
            marks->StopWorker();
            marks->HideWindow();
        }
    }
}

void RegisterFindWindows()
{
    RegisterCommand(Commands::FindText, [](int32_t) { OpenFindTextForm(); });
    RegisterCommand(Commands::ViewMarkedTexts, [](int32_t) { OpenViewMarksForm(); });
    AddDisconnectHandler([] { CloseFindWindows(); });
}

} // namespace Ui
