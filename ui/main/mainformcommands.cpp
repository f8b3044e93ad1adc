// The main window's command surface: the menu bar, the two action lists, the commands that
// carry a number in their Tag, the administrator, help and trace-log commands and the debug
// dump. Commands whose windows other families provide run through the command registry and
// stay disabled while no handler is registered.
#include "ui/main/mainform.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/prompts.h"
#include "core/readingwindow.h"
#include "core/requests.h"
#include "core/usermessagequeue.h"
#include "core/writewindow.h"
#include "platform/cp1252.h"
#include "ui/main/commandregistry.h"
#include "ui/main/debugdump.h"
#include "ui/main/eventlogform.h"
#include "ui/main/mainformcommands.h"
#include "ui/main/statusbar.h"
#include "ui/main/windowprompts.h"
#include "ui/logon/loginform.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QUrl>
#include <QVariantMap>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The registry command an entry runs, kept on the entry.
constexpr char CommandProperty[] = "registryCommand";
// The entry needs a session.
constexpr char OnlineProperty[] = "needsSession";

// Answers the file dialogs (and their scripted stand-ins in tests).
Core::PromptReply runSaveDialog(const Core::PromptRequest &request)
{
    // The keys read here are the ones AskSaveFile inserts, so the two must change together. A key
    // that is missing reads as an empty string or an empty list, without any error.
    const QVariantMap arguments = request.arguments.toMap();
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(arguments.value(QStringLiteral("defaultExt")).toString());
    dialog.setNameFilters(arguments.value(QStringLiteral("filters")).toStringList());
    const QString proposed = arguments.value(QStringLiteral("fileName")).toString();
    const QFileInfo info(proposed);
    // Only an absolute proposal whose folder exists moves the dialog. A bare name such as
    // "ombrel.log" leaves the dialog in its own starting folder and fills in just the name.
    if (info.isAbsolute() && info.dir().exists())
        dialog.setDirectory(info.dir());
    dialog.selectFile(info.fileName());
    // The dialog asks before overwriting; the folder must exist for the name to be chosen.
    Core::PromptReply reply;
    // On cancel the reply goes back untouched, without Ok or a file name, and AskSaveFile turns
    // that into an empty optional.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return reply;
    reply.result = Core::PromptResult::Ok;
    reply.value = dialog.selectedFiles().first();
    return reply;
}

// A decimal number as typed; -1 when it is none.
int32_t typedNumber(const QByteArray &text)
{
    // Blanks around the number are dropped, so " 12 " gives 12, while "12a", an empty text or a
    // value too large for 32 bits gives -1. A typed "-5" is a valid number and comes back as -5,
    // so callers test a range and not just -1.
    bool ok = false;
    const int32_t value = text.trimmed().toInt(&ok, 10);
    return ok ? value : -1;
}

// An empty optional means the question was given up. A typed text that is no number still comes
// back as text, and typedNumber sorts it out afterwards.
std::optional<QByteArray> askTextNumber(const QByteArray &caption)
{
    return Core::InputBox(caption, "Global text number:");
}

// The kinds used by the callers are 1 for persons, 2 for conferences and 3 for the FAQ command.
// Callers take -1 as "nothing chosen", and some of them refuse 0 as well.
int32_t nameDialog(const QByteArray &caption, int kinds)
{
    return Core::WriteWindowOpener()->GetNameDialog(caption, QByteArray(), kinds);
}

// A question with its own default button.
Core::PromptResult askWarning(const QByteArray &text, bool yesDefault)
{
    // The default button decides what a careless Enter does: deleting a text passes true and so
    // defaults to Yes, shutting down the server passes false and defaults to No.
    Core::PromptRequest request;
    request.kind = Core::PromptKind::Question;
    request.caption = "Ombrel";
    request.text = text;
    request.buttons = Core::PromptButtons::YesNo;
    request.icon = Core::PromptIcon::Warning;
    request.defaultButton = yesDefault ? Core::PromptResult::Yes : Core::PromptResult::No;
    return Core::Prompts()->Ask(request).result;
}

// The text is in code page 1252, so a caller holding a QString converts it with Platform::toCp1252
// first.
void showMessage(const QByteArray &text, Core::PromptIcon icon = Core::PromptIcon::None)
{
    Core::MessageBox("Ombrel", text, Core::PromptButtons::Ok, icon);
}

// Why the trace file cannot be written, empty when it can: its folder is made when missing
// and the file opened for appending, both for the user alone as the library makes them.
QString traceFileProblem(const QString &name)
{
    // A name without a folder is resolved against the current directory, so the folder tested
    // below is always a full path.
    const QFileInfo info(name);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            return QStringLiteral("the folder \"%1\" cannot be made").arg(folder);
        // The permissions are narrowed only for a folder made here. One that already existed keeps
        // what its owner gave it.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Opening the file is the real test, since it meets the same permissions and path errors that
    // writing would. O_APPEND without truncation leaves an earlier log intact, and a missing file
    // is left behind empty. Mode 0600 counts only when the file is created here.
    const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return {};
}

// The opener lives in a function-local static, built on first use, and is handed out by reference
// so that SetMainUrlOpener can replace it and OpenURLActionExecute can call it. It starts empty.
std::function<bool(const QString &)> &urlOpener()
{
    static std::function<bool(const QString &)> opener;
    return opener;
}

} // namespace

namespace Ui {

// The new opener replaces any earlier one. Passing an empty function switches opening off, because
// OpenURLActionExecute tests it before the call.
void SetMainUrlOpener(std::function<bool(const QString &)> opener)
{
    urlOpener() = std::move(opener);
}

// The question goes through Core::RunDialog under SaveDialogName, not straight to a QFileDialog,
// so whichever handler is registered under that name gives the answer. CreateCommands registers
// runSaveDialog for it.
std::optional<QString> AskSaveFile(const QString &defaultExt, const QString &fileName)
{
    QVariantMap arguments;
    arguments.insert(QStringLiteral("defaultExt"), defaultExt);
    arguments.insert(QStringLiteral("fileName"), fileName);
    arguments.insert(QStringLiteral("filters"), QStringList{QStringLiteral("Log files (*.log)"),
                                                             QStringLiteral("All files (*)")});
    // An Ok with an empty file name counts as a cancel too, so callers that get a value can rely
    // on it not being empty.
    const Core::PromptReply reply = Core::RunDialog(SaveDialogName, arguments);
    if (reply.result != Core::PromptResult::Ok || reply.value.toString().isEmpty())
        return std::nullopt;
    return reply.value.toString();
}

} // namespace Ui

// --- building ---------------------------------------------------------------------------------

QAction *TMainForm::AddCommand(QList<QAction *> &list, const char *name, const QString &caption,
                               const QKeySequence &shortcut, const QString &hint, void (TMainForm::*handler)())
{
    // The form owns the action, and the object name is the key by which Action() finds it later. A
    // Tag of 0 means that no number was handed over.
    auto *action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setProperty("Tag", 0);
    // A shortcut works only while its action belongs to a widget. Adding it to the form makes it
    // work even for an action that no menu shows.
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    if (!hint.isEmpty())
        action->setStatusTip(hint);
    // The handler may be null. The caller then connects the returned action itself, as is done for
    // FindTextAction; without that the entry would do nothing.
    if (handler)
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    list.append(action);
    return action;
}

// This only marks the entry with its command and does not connect it. The loop near the end of the
// Online menu in CreateCommands does that, and it covers just the conferences and users menus, so
// an item added to another menu needs its own connection.
QAction *TMainForm::AddRegistryItem(QMenu *menu, const char *name, const QString &caption, const QByteArray &command)
{
    QAction *item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    item->setProperty(CommandProperty, command);
    item->setProperty(OnlineProperty, true);
    return item;
}

// The session actions, ClearCacheStatusAction, Settings2 and mMdiArea must exist before this runs,
// as they are used here and not made. Both action lists are filled before the menus, because the
// menus fetch their shared actions by name through Action().
void TMainForm::CreateCommands()
{
    QList<QAction *> &m = MainActionList;
    m.append(SessionConnectAction);
    m.append(SessionDisconnectAction);
    QAction *find = AddCommand(m, "FindTextAction", QStringLiteral("&Find text..."),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), {}, nullptr);
    find->setProperty(CommandProperty, QByteArray(Ui::Commands::FindText));
    // The command takes no number, so it is run with 0. The command property set above does not
    // run anything; it lets UpdateCommandStates disable the entry while no handler is registered.
    connect(find, &QAction::triggered, this, [] { Ui::RunCommand(Ui::Commands::FindText, 0); });
    QAction *marked = AddCommand(m, "ViewMarkedAction", QStringLiteral("&View marked texts"),
                                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), {}, nullptr);
    marked->setProperty(CommandProperty, QByteArray(Ui::Commands::ViewMarkedTexts));
    connect(marked, &QAction::triggered, this, [] { Ui::RunCommand(Ui::Commands::ViewMarkedTexts, 0); });
    AddCommand(m, "TextPropertiesAction", QStringLiteral("Text &properties"), QKeySequence(Qt::ALT | Qt::Key_Return),
               {}, &TMainForm::TextPropertiesActionExecute)
        ->setProperty(CommandProperty, QByteArray(Ui::Commands::TextProperties));
    AddCommand(m, "ConfPropertiesAction", QStringLiteral("Conference &properties"),
               QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Return), {}, &TMainForm::ConfPropertiesActionExecute)
        ->setProperty(CommandProperty, QByteArray(Ui::Commands::ConferenceProperties));
    AddCommand(m, "ViewPresentationAction", QStringLiteral("View p&resentation"), {}, {},
               &TMainForm::ViewPresentationActionExecute)
        ->setProperty(CommandProperty, QByteArray(Ui::Commands::ViewPresentation));
    AddCommand(m, "GoToConfAction", QStringLiteral("&Go to"), {}, {}, &TMainForm::GoToConfActionExecute)
        ->setProperty(CommandProperty, QByteArray(Ui::Commands::GoToConference));
    // The two copy commands carry no command property because they work on the clipboard without
    // the registry. Their state therefore depends on the session alone.
    AddCommand(m, "CopyConfNameAction", QStringLiteral("&Copy conference name"), {}, {},
               &TMainForm::CopyConfNameActionExecute);
    AddCommand(m, "CopyConfNumberAction", QStringLiteral("C&opy conference number"), {}, {},
               &TMainForm::CopyConfNumberActionExecute);
    m.append(ClearCacheStatusAction);
    // Its F5 works only while its entry does.
    ClearCacheStatusAction->setProperty(OnlineProperty, true);
    AddCommand(m, "DumpDebugStatus", QStringLiteral("&Dump debug info to file"), {}, {},
               &TMainForm::DumpDebugStatusExecute);
    AddCommand(m, "ShutdownKOMAction", QStringLiteral("S&hutdown server"), {}, {},
               &TMainForm::ShutdownKOMActionExecute);
    AddCommand(m, "PersStatAction", QStringLiteral("&User statistics..."), {}, {}, &TMainForm::PersStatActionExecute)
        ->setProperty(CommandProperty, QByteArray(Ui::Commands::ShowUserStatistics));
    // Being checkable, the action flips its own mark on a click before the handler runs.
    // ToggleTraceLogActionExecute therefore sets the mark explicitly on each way out.
    AddCommand(m, "ToggleTraceLogAction", QStringLiteral("Toggle D&ebug log"), {}, {},
               &TMainForm::ToggleTraceLogActionExecute)
        ->setCheckable(true);
    AddCommand(m, "SelectTraceFileAction", QStringLiteral("Select &trace file..."), {}, {},
               &TMainForm::SelectTraceFileActionExecute);
    AddCommand(m, "ConfStatAction", QStringLiteral("Conference &statistics"), {}, {}, &TMainForm::ConfStatActionExecute)
        ->setProperty(CommandProperty, QByteArray(Ui::Commands::ShowConfStatistics));
    AddCommand(m, "WindowSettingsAction", QStringLiteral("&Window settings..."), {}, {},
               &TMainForm::WindowSettingsActionExecute)
        ->setProperty(CommandProperty, QByteArray(Ui::Commands::WindowSettings));
    AddCommand(m, "ViewFAQAction", QStringLiteral("View FA&Q"), {}, {}, &TMainForm::ViewFAQActionExecute)
        ->setProperty(CommandProperty, QByteArray(Ui::Commands::ViewConferenceFAQ));
    QAction *changeFAQ = AddCommand(m, "ChangeFAQAction", QStringLiteral("Change &FAQ..."), {}, {}, nullptr);
    changeFAQ->setProperty(CommandProperty, QByteArray(Ui::Commands::ChangeFAQ));
    connect(changeFAQ, &QAction::triggered, this, [] { Ui::RunCommand(Ui::Commands::ChangeFAQ, 0); });
    // These names must match the ones given to AddCommand letter for letter, since Action() finds
    // nothing under a misspelt name. A new command that talks to the server belongs in this list,
    // or it stays enabled without a session.
    for (const char *name : {"FindTextAction", "ViewMarkedAction", "TextPropertiesAction", "ConfPropertiesAction",
                             "ViewPresentationAction", "GoToConfAction", "CopyConfNameAction", "CopyConfNumberAction",
                             "ShutdownKOMAction", "PersStatAction", "ConfStatAction", "ViewFAQAction",
                             "ChangeFAQAction"})
        Action(name)->setProperty(OnlineProperty, true);
    // It starts disabled, and being online is not enough to enable it: EnableAdminPrivilegesClick
    // does so once the server has accepted the request.
    Action("ShutdownKOMAction")->setEnabled(false);

    QList<QAction *> &t = TextActionList;
    AddCommand(t, "ReadTextAction", QStringLiteral("&Read text"), {}, QStringLiteral("Read selected text"),
               &TMainForm::ReadTextActionExecute);
    AddCommand(t, "OpenURLAction", QStringLiteral("Open &URL"), {},
               QStringLiteral("Open the selected URL with a web browser"), &TMainForm::OpenURLActionExecute);
    AddCommand(t, "DeleteTextAction", QStringLiteral("&Delete text"), {},
               QStringLiteral("Deletes the selected text from the server"), &TMainForm::DeleteTextActionExecute);
    AddCommand(t, "MarkTextAction", QStringLiteral("&Mark text"), {},
               QStringLiteral("Adds the selected text to your  list of marked texts"), &TMainForm::MarkTextActionExecute);
    // Opening an address needs no server, so OpenURLAction gets false. As it has no registry
    // command either, UpdateCommandStates passes it over and it stays enabled offline.
    for (QAction *action : TextActionList)
        action->setProperty(OnlineProperty, action->objectName() != QLatin1String("OpenURLAction"));

    // --- the menu bar ------------------------------------------------------------------------
    QMenuBar *bar = menuBar();
    QMenu *session = bar->addMenu(QStringLiteral("&Session"));
    session->setObjectName(QStringLiteral("Session1"));
    session->setProperty("mergeGroup", 0);
    session->addAction(SessionConnectAction);
    session->addAction(SessionDisconnectAction);
    session->addSeparator();
    QMenu *debug = session->addMenu(QStringLiteral("De&bug"));
    debug->setObjectName(QStringLiteral("Debug1"));
    debug->addAction(Action("SelectTraceFileAction"));
    debug->addAction(Action("ToggleTraceLogAction"));
    debug->addSeparator();
    debug->addAction(Action("DumpDebugStatus"));
    session->addSeparator();
    QAction *exit = session->addAction(QStringLiteral("&Exit"), this, [this] { close(); });
    exit->setObjectName(QStringLiteral("Exit1"));

    Online1 = bar->addMenu(QStringLiteral("O&nline"));
    Online1->setObjectName(QStringLiteral("Online1"));
    Online1->setProperty("mergeGroup", 8);
    // The menu starts disabled, and UpdateCommandStates does not enable it, because the menu's own
    // action has neither the command nor the session property.
    Online1->setEnabled(false);
    Online1->menuAction()->setEnabled(false);

    QMenu *conferences = Online1->addMenu(QStringLiteral("&Conferences"));
    conferences->setObjectName(QStringLiteral("Conferences1"));
    AddRegistryItem(conferences, "CreateConference1", QStringLiteral("Create &new..."), Ui::Commands::CreateConferenceDialog);
    AddRegistryItem(conferences, "DeleteConference1", QStringLiteral("&Delete existing..."), Ui::Commands::DeleteConferenceDialog);
    AddRegistryItem(conferences, "RenameConference1", QStringLiteral("&Rename..."), Ui::Commands::ChangeNameDialog);
    conferences->addAction(Action("ConfPropertiesAction"));
    conferences->addSeparator();
    // ChangePresentation, SetMessageOfTheDay and RemoveMessageOfTheDay take the kind of
    // name to ask for as a negative number (a positive one names the conference itself):
    // -1 persons, -2 conferences.
    AddRegistryItem(conferences, "ChangeConfPresentation1", QStringLiteral("&Change presentation..."), Ui::Commands::ChangePresentation)
        ->setProperty("Tag", -2);
    QAction *viewConfPresentation = conferences->addAction(QStringLiteral("&View presentation..."));
    viewConfPresentation->setObjectName(QStringLiteral("ViewConfPresentation1"));
    viewConfPresentation->setProperty(CommandProperty, QByteArray(Ui::Commands::ViewPresentation));
    viewConfPresentation->setProperty(OnlineProperty, true);
    // The entry first asks for a name of the right kind and then runs the command with the number
    // found. It is therefore connected here and skipped by the loop that connects the plain
    // registry items.
    connect(viewConfPresentation, &QAction::triggered, this, [this] { ViewPresentationMenuClick(false); });
    conferences->addSeparator();
    AddRegistryItem(conferences, "ChangeFAQ1", QStringLiteral("Change &FAQ..."), Ui::Commands::ChangeFAQ);
    conferences->addAction(Action("ViewFAQAction"));
    conferences->addSeparator();
    AddRegistryItem(conferences, "SetConfMOTD1", QStringLiteral("Set &Message Of The Day..."), Ui::Commands::SetMessageOfTheDay)
        ->setProperty("Tag", -2);
    AddRegistryItem(conferences, "RemoveConfMOTD1", QStringLiteral("Remove MO&TD..."), Ui::Commands::RemoveMessageOfTheDay)
        ->setProperty("Tag", -2);
    conferences->addSeparator();
    conferences->addAction(Action("ConfStatAction"));
    conferences->addSeparator();
    AddRegistryItem(conferences, "AddMember1", QStringLiteral("&Add member..."), Ui::Commands::AddMemberDialog);
    AddRegistryItem(conferences, "RemoveMember1", QStringLiteral("R&emove member..."), Ui::Commands::RemoveMemberDialog);

    QMenu *users = Online1->addMenu(QStringLiteral("&Users"));
    users->setObjectName(QStringLiteral("Users1"));
    AddRegistryItem(users, "CreateUser1", QStringLiteral("Create &new..."), Ui::Commands::CreateNewUser);
    AddRegistryItem(users, "DeleteUser1", QStringLiteral("&Delete existing..."), Ui::Commands::DeleteConferenceDialog);
    AddRegistryItem(users, "RenameUser1", QStringLiteral("&Rename..."), Ui::Commands::ChangeNameDialog);
    users->addSeparator();
    AddRegistryItem(users, "ChangeUserPresentation1", QStringLiteral("Change &presentation..."), Ui::Commands::ChangePresentation)
        ->setProperty("Tag", -1);
    QAction *viewUserPresentation = users->addAction(QStringLiteral("&View presentation..."));
    viewUserPresentation->setObjectName(QStringLiteral("ViewUserPresentation1"));
    viewUserPresentation->setProperty(CommandProperty, QByteArray(Ui::Commands::ViewPresentation));
    viewUserPresentation->setProperty(OnlineProperty, true);
    connect(viewUserPresentation, &QAction::triggered, this, [this] { ViewPresentationMenuClick(true); });
    users->addSeparator();
    AddRegistryItem(users, "SetUserMOTD1", QStringLiteral("Set &Message Of The Day..."), Ui::Commands::SetMessageOfTheDay)
        ->setProperty("Tag", -1);
    AddRegistryItem(users, "RemoveUserMOTD1", QStringLiteral("Remove MO&TD..."), Ui::Commands::RemoveMessageOfTheDay)
        ->setProperty("Tag", -1);
    users->addSeparator();
    AddRegistryItem(users, "ChangePassword1", QStringLiteral("&Change password..."), Ui::Commands::ChangePasswordDialog);
    users->addSeparator();
    users->addAction(Action("PersStatAction"));

    QMenu *texts = Online1->addMenu(QStringLiteral("&Texts"));
    texts->setObjectName(QStringLiteral("Texts1"));
    texts->addAction(Action("TextPropertiesAction"));
    texts->addSeparator();
    texts->addAction(Action("MarkTextAction"));
    texts->addAction(Action("ViewMarkedAction"));
    texts->addSeparator();
    texts->addAction(Action("FindTextAction"));

    QMenu *onlineSession = Online1->addMenu(QStringLiteral("&Session"));
    onlineSession->setObjectName(QStringLiteral("OnlineSession1"));
    QAction *admin = onlineSession->addAction(QStringLiteral("Enable admin &priviliges"), this,
                                              [this] { EnableAdminPrivilegesClick(); });
    admin->setObjectName(QStringLiteral("Enableadminpriviliges1"));
    // The mark flips by itself on a click, before the server has been asked.
    // EnableAdminPrivilegesClick undoes that flip until the answer is known.
    admin->setCheckable(true);
    admin->setProperty(OnlineProperty, true);
    QAction *sync = onlineSession->addAction(QStringLiteral("&Syncronize the database"), this, [this] { SyncKomClick(); });
    sync->setObjectName(QStringLiteral("Syncronizethedatabase1"));
    sync->setEnabled(false);
    onlineSession->addAction(Action("ShutdownKOMAction"));
    onlineSession->addSeparator();
    onlineSession->addAction(ClearCacheStatusAction);

    // Registry items run their command; the number they carry is the kind they ask for.
    for (QMenu *menu : {conferences, users}) {
        // Separators have no command and drop out. Shared actions such as ConfPropertiesAction
        // belong to the form, not to the menu, and already have a handler; connecting them here
        // would run their command twice.
        for (QAction *item : menu->actions()) {
            const QByteArray command = item->property(CommandProperty).toByteArray();
            if (command.isEmpty() || item->parent() != menu)
                continue;
            // These two got their own connection above. A second one would run the command again
            // with Tag 0 after the name dialog had done its work.
            if (item == viewConfPresentation || item == viewUserPresentation)
                continue;
            // The command is captured now but the Tag is read at each click.
            // ChangeConfPresentation1 thus runs its command with -2, ChangeUserPresentation1 runs
            // the same one with -1, and an item without a Tag runs with 0.
            connect(item, &QAction::triggered, this,
                    [command, item] { Ui::RunCommand(command, item->property("Tag").toInt()); });
        }
    }

    QMenu *tools = bar->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("Tools1"));
    tools->setProperty("mergeGroup", 60);
    tools->addAction(Action("WindowSettingsAction"));
    // The dialog is reached by name, and the handler for that name is registered at the end of
    // this method.
    QAction *servers = tools->addAction(QStringLiteral("S&ervers..."), this, [] { Core::RunDialog(Ui::ConfigListDialogName); });
    servers->setObjectName(QStringLiteral("Servers1"));
    tools->addAction(Settings2);
    Settings2->setProperty(CommandProperty, QByteArray(Ui::Commands::Settings));
    connect(Settings2, &QAction::triggered, this, [] { Ui::RunCommand(Ui::Commands::Settings, 0); });

    QMenu *windows = bar->addMenu(QStringLiteral("&Windows"));
    windows->setObjectName(QStringLiteral("Windows1"));
    windows->setProperty("mergeGroup", 200);
    windows->addAction(QStringLiteral("&Cascade"), mMdiArea, &QMdiArea::cascadeSubWindows)
        ->setObjectName(QStringLiteral("Cascade1"));
    windows->addAction(QStringLiteral("Tile &horisontal"), this, [this] { TileDocuments(true); })
        ->setObjectName(QStringLiteral("Tilehorisontal1"));
    windows->addAction(QStringLiteral("Tile &vertical"), this, [this] { TileDocuments(false); })
        ->setObjectName(QStringLiteral("Tilevertical1"));
    // The list of windows is rebuilt each time the menu is about to open, so nothing has to keep
    // it current when documents open, close or change title.
    connect(windows, &QMenu::aboutToShow, this, [this, windows] { FillWindowList(windows); });

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    help->setProperty("mergeGroup", 200);
    help->addAction(QStringLiteral("&Index"), this, [this] { HelpIndexClick(); })->setObjectName(QStringLiteral("Index1"));
    help->addSeparator();
    QAction *statistics = help->addAction(QStringLiteral("&Statistics..."), this,
                                          [] { Ui::RunCommand(Ui::Commands::ShowStatistics, 0); });
    statistics->setObjectName(QStringLiteral("Statistics1"));
    // There is a command here but no session mark, so the entry depends only on a registered
    // handler and also works offline.
    statistics->setProperty(CommandProperty, QByteArray(Ui::Commands::ShowStatistics));
    QAction *about = help->addAction(QStringLiteral("&About"), this, [] { Ui::RunCommand(Ui::Commands::About, 0); });
    about->setObjectName(QStringLiteral("About1"));
    about->setProperty(CommandProperty, QByteArray(Ui::Commands::About));

    // F10 opens the menu bar's first menu, as Alt does, for keyboard users.
    auto *menuKey = new QAction(this);
    menuKey->setObjectName(QStringLiteral("MenuBarKey"));
    menuKey->setShortcut(QKeySequence(Qt::Key_F10));
    menuKey->setShortcutContext(Qt::WindowShortcut);
    // Hidden and disabled menus are passed over. Before logon, with the Online menu disabled, the
    // key still lands on the first usable entry.
    connect(menuKey, &QAction::triggered, this, [bar] {
        for (QAction *entry : bar->actions()) {
            if (entry->menu() && entry->isVisible() && entry->isEnabled()) {
                bar->setActiveAction(entry);
                return;
            }
        }
    });
    addAction(menuKey);

    // Every menu brings its entries up to date as it opens.
    for (QMenu *menu : findChildren<QMenu *>())
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandStates(); });

    StatusBar1 = new TStatusBar(this);
    setStatusBar(StatusBar1);
    // The form watches the status bar's events through its own eventFilter.
    StatusBar1->installEventFilter(this);

    Ui::RegisterPromptDialog(Ui::SaveDialogName, &runSaveDialog);
    // The reply is Ok however the form was closed, as the result of exec is not passed on. Callers
    // cannot tell from it whether anything was changed.
    Ui::RegisterPromptDialog(Ui::ConfigListDialogName, [this](const Core::PromptRequest &) {
        TConfigListForm form(this);
        form.exec();
        Core::PromptReply reply;
        reply.result = Core::PromptResult::Ok;
        return reply;
    });
    // This sets the starting state, so commands that have no handler yet or need a session are
    // disabled before the first menu opens.
    UpdateCommandStates();
}

void TMainForm::FillWindowList(QMenu *menu)
{
    // The frame's window list: one entry per document window, the active one checked.
    for (QAction *entry : menu->actions()) {
        // Only entries marked by an earlier run are removed, which leaves Cascade and the two Tile
        // entries in place. The loop runs over a copy of the action list, so removing from the
        // menu is allowed here. Removing does not delete the action, hence deleteLater.
        if (entry->property("windowListEntry").toBool()) {
            menu->removeAction(entry);
            entry->deleteLater();
        }
    }
    const QList<QMdiSubWindow *> list = mMdiArea->subWindowList();
    int number = 0;
    for (QMdiSubWindow *window : list) {
        // Skipped windows use up no number, so the numbers shown run from 1 without gaps.
        if (window->isHidden() || !window->widget())
            continue;
        // The separator is made with the first listed window, so a menu without documents does not
        // end in a stray line. It is marked like the entries so that the next run removes it too.
        if (number == 0) {
            QAction *separator = menu->addSeparator();
            separator->setProperty("windowListEntry", true);
        }
        ++number;
        QString caption = window->widget()->windowTitle();
        // A single ampersand would become a keyboard mnemonic and vanish from the title; doubled,
        // "R&D" is shown as written.
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // Only 1 to 9 can be picked with a single digit key. The ninth entry reads "&9 title", the
        // tenth "10 title" without a mnemonic.
        QAction *entry = menu->addAction(number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(caption)
                                                     : QStringLiteral("%1 %2").arg(number).arg(caption));
        entry->setProperty("windowListEntry", true);
        entry->setCheckable(true);
        entry->setChecked(window == mMdiArea->activeSubWindow());
        // A window can be destroyed while its entry still exists. The guarded pointer then turns
        // null and the click does nothing.
        QPointer<QMdiSubWindow> target(window);
        connect(entry, &QAction::triggered, this, [this, target] {
            if (!target)
                return;
            // A minimised window is restored first, since activating it alone would leave it as a
            // title bar. Focus then goes to the document inside the frame.
            if (target->isMinimized())
                target->showNormal();
            mMdiArea->setActiveSubWindow(target);
            if (target->widget())
                target->widget()->setFocus();
        });
    }
}

void TMainForm::TileDocuments(bool horizontal)
{
    // Side by side ("horisontal") or one above the other, each document the full other way.
    const QList<QMdiSubWindow *> list = mMdiArea->subWindowList();
    QList<QMdiSubWindow *> shown;
    for (QMdiSubWindow *window : list) {
        // Minimised and hidden windows take no share of the area and keep their state.
        if (window->isVisible() && !window->isMinimized())
            shown.append(window);
    }
    // Besides having nothing to do, an empty list would make the divisions below divide by zero.
    if (shown.isEmpty())
        return;
    const QRect area = mMdiArea->viewport()->rect();
    const int count = int(shown.size());
    for (int i = 0; i < count; ++i) {
        QMdiSubWindow *window = shown[i];
        // A maximised window has to leave that state first, or the geometry set below would not
        // give it its share.
        window->showNormal();
        if (horizontal) {
            // Whole-number division leaves any remainder unused at the edge. An area 1000 wide
            // with 3 windows gives each 333, placed at 0, 333 and 666, with 1 pixel free at the
            // right.
            const int w = area.width() / count;
            window->setGeometry(i * w, 0, w, area.height());
        } else {
            const int h = area.height() / count;
            window->setGeometry(0, i * h, area.width(), h);
        }
    }
}

// The search covers all descendants of the form, menu entries included, and returns the first
// match. Object names of actions must therefore stay unique, and renaming one means changing each
// string that looks it up.
QAction *TMainForm::Action(const char *name) const
{
    const QString wanted = QString::fromLatin1(name);
    for (QAction *action : findChildren<QAction *>()) {
        if (action->objectName() == wanted)
            return action;
    }
    return nullptr;
}

void TMainForm::UpdateCommandStates()
{
    // Being online is read from the disconnect action, so code that changes the session must set
    // that action before calling this method.
    const bool online = SessionDisconnectAction->isEnabled();
    for (QAction *action : findChildren<QAction *>()) {
        const QVariant command = action->property(CommandProperty);
        const bool needsSession = action->property(OnlineProperty).toBool();
        // Actions with neither property, such as Exit1, are nobody's business here and keep the
        // state they have.
        if (!command.isValid() && !needsSession)
            continue;
        const QString name = action->objectName();
        if (name == QLatin1String("ShutdownKOMAction") || name == QLatin1String("Syncronizethedatabase1")) {
            // Follow the administrator switch; only the session can turn them off here.
            if (!online)
                action->setEnabled(false);
            continue;
        }
        bool enabled = !needsSession || online;
        // Settings2 follows the connection, not the session. The handler test below still applies
        // to it.
        if (action == Settings2)
            enabled = mConnected;
        // Both conditions must hold: FindTextAction stays off when online without a handler, and
        // also when a handler is registered but there is no session.
        if (command.isValid())
            enabled = enabled && Ui::HasCommand(command.toByteArray());
        action->setEnabled(enabled);
    }
    if (!online) {
        // Administrator rights end with the session, so the mark is cleared for the next one.
        // Setting the mark from code does not emit triggered, so no request is sent.
        if (QAction *admin = Action("Enableadminpriviliges1"))
            admin->setChecked(false);
    }
}

// Runs a command on a given number as if its entry had been clicked. The handlers take no
// argument, so the number travels in the Tag property, where TakeTag collects it.
void TMainForm::RunWithTag(QAction *action, int32_t number)
{
    if (!action)
        return;
    // The states may be stale, as they are otherwise refreshed when a menu opens. A disabled
    // action would ignore the trigger, so the method stops before a number is left behind on it.
    UpdateCommandStates();
    if (!action->isEnabled())
        return;
    action->setProperty("Tag", number);
    action->trigger();
    // The handlers have run by the time trigger returns. Clearing the Tag covers handlers that did
    // not take it, but it also means this method must not be used on menu items whose Tag holds a
    // fixed kind such as -2, which would be lost.
    action->setProperty("Tag", 0);
}

// Reading also clears, so a number serves one run only. A later click on the same entry finds 0
// and asks the user, where a leftover number would silently act on the old object.
int32_t TMainForm::TakeTag(QAction *action)
{
    const int32_t tag = action->property("Tag").toInt();
    action->setProperty("Tag", 0);
    return tag;
}

void TMainForm::SetStatusPanel(int panel, const QString &text)
{
    // Text may be set before CreateCommands has made the bar; such a text is dropped, not kept for
    // later.
    if (StatusBar1)
        StatusBar1->SetPanelText(panel, text);
}

// --- the commands that carry a number ----------------------------------------------------------

void TMainForm::ConfPropertiesActionExecute()
{
    // A Tag above 0 goes straight to the command: RunWithTag with 7 runs it on 7. A click in the
    // menu finds 0 and opens the name dialog, and any result of 0 or less from there ends the
    // command.
    int32_t number = TakeTag(Action("ConfPropertiesAction"));
    if (number <= 0) {
        number = nameDialog("Edit conference properties", 2);
        if (number <= 0)
            return;
    }
    Ui::RunCommand(Ui::Commands::ConferenceProperties, number);
}

void TMainForm::TextPropertiesActionExecute()
{
    int32_t number = TakeTag(Action("TextPropertiesAction"));
    // The question appears only when no number was handed over. Cancelling it and typing something
    // that is no number both end without a message.
    if (number < 1) {
        const std::optional<QByteArray> typed = Core::InputBox("Edit text properties", "Global text number:");
        if (!typed)
            return;
        number = typedNumber(*typed);
        // No text number is negative; 0 opens the window, which reports it.
        if (number < 0)
            return;
    }
    Ui::RunCommand(Ui::Commands::TextProperties, number);
}

void TMainForm::ViewPresentationActionExecute()
{
    int32_t number = TakeTag(Action("ViewPresentationAction"));
    if (number <= 0) {
        // After the dialog only -1 stops the command. A result of 0 is passed on, so the handler
        // has to cope with it.
        number = nameDialog("View presentation", 2);
        if (number == -1)
            return;
    }
    Ui::RunCommand(Ui::Commands::ViewPresentation, number);
}

void TMainForm::ViewPresentationMenuClick(bool persons)
{
    const int32_t number = nameDialog("View presentation", persons ? 1 : 2);
    // For persons 0 ends the command as well, while for conferences it is passed on, just as
    // ViewPresentationActionExecute does.
    if (persons ? number <= 0 : number == -1)
        return;
    Ui::RunCommand(Ui::Commands::ViewPresentation, number);
}

void TMainForm::PersStatActionExecute()
{
    int32_t number = TakeTag(Action("PersStatAction"));
    if (number <= 0) {
        // Same pattern as the other numbered commands, but the dialog asks for kind 1, persons.
        number = nameDialog("View statistics", 1);
        if (number == -1)
            return;
    }
    Ui::RunCommand(Ui::Commands::ShowUserStatistics, number);
}

void TMainForm::ConfStatActionExecute()
{
    int32_t number = TakeTag(Action("ConfStatAction"));
    if (number <= 0) {
        number = nameDialog("View statistics", 2);
        if (number == -1)
            return;
    }
    Ui::RunCommand(Ui::Commands::ShowConfStatistics, number);
}

void TMainForm::ViewFAQActionExecute()
{
    int32_t number = TakeTag(Action("ViewFAQAction"));
    if (number <= 0) {
        // This is the one command that asks with kind 3. As with the statistics, -1 ends it and 0
        // goes through.
        number = nameDialog("View FAQ", 3);
        if (number == -1)
            return;
    }
    Ui::RunCommand(Ui::Commands::ViewConferenceFAQ, number);
}

void TMainForm::GoToConfActionExecute()
{
    // No name is asked for here. Without a usable number the command runs with 0, and negative
    // values are reduced to 0 as well.
    const int32_t number = TakeTag(Action("GoToConfAction"));
    Ui::RunCommand(Ui::Commands::GoToConference, number > 0 ? number : 0);
}

void TMainForm::CopyConfNameActionExecute()
{
    const int32_t number = TakeTag(Action("CopyConfNameAction"));
    // Without a number the clipboard is left as it was, so whatever the user copied earlier
    // survives.
    if (number == 0)
        return;
    QByteArray name;
    GetConfNameOrUnknown(number, name);
    // Names are held as code page 1252 bytes, and the clipboard wants Unicode text. Without the
    // conversion, letters such as å and ö could come out wrong.
    QApplication::clipboard()->setText(Platform::fromCp1252(name));
}

void TMainForm::CopyConfNumberActionExecute()
{
    const int32_t number = TakeTag(Action("CopyConfNumberAction"));
    if (number == 0)
        return;
    QApplication::clipboard()->setText(QString::number(number));
}

void TMainForm::ReadTextActionExecute()
{
    // Reading works only on a number handed over through the Tag. Without one nothing happens and
    // no question is asked.
    const int32_t number = TakeTag(Action("ReadTextAction"));
    if (number > 0)
        Core::ReadingWindow()->ShowText(number, true);
}

void TMainForm::DeleteTextActionExecute()
{
    int32_t number = TakeTag(Action("DeleteTextAction"));
    // A number from the Tag skips the input box but not the confirmation below. A typed 0, a
    // negative number or a text that is no number ends the command silently.
    if (number < 1) {
        const std::optional<QByteArray> typed = askTextNumber("Delete text");
        if (!typed)
            return;
        number = typedNumber(*typed);
        if (number < 1)
            return;
    }
    if (askWarning("Really delete text " + QByteArray::number(number) + "?", true) != Core::PromptResult::Yes)
        return;
    ILKTransactionPtr transaction;
    // The transaction is kept because the server's reply is needed to report the error. When the
    // request fails the method leaves before the caches are touched, as the text still exists.
    if (!ExecuteRequest(29, QByteArray::number(number), &transaction)) {
        ReportLyskomError(GetReplyRoot(transaction), QByteArray(), '!');
        return;
    }
    // Only after the server has deleted the text are both its status and its content dropped here.
    // If either stayed cached, the deleted text could still be shown.
    InvalidateTextStat(number);
    RemoveCachedText(number);
}

void TMainForm::MarkTextActionExecute()
{
    int32_t number = TakeTag(Action("MarkTextAction"));
    // Unlike deleting, marking asks for no confirmation. The only question is for the number, when
    // none came with the Tag.
    if (number <= 0) {
        const std::optional<QByteArray> typed = askTextNumber("Mark text");
        if (!typed)
            return;
        number = typedNumber(*typed);
        if (number <= 0)
            return;
    }
    ExecuteRequest(MarkTextRequest(number, 100));
}

void TMainForm::OpenURLActionExecute()
{
    QAction *action = Action("OpenURLAction");
    QString address = action->property("URL").toString();
    // The address arrives in the "URL" property and not in the Tag. It is cleared at once, so a
    // later trigger without an address does nothing instead of opening the old one.
    action->setProperty("URL", QVariant());
    TakeTag(action);
    // The prefix is matched in any case and is four characters long, so "url:abc" becomes "abc".
    // An address that was only the prefix ends up empty and is not opened.
    if (address.startsWith(QLatin1String("URL:"), Qt::CaseInsensitive))
        address = address.mid(4);
    if (!address.isEmpty() && urlOpener())
        urlOpener()(address);
}

// --- administration ---------------------------------------------------------------------------

void TMainForm::EnableAdminPrivilegesClick()
{
    QAction *admin = Action("Enableadminpriviliges1");
    // A check item has flipped its mark by the time it triggers; the request decides.
    const bool wasOn = !admin->isChecked();
    // The old mark is put back until the server agrees. Clicking an unticked entry gives wasOn
    // false and sends "255"; clicking a ticked one sends "0". If the request fails, the mark
    // already shows the true state.
    admin->setChecked(wasOn);
    if (!ExecuteRequest(42, wasOn ? "0" : "255")) {
        QueueUserMessage("!Enble administrator flags failed");
        return;
    }
    // The mark and the two administrator commands change together, and only after success. Setting
    // the mark from code does not emit triggered, so this handler is not entered again.
    admin->setChecked(!wasOn);
    Action("Syncronizethedatabase1")->setEnabled(!wasOn);
    Action("ShutdownKOMAction")->setEnabled(!wasOn);
}

void TMainForm::SyncKomClick()
{
    ExecuteRequest(43, QByteArray());
}

void TMainForm::ShutdownKOMActionExecute()
{
    if (askWarning("Really shutdown server?", false) != Core::PromptResult::Yes)
        return;
    if (ExecuteRequest(44, "0"))
        showMessage("Server is shutting down");
    else
        showMessage("Server is shutting failed");
}

// --- help, trace log, debug dump, window settings ---------------------------------------------

QString TMainForm::HelpFileName()
{
    // The environment variable wins whenever it is set and not empty. Otherwise the path is built
    // from the program's own folder, not the current directory. The file may be missing either
    // way; HelpIndexClick checks.
    const QString configured = qEnvironmentVariable("OMBREL_HELP_FILE");
    if (!configured.isEmpty())
        return configured;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/ombrel/help/introduc.htm");
}

void TMainForm::HelpIndexClick()
{
    const QString file = HelpFileName();
    // A folder of that name fails this test too. The path is cleaned only for the message, so that
    // the "/../" in the default does not confuse the reader.
    if (!QFileInfo(file).isFile()) {
        // The platform has no help component to miss: what is missing is the file.
        showMessage(Platform::toCp1252(QStringLiteral("No help file is installed (\"%1\" was not found).").arg(QDir::cleanPath(file))));
        return;
    }
    Ui::OpenHelpFile(file);
}

void TMainForm::ToggleTraceLogActionExecute()
{
    QAction *toggle = Action("ToggleTraceLogAction");
    const ILKCommunicationPtr communication = GetCommunication();
    // Without a connection there is no log to switch. The click has already flipped the mark, so
    // it is taken back.
    if (!communication) {
        toggle->setChecked(false);
        return;
    }
    // The wanted state comes from the connection and not from the mark, which has flipped by
    // itself and could disagree with the real log.
    const bool on = !communication->GetTraceLog();
    if (on) {
        // The configured name is used when there is a configuration, with the default name as its
        // fallback. Names pass through the configuration as code page 1252 and are converted back
        // for the file system.
        const QString file = Platform::fromCp1252(
            RegistryConfiguration
                ? RegistryConfiguration->ReadString("TraceFileName", Platform::toCp1252(Ui::DefaultTraceFileName()))
                : Platform::toCp1252(Ui::DefaultTraceFileName()));
        // The file is tested only when the log is being switched on, so a folder that has become
        // unwritable never prevents switching it off.
        const QString problem = traceFileProblem(file);
        if (!problem.isEmpty()) {
            // A log that writes nothing must not look switched on.
            toggle->setChecked(false);
            showMessage(Platform::toCp1252(
                            QStringLiteral("The trace log cannot be written to \"%1\": %2. It stays off.").arg(file, problem)),
                        Core::PromptIcon::Error);
            return;
        }
    }
    communication->SetTraceLog(on);
    // The mark is read back from the connection, so it shows what really took effect and not what
    // was asked for.
    toggle->setChecked(communication->GetTraceLog());
}

void TMainForm::SelectTraceFileActionExecute()
{
    QByteArray proposed = "ombrel.log";
    // Without a configuration the proposal is the bare name, which leaves the save dialog in its
    // own folder.
    if (RegistryConfiguration)
        proposed = RegistryConfiguration->ReadString("TraceFileName", "ombrel.log");
    const std::optional<QString> chosen = Ui::AskSaveFile(QStringLiteral("log"), Platform::fromCp1252(proposed));
    if (!chosen)
        return;
    // A live connection gets the new name right away, and the configuration keeps it for later.
    // Each step is done on its own, so a file can also be chosen before connecting. Choosing a
    // file does not switch the log on.
    if (const ILKCommunicationPtr communication = GetCommunication())
        communication->SetTraceFileName(*chosen);
    if (RegistryConfiguration)
        RegistryConfiguration->WriteString("TraceFileName", Platform::toCp1252(*chosen));
}

void TMainForm::DumpDebugStatusExecute()
{
    // The proposed folder is the program's own state folder; made for the user alone.
    const QString proposed = Ui::DefaultDumpFileName();
    const QString folder = QFileInfo(proposed).absolutePath();
    // The folder is made before the question because the save dialog goes only to a folder that
    // exists. If it cannot be made, the dialog still opens and the user can pick another place.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const std::optional<QString> chosen = Ui::AskSaveFile(QStringLiteral("txt"), proposed);
    if (!chosen)
        return;
    QString error;
    // A successful dump is silent. On failure the reason filled in by the writer is added to the
    // message.
    if (!Ui::WriteDebugDump(*chosen, &error))
        showMessage(Platform::toCp1252(QStringLiteral("Cannot create file \"%1\". %2").arg(*chosen, error)),
                    Core::PromptIcon::Error);
}

void TMainForm::WindowSettingsActionExecute()
{
    // When the command reports false there is nothing new to apply, so no message is sent to the
    // form.
    if (!Ui::RunCommand(Ui::Commands::WindowSettings, 0))
        return;
    Platform::postWindowMessage(QPointer<QObject>(this), WM_APPLYSETTINGS);
}

namespace Ui {

namespace {
// Kept like the URL opener, as one shared function that starts empty. Here an empty one does not
// mean doing nothing, because OpenHelpFile then uses the desktop.
std::function<void(const QString &)> &helpOpener()
{
    static std::function<void(const QString &)> opener;
    return opener;
}
} // namespace

// Replaces any earlier opener. Passing an empty function brings back the desktop's own handling.
void SetHelpOpener(std::function<void(const QString &)> opener)
{
    helpOpener() = std::move(opener);
}

void OpenHelpFile(const QString &file)
{
    // A set opener takes the place of the desktop call entirely and receives the plain path; the
    // desktop needs it turned into a file URL. Neither way checks that the file exists, so the
    // caller does that first.
    if (helpOpener())
        helpOpener()(file);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

} // namespace Ui
