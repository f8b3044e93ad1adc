// Connection configurations: the host list, the host properties of one configuration and
// the log-on dialog. Configurations are groups of the machine-local settings; a saved
// password lives in the keyring with the server, port and user it was saved for.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;
class TLyskomConfiguration;
class TLyskomRegistryConfiguration;

struct TBuiltInServer {
    const char *Name;
    const char *Host;
    int Port;
};
extern const TBuiltInServer BuiltInServers[9];
extern const char *const DefaultServerHost;

// The message shown where a typed configuration name holds "/" or "\".
extern const char *const InvalidConfigurationNameText;
// Shown when a password was to be saved and no keyring answered.
extern const char *const NoKeyringText;

class TLoginForm : public QDialog {
public:
    // Bound to RegistryConfiguration.
    explicit TLoginForm(QWidget *parent = nullptr);

    // The dialog's fields as the log-on reads them ("Configuration" the chosen entry).
    QVariantMap Fields() const;
    // Fills the fields from the key the configuration points at now; name is that
    // configuration's (for its saved password).
    void FillFields(const QByteArray &name);
    void ChooseConfiguration(int index);

    TLyskomRegistryConfiguration *Configuration;
    QComboBox *CfgComboBox;
    QLineEdit *HostEdit;
    QLineEdit *PortEdit;
    QLineEdit *ProxyHostEdit;
    QLineEdit *ProxyPortEdit;
    QCheckBox *UseProxyCheckBox;
    QLineEdit *UserEdit;
    QCheckBox *IsNumberCheckBox;
    QLineEdit *PwdEdit;
    QCheckBox *InvisibleCheckBox;
    QPushButton *OkButton;
    QPushButton *CancelButton;

    // Whether Shift counts as held when the dialog is shown (tests set it).
    static bool (*ShiftHeld)();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FillFrom(TLyskomConfiguration *configuration, const QByteArray &name);
    // A password filled from the keyring is dropped as soon as the server, port or user it
    // belongs to is changed.
    bool mPasswordFromKeyring = false;
};

class THostConfigForm : public QDialog {
public:
    THostConfigForm(TLyskomRegistryConfiguration *configuration, const QByteArray &name, QWidget *parent = nullptr);

    void Fill();
    void Store();
    void SetBuiltInServer(int row);

    TLyskomRegistryConfiguration *Configuration;
    QByteArray mName;
    QLineEdit *HostEdit;
    QLineEdit *PortEdit;
    QPushButton *SetDefaultButton;
    QCheckBox *EnableProxyCheckBox;
    QLineEdit *ProxyServerEdit;
    QLineEdit *ProxyPortEdit;
    QLineEdit *NameEdit;
    QCheckBox *SavePwdCheckBox;
    QLineEdit *PwdEdit;
    QMenu *ServerMenu;

protected:
    void showEvent(QShowEvent *event) override;
};

// Opens the host properties of the named configuration modally; the dialog's result.
int HostPropertiesDialog(const QByteArray &name, QWidget *parent = nullptr);

class TConfigListForm : public QDialog {
public:
    explicit TConfigListForm(QWidget *parent = nullptr);

    void Refill();
    // The buttons' work; name for Add is the typed text.
    void AddConfiguration(const QByteArray &name);
    void RemoveSelected();
    void PropertiesOfSelected();
    void MakeSelectedDefault();
    QByteArray SelectedName() const;

    QByteArray DefaultName;
    QTreeWidget *ListView1;
    QPushButton *DoneButton;
    QPushButton *AddButton;
    QPushButton *RemoveButton;
    QPushButton *PropertiesButton;
    QPushButton *DefaultButton;

    // Opens the host properties (tests replace it).
    static int (*OpenHostProperties)(const QByteArray &name, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void UpdateButtons();
};
