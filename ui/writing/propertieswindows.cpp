#include "ui/writing/propertieswindows.h"

#include "core/prompts.h"
#include "core/writewindow.h"
#include "platform/gui/windowplacement.h"
#include "ui/main/commandregistry.h"
#include "ui/main/conferenceattributesform.h"
#include "ui/main/mainform.h"
#include "ui/writing/textrcpteditform.h"

namespace Ui {

TTextRcptEditForm *OpenTextProperties(int32_t textNo)
{
    if (textNo < 1) {
        const std::optional<QByteArray> typed = Core::InputBox("Edit text properties", "Global text number:");
        if (!typed)
            return nullptr;
        bool ok = false;
        textNo = typed->trimmed().toInt(&ok);
        if (!ok)
            textNo = -1;
        if (textNo == -1)
            return nullptr;
    }
    // Frees itself when closed; a text without status closes it at once.
    auto *form = new TTextRcptEditForm(MainForm);
    form->TextNo = textNo;
    Platform::PlaceOnScreen(form, true, MainForm.data());
    form->show();
    return form;
}

TConferenceAttributesForm *OpenConferenceProperties(int32_t confNo)
{
    if (confNo <= 0) {
        confNo = Core::WriteWindowOpener()->GetNameDialog("Edit conference properties", QByteArray(), 2);
        if (confNo <= 0)
            return nullptr;
    }
    // Owned by the main window and only hidden when closed; without a main window it is
    // freed on close instead.
    auto *form = new TConferenceAttributesForm(MainForm);
    if (!MainForm)
        form->setAttribute(Qt::WA_DeleteOnClose);
    form->ConfNo = confNo;
    form->show();
    return form;
}

void RegisterPropertiesWindows()
{
    RegisterCommand(Commands::TextProperties, [](int32_t number) { OpenTextProperties(number); });
    RegisterCommand(Commands::ConferenceProperties, [](int32_t number) { OpenConferenceProperties(number); });
}

} // namespace Ui
