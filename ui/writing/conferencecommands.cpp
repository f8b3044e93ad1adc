/*
 * Carries out the conference, membership and account commands. A registered command calls a
 * function here that settles its target, from the given number or from a dialog, and then calls
 * the Core operation. Dialogs with several fields are run by name through Core::RunDialog; the
 * run...Dialog functions registered under those names show the form and return the entries as a
 * map, so both sides have to agree on the names and keys. After leaving or deleting, the reading
 * window is also told to forget the conference.
 */
#include "ui/writing/conferencecommands.h"

#include "core/caches.h"
#include "core/conferencecommands.h"
#include "core/globals.h"
#include "core/logon.h"
#include "core/namelookup.h"
#include "core/prompts.h"
#include "core/readingwindow.h"
#include "core/usercommands.h"
#include "core/usermessagequeue.h"
#include "core/writewindow.h"
#include "platform/cp1252.h"
#include "platform/threads.h"
#include "ui/controls/itemeditlist.h"
#include "ui/main/commandregistry.h"
#include "ui/main/mainform.h"
#include "ui/main/windowprompts.h"
#include "ui/reading/readarticleform.h"
#include "ui/writing/changepasswordform.h"
#include "ui/writing/conferenceinfo.h"
#include "ui/writing/confmemberform.h"
#include "ui/writing/createconfform.h"
#include "ui/writing/namepicker.h"
#include "ui/writing/writinghelpers.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QVariantMap>

#include <climits>

namespace Ui {

namespace {

// Null when there is no reading window or it is of another type, so callers test the result before
// using it.
TReadArticleForm *readingForm()
{
    return qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
}

// Gives an empty name for 0 or less, so a dialog with nothing to propose starts blank instead of
// with the text for an unknown name.
QByteArray nameOf(int32_t number)
{
    QByteArray name;
    if (number > 0)
        GetConfNameOrUnknown(number, name);
    return name;
}

// The fields' texts in Windows-1252; false (after saying which characters cannot be sent)
// when one holds a character that cannot be.
bool encodeFields(const QList<const QLineEdit *> &edits, QList<QByteArray> &texts)
{
    // Every field is converted before the verdict, so a single message lists the bad characters of
    // all fields together. On failure the texts are incomplete and must not be used.
    texts.clear();
    QString unencodable;
    for (const QLineEdit *edit : edits) {
        QString missing;
        texts.append(Platform::toCp1252(edit->text(), &missing));
        unencodable += missing;
    }
    if (unencodable.isEmpty())
        return true;
    Ui::ShowUnsendable(unencodable);
    return false;
}

// --- the dialogs behind the prompt names ------------------------------------------------

// Ok with {"name", "open", "comments", "secret", "anonymous"}.
Core::PromptReply runCreateConfDialog(const Core::PromptRequest &)
{
    // The form lives outside the loop, so when a name cannot be encoded the dialog reopens with
    // the text and check boxes as the user left them. Cancel returns the reply without Ok or a
    // value.
    TCreateConfForm form(MainForm.data());
    form.Reset();
    Core::PromptReply reply;
    for (;;) {
        if (form.exec() != QDialog::Accepted)
            return reply;
        QList<QByteArray> texts;
        if (encodeFields({form.NameEdit}, texts)) {
            reply.result = Core::PromptResult::Ok;
            reply.value = QVariantMap{{"name", texts[0]},
                                      {"open", form.OpenCheckBox->isChecked()},
                                      {"comments", form.CommentsCheckBox->isChecked()},
                                      {"secret", form.SecretCheckBox->isChecked()},
                                      {"anonymous", form.AnonymousCheckBox->isChecked()}};
            return reply;
        }
    }
}

// Shown with {"person", "name", "password", "confirmation", "old"}; Ok with the same keys
// as entered, "person" the number the picker gave.
Core::PromptReply runChangePasswordDialog(const Core::PromptRequest &request)
{
    // The same map layout goes in and comes out, which lets ChangePasswordDialog pass an answer
    // straight back in for another try.
    const QVariantMap fields = request.arguments.toMap();
    TChangePasswordForm form(MainForm.data());
    const int32_t person = fields.value("person").toInt();
    const QString name = Platform::fromCp1252(fields.value("name").toByteArray());
    // A number already known stays that person; the name is not looked up again.
    if (person > 0)
        form.NameFrame->NameEditList->AddItem(name, person);
    else
        form.NameFrame->SetText(name);
    form.PwdEdit->setText(Platform::fromCp1252(fields.value("password").toByteArray()));
    form.ConfirmPwdEdit->setText(Platform::fromCp1252(fields.value("confirmation").toByteArray()));
    form.OldPwdEdit->setText(Platform::fromCp1252(fields.value("old").toByteArray()));
    Core::PromptReply reply;
    for (;;) {
        if (form.exec() != QDialog::Accepted)
            return reply;
        QList<QByteArray> texts;
        // Passwords that cannot be encoded are refused rather than sent with replaced characters;
        // the form opens again with its contents kept.
        if (!encodeFields({form.PwdEdit, form.ConfirmPwdEdit, form.OldPwdEdit}, texts))
            continue;
        const TItemEditList *list = form.NameFrame->NameEditList;
        // A picked entry supplies both number and name. With only typed text the number is 0,
        // which tells ChangePasswordDialog to look the name up.
        const bool item = !list->Items().isEmpty();
        reply.result = Core::PromptResult::Ok;
        reply.value = QVariantMap{
            {"person", item ? list->GetItemTag(0) : 0},
            {"name", Platform::toCp1252(item ? list->GetItemText(0) : form.NameFrame->GetText())},
            {"password", texts[0]},
            {"confirmation", texts[1]},
            {"old", texts[2]}};
        return reply;
    }
}

// Shown with the caption; Ok with {"user", "conference"}.
Core::PromptReply runConfMemberDialog(const Core::PromptRequest &request)
{
    TConfMemberForm form(MainForm.data());
    form.setWindowTitle(Platform::fromCp1252(request.arguments.toByteArray()));
    // Both pickers are emptied before the dialog is shown, so the user has to name each side.
    form.UserFrame->NameEditList->Clear();
    form.ConfFrame->NameEditList->Clear();
    Core::PromptReply reply;
    if (form.exec() != QDialog::Accepted)
        return reply;
    reply.result = Core::PromptResult::Ok;
    reply.value = QVariantMap{{"user", form.UserNumber}, {"conference", form.ConfNumber}};
    return reply;
}

// The member dialog's numbers; false when cancelled.
bool askMember(const QByteArray &caption, int32_t &user, int32_t &conference)
{
    // The two outputs are written only after Ok; a cancelled dialog leaves them as the caller set
    // them.
    const Core::PromptReply reply = Core::RunDialog("conference-member", caption);
    if (reply.result != Core::PromptResult::Ok)
        return false;
    const QVariantMap fields = reply.value.toMap();
    user = fields.value("user").toInt();
    conference = fields.value("conference").toInt();
    // The dialog accepts only a valid user and conference.
    return user > 0 && conference > 0;
}

// The kinds of a command that takes them: 0 both, -1 persons, -2 conferences.
int kindsOf(int32_t number)
{
    // The kinds combine as bits: 1 for persons, 2 for conferences and 3 for both. So -2 gives 2,
    // and 0 gives 3.
    if (number == -1)
        return 1;
    if (number == -2)
        return 2;
    return 3;
}

} // namespace

// The initial number only fills in a name as a proposal. The callers here treat an answer of -1 as
// cancelled.
int32_t AskName(const char *caption, int32_t initial, int kinds)
{
    return Core::WriteWindowOpener()->GetNameDialog(caption, nameOf(initial), kinds);
}

// --- the commands ---------------------------------------------------------------------------

void JoinConferenceDialog()
{
    const int32_t chosen = AskName("Join conference", 0, 2);
    if (chosen != -1)
        JoinConference(chosen, 0);
}

void LeaveConferenceDialog(int32_t proposed)
{
    const int32_t chosen = AskName("Leave conference", proposed, 2);
    if (chosen == -1)
        return;
    // Checked before anything changes, so naming a conference one does not belong to gives a
    // message and leaves the reading window alone.
    if (!GetMembership(chosen)) {
        QueueUserMessage("iYou are not a member of that conference.");
        return;
    }
    // The reading window drops the conference before the leave request is made, unlike deletion,
    // which waits for success.
    if (TReadArticleForm *form = readingForm())
        form->ForgetConference(chosen);
    Core::LeaveConference(chosen);
}

bool CreateNewUser(bool askFirst, int32_t &person)
{
    // The log-on work gets a thread of its own because it asks questions: its dialogs need this
    // thread to keep handling events, which a plain blocking wait would prevent.
    auto thread = std::make_unique<TLogonNewUserThread>(LKLoginInfo(), askFirst);
    thread->start();
    // The thread's dialogs run on this thread while it waits.
    Platform::waitLocally(thread.get(), INT_MAX);
    // The results are read only once the wait is over, while the unique_ptr still keeps the thread
    // object alive. The person number is copied even when the result is false, so callers should
    // test the result first.
    const bool result = thread->mResult;
    person = thread->mNewPersonNo;
    return result;
}

void CreateConferenceDialog()
{
    const Core::PromptReply reply = Core::RunDialog("create-conference");
    if (reply.result != Core::PromptResult::Ok)
        return;
    const QVariantMap fields = reply.value.toMap();
    // The four check boxes are folded into the type value the server call takes. The keys must
    // match those set by runCreateConfDialog.
    const QByteArray type = Core::ConferenceTypeBits(fields.value("open").toBool(), fields.value("comments").toBool(),
                                                     fields.value("secret").toBool(),
                                                     fields.value("anonymous").toBool());
    const int32_t conference = Core::CreateConference(fields.value("name").toByteArray(), type);
    // Zero or less means that no conference was made, so nothing is logged, joined or written.
    if (conference <= 0)
        return;
    Core::ReadingWindow()->AddEventLogLine("Conference " + QByteArray::number(conference) + " was created\r\n");
    // The creator becomes a member first, and then a presentation of the new conference is opened
    // for writing.
    JoinConference(conference, 0);
    Core::WriteWindowOpener()->WritePresentation(conference, 2);
}

void DeleteConferenceDialog(int32_t conference)
{
    // A number from the command skips only the name dialog; the confirmation below is asked either
    // way. Kind 3 lets the user pick a person as well as a conference.
    const int32_t chosen = conference > 0 ? conference : AskName("Delete what conference or person?", 0, 3);
    if (chosen == -1)
        return;
    const QByteArray question = "This will permanently delete conference [" + QByteArray::number(chosen) + "] "
        + nameOf(chosen) + ".\r\nAre you sure?";
    // The box has No as its default button: Enter deletes nothing.
    if (Core::MessageBox("Ombrel", question, Core::PromptButtons::YesNo, Core::PromptIcon::Warning)
        != Core::PromptResult::Yes)
        return;
    // The reading window forgets the conference only after the deletion succeeded; a refused
    // deletion leaves it as it was.
    if (Core::DeleteConference(chosen)) {
        if (TReadArticleForm *form = readingForm())
            form->ForgetConference(chosen);
    }
}

void ChangeNameDialog(int32_t conference)
{
    const int32_t chosen = conference > 0 ? conference : AskName("Change name on what conference or person?", 0, 3);
    if (chosen == -1)
        return;
    // The current name is offered for editing. Only a missing value counts as cancelled, so an
    // emptied field is passed on as an empty name.
    const std::optional<QByteArray> name =
        Core::InputBox("Change conference name", "New name on the conference?", nameOf(chosen));
    if (!name)
        return;
    Core::ChangeConferenceName(chosen, *name);
}

void ChangePasswordDialog(int32_t person)
{
    // Without a person the dialog starts with the user's own account, which can still be changed
    // in the picker.
    const int32_t initial = person > 0 ? person : int32_t(MyPersonNo);
    QVariantMap fields{{"person", initial}, {"name", nameOf(initial)}, {"password", QByteArray()},
                       {"confirmation", QByteArray()}, {"old", QByteArray()}};
    int32_t chosen = 0;
    // The dialog repeats until a person is found and both new passwords agree, or the user
    // cancels.
    for (;;) {
        const Core::PromptReply reply = Core::RunDialog("change-password", fields);
        if (reply.result != Core::PromptResult::Ok)
            return;
        // The answer becomes the input of the next round, so a mistake in one field does not cost
        // the user the others.
        fields = reply.value.toMap();
        // The picker's number when it gave one: its name, looked up again, could match
        // someone else as well.
        chosen = fields.value("person").toInt();
        // Number 0 means the name was only typed, so it is looked up among persons.
        if (chosen < 1)
            chosen = LookupName(fields.value("name").toByteArray(), ctUsers);
        // Both conditions are tested before either is reported, so an unknown name and differing
        // passwords give two messages in one round.
        const bool match = fields.value("password").toByteArray() == fields.value("confirmation").toByteArray();
        if (chosen < 1)
            QueueUserMessage("!No matching names found");
        if (!match)
            QueueUserMessage("!New passwords does not match");
        if (chosen >= 1 && match)
            break;
        // A person found by lookup is kept by number: if the name gave 57 but the passwords
        // differ, the next round starts with 57 already picked. A failed lookup stores 0, and the
        // typed text is shown again.
        fields.insert("person", chosen >= 1 ? chosen : 0);
    }
    const QByteArray password = fields.value("password").toByteArray();
    // A failed change ends here, so the saved log-on keeps the old password, which is still the
    // valid one.
    if (!Core::ChangePassword(chosen, fields.value("old").toByteArray(), password))
        return;
    // The next automatic log-on uses the new password where the old one was saved.
    if (chosen == MyPersonNo && MainForm)
        Core::ReplaceSavedPassword(MainForm->mLoginInfo, password);
}

void AddMemberDialog()
{
    int32_t user = 0;
    int32_t conference = 0;
    // askMember fills the user first, but AddMember takes the conference first. Both are int32_t,
    // so the compiler would not notice a swap.
    if (askMember("Add member to conference", user, conference))
        Core::AddMember(conference, user);
}

void RemoveMemberDialog()
{
    int32_t user = 0;
    int32_t conference = 0;
    // The same reversed argument order as in AddMemberDialog applies here.
    if (askMember("Remove member from conference", user, conference))
        Core::RemoveMember(conference, user);
}

void GoToConference(int32_t conference)
{
    // Unlike the leave command, a given number is used at once and only 0 or less opens the
    // dialog. Kind 3 allows a person to be picked too.
    if (conference <= 0) {
        conference = AskName("Goto conference", 0, 3);
        if (conference == -1)
            return;
    }
    // Without a reading window there is nowhere to go, and the command ends without a message.
    if (TReadArticleForm *form = readingForm())
        form->GoToConference(conference);
}

// --- registration -------------------------------------------------------------------------

void RegisterConferenceCommands()
{
    // These names are the link to the Core::RunDialog calls above; a name changed on one side only
    // would leave that dialog unreachable.
    RegisterPromptDialog("create-conference", runCreateConfDialog);
    RegisterPromptDialog("change-password", runChangePasswordDialog);
    RegisterPromptDialog("conference-member", runConfMemberDialog);

    namespace C = Commands;
    // A positive number joins at once; anything else opens the dialog.
    RegisterCommand(C::JoinConferenceDialog, [](int32_t number) {
        if (number > 0)
            JoinConference(number, 0);
        else
            JoinConferenceDialog();
    });
    // Here the number is only a proposal: the dialog appears even when a conference is given.
    RegisterCommand(C::LeaveConferenceDialog, [](int32_t number) { LeaveConferenceDialog(number); });
    // The number is used as a yes or no for askFirst, not as a person. The new person's number and
    // the result are dropped.
    RegisterCommand(C::CreateNewUser, [](int32_t number) {
        int32_t person = 0;
        CreateNewUser(number > 0, person);
    });
    RegisterCommand(C::CreateConferenceDialog, [](int32_t) { CreateConferenceDialog(); });
    RegisterCommand(C::DeleteConferenceDialog, [](int32_t number) { DeleteConferenceDialog(number); });
    RegisterCommand(C::ChangeNameDialog, [](int32_t number) { ChangeNameDialog(number); });
    RegisterCommand(C::ChangePasswordDialog, [](int32_t number) { ChangePasswordDialog(number); });
    RegisterCommand(C::AddMemberDialog, [](int32_t) { AddMemberDialog(); });
    RegisterCommand(C::RemoveMemberDialog, [](int32_t) { RemoveMemberDialog(); });
    RegisterCommand(C::GoToConference, [](int32_t number) { GoToConference(number); });

    // Both commands share one function and differ only in the flag.
    RegisterCommand(C::SetUnread, [](int32_t number) { SetUnreadOrPostpone(number, false); });
    RegisterCommand(C::Postpone, [](int32_t number) { SetUnreadOrPostpone(number, true); });
    // The callers ask for the name themselves: a 0 they hand over is the answer they got.
    RegisterCommand(C::ViewConferenceFAQ, [](int32_t number) { ViewConferenceFAQ(number); });
    RegisterCommand(C::ViewPresentation, [](int32_t number) { ViewPresentation(number); });
    // Without a number this command offers both kinds, whereas ChangePresentation below also
    // understands -1 for persons and -2 for conferences.
    RegisterCommand(C::WritePresentation, [](int32_t number) {
        if (number > 0)
            WritePresentationOf(number);
        else
            ChangePresentation(3);
    });
    RegisterCommand(C::ChangePresentation, [](int32_t number) {
        if (number > 0)
            WritePresentationOf(number);
        else
            ChangePresentation(kindsOf(number));
    });
    RegisterCommand(C::ChangeFAQ, [](int32_t number) { ChangeFAQ(number); });
    // A positive number names the target directly. Otherwise its value selects what may be picked:
    // -1 gives kind 1, -2 gives kind 2, and 0 gives 3.
    RegisterCommand(C::SetMessageOfTheDay, [](int32_t number) {
        if (number > 0)
            SetMessageOfTheDayOf(number);
        else
            SetMessageOfTheDay(kindsOf(number));
    });
    // The direct case calls the Core function, while the other one calls this namespace's function
    // of the same name, which takes kinds instead of a conference number. Mixing them up would
    // still compile.
    RegisterCommand(C::RemoveMessageOfTheDay, [](int32_t number) {
        if (number > 0)
            Core::RemoveMessageOfTheDay(number);
        else
            RemoveMessageOfTheDay(kindsOf(number));
    });
    // Any number of 0 or less offers both kinds here, so -1 and -2 make no difference, unlike in
    // SetMessageOfTheDay.
    RegisterCommand(C::WriteMessageOfTheDay, [](int32_t number) {
        if (number > 0)
            Core::WriteWindowOpener()->WriteMessageOfTheDay(number);
        else
            SetMessageOfTheDay(3);
    });
}

} // namespace Ui
