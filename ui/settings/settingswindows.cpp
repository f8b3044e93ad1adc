/*
 * Opens the settings dialogs when their commands run and offers the helpers those dialogs share.
 * RegisterSettingsWindows connects the commands, the disconnect handler and the font prompt, and
 * has to run before any of them can take effect. Both dialogs go through RunAndFree, which runs
 * them modally and deletes them afterwards, while a guarded pointer lets a disconnect reach the
 * open settings dialog.
 */
#include "ui/settings/settingswindows.h"

#include "core/lyskomserverconfiguration.h"
#include "core/prompts.h"
#include "platform/cp1252.h"
#include "platform/threads.h"
#include "ui/main/commandregistry.h"
#include "ui/main/mainform.h"
#include "ui/main/windowprompts.h"
#include "ui/reading/readarticleform.h"
#include "ui/settings/configform.h"
#include "ui/settings/windowsettingsform.h"

#include <QApplication>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>

namespace Ui {

namespace {

// A static inside the function is built at first use, so it exists whenever a caller sets or reads
// it. It starts empty, which makes RunModal use exec().
ModalDialogRunner &modalRunner()
{
    static ModalDialogRunner runner;
    return runner;
}

int RunModal(QDialog &dialog)
{
    if (const ModalDialogRunner &runner = modalRunner())
        return runner(dialog);
    return dialog.exec();
}

// Calls a method the window offers to the meta-object system, when it does.
void InvokeIfOffered(QWidget *form, const char *method)
{
    // The lookup needs the full signature, such as "SaveSettings()", while the call takes the bare
    // name. A window without such a method is skipped silently.
    const QByteArray signature = QByteArray(method) + "()";
    if (form && form->metaObject()->indexOfMethod(signature.constData()) >= 0)
        QMetaObject::invokeMethod(form, method, Qt::DirectConnection);
}

} // namespace

void SetModalDialogRunner(ModalDialogRunner runner)
{
    modalRunner() = std::move(runner);
}

// On the heap and guarded: should the main window go while the dialog runs, it takes the
// dialog with it.
template <typename Form>
void RunAndFree(Form *form)
{
    const QPointer<Form> guard(form);
    RunModal(*form);
    // Null if the dialog was already destroyed, and deleting null does nothing.
    delete guard.data();
}

// The settings dialog while it runs: it belongs to the session.
QPointer<TConfigForm> &openSettingsDialog()
{
    static QPointer<TConfigForm> form;
    return form;
}

void RunSettingsDialog()
{
    auto *form = new TConfigForm(MainForm.data());
    // Must be set before the dialog is shown, as FormShow reads it then.
    form->Configuration = ServerConfiguration;
    // Recorded before running, so a disconnect during the dialog's first load already finds it.
    openSettingsDialog() = form;
    RunAndFree(form);
}

void RunWindowSettingsDialog()
{
    RunAndFree(new TWindowSettingsForm(MainForm.data()));
    // Confirmed or not, the main window applies what is stored.
    Platform::postWindowMessage(QPointer<QObject>(MainForm.data()), WM_APPLYSETTINGS);
}

void RegisterSettingsWindows()
{
    RegisterCommand(Commands::Settings, [](int32_t) { RunSettingsDialog(); });
    RegisterCommand(Commands::WindowSettings, [](int32_t) { RunWindowSettingsDialog(); });
    AddDisconnectHandler([] {
        if (TConfigForm *form = openSettingsDialog())
            form->SessionEnded();
    });
    RegisterPromptDialog("font", [](const Core::PromptRequest &request) {
        Core::PromptReply reply;
        bool ok = false;
        // On cancel, ok stays false and the reply goes back with its default values.
        const QFont chosen =
            QFontDialog::getFont(&ok, request.arguments.value<QFont>(), QApplication::activeWindow());
        if (ok) {
            reply.result = Core::PromptResult::Ok;
            reply.value = QVariant::fromValue(chosen);
        }
        return reply;
    });
}

namespace Settings {

void SaveWindowSettings(QWidget *form)
{
    if (!form)
        return;
    if (auto *main = qobject_cast<TMainForm *>(form))
        main->SaveSettings();
    else if (auto *reading = qobject_cast<TReadArticleForm *>(form))
        reading->SaveSettings();
    else
        InvokeIfOffered(form, "SaveSettings");
}

void ApplyWindowSettings(QWidget *form)
{
    if (!form)
        return;
    if (auto *main = qobject_cast<TMainForm *>(form))
        main->ApplySettings();
    else if (auto *reading = qobject_cast<TReadArticleForm *>(form))
        reading->ApplySettings();
    else
        InvokeIfOffered(form, "ApplySettings");
}

// Hands the three buttons back through the references. Cancel is connected here; the caller must
// connect Ok and Apply.
void AddOkCancelApply(QDialog *dialog, QBoxLayout *layout, QPushButton *&ok, QPushButton *&cancel,
                      QPushButton *&apply)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ok = new QPushButton(QStringLiteral("Ok"), dialog);
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    apply = new QPushButton(QStringLiteral("Apply"), dialog);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

bool EncodeOrComplain(const QString &text, QByteArray &bytes)
{
    QString unencodable;
    // bytes is overwritten even when the result is false, so callers must not use it then. Empty
    // text passes.
    bytes = Platform::toCp1252(text, &unencodable);
    if (unencodable.isEmpty())
        return true;
    Ui::ShowUnsendable(unencodable, Core::PromptIcon::Warning);
    return false;
}

} // namespace Settings

} // namespace Ui
