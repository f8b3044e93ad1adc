// The text views' commands as the main window carries them: each number-carrying command
// runs the main window's action with the number as its Tag; the copy command and the
// reformat check mark are the reading window's. Kept in a header so that only the program
// links the two windows' libraries together.
#pragma once

#include "ui/main/commandregistry.h"
#include "ui/main/mainform.h"
#include "ui/reading/customarticleviewform.h"
#include "ui/reading/readarticleform.h"
#include "ui/reading/viewcommands.h"

#include <QAction>
#include <QPointer>

class TMainViewCommands : public IViewCommands {
public:
    explicit TMainViewCommands(TReadArticleForm *form) : mForm(form) {}

    void ReadText(int32_t textNo) override { run("ReadTextAction", textNo); }
    void MarkText(int32_t textNo) override { run("MarkTextAction", textNo); }
    void DeleteText(int32_t textNo) override { run("DeleteTextAction", textNo); }
    void TextProperties(int32_t textNo) override { run("TextPropertiesAction", textNo); }
    void ViewPresentation(int32_t confNo) override { run("ViewPresentationAction", confNo); }
    void ViewFAQ(int32_t confNo) override { run("ViewFAQAction", confNo); }
    void ConfProperties(int32_t confNo) override { run("ConfPropertiesAction", confNo); }
    void ConfStat(int32_t confNo) override { run("ConfStatAction", confNo); }
    void GoToConf(int32_t confNo) override { run("GoToConfAction", confNo); }
    void CopyConfNumber(int32_t confNo) override { run("CopyConfNumberAction", confNo); }
    void CopyConfName(int32_t confNo) override { run("CopyConfNameAction", confNo); }
    void GoToConference(int32_t confNo) override { run("GoToConfAction", confNo); }

    void ClipboardCopy() override
    {
        if (mForm)
            mForm->Action("ClipboardCopyAction")->trigger();
    }
    bool ReformatText() override { return mForm && mForm->Action("ReformatTextAction")->isChecked(); }

    bool Available(const char *command) override
    {
        QAction *found = action(command);
        if (!found)
            return false;
        MainForm->UpdateCommandStates();
        return found->isEnabled();
    }

    // The menu items are the main window's actions: the same captions.
    QString Caption(const char *command) override
    {
        QAction *found = action(command);
        return found ? found->text() : QString();
    }

    // Shows the main view's last text again, as the reformat check mark now has it. Not
    // cleared first: the classic view's log holds the user messages no chat window took.
    static void ReshowLastText(TReadArticleForm *form)
    {
        if (!form || !form->MainView || form->ShownTexts.isEmpty())
            return;
        form->MainView->ShowText(form->ShownTexts.last());
    }

private:
    static QAction *action(const char *command)
    {
        const char *name = actionName(command);
        return MainForm && *name ? MainForm->Action(name) : nullptr;
    }

    // The main window's action of a view command, "" for none.
    static const char *actionName(const char *command)
    {
        const QByteArray name(command);
        return name == "ReadText"           ? "ReadTextAction"
               : name == "MarkText"         ? "MarkTextAction"
               : name == "DeleteText"       ? "DeleteTextAction"
               : name == "TextProperties"   ? "TextPropertiesAction"
               : name == "ViewPresentation" ? "ViewPresentationAction"
               : name == "ViewFAQ"          ? "ViewFAQAction"
               : name == "ConfProperties"   ? "ConfPropertiesAction"
               : name == "ConfStat"         ? "ConfStatAction"
               : name == "GoToConf"         ? "GoToConfAction"
               : name == "GoToConference"   ? "GoToConfAction"
               : name == "CopyConfNumber"   ? "CopyConfNumberAction"
               : name == "CopyConfName"     ? "CopyConfNameAction"
                                            : "";
    }

    static void run(const char *action, int32_t number)
    {
        if (MainForm)
            MainForm->RunWithTag(MainForm->Action(action), number);
    }

    QPointer<TReadArticleForm> mForm;
};
