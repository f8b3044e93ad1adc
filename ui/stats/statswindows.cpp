/*
 * Opens the statistics windows and connects them to the command registry and to disconnecting. A
 * command handler passes its number to a Show function, which settles the person or conference,
 * creates the form with the main window as its parent and hands it to shown(). That parent link is
 * also how the disconnect handler finds the open windows whose workers it has to stop.
 */
#include "ui/stats/statswindows.h"

#include "core/writewindow.h"
#include "platform/gui/windowplacement.h"
#include "ui/main/commandregistry.h"
#include "ui/main/mainform.h"
#include "ui/stats/confstatisticsform.h"
#include "ui/stats/statisticsform.h"
#include "ui/stats/userstatisticsform.h"

namespace Ui {

namespace {

// The number to show: the command's, or one the user picks (kinds 1 persons, 2
// conferences); 0 or less when the dialog was cancelled.
int32_t numberFor(int32_t number, int kinds)
{
    // A positive number opens its window without a dialog; 0 or a negative one asks, and the
    // answer replaces it.
    if (number > 0)
        return number;
    return Core::WriteWindowOpener()->GetNameDialog("View statistics", QByteArray(), kinds);
}

template <typename Form>
Form *shown(Form *form, bool centred)
{
    // Set before the window is shown, because showing can start a worker that later closes the
    // window by itself, and that close has to free it too. The placement also comes first, so the
    // window does not appear in one spot and jump to another.
    form->FreeWhenClosed();
    Platform::PlaceOnScreen(form, centred, MainForm.data());
    form->show();
    form->raise();
    form->activateWindow();
    return form;
}

} // namespace

TStatisiticsForm *ShowStatistics() { return shown(new TStatisiticsForm(MainForm.data()), false); }

TUserStatisticsForm *ShowUserStatistics(int32_t person)
{
    // The parameter is overwritten with the dialog's answer, so one test covers a cancelled dialog
    // however the number was obtained.
    person = numberFor(person, 1);
    if (person <= 0)
        return nullptr;
    return shown(TUserStatisticsForm::CreateForPerson(person, MainForm.data()), true);
}

TConfStatisticsForm *ShowConfStatistics(int32_t conference)
{
    conference = numberFor(conference, 2);
    if (conference <= 0)
        return nullptr;
    return shown(TConfStatisticsForm::CreateForConference(conference, MainForm.data()), true);
}

void RegisterStatisticsWindows()
{
    // The statistics of the client itself belong to no person or conference, so the command's
    // number is ignored.
    RegisterCommand(Commands::ShowStatistics, [](int32_t) { ShowStatistics(); });
    RegisterCommand(Commands::ShowUserStatistics, [](int32_t number) { ShowUserStatistics(number); });
    RegisterCommand(Commands::ShowConfStatistics, [](int32_t number) { ShowConfStatistics(number); });
    // The statistics workers belong to the session: Disconnect stops them.
    AddDisconnectHandler([] {
        // The main window may already be gone when the connection ends, and without it there is no
        // parent to search.
        if (!MainForm)
            return;
        for (TConfStatisticsForm *form : MainForm->findChildren<TConfStatisticsForm *>())
            form->StopWorker();
        // StopWorker on these windows only asks the thread to stop. The window stays open with the
        // rows it has received.
        for (TUserStatisticsForm *form : MainForm->findChildren<TUserStatisticsForm *>())
            form->StopWorker();
    });
}

} // namespace Ui
