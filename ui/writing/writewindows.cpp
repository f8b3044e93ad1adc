/*
 * Opens write windows for the rest of the program and looks after them until they close. Callers
 * in the core reach it through a registered opener object; presentations, messages of the day and
 * the reading window's commands are first turned into a common write request. OpenWriteWindow
 * copies that request into the new window's queues, places and shows the window, and only then has
 * the queues applied. It also arranges what happens later: focus goes back to the reading window
 * when the write window is destroyed, and texts the user agreed to trash are closed when the
 * session ends.
 */
#include "ui/writing/writewindows.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/prompts.h"
#include "ui/main/commandregistry.h"
#include "ui/main/mainform.h"
#include "ui/main/menumerge.h"
#include "ui/reading/readarticlecommands.h"
#include "ui/reading/customarticleviewform.h"
#include "ui/reading/readarticleform.h"
#include "platform/threads.h"
#include "ui/writing/namepicker.h"
#include "ui/writing/writetextform.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace Ui {

namespace {

// Lets core code open these windows without depending on the user interface. The qualified names
// are needed: inside the class a bare OpenWriteWindow would find the member itself and recurse
// without end.
class WriteWindowOpener : public Core::IWriteWindowOpener {
public:
    void OpenWriteWindow(const Core::TWriteRequest &request) override { Ui::OpenWriteWindow(request); }
    void WritePresentation(int32_t conference, int kinds) override { Ui::WritePresentation(conference, kinds); }
    void WriteMessageOfTheDay(int32_t conference) override { Ui::WriteMessageOfTheDay(conference); }
    int32_t GetNameDialog(const QByteArray &caption, const QByteArray &initialText, int kinds) override
    {
        return ::GetNameDialog(caption, initialText, kinds);
    }
};

} // namespace

void RegisterWritingWindows()
{
    Core::RegisterWriteWindowOpener(std::make_shared<WriteWindowOpener>());
    // The session-end question comes from here, so unsent texts are asked about before the
    // connection is given up.
    SetSessionEndQuestion(AskToTrashUnsentTexts);
    RegisterChildWindowFactory("GetNameForm", [](TMainForm *main) -> QWidget * { return new TGetNameForm(main); });
}

// Asks one question for all unsent texts together. True means there was nothing to lose or the
// user said Yes; on any other answer no window is marked, so all of them keep their own
// protection.
bool AskToTrashUnsentTexts()
{
    QList<TWriteTextForm *> unsent;
    if (MainForm) {
        for (TWriteTextForm *form : MainForm->findChildren<TWriteTextForm *>()) {
            // Windows already agreed to be trashed are left out, so the user is not asked twice
            // about the same text.
            if (form->HasUnsentText() && !form->TrashConfirmed())
                unsent.append(form);
        }
    }
    if (unsent.isEmpty())
        return true;
    // The user sees what the question is about.
    TWriteTextForm *first = unsent.first();
    // A window in the document area is wrapped in a subwindow frame, which has to be activated
    // through its area; a free-standing one is raised directly.
    if (auto *frame = qobject_cast<QMdiSubWindow *>(first->parentWidget())) {
        if (QMdiArea *area = frame->mdiArea())
            area->setActiveSubWindow(frame);
    } else {
        first->raise();
        first->activateWindow();
    }
    const QByteArray question = unsent.size() == 1
        ? QByteArray("Really trash this text?")
        : "Really trash these " + QByteArray::number(unsent.size()) + " texts?";
    if (Core::MessageBox("Ombrel", question, Core::PromptButtons::YesNo, Core::PromptIcon::Warning)
        != Core::PromptResult::Yes)
        return false;
    // Only marks the windows. The closing happens in the connectedChanged handler set up by
    // OpenWriteWindow.
    for (TWriteTextForm *form : unsent)
        form->ConfirmTrash();
    return true;
}

TWriteTextForm *OpenWriteWindow(const Core::TWriteRequest &request)
{
    auto *form = new TWriteTextForm(MainForm.data());
    for (int32_t n : request.recipients)
        form->AddRecipient(n);
    for (int32_t n : request.comments)
        form->AddCommentTo(n);
    for (int32_t n : request.footnotes)
        form->AddFootnoteTo(n);
    for (int32_t n : request.presentations)
        form->AddPresentationFor(n);
    for (int32_t n : request.motds)
        form->AddMotdFor(n);
    form->InitialSubject = request.initialSubject;
    form->FocusBody = request.focusBody;
    // When the window goes, the reading window gets back its maximised state and the
    // keyboard, so that its key commands work at once.
    auto *reading = qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
    auto *readingFrame = reading ? qobject_cast<QMdiSubWindow *>(reading->parentWidget()) : nullptr;
    // Read before the new window enters the area, since the frame's state may have changed by the
    // time that window goes.
    const bool readingMaximized = readingFrame && readingFrame->isMaximized();
    if (reading) {
        // With the reading window as context object, the connection disappears if that window is
        // destroyed first, so the captured pointer is not used after that.
        QObject::connect(form, &QObject::destroyed, reading, [reading, readingMaximized] {
            // Queued: after the window's frame has gone.
            QMetaObject::invokeMethod(
                reading, [reading, readingMaximized] { ReturnToReadingWindow(reading, readingMaximized); },
                Qt::QueuedConnection);
        });
    }
    if (MainForm) {
        // A text the user agreed to trash goes once the session has ended (the link is
        // closed by then, so its recipient worker ends at once); any other stays. At the
        // close the windows go with the main window.
        QObject::connect(MainForm.data(), &TMainForm::connectedChanged, form, [form](bool connected) {
            if (!connected && form->TrashConfirmed() && !Platform::shutdownStarted())
                form->close();
        });
    }
    Ui::MergeMenusWhileActive(form);
    if (QMdiArea *area = MainForm ? MainForm->MdiArea() : nullptr) {
        PlaceInDocumentArea(form, area);
    } else {
        // Without a document area the window stands on its own. The flag is needed because a
        // widget with a parent would otherwise be embedded in it.
        form->setWindowFlag(Qt::Window);
        form->PinWriteFormAction->setChecked(false);
    }
    form->show();
    // Comes last because it consumes the queues: everything in the request has to be in them by
    // now.
    form->ApplyPending();
    return form;
}

// Focus is set at the end, since activating the frame and the main window can move it. Nothing is
// done during shutdown, when these windows are going away themselves.
void ReturnToReadingWindow(TReadArticleForm *reading, bool maximize)
{
    if (!reading || Platform::shutdownStarted())
        return;
    if (auto *frame = qobject_cast<QMdiSubWindow *>(reading->parentWidget())) {
        if (maximize && !frame->isMaximized())
            frame->showMaximized();
        if (QMdiArea *area = frame->mdiArea())
            area->setActiveSubWindow(frame);
        if (QWidget *main = frame->window())
            main->activateWindow();
    } else {
        reading->raise();
        reading->activateWindow();
    }
    if (reading->MainView)
        reading->MainView->setFocus(Qt::OtherFocusReason);
    else
        reading->setFocus(Qt::OtherFocusReason);
}

Core::TWriteRequest WriteRequestFrom(const TReadWriteRequest &request)
{
    Core::TWriteRequest write;
    write.recipients = request.recipients;
    // Zero or less means no such link. A request with commentTo 120 and footnoteTo 0 gives one
    // comment and no footnote.
    if (request.commentTo > 0)
        write.comments.append(request.commentTo);
    if (request.footnoteTo > 0)
        write.footnotes.append(request.footnoteTo);
    write.initialSubject = request.initialSubject;
    write.focusBody = request.focusBody;
    return write;
}

TWriteTextForm *WritePresentation(int32_t conference, int kinds)
{
    Core::TWriteRequest request;
    // The two numbers play different roles: this conference gets the text as its presentation once
    // it is created, while the recipient below is where the text itself is posted.
    request.presentations.append(conference);
    const ServerInfoType info = ServerInfo();
    // The lowest bit of kinds selects the conference for personal presentations, so 1 and 3 go
    // there and 2 goes to the one for conferences.
    request.recipients.append((kinds & 1) ? info.PersPresConf : info.ConfPresConf);
    GetConfNameOrUnknown(conference, request.initialSubject);
    return OpenWriteWindow(request);
}

TWriteTextForm *WriteMessageOfTheDay(int32_t conference)
{
    Core::TWriteRequest request;
    // Works like WritePresentation: the text is posted to the server's conference for such
    // messages and attached to this one by SendMotd after it has been created.
    request.motds.append(conference);
    request.recipients.append(ServerInfo().MotdConf);
    GetConfNameOrUnknown(conference, request.initialSubject);
    return OpenWriteWindow(request);
}

} // namespace Ui
