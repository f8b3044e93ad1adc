// The settings dialog: the personal settings kept in the user area on the server (alerts,
// activity messages, the reading window's key bindings, the text filter and reading and
// writing options). Each time it is shown it reads the user area again; "Ok" and "Apply"
// store the settings in memory, let the windows apply them and write the user area back as
// a new text.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TLyskomServerConfiguration;

class TConfigForm : public QDialog {
    Q_OBJECT

public:
    explicit TConfigForm(QWidget *parent = nullptr);

    // The settings edited; set by the opener before the dialog is shown.
    TLyskomServerConfiguration *Configuration = nullptr;

    // Fetches and loads the logged-on person's user area, waiting on the server at most 2 s.
    // True when it was read whole or the person has none yet; false when it could not be
    // read (or not in time).
    bool LoadFromServer();
    // Writes the user area as a new text and makes it the person's, waiting on the server
    // at most 2 s; failures go to the user message queue.
    void SaveToServer();

    // The session ended (Disconnect or a lost connection): the dialog closes without saving.
    void SessionEnded();

    // The save steps of "Ok" and "Apply"; false (nothing stored) when an edit holds
    // characters that cannot be sent.
    bool ApplyButtonClick();
    void OkButtonClick();
    void SetButtonClick();
    void AddButtonClick();
    void RemoveButtonClick();
    void DefaultButtonClick();

    QTabWidget *PageControl1 = nullptr;
    QPushButton *OkButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *ApplyButton = nullptr;

    // Alerts.
    QCheckBox *SoundAllMsgCheckBox = nullptr;
    QCheckBox *SoundPersMsgCheckBox = nullptr;
    QCheckBox *SoundPriTextCheckBox = nullptr;
    QLineEdit *SoundPriorityEdit = nullptr;
    QCheckBox *TrayAllMsgCheckBox = nullptr;
    QCheckBox *TrayPersMsgCheckBox = nullptr;
    QCheckBox *TrayPriTextCheckBox = nullptr;
    QLineEdit *TrayPriorityEdit = nullptr;
    QCheckBox *FocusAllMsgCheckBox = nullptr;
    QCheckBox *FocusPersMsgCheckBox = nullptr;
    QCheckBox *FocusPriTextCheckBox = nullptr;
    QLineEdit *FocusPriorityEdit = nullptr;

    // Activity messages.
    QTreeWidget *ListView1 = nullptr;
    QLineEdit *MessageEdit = nullptr;
    QPushButton *SetButton = nullptr;

    // Keyboard.
    QTreeWidget *KeyMapListView = nullptr;
    QPushButton *AddButton = nullptr;
    QPushButton *RemoveButton = nullptr;
    QPushButton *DefaultButton = nullptr;
    QLineEdit *NewKeymapEdit = nullptr;
    QComboBox *KeyboardCmdComboBox = nullptr;

    // Filter.
    QCheckBox *FilterAddedTextsCheckBox = nullptr;

    // Misc.
    QCheckBox *AutomaticLineWrapCheckBox = nullptr;
    QCheckBox *ReformatTextsCheckBox = nullptr;
    QCheckBox *MarkReadTextsCheckBox = nullptr;
    QCheckBox *ShowCommentedTextCheckBox = nullptr;
    QCheckBox *ShowSubjTreeCheckBox = nullptr;
    QCheckBox *AlignTextsToTopCheckBox = nullptr;
    QCheckBox *IndicateThreadLeaveMembershipCheckBox = nullptr;
    QCheckBox *MinimizeMainWinToTrayCheckBox = nullptr;
    QCheckBox *AutoInactiveMsgCheckBox = nullptr;
    QCheckBox *ThreadIntoNonMemberConfCheckBox = nullptr;

    // A key-list row's key sequence (Windows-1252) and the command key it saves.
    static QByteArray RowKeySequence(const QTreeWidgetItem *row);
    static QByteArray RowCommandKey(const QTreeWidgetItem *row);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void ActivitySelectionChanged();
    void KeyMapSelectionChanged();
    // A row in byte order of the key sequences, after the rows with an equal sequence.
    QTreeWidgetItem *AddKeyRow(const QByteArray &keys, const QByteArray &commandKey);
    // The check boxes and edits with their keys and the defaults the dialog shows.
    struct CheckSetting {
        QCheckBox *box;
        const char *key;
        bool checked;
    };
    struct EditSetting {
        QLineEdit *edit;
        const char *key;
        const char *defaultText;
    };
    QList<CheckSetting> mChecks;
    QList<EditSetting> mEdits;
    bool mShowing = false;
    bool mSessionEnded = false;
};
