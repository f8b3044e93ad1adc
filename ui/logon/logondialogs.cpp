/*
 * Turns the core's log-on questions into modal dialogs and its connection progress into a small
 * window. Each Run function builds its dialog on the stack, fills it from the request where there
 * is something to fill, runs it and packs the outcome into a PromptReply. Names and passwords
 * cross this border as cp1252 bytes and are Unicode only inside the dialogs.
 */
#include "ui/logon/logondialogs.h"

#include "ui/logon/choosenameform.h"
#include "ui/logon/connectingform.h"
#include "ui/logon/loginform.h"
#include "ui/logon/newuserform.h"
#include "ui/logon/nopresentationform.h"

#include "core/logon.h"

#include "platform/cp1252.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPointer>

namespace Ui {

namespace {

// Holds at most one progress window. The form is a child of the main window, which may delete it
// first; the QPointer then reads null, so deleting through it stays harmless.
class ConnectingWindows : public Core::ILogonWindows {
public:
    explicit ConnectingWindows(QWidget *mainWindow) : mMainWindow(mainWindow) {}
    ~ConnectingWindows() override { delete mForm.data(); }

    void ShowConnectingForm() override
    {
        delete mForm.data();
        mForm = new TConnectingForm(mMainWindow);
        mForm->Gauge1->setValue(0);
        mForm->show();
    }
    void UpdateConnectingForm(const QByteArray &text, int percent) override
    {
        ::UpdateConnectingForm(mForm, text, percent);
    }
    void HideConnectingForm() override
    {
        // Deleting clears the QPointer, so a second hide finds null and does nothing.
        if (mForm) {
            mForm->hide();
            delete mForm.data();
        }
    }

private:
    QPointer<QWidget> mMainWindow;
    QPointer<TConnectingForm> mForm;
};

} // namespace

// A cancelled dialog leaves the reply as constructed, with no value; only an accepted one sets Ok.
Core::PromptReply RunLoginDialog(QWidget *parent)
{
    TLoginForm form(parent);
    Core::PromptReply reply;
    if (form.exec() == QDialog::Accepted) {
        reply.result = Core::PromptResult::Ok;
        reply.value = form.Fields();
    }
    return reply;
}

Core::PromptReply RunChooseNameDialog(QWidget *parent, const Core::PromptRequest &request)
{
    TChooseNameForm form(parent);
    form.Matches = request.arguments.value<QList<ConfZInfoType>>();
    Core::PromptReply reply;
    if (form.exec() == QDialog::Accepted) {
        reply.result = Core::PromptResult::Ok;
        reply.value = form.ChosenNumber;
    }
    return reply;
}

Core::PromptReply RunNewAccountDialog(QWidget *parent, const Core::PromptRequest &request)
{
    TNewUserForm form(parent);
    const QVariantList fields = request.arguments.toList();
    // A list shorter than three, or no list at all, gives empty fields, since QVariantList::value
    // returns an invalid QVariant past the end.
    form.UserEdit->setText(Platform::fromCp1252(fields.value(0).toByteArray()));
    form.PwdEdit->setText(Platform::fromCp1252(fields.value(1).toByteArray()));
    form.ConfirmPwdEdit->setText(Platform::fromCp1252(fields.value(2).toByteArray()));
    Core::PromptReply reply;
    if (form.exec() == QDialog::Accepted) {
        reply.result = Core::PromptResult::Ok;
        // Same order as the arguments: name, password, confirmation. The texts go back as typed,
        // unequal passwords included.
        reply.value = QVariantList{Platform::toCp1252(form.UserEdit->text()), Platform::toCp1252(form.PwdEdit->text()),
                                   Platform::toCp1252(form.ConfirmPwdEdit->text())};
    }
    return reply;
}

Core::PromptReply RunNoPresentationDialog(QWidget *parent)
{
    TNoPresenationForm form(parent);
    form.exec();
    Core::PromptReply reply;
    // The flag decides, not the result of exec; it starts false, so closing with Esc gives No.
    reply.result = form.mAnsweredYes ? Core::PromptResult::Yes : Core::PromptResult::No;
    return reply;
}

void RegisterLogonDialogs(QWidget *mainWindow, const LogonDialogRegistrar &registrar)
{
    // The handlers hold a guarded pointer: once the main window is gone they pass a null parent,
    // not a dangling one.
    QPointer<QWidget> owner(mainWindow);
    registrar("login", [owner](const Core::PromptRequest &) { return RunLoginDialog(owner); });
    registrar("choose-name",
              [owner](const Core::PromptRequest &request) { return RunChooseNameDialog(owner, request); });
    registrar("new-account",
              [owner](const Core::PromptRequest &request) { return RunNewAccountDialog(owner, request); });
    registrar("no-presentation", [owner](const Core::PromptRequest &) { return RunNoPresentationDialog(owner); });
    Core::RegisterLogonWindows(std::make_shared<ConnectingWindows>(mainWindow));
}

} // namespace Ui
