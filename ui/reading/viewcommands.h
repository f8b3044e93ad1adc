// What the text views hand to other windows: the main window's commands that carry a
// number (a number of 0 or less makes the command ask for one), the reading window's copy
// command and its "Re&format text" check mark. The window that owns a command registers
// its implementation; until then, and in programs without those windows, a default that
// does nothing stands in. Called on the window thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class QAction;

class IViewCommands {
public:
    virtual ~IViewCommands() = default;

    // Texts.
    virtual void ReadText(int32_t textNo) {}
    virtual void MarkText(int32_t textNo) {}
    virtual void DeleteText(int32_t textNo) {}
    virtual void TextProperties(int32_t textNo) {}
    // Conferences and persons.
    virtual void ViewPresentation(int32_t confNo) {}
    virtual void ViewFAQ(int32_t confNo) {}
    virtual void ConfProperties(int32_t confNo) {}
    virtual void ConfStat(int32_t confNo) {}
    virtual void GoToConf(int32_t confNo) {}
    virtual void CopyConfNumber(int32_t confNo) {}
    virtual void CopyConfName(int32_t confNo) {}
    // GoToConference: a followed conference link.
    virtual void GoToConference(int32_t confNo) {}

    // The reading window's copy command and its reformat check mark.
    virtual void ClipboardCopy() {}
    virtual bool ReformatText() { return false; }

    // Whether the command (a method name above, "TextProperties") can run now: its window
    // exists and the session allows it.
    virtual bool Available(const char *command) { return true; }
    // The caption of the window's action that runs the command; empty keeps the item's own.
    virtual QString Caption(const char *command) { return QString(); }
};

// Marks a pop-up menu item as running the command: each time its menu opens, the item is
// enabled exactly when the command is available and shows that command's caption. The item's parent is its menu.
void BindViewCommand(QAction *item, const char *command);

// Registers the implementation; null restores the default that does nothing.
void RegisterViewCommands(std::shared_ptr<IViewCommands> commands);
// The registered implementation, never null.
std::shared_ptr<IViewCommands> ViewCommands();
