// The write window's submitting half: the recipient worker, the checks before sending,
// the argument text of create-text or create-text-old, and the follow-up requests.
#include "ui/writing/writetextform.h"
#include "ui/main/windowprompts.h"
#include "ui/writing/writinghelpers.h"

#include "core/activity.h"
#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskommembership.h"
#include "core/prompts.h"
#include "core/readingwindow.h"
#include "core/requests.h"
#include "core/usermessagequeue.h"
#include "platform/cp1252.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/main/mainform.h"
#include "ui/reading/readarticleform.h"
#include "ui/writing/notedoorform.h"

#include <QLineEdit>
#include <QSet>
#include <QTreeWidget>

#include <map>

#include <algorithm>

namespace {
// Values passed to SetActivity: SubmitText sets the first when it starts and the second after the
// window has been told to close.
constexpr int ActivityAdd = 0;
constexpr int ActivityWait = 4;

using namespace WritingText;

// Aux item tags as they go over the wire. The two comment wishes are used both ways: BuildAuxItems
// attaches them to a new text, and the checks look for them on the texts being commented.
constexpr int AuxContentType = 1;
constexpr int AuxNoComments = 4;
constexpr int AuxPersonalComment = 5;
constexpr int AuxRequestConfirmation = 6;
constexpr int AuxFaqText = 14;
constexpr int AuxCreatingSoftware = 15;

// Anything but an explicit Yes counts as a refusal, so dismissing the box has the same effect as
// No.
bool askWarning(const QByteArray &text)
{
    return Core::MessageBox("Ombrel", text, Core::PromptButtons::YesNo, Core::PromptIcon::Warning)
           == Core::PromptResult::Yes;
}

// One aux item in the server's argument syntax: the tag, two fixed fields and the data as a
// counted string. Tag 14 with data "120" becomes "14 00000000 0 3H120". A wish has empty data,
// since its tag alone carries the meaning.
QByteArray auxItem(int tag, const QByteArray &data)
{
    return QByteArray::number(tag) + " 00000000 0 " + ToHollerith(data);
}

// Strength of a recipient kind: a conference that appears under several kinds is sent
// once, under the strongest.
int recipientRank(const QByteArray &kind)
{
    if (kind == KindRecipient)
        return 3;
    if (kind == KindCarbonCopy)
        return 2;
    if (kind == KindBlindCopy)
        return 1;
    // Comment, footnote, presentation, message-of-the-day and FAQ rows get 0, so callers can use
    // "rank > 0" as the test for a real recipient row.
    return 0;
}
} // namespace

// --- the recipient worker ---------------------------------------------------------------

TAddRcptThread::TAddRcptThread(TWriteTextForm *form) : Form(form) {}

// Runs on the worker thread. Lookups that may wait for the server happen here, while rows and
// windows are made through runOnWindowThread. The two threads share Resolved and NoteConference
// without a lock because the worker waits for each such call to end before it writes them again.
void TAddRcptThread::Execute()
{
    // Clears ThreadRunning on every way out, including cancellation and exceptions. If it stayed
    // set, SubmitText would refuse to run for as long as the window lives.
    struct Running {
        TWriteTextForm *form;
        ~Running() { form->ThreadRunning = false; }
    } running{Form.data()};
    // The queue is filled before the worker starts and only the worker takes from it; the
    // window waits for the worker before it goes away.
    TWriteTextForm *form = Form.data();
    try {
        while (!form->RecipientQueue.isEmpty() && !Terminated()) {
            // The entry is only looked at here and removed once its row and note are done, so a
            // cancelled run leaves it in the queue.
            const int32_t n = form->RecipientQueue.first();
            const TLyskomConferencePtr conf = n > 0 ? GetConference(n) : TLyskomConferencePtr();
            // A number that is not positive or names no available conference is dropped without a
            // row, and the loop goes on with the next one.
            if (!conf) {
                form->RecipientQueue.removeFirst();
                continue;
            }
            conf->LoadFull();
            conf->LoadBasic();
            Resolved = n;
            // A comment may not go to an original conference, so its superior takes its place. If
            // 12 is queued, is an original and has superior 30, the row shows 30.
            if (form->IsComment && conf->IsOriginal()) {
                const int32_t super = conf->SuperConf();
                if (const TLyskomConferencePtr superConf = super > 0 ? GetConference(super) : TLyskomConferencePtr()) {
                    superConf->LoadFull();
                    superConf->LoadBasic();
                }
                Resolved = super;
            }
            // Cancelled means the window thread no longer takes work; the worker then ends without
            // the final check.
            if (Platform::runOnWindowThread([this] { AddResolvedRow(); }) == Platform::RunResult::Cancelled)
                return;
            // The note belongs to the conference that was queued, not to the superior that may
            // have replaced it in the row: in the example above the note is that of 12.
            if (conf->MsgOfDay() != 0) {
                NoteConference = n;
                if (Platform::runOnWindowThread([this] { ShowNote(); }) == Platform::RunResult::Cancelled)
                    return;
            }
            form->RecipientQueue.removeFirst();
        }
        if (!Terminated())
            Platform::runOnWindowThread([this] { FinalCheck(); });
    } catch (const std::exception &) {
        // The rows made so far stay; the window remains usable.
    }
}

// Runs on the window thread. Form is a guarded pointer and turns null if the window has been
// destroyed, so it is tested here rather than before the call was handed over.
void TAddRcptThread::AddResolvedRow()
{
    if (Form)
        Form->AddRecipientRow(Resolved);
}

// The note window is made before it is known whether there is anything to show. SetConference
// decides that, and on false the unused window is deleted at once. Its parent is the main window,
// so the note can outlive the write window.
void TAddRcptThread::ShowNote()
{
    auto *note = new TNoteOnDoorForm(MainForm.data());
    if (note->SetConference(NoteConference))
        note->show();
    else
        delete note;
}

// The last step of the worker's run, on the window thread, made after the queue is empty. It gives
// the submit actions back and asks about the commented authors' wishes before the user has written
// much.
void TAddRcptThread::FinalCheck()
{
    if (!Form)
        return;
    // Submit waited for the worker; it may go now.
    Form->ThreadRunning = false;
    // EnableActions reads ThreadRunning, so the flag has to be cleared first or the submit actions
    // would stay disabled.
    Form->EnableActions(true);
    // The user does not want to go on with the comment. The trash question is posted instead of
    // asked here, so that this call can return to the worker that is waiting for it.
    if (!Form->CheckNoComments())
        Platform::postWindowMessage(Form.data(), WM_ASKTRASHTEXT);
}

// --- checks -----------------------------------------------------------------------------

bool TWriteTextForm::CheckNoComments()
{
    // Runs when the worker ends and again in SubmitText, because comment rows can be added in
    // between. The first No ends the chain: the personal-comment wish is then not asked about.
    if (!AskCommentWishes(AuxNoComments, " does not want comments to the text\r\nContinue?"))
        return false;
    return CheckPersonalComments();
}

// Only comment rows are examined; a footnote never raises the question. Each row gives at most one
// question, and the loop stops at the first refusal, so true means that every question asked was
// answered Yes.
bool TWriteTextForm::AskCommentWishes(int auxTag, const QByteArray &wish)
{
    for (int row = 0; row < RowCount(); ++row) {
        if (RowKind(row) != KindComment)
            continue;
        const int32_t textNo = RowNumber(row);
        // FindAuxItem fills in the position of the item within the text's aux list, which is then
        // used to fetch the item and learn who left the wish.
        int32_t index = -1;
        if (!FindAuxItem(index, textNo, 0, auxTag, 0))
            continue;
        const TextStatPtr stat = GetTextStat(textNo);
        const TAuxItem *item = stat ? stat->AuxItem(index) : nullptr;
        // If the text status or the item cannot be fetched, there is nobody to name in the
        // question, and the row is passed over as if it carried no wish.
        if (!item)
            continue;
        const QByteArray question =
            "User [" + QByteArray::number(item->Creator) + "] " + WritingText::NameOf(item->Creator) + wish;
        if (!askWarning(question))
            return false;
    }
    return true;
}

// The wish for personal comments only matters when the comment goes to a wider audience. One plain
// recipient row that is not a letterbox is enough to ask; carbon and blind copies do not count
// here. With letterboxes alone the answer is true without a question.
bool TWriteTextForm::CheckPersonalComments()
{
    bool conferenceRecipient = false;
    for (int row = 0; row < RowCount() && !conferenceRecipient; ++row) {
        if (RowKind(row) != KindRecipient)
            continue;
        const int32_t number = RowNumber(row);
        const TLyskomConferencePtr conf = number > 0 ? GetConference(number) : TLyskomConferencePtr();
        if (conf && !conf->IsLetterbox())
            conferenceRecipient = true;
    }
    if (!conferenceRecipient)
        return true;
    return AskCommentWishes(AuxPersonalComment, " want only personal comments to the text\r\nContinue?");
}

// Looks for the writer or a commented author who would not see the text in any of its recipient
// conferences, and offers to add that person. False means that a row was added and the submit must
// stop; the next submit runs all checks again with the new row in place.
bool TWriteTextForm::CheckCommentedAuthors()
{
    QList<int32_t> conferences;
    // A presentation or message of the day goes to the server's conference for them, which
    // the writer need not be a member of: the writer is not asked about it.
    bool ownMembershipMatters = true;
    for (int row = 0; row < RowCount(); ++row) {
        const QByteArray kind = RowKind(row);
        // All three recipient kinds count here, since a member of a carbon or blind copy
        // conference can read the text as well.
        if (recipientRank(kind) > 0)
            conferences.append(RowNumber(row));
        if (kind == KindPresentation || kind == KindMotd)
            ownMembershipMatters = false;
    }
    // The writer is checked first, then the authors of the commented texts in row order.
    QList<int32_t> persons;
    if (ownMembershipMatters)
        persons.append(MyPersonNo.load());
    for (int row = 0; row < RowCount(); ++row) {
        if (RowKind(row) != KindComment)
            continue;
        // A commented text whose status cannot be fetched has no known author and is left out.
        if (const TextStatPtr stat = GetTextStat(RowNumber(row)))
            persons.append(stat->mAuthor);
    }
    for (int32_t person : persons) {
        bool failed = false;
        // A membership list that could not be read tells nothing: no question then.
        if (IsMemberOfAny(person, conferences, &failed) || failed)
            continue;
        const QByteArray question = "Commented user [" + QByteArray::number(person) + "] " + WritingText::NameOf(person)
                                    + " is not a member of any of the recipient conferences. Add user as recipient?";
        if (Core::MessageBox("Ombrel", question, Core::PromptButtons::YesNo, Core::PromptIcon::Warning)
            == Core::PromptResult::No)
            continue;
        // Only one person is added per attempt, so the user sees the new row before submitting
        // again.
        AddRecipientRow(person);
        return false;
    }
    return true;
}

// --- the argument text ------------------------------------------------------------------

QByteArray TWriteTextForm::BuildMiscInfo(bool &hasRecipient, bool &blindCopies)
{
    hasRecipient = false;
    blindCopies = false;
    // First pass: find the strongest kind of each conference. The map starts a new entry at 0,
    // which is below every recipient rank. The second pass needs the complete result, since a
    // weaker row may stand above a stronger one in the list.
    std::map<int32_t, int> strongest;
    for (int row = 0; row < RowCount(); ++row) {
        const int rank = recipientRank(RowKind(row));
        const int32_t number = RowNumber(row);
        if (rank > 0 && number > 0)
            strongest[number] = std::max(strongest[number], rank);
    }
    QList<int32_t> numbers;
    QSet<int32_t> sentConferences;
    QSet<QPair<int, int32_t>> sentLinks;
    for (int row = 0; row < RowCount(); ++row) {
        const QByteArray kind = RowKind(row);
        const int32_t number = RowNumber(row);
        // A FAQ row satisfies the recipient check although it adds nothing to the list; SendFaq
        // attaches the text later.
        if (kind == KindFaq)
            hasRecipient = true;
        if (const int rank = recipientRank(kind)) {
            hasRecipient = true;
            // Skips weaker rows and repeats. If 7 is listed as carbon copy, then as recipient,
            // then as recipient again, only the middle row is sent, as "0 7".
            if (number <= 0 || rank != strongest[number] || sentConferences.contains(number))
                continue;
            sentConferences.insert(number);
            const int selector = rank == 3 ? 0 : rank == 2 ? 1 : 15;
            if (selector == 15)
                blindCopies = true;
            numbers << selector << number;
        } else if (kind == KindFootnote || kind == KindComment) {
            // Links have their own duplicate check keyed on selector and number, so the same text
            // may be both commented and footnoted, but each link is sent once.
            const int selector = kind == KindFootnote ? 4 : 2;
            if (number <= 0 || sentLinks.contains({selector, number}))
                continue;
            sentLinks.insert({selector, number});
            numbers << selector << number;
        }
    }
    QByteArray joined;
    for (int32_t n : numbers) {
        if (!joined.isEmpty())
            joined += ' ';
        joined += QByteArray::number(n);
    }
    // The numbers come in selector and value pairs, so the count is half the list. Recipient 7 and
    // a comment to text 120 give "2 { 0 7 2 120 }".
    return QByteArray::number(numbers.size() / 2) + " { " + joined + " }";
}

QByteArray TWriteTextForm::ContentType(const QByteArray &text)
{
    // Bytes 80-9F are printable in Windows-1252 ("€" and others) but control characters
    // in ISO 8859-1: a text holding one names the charset it is written in.
    const bool windowsOnly = std::any_of(text.begin(), text.end(), [](char c) {
        // Plain char may be signed, in which case byte 80 would compare as a negative number and
        // the range test would never match.
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 && byte <= 0x9f;
    });
    return windowsOnly ? "text/x-kom-basic;charset=windows-1252" : "text/x-kom-basic;charset=iso-8859-1";
}

// The software name and the content type are always sent, so the count starts at 2 and grows with
// each checked wish. It must match the number of items between the braces: with only the read
// confirmation checked, the list starts with "3 { ".
QByteArray TWriteTextForm::BuildAuxItems(const QByteArray &text)
{
    int count = 2;
    QByteArray items = auxItem(AuxCreatingSoftware, "Ombrel " + VersionMajorText + '.' + VersionMinorText);
    items += ' ' + auxItem(AuxContentType, ContentType(text));
    const std::pair<QAction *, int> wishes[] = {{ReadConfirmationAction, AuxRequestConfirmation},
                                                {NoCommentsAction, AuxNoComments},
                                                {PersonalCommentsAction, AuxPersonalComment}};
    for (const auto &[action, tag] : wishes) {
        if (action->isChecked()) {
            items += ' ' + auxItem(tag, QByteArray());
            ++count;
        }
    }
    return QByteArray::number(count) + " { " + items + " }";
}

// Subject and body are converted separately, and the characters that do not fit are gathered into
// one string for the message to the user. The caller may pass null when it does not need them.
QByteArray TWriteTextForm::BuildTextBody(QString *unencodable)
{
    QString missingSubject;
    QString missingBody;
    const QByteArray subject = Platform::toCp1252(SubjectEdit->text(), &missingSubject);
    QByteArray body = Platform::toCp1252(WriteTextEdit->toPlainText(), &missingBody);
    if (unencodable) {
        *unencodable = missingSubject;
        // Goes by whole code points, so that a character outside the basic plane is not split into
        // two halves. A character already reported for the subject or earlier in the body is not
        // added again.
        for (uint code : missingBody.toUcs4()) {
            const QString c = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
            if (!unencodable->contains(c))
                *unencodable += c;
        }
    }
    // Pairs are replaced before single carriage returns; the other way round, each "\r\n" would
    // become two line feeds.
    body.replace("\r\n", "\n");
    body.replace('\r', '\n');
    // Trailing empty lines are not sent: "Hi\n\n" ends as "Hi", and a body of line feeds alone
    // becomes empty.
    while (body.endsWith('\n'))
        body.chop(1);
    // The line feed is there even when the subject is empty, because the first one separates
    // subject from body.
    return subject + '\n' + body;
}

// Before protocol 10 the request has no place for aux items, so content type and wishes are then
// left out. A server error is reported here, and the caller only has to stop.
bool TWriteTextForm::CreateText(const QByteArray &text, const QByteArray &miscInfo, const QByteArray &auxItems)
{
    ILKTransactionPtr transaction;
    bool ok;
    if (ServerVersion().ProtocolVersion < 10)
        ok = ExecuteRequest(28, ToHollerith(text) + ' ' + miscInfo, &transaction);
    else
        ok = ExecuteRequest(86, ToHollerith(text) + ' ' + miscInfo + ' ' + auxItems, &transaction);
    if (!ok) {
        ReportLyskomError(transaction, "A error occured while submitting the text.", '!');
        return false;
    }
    // The number of the new text is kept for the log, the history and the follow-up requests, all
    // of which refer to it. Zero counts as failure.
    mCreatedText = VariantToInt(GetReplyValue(transaction, "result"));
    return mCreatedText != 0;
}

void TWriteTextForm::LogCreatedText()
{
    if (auto *reader = qobject_cast<TReadArticleForm *>(ReadArticleForm.data()))
        reader->AddToHistory(mCreatedText);
    Core::ReadingWindow()->AddEventLogLine("Text " + QByteArray::number(mCreatedText) + " was created\r\n");
}

void TWriteTextForm::SendPresentation(int32_t conference)
{
    RemoveConference(conference);
    ILKTransactionPtr transaction;
    if (!ExecuteRequest(16, QByteArray::number(conference) + ' ' + QByteArray::number(mCreatedText), &transaction))
        ReportLyskomError(transaction, "A error occured while adding text as presentation to conference.", '!');
}

void TWriteTextForm::SendMotd(int32_t conference)
{
    ILKTransactionPtr transaction;
    if (!ExecuteRequest(17, QByteArray::number(conference) + ' ' + QByteArray::number(mCreatedText), &transaction))
        ReportLyskomError(transaction, "A error occured while adding text as Message Of The Day.", '!');
}

void TWriteTextForm::SendFaq(int32_t conference)
{
    // The aux item is set on the conference and its data is the text's number, so the FAQ is a
    // reference to the text just created.
    ILKTransactionPtr transaction;
    // Deletes no aux items and adds one faq-text item.
    const QByteArray added = "1 { " + auxItem(AuxFaqText, QByteArray::number(mCreatedText)) + " }";
    if (!ExecuteRequest(93, QByteArray::number(conference) + " 0 { } " + added, &transaction))
        ReportLyskomError(transaction, "A error occured while adding text as FAQ.", '!');
}

// Can only run after CreateText, since each request names mCreatedText. A request that fails is
// reported and the next row is still handled, because the text already exists on the server.
void TWriteTextForm::SendFollowUps()
{
    for (int row = 0; row < RowCount(); ++row) {
        const QByteArray kind = RowKind(row);
        const int32_t number = RowNumber(row);
        if (kind == KindPresentation)
            SendPresentation(number);
        else if (kind == KindMotd)
            SendMotd(number);
        else if (kind == KindFaq)
            SendFaq(number);
    }
}

void TWriteTextForm::EnableActions(bool enable)
{
    // Submit waits for the recipient worker: its rows and questions come first.
    SubmitTextAction->setEnabled(enable && !ThreadRunning && !mSubmitting);
    SubmitText2Action->setEnabled(enable && !ThreadRunning && !mSubmitting);
    // Recipients and comments can be added while the worker is still busy, and trashing is
    // possible at all times, even during a submit.
    AddRcptAction->setEnabled(enable);
    AddCCRcptAction->setEnabled(enable);
    AddComToAction->setEnabled(enable);
    TrashTextAction->setEnabled(true);
}

// Builds the text, runs the checks, creates the text on the server, sends the follow-ups and
// closes the window. Every return before mSubmitted is set leaves the window open with its
// contents, so the user can correct something and try again.
void TWriteTextForm::SubmitText()
{
    // The questions and server waits below may let other window events in. These flags keep a
    // second trigger from creating the text twice.
    if (mSubmitting || mSubmitted || ThreadRunning)
        return;
    // Every request of the submit together waits on the server within one bound; past it
    // the submit fails and the text stays.
    const Core::TServerWaitBound bound;
    SetActivity(ActivityAdd);
    mSubmitting = true;
    EnableActions(false);
    // Covers every early return. mSubmitting is cleared first because EnableActions reads it;
    // after a successful submit the actions are left as they are.
    struct Stop {
        TWriteTextForm *form;
        ~Stop()
        {
            form->mSubmitting = false;
            if (!form->mSubmitted)
                form->EnableActions(true);
        }
    } stop{this};

    QString unencodable;
    const QByteArray text = BuildTextBody(&unencodable);
    // Nothing is sent with characters replaced or lost: the user is shown which ones do not fit
    // and has to change them.
    if (!unencodable.isEmpty()) {
        Ui::ShowUnsendable(unencodable, Core::PromptIcon::Warning);
        return;
    }
    if (!CheckNoComments())
        return;
    // False here means a recipient row was just added, not that something failed.
    if (!CheckCommentedAuthors())
        return;
    bool hasRecipient = false;
    bool blindCopies = false;
    const QByteArray miscInfo = BuildMiscInfo(hasRecipient, blindCopies);
    // Takes the already converted bytes, since the charset named in the content type depends on
    // them.
    const QByteArray auxItems = BuildAuxItems(text);
    // An older server has no blind copies; a carbon copy would show the recipient to all.
    if (blindCopies && ServerVersion().ProtocolVersion < 10) {
        QueueUserMessage("!This server cannot take blind carbon copies. Remove them or make them carbon copies.");
        return;
    }
    // Comment and footnote links alone are no recipients, so a text with only those raises this
    // question too.
    if (!hasRecipient && !askWarning("No recipents! Do you really want to submit this message?"))
        return;
    if (!CreateText(text, miscInfo, auxItems))
        return;
    // Set before the follow-ups: from here on the text exists, and a failing follow-up must not
    // open the way to a second submit.
    mSubmitted = true;
    LogCreatedText();
    SendFollowUps();
    mSubmitting = false;
    EnableActions(true);
    // Has to precede close(), which would otherwise ask whether to trash a text that has just been
    // sent.
    mCloseConfirmed = true;
    close();
    SetActivity(ActivityWait);
}
