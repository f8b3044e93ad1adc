// The write window: a new text, a letter, a comment, a footnote, a personal reply, a
// presentation or a message of the day is composed here and sent to the server. The list
// holds the text's recipients and links; a worker resolves the queued recipients into
// rows when the window opens.
#pragma once

#include "platform/threads.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>

class QAction;
class QMdiArea;
class QLineEdit;
class QMenu;
class QToolBar;
class QTreeWidget;
class TLyskomTextEdit;
class TWriteTextForm;

// Resolves the queued recipients into rows on the window thread, shows the notes on the
// door, and checks the commented authors' wishes at the end.
class TAddRcptThread : public Platform::Thread {
public:
    explicit TAddRcptThread(TWriteTextForm *form);
    QPointer<TWriteTextForm> Form;
    int32_t Resolved = 0;
    int32_t NoteConference = 0;

protected:
    void Execute() override;

private:
    void AddResolvedRow();
    void ShowNote();
    void FinalCheck();
};

class TWriteTextForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TWriteTextForm(QWidget *parent = nullptr);
    ~TWriteTextForm() override;

    // Queue what the text is to carry; ApplyPending turns the queues into rows.
    void AddRecipient(int32_t conference);
    void AddCommentTo(int32_t textNo);
    void AddFootnoteTo(int32_t textNo);
    void AddPresentationFor(int32_t conference);
    void AddMotdFor(int32_t conference);
    void ApplyPending();

    void AddRecipientRow(int32_t conference);
    void AddCarbonCopyRow(int32_t conference);
    void AddBlankCarbonCopyRow(int32_t conference);
    void AddFAQRow(int32_t conference);
    void AddCommentRow(int32_t textNo);
    void AddFootnoteRow(int32_t textNo);
    void AddPresentationRow(int32_t conference);
    void AddMotdRow(int32_t conference);
    void LoadPresentation(int32_t conference);
    void SetPresentationTemplate();
    void AskCommentTo();

    // The rows as the list shows them, in list order.
    int RowCount() const;
    QByteArray RowKind(int row) const;
    int32_t RowNumber(int row) const;
    QByteArray RowName(int row) const;

    void SubmitText();
    bool CheckNoComments();
    bool CheckPersonalComments();
    // Asks about each commented text whose author left the wish aux item `auxTag`
    // ("User [n] name" + `wish`); false when the user answers No.
    bool AskCommentWishes(int auxTag, const QByteArray &wish);
    bool CheckCommentedAuthors();
    // The misc-info list text; hasRecipient tells whether a row counts as a recipient and
    // blindCopies whether a blind copy is among them.
    QByteArray BuildMiscInfo(bool &hasRecipient, bool &blindCopies);
    // The aux items of the text to send (subject, line feed, body).
    QByteArray BuildAuxItems(const QByteArray &text);
    // The content type naming the text's charset.
    static QByteArray ContentType(const QByteArray &text);
    // The text to send; the characters Windows-1252 cannot hold go to unencodable.
    QByteArray BuildTextBody(QString *unencodable);
    bool CreateText(const QByteArray &text, const QByteArray &miscInfo, const QByteArray &auxItems);
    void LogCreatedText();
    void SendFollowUps();
    void SendPresentation(int32_t conference);
    void SendMotd(int32_t conference);
    void SendFaq(int32_t conference);
    void EnableActions(bool enable);
    void TrashText();

    void QuoteCommented();
    void QuotedPaste();
    void CopySelection();
    void CutSelection();
    void PasteClipboard();
    void Rot13Selection();
    void EncryptBody();
    void DecryptBody();
    void DeleteSelectedRow();
    void ShowCaretPosition();
    void WriteTextEditEnter();
    void FormShow();

    // Whether subject or body hold anything that has not been sent.
    bool HasUnsentText() const;
    // The user agreed to trash the text (closing the program or the session): closing the
    // window asks no more.
    void ConfirmTrash() { mCloseConfirmed = true; }
    bool TrashConfirmed() const { return mCloseConfirmed; }
    int32_t CreatedTextNo() const { return mCreatedText; }
    bool Submitted() const { return mSubmitted; }

    QList<int32_t> RecipientQueue;
    QList<int32_t> CommentQueue;
    QList<int32_t> FootnoteQueue;
    QList<int32_t> PresentationQueue;
    QList<int32_t> MotdQueue;
    std::atomic<bool> IsComment{false};
    QByteArray InitialSubject;
    bool FocusBody = false;
    std::atomic<bool> ThreadRunning{false};

    QTreeWidget *ListView = nullptr;
    QLineEdit *SubjectEdit = nullptr;
    TLyskomTextEdit *WriteTextEdit = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QToolBar *PinBar = nullptr;
    QToolBar *TextBar = nullptr;
    QToolBar *ClipboardBar = nullptr;

    QAction *SubmitTextAction = nullptr;
    QAction *SubmitText2Action = nullptr;
    QAction *TrashTextAction = nullptr;
    QAction *AddRcptAction = nullptr;
    QAction *AddCCRcptAction = nullptr;
    QAction *AddBCCRcptAction = nullptr;
    QAction *AddFAQAction = nullptr;
    QAction *AddComToAction = nullptr;
    QAction *QuoteAction = nullptr;
    QAction *ClipboardCopyAction = nullptr;
    QAction *ClipboardCutAction = nullptr;
    QAction *ClipboardPasteAction = nullptr;
    QAction *ClipboardQoutedPasteAction = nullptr;
    QAction *ROT13Action = nullptr;
    QAction *PinWriteFormAction = nullptr;
    QAction *ReadConfirmationAction = nullptr;
    QAction *NoCommentsAction = nullptr;
    QAction *PersonalCommentsAction = nullptr;
    QAction *CopyRowsAction = nullptr;
    QAction *CopyListAction = nullptr;
    QAction *DeleteItemAction = nullptr;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend class TAddRcptThread;
    void AddRow(const QByteArray &kind, int32_t number, const QByteArray &name);
    void MakeActions();
    void AddNameRow(const QByteArray &caption, int kinds, void (TWriteTextForm::*add)(int32_t));
    // Waits, handling window-thread work, until the recipient worker has finished.
    void WaitForWorker();
    void UpdateClipboardActions();

    std::unique_ptr<TAddRcptThread> mWorker;
    int32_t mCreatedText = 0;
    bool mSubmitted = false;
    bool mSubmitting = false;
    bool mCloseConfirmed = false;
};

// Puts the window into the main window's document area, in a frame that goes with it.
void PlaceInDocumentArea(TWriteTextForm *form, QMdiArea *area);
