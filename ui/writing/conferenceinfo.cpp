/*
 * Runs the commands that set unread counts and view or change a conference's FAQ, presentation and
 * message of the day. A command run without a target gets one from AskName, where -1 means
 * cancelled and ends the command without a message. Viewing goes through showText to the reading
 * window, writing through Core::WriteWindowOpener() or OpenWriteWindow. No state is kept here
 * between calls.
 */
#include "ui/writing/conferenceinfo.h"

#include "core/caches.h"
#include "core/conferencecommands.h"
#include "core/prompts.h"
#include "core/requests.h"
#include "core/usermessagequeue.h"
#include "core/writewindow.h"
#include "ui/main/mainform.h"
#include "ui/reading/readarticleform.h"
#include "ui/writing/conferencecommands.h"
#include "ui/writing/writetextform.h"
#include "ui/writing/writewindows.h"

namespace Ui {

namespace {

// Null while there is no reading window or the pointer holds another type, so callers must test
// the result.
TReadArticleForm *readingForm()
{
    return qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
}

void showMessage(const QByteArray &text)
{
    Core::MessageBox("Ombrel", text);
}

void showText(int32_t textNo)
{
    // With no reading window the text is silently not shown.
    if (TReadArticleForm *form = readingForm())
        form->ShowText(textNo, true);
}

} // namespace

void SetUnreadOrPostpone(int32_t &conference, bool postpone)
{
    const char *caption = postpone ? "Postpone reading" : "Set unread in conference";
    const int32_t chosen = AskName(caption, conference, 3);
    if (chosen == -1)
        return;
    // Stored before the checks below, so the caller gets the new choice even when the membership
    // test or the count then ends the command; only a cancelled name dialog leaves it unchanged.
    conference = chosen;
    if (!GetMembership(conference)) {
        QueueUserMessage("iYou are not a member of that conference");
        return;
    }
    const std::optional<QByteArray> answer = Core::InputBox(caption, "How many unread?");
    if (!answer)
        return;
    const int32_t unread = Core::ReadUnreadCount(*answer);
    if (unread == -1) {
        QueueUserMessage("!Not a valid number");
        return;
    }
    if (postpone)
        Core::PostponeReading(conference, unread);
    else
        Core::SetUnreadOnServer(conference, unread);
}

void ViewConferenceFAQ(int32_t conference)
{
    if (conference <= 0) {
        showMessage("No such conference");
        return;
    }
    QList<int32_t> texts;
    ILKTransactionPtr failed;
    if (!Core::ConferenceFaqTexts(conference, texts, &failed)) {
        QByteArray text = "The server does not support this function";
        // Any other refusal says what it was.
        const int code = VariantToInt(GetReplyValue(failed, "error_no"));
        // Code 2 gets the sentence alone; with any other code, say 9, the error text follows on a
        // second line.
        if (code != 2)
            text += "\r\n" + LyskomErrorText(code);
        showMessage(text);
        return;
    }
    if (texts.isEmpty()) {
        showMessage("The conference has no FAQ");
        return;
    }
    for (int32_t textNo : texts)
        showText(textNo);
}

void ViewPresentation(int32_t conference)
{
    if (conference <= 0) {
        showMessage("No such conference");
        return;
    }
    const TLyskomConferencePtr object = GetConference(conference);
    if (!object) {
        showMessage("No presentation found");
        return;
    }
    showText(object->Presentation());
}

void WritePresentationOf(int32_t conference)
{
    const TLyskomConferencePtr object = GetConference(conference);
    // A number whose object cannot be had is treated as a conference, kind 2.
    Core::WriteWindowOpener()->WritePresentation(conference, object && object->IsLetterbox() ? 1 : 2);
}

void ChangePresentation(int kinds)
{
    const int32_t chosen = AskName("Change presentation", 0, kinds);
    if (chosen == -1)
        return;
    // When one kind was asked for, it is passed on as it is. With 3 the kind has to be read from
    // the object: a chosen letterbox 6 ends as WritePresentation(6, 1).
    if (kinds == 1 || kinds == 2)
        Core::WriteWindowOpener()->WritePresentation(chosen, kinds);
    else
        WritePresentationOf(chosen);
}

void ChangeFAQ(int32_t conference)
{
    const int32_t chosen = conference > 0 ? conference : AskName("Change FAQ", 0, 3);
    // Also covers the -1 of a cancelled dialog.
    if (chosen <= 0)
        return;
    Core::TWriteRequest request;
    request.recipients.append(chosen);
    GetConfNameOrUnknown(chosen, request.initialSubject);
    // The FAQ row is added to the finished window, so it is skipped when none was opened.
    if (TWriteTextForm *form = OpenWriteWindow(request))
        form->AddFAQRow(chosen);
}

void SetMessageOfTheDay(int kinds)
{
    const int32_t chosen = AskName("Change Message Of The Day", 0, kinds);
    if (chosen != -1)
        SetMessageOfTheDayOf(chosen);
}

void SetMessageOfTheDayOf(int32_t conference)
{
    Core::WriteWindowOpener()->WriteMessageOfTheDay(conference);
    Core::ReloadConference(conference);
}

void RemoveMessageOfTheDay(int kinds)
{
    const int32_t chosen = AskName("Change Message Of The Day", 0, kinds);
    if (chosen != -1)
        Core::RemoveMessageOfTheDay(chosen);
}

} // namespace Ui
