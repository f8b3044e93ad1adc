#include "core/logon.h"

#include "core/activity.h"
#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskomconfiguration.h"
#include "core/lyskommembership.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/lyskomserverconfiguration.h"
#include "core/mainwindowhost.h"
#include "core/markasread.h"
#include "core/membershiploading.h"
#include "core/namelookup.h"
#include "core/prompts.h"
#include "core/readingwindow.h"
#include "core/requests.h"
#include "core/subjecttreeasyncthread.h"
#include "core/usercommands.h"
#include "core/usermessagequeue.h"

#include "platform/cp1252.h"

#include <QMutex>

#include <utility>

namespace Core {

namespace {
QMutex windowsLock;
std::shared_ptr<ILogonWindows> registeredWindows;
} // namespace

void RegisterLogonWindows(std::shared_ptr<ILogonWindows> windows)
{
    QMutexLocker locker(&windowsLock);
    registeredWindows = std::move(windows);
}

std::shared_ptr<ILogonWindows> LogonWindows()
{
    QMutexLocker locker(&windowsLock);
    if (!registeredWindows)
        registeredWindows = std::make_shared<ILogonWindows>();
    return registeredWindows;
}

LKLoginInfo LoginInfoFromDialog(const QVariantMap &fields)
{
    LKLoginInfo info;
    info.Configuration = fields.value("Configuration").toByteArray();
    info.Server = fields.value("Server").toByteArray();
    info.Port = fields.value("Port").toByteArray();
    info.ProxyServer = fields.value("ProxyServer").toByteArray();
    info.ProxyPort = fields.value("ProxyPort").toByteArray();
    info.User = fields.value("User").toByteArray();
    info.Pwd = fields.value("Pwd").toByteArray();
    info.IsNumber = fields.value("IsNumber").toBool();
    info.Invisible = fields.value("Invisible").toBool();
    info.UseProxy = fields.value("UseProxy").toBool();
    return info;
}

QVariantMap LoginInfoToDialog(const LKLoginInfo &info)
{
    return QVariantMap{{"Configuration", info.Configuration}, {"Server", info.Server}, {"Port", info.Port},
                       {"ProxyServer", info.ProxyServer},     {"ProxyPort", info.ProxyPort},
                       {"User", info.User},                   {"Pwd", info.Pwd},
                       {"IsNumber", info.IsNumber},           {"Invisible", info.Invisible},
                       {"UseProxy", info.UseProxy}};
}

} // namespace Core

int32_t GetLoginInfo(LKLoginInfo &info)
{
    Core::ResetLastActivity();
    if (AutoLogon) {
        AutoLogon = false;
        const QByteArray profile = Platform::toCp1252(AutoLogonProfile);
        // Such a name names no configuration: asking a password for its empty user would mislead.
        if (!TLyskomRegistryConfiguration::IsValidConfigurationName(profile)) {
            Core::MessageBox("Ombrel",
                             "\"" + profile + "\" is not a valid configuration name: it may not contain \"/\" or \"\\\".",
                             Core::PromptButtons::Ok, Core::PromptIcon::Error);
            return 2;
        }
        QByteArray server, port, proxyServer, proxyPort, user;
        {
            // Read through an object of its own: the shared one stays on the root key, so
            // other threads never read through a briefly switched key.
            TLyskomRegistryConfiguration configuration;
            configuration.SetKey(TLyskomRegistryConfiguration::ConfigurationKeyPath(profile));
            server = configuration.ReadString("Server", "");
            port = configuration.ReadString("Port", "");
            proxyServer = configuration.ReadString("ProxyServer", "");
            proxyPort = configuration.ReadString("ProxyPort", "");
            user = configuration.ReadString("User", "");
        }
        if (RegistryConfiguration)
            RegistryConfiguration->SetKey(TLyskomRegistryConfiguration::RootKeyPath);
        info.Configuration = profile;
        info.Server = server;
        info.Port = port;
        info.ProxyServer = proxyServer;
        info.ProxyPort = proxyPort;
        info.User = user;
        info.Pwd.clear();
        // The saved password goes only to the server, port and user it was saved with. It is
        // read while the log-on connects; the log-on asks for it when none is saved.
        info.SavedPassword = std::make_shared<TSavedPasswordRead>(profile, server, port, user);
        info.Invisible = false;
        return 1;
    }

    const Core::PromptReply reply = Core::RunDialog("login");
    if (reply.result != Core::PromptResult::Ok)
        return 2;
    const LKLoginInfo chosen = Core::LoginInfoFromDialog(reply.value.toMap());
    if (!TLyskomRegistryConfiguration::IsValidConfigurationName(chosen.Configuration))
        return 2;
    if (RegistryConfiguration)
        RegistryConfiguration->SetKey(TLyskomRegistryConfiguration::ConfigurationKeyPath(chosen.Configuration));
    info = chosen;
    AutoLogon = false;
    return 1;
}

// --- the log-on thread ------------------------------------------------------------------

TLogonThread::TLogonThread(const LKLoginInfo &info) : mLoginInfo(info) {}

TLogonThread::~TLogonThread()
{
    Terminate();
    WaitFor(-1);
}

bool TLogonThread::OnWindow(const std::function<void()> &work)
{
    return Core::CallOnWindowThread(work, mGeneration);
}

bool TLogonThread::Progress(const QByteArray &text, int32_t percent)
{
    mStatusText = text;
    mProgress = percent;
    if (Stopping())
        return false;
    // Posted: the log-on does not wait for the window to paint each step.
    Core::PostToWindowThread([text, percent] { Core::LogonWindows()->UpdateConnectingForm(text, percent); },
                             mGeneration);
    return true;
}

bool TLogonThread::Stopping() const
{
    return Terminated() || Platform::shutdownStarted();
}

bool TLogonThread::TakePassword()
{
    const std::shared_ptr<TSavedPasswordRead> saved = std::exchange(mLoginInfo.SavedPassword, nullptr);
    // A close meanwhile does not wait for the keyring.
    if (!saved || saved->Take(mLoginInfo.Pwd, [this] { return Stopping(); }))
        return true;
    if (Stopping())
        return false;
    const std::optional<QByteArray> typed = Core::PasswordPrompt("Ombrel", "Password for " + mLoginInfo.User + ":");
    if (!typed)
        return false;
    mLoginInfo.Pwd = *typed;
    return true;
}

bool TLogonThread::LinkLost() const
{
    return mLinkUp && !CommunicationConnected();
}

void TLogonThread::Report(const QByteArray &message)
{
    // A log-on that was told to stop (a close, say) ends quietly: its message would
    // otherwise outlive the windows it belonged to.
    if (!Stopping() && !LinkLost())
        QueueUserMessage(message);
}

void TLogonThread::DisconnectServer()
{
    ReadMarkSessionEnded();
    if (const ILKCommunicationPtr comm = GetCommunication())
        comm->Disconnect();
}

void TLogonThread::Execute()
{
    mGeneration = StartNewSessionGeneration();
    try {
        mSuccess = LogonSteps();
    } catch (const std::exception &e) {
        // Nothing may escape the thread; the session is closed and reported as failed.
        Report(QByteArray("!") + e.what());
        DisconnectServer();
        mSuccess = false;
    }
    bool lost = false;
    const bool reported = OnWindow([this, &lost] {
        // Checked here, on the window thread: a loss the main window handled before this
        // step found the log-on still running and left the state to it.
        if (mSuccess && !CommunicationConnected()) {
            mSuccess = false;
            lost = true;
        }
        Core::MainWindowHost()->SetConnected(mSuccess);
    });
    if (lost)
        DisconnectServer();
    if (!reported || !mSuccess)
        return;
    QueueUnreadConferences();
    Core::WithSubjectScanner([](SubjectTreeAsyncThread &scanner) { scanner.ResumeScan(); });
    OnWindow([] { Core::MainWindowHost()->StartTimer(); });
}

bool TLogonThread::LogonSteps()
{
    // Whatever the outcome, the progress window goes away and Disconnect is enabled again.
    struct Guard {
        ~Guard()
        {
            Core::CallOnWindowThread([] {
                Core::LogonWindows()->HideConnectingForm();
                Core::MainWindowHost()->EnableDisconnect();
            });
        }
    } guard;
    // Posted: the connect does not wait while the window thread is busy (painting the main
    // window it has just shown, say). The progress steps and the hide, queued after it, keep
    // their order.
    if (Stopping())
        return false;
    Core::PostToWindowThread([] { Core::LogonWindows()->ShowConnectingForm(); }, mGeneration);

    MyPersonNo = 0;
    if (mLoginInfo.IsNumber) {
        bool ok = false;
        const int number = mLoginInfo.User.trimmed().toInt(&ok);
        MyPersonNo = ok && number > 0 ? number : 0;
    }

    // The log-on's requests go out in three flights: each waits only for the answers it
    // needs. Those whose arguments are known go right behind the connection header; the
    // answers are taken below, in the order of the steps, where each step used to ask.
    TPostedAhead ahead;
    // One text for the login posted ahead and the one taken below: a difference would log on twice.
    const auto loginArguments = [this] {
        return QByteArray::number(MyPersonNo.load()) + ' ' + ToHollerith(mLoginInfo.Pwd) + ' '
            + (mLoginInfo.Invisible ? "1" : "0");
    };
    const auto postLoginFlight = [&](const auto &post) {
        const QByteArray person = QByteArray::number(MyPersonNo.load());
        post(62, loginArguments());
        // The person's status (for the user area), the membership list and the conferences
        // with unread texts depend only on the person.
        post(49, person);
        post(99, MembershipListArguments(MyPersonNo));
        post(52, person);
    };
    // The accept-async list of a protocol 10 server goes out before the version is known;
    // an older server is sent its own list once its version is in.
    const QList<int> currentAccepted{5, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17};
    const QList<int> olderAccepted{5, 7, 8, 9, 11, 12, 13, 0};

    if (!Progress("Connecting...", 8))
        return false;
    {
        const ILKCommunicationPtr comm = GetCommunication();
        if (!comm) {
            Report("!Failed to connect");
            return false;
        }
        comm->SetHost(Platform::fromCp1252(mLoginInfo.Server));
        comm->SetPort(Platform::fromCp1252(mLoginInfo.Port));
        const QByteArray account = PasswordAccountName();
        comm->SetLocalUserName(account.isEmpty() ? QByteArray("notavailable") : account.left(100));
        comm->SetProxyHost(Platform::fromCp1252(mLoginInfo.ProxyServer));
        comm->SetProxyPort(Platform::fromCp1252(mLoginInfo.ProxyPort));
        comm->SetUseProxy(mLoginInfo.UseProxy);
        // set-client-version's outcome is not examined; get-version-info goes out before
        // get-info-old says whether the server has it (an older one refuses it, unread).
        QList<QPair<int, QByteArray>> first{
            {69, ToHollerith("Ombrel") + ' ' + ToHollerith(VersionMajorText + '.' + VersionMinorText)},
            {36, QByteArray()},
            {75, QByteArray()},
            {80, Core::AcceptAsyncArguments(currentAccepted)}};
        if (MyPersonNo == 0)
            first.append({76, Core::LookupArguments(mLoginInfo.User, ctUsers)});
        else if (!TakePassword())
            return false;
        else
            postLoginFlight([&](int number, const QByteArray &arguments) { first.append({number, arguments}); });
        if (!ahead.ConnectWith(comm, first)) {
            Report("!Failed to connect");
            return false;
        }
        mLinkUp = true;
    }
    // From here on every failure closes the connection again.
    auto fail = [this] {
        DisconnectServer();
        return false;
    };

    if (!Progress("Waiting for initial negotiation...", 23))
        return fail();

    if (!Progress("Retrieving server info", 45))
        return fail();
    {
        ILKTransactionPtr transaction;
        if (ExecuteRequest(36, QByteArray(), &transaction)) {
            ServerInfoType info;
            info.Version = VariantToInt(GetReplyValue(transaction, "result.version"));
            info.ConfPresConf = VariantToInt(GetReplyValue(transaction, "result.conf_pres_conf"));
            info.PersPresConf = VariantToInt(GetReplyValue(transaction, "result.pers_pres_conf"));
            info.MotdConf = VariantToInt(GetReplyValue(transaction, "result.motd_conf"));
            info.KomNewsConf = VariantToInt(GetReplyValue(transaction, "result.kom_news_conf"));
            info.MotdOfLyskom = VariantToInt(GetReplyValue(transaction, "result.motd_of_lyskom"));
            SetServerInfo(info);
            if (info.Version > 10699) {
                ILKTransactionPtr versionTransaction;
                if (ExecuteRequest(75, QByteArray(), &versionTransaction)) {
                    ServerVersionInfoType version;
                    version.ProtocolVersion = VariantToInt(GetReplyValue(versionTransaction, "result.protocol_version"));
                    version.ServerSoftware = VariantToText(GetReplyValue(versionTransaction, "result.server_software"));
                    version.SoftwareVersion = VariantToText(GetReplyValue(versionTransaction, "result.software_version"));
                    SetServerVersion(version);
                }
            } else {
                SetServerVersion(ServerVersionInfoType());
            }
        }
    }
    if (const int motd = ServerInfo().MotdOfLyskom; motd > 0) {
        if (!OnWindow([motd] { Core::ReadingWindow()->ShowText(motd, true); }))
            return fail();
    }

    const QList<int> accepted = ServerVersion().ProtocolVersion >= 10 ? currentAccepted : olderAccepted;
    SetAcceptedAsyncMessages(accepted);
    // Its answer is awaited after the login's.
    ILKTransactionPtr acceptAsync = ahead.Take(80, Core::AcceptAsyncArguments(accepted));
    if (!acceptAsync)
        acceptAsync = PostAcceptAsync(accepted);

    if (!Progress("Fetching user number", 50))
        return fail();
    const bool loginPosted = MyPersonNo != 0;
    if (MyPersonNo == 0) {
        TLookupOutcome outcome = TLookupOutcome::NoMatch;
        ILKTransactionPtr failed;
        MyPersonNo = LookupName(mLoginInfo.User, ctUsers, &outcome, &failed);
        if (outcome == TLookupOutcome::Failed) {
            if (!Stopping() && !LinkLost())
                ReportLyskomError(failed, "Failed to look up the user", '!');
            return fail();
        }
    }
    if (Terminated())
        return fail();
    if (MyPersonNo <= 0) {
        auto *newUser = new TLogonNewUserThread(mLoginInfo, true);
        mNewUserThread = newUser;
        newUser->start();
        while (!newUser->WaitFor(100)) {
            if (Terminated())
                newUser->Terminate();
        }
        const bool created = newUser->mResult;
        const int32_t person = newUser->mNewPersonNo;
        const QByteArray password = newUser->mLoginInfo.Pwd;
        mNewUserThread = nullptr;
        delete newUser;
        if (!created || Terminated())
            return fail();
        MyPersonNo = person;
        // The new account logs on with the password just chosen.
        mLoginInfo.SavedPassword.reset();
        mLoginInfo.Pwd = password;
    }
    // The saved password was read while the connection was made.
    if (!loginPosted && !TakePassword())
        return fail();
    if (!loginPosted)
        postLoginFlight([&](int number, const QByteArray &arguments) { ahead.Post(number, arguments); });

    if (!Progress("Logging on", 62))
        return fail();
    {
        // What was posted behind a refused login fails on its own and is dropped unread.
        const int32_t person = MyPersonNo;
        ILKTransactionPtr transaction;
        if (!ExecuteRequest(62, loginArguments(), &transaction)) {
            if (!Stopping() && !LinkLost())
                ReportLyskomError(transaction, QByteArray(), '!');
            return fail();
        }
        ReadMarkSessionStarted(Platform::fromCp1252(mLoginInfo.Server), Platform::fromCp1252(mLoginInfo.Port),
                               person);
    }
    if (acceptAsync)
        acceptAsync->WaitUnlock(Tervax::DefaultExecuteTimeoutMs);
    mLoginInfo.Pwd.fill('\0');
    mLoginInfo.Pwd.clear();

    // The third flight: the user area's text and the conference statuses, each posted as
    // soon as the answer it needs is in.
    TLyskomServerConfiguration::PostUserAreaTextAhead(ahead, MyPersonNo);
    PostUnreadStatusesAhead(ahead, MyPersonNo, {MyPersonNo.load()});

    if (ServerConfiguration && ServerConfiguration->LoadUserAreaOfPerson(MyPersonNo) == TUserAreaLoad::Loaded)
        Core::PostToWindowThread([] { Core::MainWindowHost()->PostApplySettings(); }, mGeneration);

    if (!Progress("Retrieving membership info", 70))
        return fail();
    try {
        // The presentation check below needs the person's own conference: its status comes
        // with the memberships'.
        RefreshMemberships({MyPersonNo.load()});
    } catch (const LyskomException &e) {
        Report(QByteArray("!") + e.what());
        return fail();
    }
    if (Terminated() || LinkLost())
        return fail();

    SetActivity(4);

    // Nothing is asked for a session that is gone.
    if (LinkLost())
        return fail();
    if (const TLyskomConferencePtr me = GetConference(MyPersonNo)) {
        const int32_t presentation = me->Presentation();
        bool loaded;
        {
            TLockableGuard lock(*me);
            loaded = me->bFullLoaded;
        }
        if (loaded && presentation == 0 && !(ServerConfiguration && ServerConfiguration->ReadBool("NoPresentationPrompt", false))) {
            if (Core::RunDialog("no-presentation").result == Core::PromptResult::Yes)
                OnWindow([] { Core::MainWindowHost()->WritePresentation(); });
        }
    }
    if (Terminated())
        return fail();

    Core::PostToWindowThread([] { Core::ReadingWindow()->UpdateConferenceList(); }, mGeneration);
    return true;
}

// --- the new-account thread -------------------------------------------------------------

TLogonNewUserThread::TLogonNewUserThread(const LKLoginInfo &info, bool ask) : mAsk(ask), mLoginInfo(info) {}

TLogonNewUserThread::~TLogonNewUserThread()
{
    Terminate();
    WaitFor(-1);
}

void TLogonNewUserThread::Execute()
{
    mResult = true;
    if (mAsk) {
        mResult = Core::MessageBox("Ombrel", "Unable to find this user. Do you want to create a new account?",
                                   Core::PromptButtons::YesNo, Core::PromptIcon::Warning, Core::PromptResult::Yes)
            == Core::PromptResult::Yes;
        if (!mResult)
            return;
    }
    QVariantList fields{mLoginInfo.User, QByteArray(), QByteArray()};
    for (;;) {
        if (Terminated()) {
            mResult = false;
            break;
        }
        const Core::PromptReply reply = Core::RunDialog("new-account", fields);
        if (reply.result != Core::PromptResult::Ok) {
            mResult = false;
            break;
        }
        fields = reply.value.toList();
        while (fields.size() < 3)
            fields.append(QByteArray());
        const QByteArray user = fields[0].toByteArray();
        const QByteArray password = fields[1].toByteArray();
        if (password != fields[2].toByteArray()) {
            Core::MessageBox("Ombrel", "Password does not match Confirm password");
            continue;
        }
        mLoginInfo.User = user;
        mLoginInfo.Pwd = password;
        mResult = true;
        break;
    }
    if (mResult && !Terminated()) {
        int32_t person = 0;
        ILKTransactionPtr refused;
        if (!CreatePerson(mLoginInfo.User, mLoginInfo.Pwd, person, &refused)) {
            mResult = false;
            // The user asked for the account: say why there is none (a name taken, say).
            if (refused && !Terminated())
                ReportLyskomError(refused, "Failed to create the person", '!');
        } else {
            mNewPersonNo = person;
        }
    } else {
        mResult = false;
    }
}

// --- the membership reload ---------------------------------------------------------------

TRefreshMembershipThread::~TRefreshMembershipThread()
{
    Terminate();
    WaitFor(-1);
}

void TRefreshMembershipThread::Execute()
{
    const quint64 generation = SessionGeneration();
    try {
        // The presentation check below needs the person's own conference: its status comes
        // with the memberships'.
        RefreshMemberships({MyPersonNo.load()});
    } catch (const LyskomException &e) {
        if (!Terminated() && !Platform::shutdownStarted())
            QueueUserMessage(QByteArray("!") + e.what());
        return;
    }
    // A log-on that began meanwhile resumes the scanner itself once its session is usable;
    // after a Disconnect (which stopped this refresh) the scanner stays paused.
    if (Terminated() || generation != SessionGeneration())
        return;
    Core::WithSubjectScanner([](SubjectTreeAsyncThread &scanner) {
        scanner.Restart();
        scanner.ResumeScan();
    });
    if (!Core::CallOnWindowThread([] { Core::ReadingWindow()->UpdateConferenceList(); }, generation))
        return;
    QueueUnreadConferences();
}

// --- logging off ----------------------------------------------------------------------------

bool Logout()
{
    const std::shared_ptr<Core::ILogonWindows> windows = Core::LogonWindows();
    windows->ShowConnectingForm();
    windows->UpdateConnectingForm("Logging off", 2);
    const ILKTransactionPtr transaction = MakeRequest(1);
    if (PostRequest(transaction))
        // A dead server does not hold the window thread for long: Disconnect and the close
        // wait on the server for this and nothing else.
        Platform::waitLocallyUntil([&] { return transaction->IsComplete(); }, 3000);
    windows->HideConnectingForm();
    return true;
}
