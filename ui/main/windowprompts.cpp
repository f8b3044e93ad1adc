/*
 * Turns a blocking question into a modal window on the window thread and carries the answer back
 * to the asking thread. Ask goes over to the window thread and picks askMessage, askInput or
 * askDialog by the request's kind. The built-in boxes run through execBox, which lists them while
 * they are open so that CloseOpenBoxes and CloseWorkerBoxes can reject them. The lists, the
 * question depth and the worker flag have no lock and belong to the window thread, while the
 * handler map is guarded by a mutex. A default-made reply stands for Cancel throughout.
 */
#include "ui/main/windowprompts.h"

#include "core/globals.h"
#include "platform/cp1252.h"
#include "platform/threads.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <mutex>
#include <utility>

namespace Ui {

namespace {

std::mutex dialogLock;
QMap<QByteArray, PromptDialogHandler> dialogHandlers;

// The boxes open now; window thread only.
QList<QPointer<QDialog>> &openBoxes()
{
    static QList<QPointer<QDialog>> boxes;
    return boxes;
}

// How many questions are being answered on the window thread now (their modal loops nest).
int questionDepth = 0;

// Counting in a constructor and destructor keeps the depth right even when a question is left by
// an exception. A question asked from inside another one's modal loop makes it 2.
struct QuestionScope {
    QuestionScope() { ++questionDepth; }
    ~QuestionScope() { --questionDepth; }
};

// The boxes open now for a worker's question; window thread only.
QList<QPointer<QDialog>> &workerBoxes()
{
    static QList<QPointer<QDialog>> boxes;
    return boxes;
}

// Set while the window thread answers a worker's question.
bool askingForWorker = false;

// Runs a box modally, remembered so that shutdown (and, for a worker's, Disconnect) can close it.
int execBox(QDialog &box)
{
    const QPointer<QDialog> pointer(&box);
    openBoxes().append(pointer);
    // Read once, so that adding and removing agree even though questions nested in this box's
    // event loop set the flag for themselves.
    const bool forWorker = askingForWorker;
    if (forWorker)
        workerBoxes().append(pointer);
    // exec() runs an event loop of its own, which is what lets the closing functions reach the box
    // while the caller is held here. The pointer leaves the lists before the caller's box goes out
    // of scope.
    const int result = box.exec();
    openBoxes().removeAll(pointer);
    if (forWorker)
        workerBoxes().removeAll(pointer);
    return result;
}

QMessageBox::Icon boxIcon(Core::PromptIcon icon)
{
    switch (icon) {
    case Core::PromptIcon::Information:
        return QMessageBox::Information;
    case Core::PromptIcon::Warning:
        return QMessageBox::Warning;
    case Core::PromptIcon::Error:
        return QMessageBox::Critical;
    case Core::PromptIcon::Question:
        return QMessageBox::Question;
    case Core::PromptIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// Windows that stay on top of everything (the log-on's progress window) would hide a box
// opened for a question: they step aside while it is open and come back after.
class StayOnTopAside {
public:
    StayOnTopAside()
    {
        // Only windows that are visible now are hidden and remembered, so the destructor does not
        // bring up one that was hidden before the question.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && (widget->windowFlags() & Qt::WindowStaysOnTopHint)) {
                widget->hide();
                mHidden.append(QPointer<QWidget>(widget));
            }
        }
    }
    ~StayOnTopAside()
    {
        // Once shutdown has started the windows stay hidden. Otherwise those that still exist are
        // shown again; the guarded pointers skip any deleted while the box was open.
        if (Platform::shutdownStarted())
            return;
        for (const QPointer<QWidget> &widget : std::as_const(mHidden))
            if (widget)
                widget->show();
    }
    StayOnTopAside(const StayOnTopAside &) = delete;
    StayOnTopAside &operator=(const StayOnTopAside &) = delete;

private:
    QList<QPointer<QWidget>> mHidden;
};

Core::PromptReply askMessage(const Core::PromptRequest &request)
{
    QWidget *owner = QApplication::activeWindow();
    // displayText is already Unicode and wins when present, since it can hold characters that the
    // Windows-1252 text cannot.
    const QString text = request.displayText.isEmpty() ? Platform::fromCp1252(request.text) : request.displayText;
    QMessageBox box(boxIcon(request.icon), Platform::fromCp1252(request.caption), text, QMessageBox::NoButton, owner);
    // Left to itself the box would guess the format, and text that looks like markup would be
    // rendered instead of shown as written.
    box.setTextFormat(Qt::PlainText);
    switch (request.buttons) {
    case Core::PromptButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Core::PromptButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case Core::PromptButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Any default other than an explicit Yes makes No the default button, so pressing Enter
        // declines.
        box.setDefaultButton(request.defaultButton == Core::PromptResult::Yes ? QMessageBox::Yes : QMessageBox::No);
        break;
    case Core::PromptButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(request.defaultButton == Core::PromptResult::Yes ? QMessageBox::Yes : QMessageBox::No);
        break;
    }
    const QPointer<QWidget> focus = owner;
    execBox(box);
    if (focus)
        focus->activateWindow();
    Core::PromptReply reply;
    // A box closed through reject() has no clicked button, so this yields NoButton and the default
    // case decides. A click on Cancel ends there too.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok:
        reply.result = Core::PromptResult::Ok;
        break;
    case QMessageBox::Yes:
        reply.result = Core::PromptResult::Yes;
        break;
    case QMessageBox::No:
        reply.result = Core::PromptResult::No;
        break;
    default:
        // Closed otherwise: an Ok-only box counts as read.
        reply.result = request.buttons == Core::PromptButtons::Ok ? Core::PromptResult::Ok : Core::PromptResult::Cancel;
        break;
    }
    // This must come after the switch: an Ok-only box closed by shutdown would otherwise report
    // Ok.
    if (Platform::shutdownStarted())
        reply.result = Core::PromptResult::Cancel;
    return reply;
}

Core::PromptReply askInput(const Core::PromptRequest &request, bool password)
{
    QInputDialog box(QApplication::activeWindow());
    box.setWindowTitle(Platform::fromCp1252(request.caption));
    box.setLabelText(Platform::fromCp1252(request.text));
    box.setInputMode(QInputDialog::TextInput);
    box.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    // A password box starts empty even when the request brings a default text.
    box.setTextValue(password ? QString() : Platform::fromCp1252(request.defaultText));
    Core::PromptReply reply;
    // The same box object is run again after a failed conversion, so the typed text is still in
    // it. Leaving the loop by cancelling or by shutdown returns the untouched reply.
    while (execBox(box) == QDialog::Accepted && !Platform::shutdownStarted()) {
        QString unencodable;
        const QByteArray text = Platform::toCp1252(box.textValue(), &unencodable);
        if (unencodable.isEmpty()) {
            reply.result = Core::PromptResult::Ok;
            reply.text = text;
            break;
        }
        // Nothing is replaced silently: the box comes back with what was typed.
        QMessageBox note(QMessageBox::NoIcon, QStringLiteral("Ombrel"),
                         UnsendableText(unencodable), QMessageBox::Ok, &box);
        note.setTextFormat(Qt::PlainText);
        execBox(note);
    }
    return reply;
}

Core::PromptReply askDialog(const Core::PromptRequest &request)
{
    PromptDialogHandler handler;
    {
        // The handler is copied under the lock and called without it, so it may register handlers
        // or run long without blocking other users of the map. An unknown name gives an empty
        // function.
        std::lock_guard<std::mutex> locker(dialogLock);
        handler = dialogHandlers.value(request.dialog);
    }
    if (!handler)
        return {};
    Core::PromptReply reply = handler(request);
    if (Platform::shutdownStarted())
        return {};
    return reply;
}

} // namespace

void RegisterPromptDialog(const QByteArray &name, PromptDialogHandler handler)
{
    std::lock_guard<std::mutex> locker(dialogLock);
    if (handler)
        dialogHandlers.insert(name, std::move(handler));
    else
        dialogHandlers.remove(name);
}

Core::PromptReply TWindowPrompts::Ask(const Core::PromptRequest &request)
{
    if (Platform::shutdownStarted())
        return {};
    Core::PromptReply reply;
    // A worker's box belongs to the session it was asked in: once that session ends (or
    // Disconnect has begun) it is dropped unshown, answered as a cancel.
    const bool forWorker = !Platform::isWindowThread();
    // Taken on the asking thread before the hop, so both checks below compare with the session in
    // which the question was asked. A generation of 0 skips those checks.
    const quint64 generation = SessionGeneration();
    const Platform::RunResult ran = Platform::runOnWindowThread([&] {
        if (forWorker && generation != 0 && !SessionWindowWorkAllowed(generation))
            return;
        // The outer value is saved because questions nest: one asked by the window thread while a
        // worker's box is open sets the flag to false, and it must be true again when the worker's
        // question goes on.
        const bool outer = std::exchange(askingForWorker, forWorker);
        const struct Restore {
            bool value;
            ~Restore() { askingForWorker = value; }
        } restore{outer};
        // These guards are undone in reverse order: the windows that stepped aside return first,
        // then the depth drops, then the worker flag is restored.
        const QuestionScope scope;
        const StayOnTopAside aside;
        switch (request.kind) {
        case Core::PromptKind::Message:
        case Core::PromptKind::Question:
            reply = askMessage(request);
            break;
        case Core::PromptKind::Input:
            reply = askInput(request, false);
            break;
        case Core::PromptKind::Password:
            reply = askInput(request, true);
            break;
        case Core::PromptKind::Dialog:
            reply = askDialog(request);
            break;
        }
        // Closed because its session ended: whatever button closed it, the worker hears Cancel.
        if (forWorker && generation != 0 && !SessionWindowWorkAllowed(generation))
            reply = {};
    });
    if (ran == Platform::RunResult::Cancelled)
        return {};
    return reply;
}

void TWindowPrompts::CloseOpenBoxes()
{
    // A copy is walked, so changes to the list during reject() cannot disturb the loop. The
    // entries themselves are removed by execBox once each modal loop returns.
    const QList<QPointer<QDialog>> boxes = openBoxes();
    for (const QPointer<QDialog> &box : boxes) {
        if (box)
            box->reject();
    }
    // Dialogs that registered handlers opened themselves.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
            dialog->reject();
    }
}

void TWindowPrompts::CloseWorkerBoxes()
{
    const QList<QPointer<QDialog>> boxes = workerBoxes();
    for (const QPointer<QDialog> &box : boxes) {
        if (box)
            box->reject();
    }
}

int TWindowPrompts::OpenQuestionCount()
{
    return questionDepth;
}

void InstallWindowPrompts()
{
    Core::SetPrompts(std::make_shared<TWindowPrompts>());
}

QString UnsendableText(const QString &characters)
{
    QString list;
    // toUcs4 joins surrogate pairs, so a character beyond U+FFFF is listed once. Padding only
    // lengthens: 141 becomes 0141, and 1F600 stays as it is.
    for (char32_t code : characters.toUcs4()) {
        if (!list.isEmpty())
            list += QLatin1Char(' ');
        list += QString::fromUcs4(&code, 1)
                + QStringLiteral(" (U+%1)").arg(QString::number(uint(code), 16).toUpper().rightJustified(4, u'0'));
    }
    return QStringLiteral("These characters cannot be sent: ") + list;
}

void ShowUnsendable(const QString &characters, Core::PromptIcon icon)
{
    Core::PromptRequest request;
    request.caption = "Ombrel";
    // Both forms are filled in: askMessage shows displayText, and text holds the code points
    // alone, which fit in Windows-1252.
    request.text = UnsendableMessage(characters);
    request.displayText = UnsendableText(characters);
    request.icon = icon;
    Core::Prompts()->Ask(request);
}

QByteArray UnsendableMessage(const QString &characters)
{
    QByteArray list;
    for (uint code : characters.toUcs4()) {
        if (!list.isEmpty())
            list += ' ';
        list += "U+" + QByteArray::number(code, 16).toUpper().rightJustified(4, '0');
    }
    return "These characters cannot be sent: " + list;
}

} // namespace Ui
