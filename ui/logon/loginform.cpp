/*
 * Runs three dialogs over named configurations, each stored under a registry subkey of its own.
 * The host list adds, removes and marks configurations as default, and opens the host properties,
 * which edit one of them. The log-on dialog lists the same names, fills its fields from the chosen
 * one and hands the result out through Fields(). Passwords are kept in the keyring rather than in
 * the settings, and are looked up by configuration name together with server, port and user, so
 * those three have to be known before a password is read. Changes to the settings are written
 * directly, and the host list is rebuilt from them after each change.
 */
#include "ui/logon/loginform.h"

#include "core/lyskomconfiguration.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/prompts.h"

#include "platform/cp1252.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// The menu loop in Fill() and the range check in SetBuiltInServer() repeat the 9, so all three
// change together.
const TBuiltInServer BuiltInServers[9] = {
    {"LysKOM", "kom.lysator.liu.se", 4894},      {"LysLysKOM", "lyslyskom.lysator.liu.se", 4894},
    {"Update", "kom.update.uu.se", 4894},        {"Ludd", "kom.ludd.ltu.se", 4894},
    {"Stacken", "kom.stacken.kth.se", 4894},     {"CD", "kom.cd.chalmers.se", 4894},
    {"ACC", "kom.acc.umu.se", 4894},             {"HEM", "kom.hem.liu.se", 4894},
    {"DF", "kom.df.lth.se", 4894},
};
const char *const DefaultServerHost = "kom.lysator.liu.se";
const char *const InvalidConfigurationNameText = "A configuration name may not contain \"/\" or \"\\\".";
const char *const NoKeyringText = "The password cannot be saved: no keyring is available.";

namespace {

constexpr Qt::WindowFlags FixedDialog =
    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// The widgets hold QString, the settings and the keyring functions take code page 1252 bytes. q()
// goes towards the widgets and b() back from them.
QString q(const QByteArray &text) { return Platform::fromCp1252(text); }
QByteArray b(const QString &text) { return Platform::toCp1252(text); }

// A registry configuration on the named configuration's subkey.
std::unique_ptr<TLyskomRegistryConfiguration> configurationOf(const QByteArray &name)
{
    // Each call makes a separate object, so choosing a key here does not move the key of the
    // shared configuration. The host list passes an empty name to reach the place where
    // "DefaultConfiguration" is kept.
    auto configuration = std::make_unique<TLyskomRegistryConfiguration>();
    configuration->SetKey(TLyskomRegistryConfiguration::ConfigurationKeyPath(name));
    return configuration;
}

QByteArray nameOfKey(const QByteArray &key)
{
    // The backslash is part of the prefix: the root path followed by "\Home" gives "Home", while
    // the root path alone does not match and gives an empty name.
    const QByteArray prefix = TLyskomRegistryConfiguration::RootKeyPath + '\\';
    return key.startsWith(prefix) ? key.mid(prefix.size()) : QByteArray();
}

QLabel *buddyLabel(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // The buddy gets the focus when the label's & shortcut is pressed.
    label->setBuddy(buddy);
    return label;
}

// Asks the window system for the keys held at this moment; the modifiers of the last handled event
// could be out of date when the dialog opens.
bool shiftHeldNow() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); }

QIcon defaultMarker()
{
    // Eight pixels square, the same as the icon size the host list sets.
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(Qt::black);
    painter.drawEllipse(1, 1, 6, 6);
    return QIcon(pixmap);
}

} // namespace

// --- the log-on dialog -----------------------------------------------------------------------

bool (*TLoginForm::ShiftHeld)() = &shiftHeldNow;

TLoginForm::TLoginForm(QWidget *parent) : QDialog(parent, FixedDialog), Configuration(RegistryConfiguration)
{
    setWindowTitle(QStringLiteral("Login"));
    auto *layout = new QVBoxLayout(this);
    CfgComboBox = new QComboBox(this);
    CfgComboBox->setEditable(false);
    layout->addWidget(CfgComboBox);
    auto *grid = new QGridLayout;
    HostEdit = new QLineEdit(this);
    PortEdit = new QLineEdit(this);
    ProxyHostEdit = new QLineEdit(this);
    ProxyPortEdit = new QLineEdit(this);
    UseProxyCheckBox = new QCheckBox(QStringLiteral("&Use proxy"), this);
    UserEdit = new QLineEdit(this);
    IsNumberCheckBox = new QCheckBox(QStringLiteral("Is user n&umber"), this);
    PwdEdit = new QLineEdit(this);
    PwdEdit->setEchoMode(QLineEdit::Password);
    InvisibleCheckBox = new QCheckBox(QStringLiteral("&Invisible login"), this);
    // Hidden until showEvent() finds Shift held down.
    InvisibleCheckBox->setVisible(false);
    grid->addWidget(buddyLabel(QStringLiteral("&Host:"), HostEdit, this), 0, 0);
    grid->addWidget(HostEdit, 0, 1);
    grid->addWidget(buddyLabel(QStringLiteral("P&ort:"), PortEdit, this), 0, 2);
    grid->addWidget(PortEdit, 0, 3);
    grid->addWidget(buddyLabel(QStringLiteral("P&roxy host:"), ProxyHostEdit, this), 1, 0);
    grid->addWidget(ProxyHostEdit, 1, 1);
    grid->addWidget(buddyLabel(QStringLiteral("Proxy por&t:"), ProxyPortEdit, this), 1, 2);
    grid->addWidget(ProxyPortEdit, 1, 3);
    grid->addWidget(UseProxyCheckBox, 2, 1);
    grid->addWidget(buddyLabel(QStringLiteral("&Name:"), UserEdit, this), 3, 0);
    grid->addWidget(UserEdit, 3, 1);
    grid->addWidget(IsNumberCheckBox, 3, 2, 1, 2);
    grid->addWidget(buddyLabel(QStringLiteral("&Password:"), PwdEdit, this), 4, 0);
    grid->addWidget(PwdEdit, 4, 1);
    grid->addWidget(InvisibleCheckBox, 4, 2, 1, 2);
    layout->addLayout(grid);
    auto *buttons = new QDialogButtonBox(this);
    OkButton = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    OkButton->setDefault(true);
    CancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Keeps the dialog at the size its layout asks for, so it follows when the invisible-login box
    // appears or goes.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // activated comes from a choice by the user and not from setCurrentIndex(), so showEvent() has
    // to load the first configuration itself.
    connect(CfgComboBox, &QComboBox::activated, this, [this](int index) { ChooseConfiguration(index); });
    // A password from the keyring belongs to one server, port and user. Once the user edits one of
    // them it is cleared, so that it is not sent elsewhere. textEdited does not fire for
    // setText(), so FillFrom() does not trigger this. The proxy fields are left out because the
    // lookup does not use them.
    for (QLineEdit *edit : {HostEdit, PortEdit, UserEdit}) {
        connect(edit, &QLineEdit::textEdited, this, [this] {
            if (mPasswordFromKeyring) {
                PwdEdit->clear();
                mPasswordFromKeyring = false;
            }
        });
    }
    // From here on the password is the user's own, and later edits of host, port or name leave it
    // alone.
    connect(PwdEdit, &QLineEdit::textEdited, this, [this] { mPasswordFromKeyring = false; });
}

void TLoginForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog can be shown more than once; without this the names would pile up.
    CfgComboBox->clear();
    InvisibleCheckBox->setChecked(false);
    // Called through a pointer, so the key test can be replaced.
    InvisibleCheckBox->setVisible(ShiftHeld());
    TLyskomRegistryConfiguration root;
    root.SetKey(TLyskomRegistryConfiguration::RootKeyPath);
    const QByteArray defaultName = root.ReadString("DefaultConfiguration", "");
    const QList<QByteArray> names = root.ConfigurationNames();
    for (const QByteArray &name : names)
        CfgComboBox->addItem(q(name));
    // The box was filled in the order of names, so an index in one is valid in the other. With
    // names A and B and default B this is 1; an unknown default falls back to 0, and an empty list
    // to -1.
    const int at = names.indexOf(defaultName);
    CfgComboBox->setCurrentIndex(at >= 0 ? at : (names.isEmpty() ? -1 : 0));
    // The fields show the configuration the list shows, so that Ok logs on where the list
    // says; without any configuration they come from the key the configuration points at.
    if (CfgComboBox->currentIndex() >= 0)
        ChooseConfiguration(CfgComboBox->currentIndex());
    else
        FillFields(Configuration ? nameOfKey(Configuration->GetKey()) : QByteArray());
    PwdEdit->setFocus();
}

void TLoginForm::ChooseConfiguration(int index)
{
    // An index of -1 means that the list has no entry to read.
    if (!Configuration || index < 0)
        return;
    // Read through an object of its own: the shared configuration keeps its key, so no other
    // thread reads through a briefly switched one.
    const QByteArray name = b(CfgComboBox->itemText(index));
    // The temporary configuration lives until the end of this statement, long enough for
    // FillFrom() to read from it.
    FillFrom(configurationOf(name).get(), name);
}

void TLoginForm::FillFields(const QByteArray &name)
{
    // The values come from the key the shared configuration points at; the name serves only to
    // look up the password.
    FillFrom(Configuration, name);
}

void TLoginForm::FillFrom(TLyskomConfiguration *c, const QByteArray &name)
{
    if (!c)
        return;
    // Host, port and user are set before the password is looked up, because the lookup takes them
    // from the fields.
    HostEdit->setText(q(c->ReadString("Server", DefaultServerHost)));
    PortEdit->setText(q(c->ReadString("Port", "4894")));
    ProxyHostEdit->setText(q(c->ReadString("ProxyServer", DefaultServerHost)));
    ProxyPortEdit->setText(q(c->ReadString("ProxyPort", "4894")));
    UseProxyCheckBox->setChecked(c->ReadBool("UseProxy", false));
    // The proxy fields show their stored values even when the proxy is off, but can't be edited
    // then.
    ProxyHostEdit->setEnabled(UseProxyCheckBox->isChecked());
    ProxyPortEdit->setEnabled(UseProxyCheckBox->isChecked());
    UserEdit->setText(q(c->ReadString("User", "")));
    QByteArray password;
    mPasswordFromKeyring = false;
    // The keyring is asked only when "SavePwd" is set. The flag becomes true only after a
    // successful read, and it is what lets an edit of the host clear the field.
    if (c->ReadBool("SavePwd", false)
        && ReadConfigurationPassword(name, b(HostEdit->text()), b(PortEdit->text()), b(UserEdit->text()), password))
        mPasswordFromKeyring = true;
    // Set in every case: with "SavePwd" off the buffer is still empty, which removes the password
    // of the configuration shown before.
    PwdEdit->setText(q(password));
    // Overwrites this copy of the password; the field keeps its own.
    password.fill('\0');
}

QVariantMap TLoginForm::Fields() const
{
    // Texts go out as code page 1252 byte arrays and the check boxes as bool. The ports are text
    // as typed, not checked for being numbers. "Configuration" is empty when the list has no
    // entry.
    return QVariantMap{{"Configuration", b(CfgComboBox->currentText())},
                       {"Server", b(HostEdit->text())},
                       {"Port", b(PortEdit->text())},
                       {"ProxyServer", b(ProxyHostEdit->text())},
                       {"ProxyPort", b(ProxyPortEdit->text())},
                       {"User", b(UserEdit->text())},
                       {"Pwd", b(PwdEdit->text())},
                       {"IsNumber", IsNumberCheckBox->isChecked()},
                       {"Invisible", InvisibleCheckBox->isChecked()},
                       {"UseProxy", UseProxyCheckBox->isChecked()}};
}

// --- host properties ---------------------------------------------------------------------------

THostConfigForm::THostConfigForm(TLyskomRegistryConfiguration *configuration, const QByteArray &name, QWidget *parent)
    : QDialog(parent, FixedDialog), Configuration(configuration), mName(name)
{
    // The configuration is borrowed, not owned, and must outlive the dialog;
    // HostPropertiesDialog() sees to that.
    setWindowTitle(QStringLiteral("Host properties"));
    auto *layout = new QVBoxLayout(this);

    auto *server = new QGroupBox(QStringLiteral("Server"), this);
    auto *serverLayout = new QGridLayout(server);
    HostEdit = new QLineEdit(server);
    PortEdit = new QLineEdit(server);
    SetDefaultButton = new QPushButton(QStringLiteral("Set default"), server);
    serverLayout->addWidget(buddyLabel(QStringLiteral("Host &name:"), HostEdit, server), 0, 0);
    serverLayout->addWidget(HostEdit, 0, 1);
    serverLayout->addWidget(buddyLabel(QStringLiteral("&Port:"), PortEdit, server), 1, 0);
    serverLayout->addWidget(PortEdit, 1, 1);
    serverLayout->addWidget(SetDefaultButton, 1, 2);
    layout->addWidget(server);

    auto *proxy = new QGroupBox(QStringLiteral("Web proxy"), this);
    auto *proxyLayout = new QGridLayout(proxy);
    EnableProxyCheckBox = new QCheckBox(QStringLiteral("Enable proxy support"), proxy);
    ProxyServerEdit = new QLineEdit(proxy);
    ProxyPortEdit = new QLineEdit(proxy);
    proxyLayout->addWidget(EnableProxyCheckBox, 0, 0, 1, 2);
    proxyLayout->addWidget(buddyLabel(QStringLiteral("&Server name:"), ProxyServerEdit, proxy), 1, 0);
    proxyLayout->addWidget(ProxyServerEdit, 1, 1);
    proxyLayout->addWidget(buddyLabel(QStringLiteral("P&ort:"), ProxyPortEdit, proxy), 2, 0);
    proxyLayout->addWidget(ProxyPortEdit, 2, 1);
    layout->addWidget(proxy);

    auto *user = new QGroupBox(QStringLiteral("User"), this);
    auto *userLayout = new QGridLayout(user);
    NameEdit = new QLineEdit(user);
    SavePwdCheckBox = new QCheckBox(QStringLiteral("&Save password"), user);
    PwdEdit = new QLineEdit(user);
    PwdEdit->setEchoMode(QLineEdit::Password);
    userLayout->addWidget(buddyLabel(QStringLiteral("&Name:"), NameEdit, user), 0, 0);
    userLayout->addWidget(NameEdit, 0, 1);
    userLayout->addWidget(SavePwdCheckBox, 1, 1);
    userLayout->addWidget(buddyLabel(QStringLiteral("P&assword:"), PwdEdit, user), 2, 0);
    userLayout->addWidget(PwdEdit, 2, 1);
    layout->addWidget(user);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // Everything is written on Ok, before the dialog closes. Cancel writes nothing, so edits made
    // until then are lost.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        Store();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    ServerMenu = new QMenu(this);
    connect(SetDefaultButton, &QPushButton::clicked, this,
            [this] { ServerMenu->popup(SetDefaultButton->mapToGlobal(SetDefaultButton->rect().bottomLeft())); });
    // clicked is sent for the user's clicks and not for setChecked(), so Fill() sets the enabled
    // state of the two fields itself.
    connect(EnableProxyCheckBox, &QCheckBox::clicked, this, [this](bool on) {
        ProxyServerEdit->setEnabled(on);
        ProxyPortEdit->setEnabled(on);
    });
}

void THostConfigForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The fields are read anew at each showing, which drops edits left over from an earlier one.
    Fill();
}

void THostConfigForm::Fill()
{
    TLyskomRegistryConfiguration *c = Configuration;
    // These three come first, as the password lookup below reads them back from the fields.
    HostEdit->setText(q(c->ReadString("Server", DefaultServerHost)));
    PortEdit->setText(q(c->ReadString("Port", "4894")));
    NameEdit->setText(q(c->ReadString("User", "")));
    // The saved password is shown whatever "SavePwd" says, as long as it still belongs to
    // this server, port and user.
    QByteArray password;
    ReadConfigurationPassword(mName, b(HostEdit->text()), b(PortEdit->text()), b(NameEdit->text()), password);
    PwdEdit->setText(q(password));
    password.fill('\0');
    // Any state other than cbChecked counts as off.
    EnableProxyCheckBox->setChecked(c->ReadCheckBoxState("UseProxy", cbUnchecked) == cbChecked);
    ProxyServerEdit->setText(q(c->ReadString("ProxyServer", "")));
    ProxyPortEdit->setText(q(c->ReadString("ProxyPort", "")));
    ProxyServerEdit->setEnabled(EnableProxyCheckBox->isChecked());
    ProxyPortEdit->setEnabled(EnableProxyCheckBox->isChecked());
    SavePwdCheckBox->setChecked(c->ReadCheckBoxState("SavePwd", cbUnchecked) == cbChecked);
    // Without this a second showing would list the servers twice.
    ServerMenu->clear();
    for (int row = 0; row < 9; ++row)
        ServerMenu->addAction(q(BuiltInServers[row].Name), this, [this, row] { SetBuiltInServer(row); });
}

void THostConfigForm::SetBuiltInServer(int row)
{
    // Keeps the index inside the table of nine.
    if (row < 0 || row >= 9)
        return;
    // Changes the two fields only; nothing is stored until Ok, and user and password stay as they
    // are.
    HostEdit->setText(q(BuiltInServers[row].Host));
    PortEdit->setText(QString::number(BuiltInServers[row].Port));
}

void THostConfigForm::Store()
{
    TLyskomRegistryConfiguration *c = Configuration;
    // Taken once, so that the settings and the keyring entry get the same three values. A later
    // lookup compares them, and a difference would make the saved password unusable.
    const QByteArray host = b(HostEdit->text()), port = b(PortEdit->text()), user = b(NameEdit->text());
    c->WriteString("Server", host);
    c->WriteString("Port", port);
    c->WriteString("User", user);
    // "Pwd" in the settings file stays empty; a saved password goes to the keyring.
    c->WriteString("Pwd", "");
    // Stays false unless the keyring took the password, and decides below what "SavePwd" becomes.
    bool saved = false;
    if (SavePwdCheckBox->isChecked()) {
        QByteArray password = b(PwdEdit->text());
        // On failure the user is told and the rest of the settings is still stored.
        saved = SaveConfigurationPassword(mName, host, port, user, password);
        password.fill('\0');
        if (!saved)
            Core::MessageBox("Ombrel", NoKeyringText);
    } else {
        // Unticking the box also removes a password saved earlier, instead of leaving it in the
        // keyring.
        ForgetConfigurationPassword(mName);
    }
    c->WriteCheckBoxState("UseProxy", EnableProxyCheckBox->isChecked() ? cbChecked : cbUnchecked);
    c->WriteString("ProxyServer", b(ProxyServerEdit->text()));
    c->WriteString("ProxyPort", b(ProxyPortEdit->text()));
    // Written last, when the outcome is known. Box ticked and password saved gives cbChecked;
    // ticked but no keyring gives cbUnchecked, so the log-on dialog does not look for a password
    // that was not stored.
    c->WriteCheckBoxState("SavePwd", SavePwdCheckBox->isChecked() && saved ? cbChecked : cbUnchecked);
}

int HostPropertiesDialog(const QByteArray &name, QWidget *parent)
{
    // Declared before the form, so it is destroyed after the form that points to it.
    const std::unique_ptr<TLyskomRegistryConfiguration> configuration = configurationOf(name);
    THostConfigForm form(configuration.get(), name, parent);
    return form.exec();
}

// --- the host list -----------------------------------------------------------------------------

int (*TConfigListForm::OpenHostProperties)(const QByteArray &name, QWidget *parent) = &HostPropertiesDialog;

TConfigListForm::TConfigListForm(QWidget *parent) : QDialog(parent, FixedDialog)
{
    setWindowTitle(QStringLiteral("Host list"));
    auto *layout = new QHBoxLayout(this);
    auto *hosts = new QGroupBox(QStringLiteral("&Hosts"), this);
    auto *hostsLayout = new QVBoxLayout(hosts);
    ListView1 = new QTreeWidget(hosts);
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Host"), QStringLiteral("Port")});
    ListView1->setColumnWidth(0, 100);
    ListView1->setColumnWidth(1, 120);
    // Matches the 8 by 8 marker; a larger size would leave empty space beside the names.
    ListView1->setIconSize(QSize(8, 8));
    ListView1->setMinimumWidth(300);
    hostsLayout->addWidget(ListView1);
    layout->addWidget(hosts);
    auto *buttons = new QVBoxLayout;
    DoneButton = new QPushButton(QStringLiteral("Done"), this);
    DoneButton->setDefault(true);
    AddButton = new QPushButton(QStringLiteral("&Add..."), this);
    RemoveButton = new QPushButton(QStringLiteral("&Remove"), this);
    PropertiesButton = new QPushButton(QStringLiteral("&Properties..."), this);
    DefaultButton = new QPushButton(QStringLiteral("Default"), this);
    for (QPushButton *button : {DoneButton, AddButton, RemoveButton, PropertiesButton, DefaultButton})
        buttons->addWidget(button);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(DoneButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(AddButton, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString name = QInputDialog::getText(this, QStringLiteral("Add configuration"),
                                                   QStringLiteral("Configuration name:"), QLineEdit::Normal, QString(), &ok);
        // ok tells Cancel from an empty entry: both can give an empty text, but only the confirmed
        // one goes on to AddConfiguration().
        if (ok)
            AddConfiguration(b(name));
    });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveSelected(); });
    connect(PropertiesButton, &QPushButton::clicked, this, [this] { PropertiesOfSelected(); });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { PropertiesOfSelected(); });
    connect(DefaultButton, &QPushButton::clicked, this, [this] { MakeSelectedDefault(); });
    // Properties, Remove and Default act on the selected row, so they are enabled along with the
    // selection.
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
}

void TConfigListForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    const std::unique_ptr<TLyskomRegistryConfiguration> root = configurationOf(QByteArray());
    // Read before Refill(), which compares each name with DefaultName to place the marker.
    DefaultName = root->ReadString("DefaultConfiguration", "");
    Refill();
}

void TConfigListForm::Refill()
{
    // Deletes the rows, so pointers to them and the selection do not survive a Refill(). Callers
    // take the name they need beforehand.
    ListView1->clear();
    const std::unique_ptr<TLyskomRegistryConfiguration> root = configurationOf(QByteArray());
    for (const QByteArray &name : root->ConfigurationNames()) {
        const std::unique_ptr<TLyskomRegistryConfiguration> c = configurationOf(name);
        // Given the list as its parent, the row is added to it and owned by it.
        auto *row = new QTreeWidgetItem(ListView1);
        row->setText(0, q(name));
        row->setText(1, q(c->ReadString("Server", "")));
        row->setText(2, q(c->ReadString("Port", "")));
        if (name == DefaultName)
            row->setIcon(0, defaultMarker());
    }
    ListView1->clearSelection();
    // Called directly, since the selection signal may not come when nothing was selected before.
    UpdateButtons();
}

void TConfigListForm::UpdateButtons()
{
    const bool selected = !ListView1->selectedItems().isEmpty();
    PropertiesButton->setEnabled(selected);
    RemoveButton->setEnabled(selected);
    DefaultButton->setEnabled(selected);
}

QByteArray TConfigListForm::SelectedName() const
{
    const QList<QTreeWidgetItem *> rows = ListView1->selectedItems();
    // An empty result can mean that no row is selected, so the callers that act on the name test
    // the selection first.
    return rows.isEmpty() ? QByteArray() : b(rows.first()->text(0));
}

void TConfigListForm::AddConfiguration(const QByteArray &name)
{
    // Checked before anything is opened, as the name becomes part of a key path and a slash or
    // backslash would split it.
    if (!TLyskomRegistryConfiguration::IsValidConfigurationName(name)) {
        Core::MessageBox("Ombrel", InvalidConfigurationNameText);
        return;
    }
    const std::unique_ptr<TLyskomRegistryConfiguration> root = configurationOf(QByteArray());
    // An empty name has no subkey to create.
    if (!name.isEmpty()) {
        const std::unique_ptr<TLyskomRegistryConfiguration> c = configurationOf(name);
        // Opening the subkey creates it; an existing one keeps its values.
        c->ReadString("Server", "");
    }
    // The first configuration becomes the default: with none set, adding "Home" makes it "Home",
    // and adding "Work" after that changes nothing.
    if (root->ReadString("DefaultConfiguration", "").isEmpty()) {
        root->WriteString("DefaultConfiguration", name);
        DefaultName = name;
    }
    // By now the configuration exists, and cancelling the properties does not take it back. A name
    // already in use simply opens its properties. The call goes through a pointer, so another
    // dialog can take its place.
    OpenHostProperties(name, this);
    Refill();
}

void TConfigListForm::RemoveSelected()
{
    const QList<QTreeWidgetItem *> rows = ListView1->selectedItems();
    if (rows.isEmpty())
        return;
    // Copied out of the row, which Refill() deletes at the end.
    const QByteArray name = b(rows.first()->text(0));
    const std::unique_ptr<TLyskomRegistryConfiguration> root = configurationOf(QByteArray());
    // A removed default leaves none, and the next configuration added takes its place. Until then
    // the log-on dialog starts with the first name in its list.
    if (root->ReadString("DefaultConfiguration", "") == name) {
        root->WriteString("DefaultConfiguration", "");
        DefaultName.clear();
    }
    // The password lies outside the settings, so deleting the configuration alone would leave it
    // in the keyring.
    ForgetConfigurationPassword(name);
    root->DeleteConfiguration(name);
    Refill();
}

void TConfigListForm::PropertiesOfSelected()
{
    if (ListView1->selectedItems().isEmpty())
        return;
    OpenHostProperties(SelectedName(), this);
    // The server or port may have changed. The rebuilt list has no selection.
    Refill();
}

void TConfigListForm::MakeSelectedDefault()
{
    if (ListView1->selectedItems().isEmpty())
        return;
    // Read before Refill(), which clears the selection. The marker follows DefaultName in memory,
    // so it can move before the setting is written.
    DefaultName = SelectedName();
    Refill();
    configurationOf(QByteArray())->WriteString("DefaultConfiguration", DefaultName);
}
