// The text view: a borderless widget placed inside another window that shows LysKOM
// texts. The reading window talks to its views only through this interface, so its main
// view can be the form view (one text at a time, in header fields) or the classic view (a
// continuous log of the texts shown).
#pragma once

#include "platform/threads.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class QTextEdit;
class TFindDialog;
class TLyskomTextEdit;

// A personal or public message shown in a view.
struct ALyskomUserMessage {
    int32_t Sender = 0;
    int32_t Recipient = 0; // 0: everyone
    QByteArray SenderName;
    QByteArray RecipientName;
    QByteArray Text; // every line ended by CR LF
    QDateTime Time;
};

// The "c" form of a time: the locale's short date and its long time (without a time zone);
// the time is left out at exactly midnight.
QByteArray FormatDateTimeC(const QDateTime &time);

class TCustomArticleViewForm : public QWidget {
    Q_OBJECT

public:
    explicit TCustomArticleViewForm(QWidget *parent = nullptr);
    ~TCustomArticleViewForm() override;

    bool Compact() const { return mCompact; }
    // Called before the view shows its first text.
    void SetCompact(bool compact) { mCompact = compact; }

    virtual void LoadLayout() = 0;
    virtual void SaveLayout() = 0;
    virtual void SetConnected(bool connected) = 0;
    virtual void Rot13Text() = 0;
    virtual void GetPlainText(QString &text) = 0;
    virtual void ShowFindDialog() = 0;
    virtual void Clear() = 0;
    virtual bool PageDown() = 0;
    virtual void ShowText(int32_t textNo) = 0;
    virtual void ShowUserMessage(const QByteArray &text, int32_t sender, int32_t recipient, const QDateTime &time) = 0;
    // The same with the names already resolved (by the message dispatch, off the window
    // thread): nothing is looked up here.
    void ShowNamedUserMessage(const QByteArray &text, int32_t sender, const QByteArray &senderName, int32_t recipient,
                              const QByteArray &recipientName, const QDateTime &time);

    TLyskomTextEdit *MainEdit = nullptr;
    TFindDialog *FindDialog1 = nullptr;

protected:
    // The record the views show: names from the name cache, "Everyone" for recipient 0.
    static std::unique_ptr<ALyskomUserMessage> BuildUserMessage(const QByteArray &text, int32_t sender,
                                                                int32_t recipient, const QDateTime &time);
    // Posts WM_SHOWUSERMESSAGE with the record to this view.
    void PostUserMessage(std::unique_ptr<ALyskomUserMessage> message);
    // The handler of WM_SHOWUSERMESSAGE; the record is freed after it returns.
    virtual void WMShowUserMessage(const ALyskomUserMessage *message) = 0;
    bool event(QEvent *event) override;

    // The body's window colour: connected or read in a conference of the user's, or not.
    static void SetEditColour(QTextEdit *edit, bool active);
    // Places the find dialog 10 pixels right of the control's middle, at its top, and opens it.
    void OpenFindDialog(QTextEdit *edit);
    // False when the line holding the end position already reaches the control's bottom
    // edge; otherwise scrolls one page, puts the caret at the start of the first visible
    // line and returns true.
    static bool PageDownEdit(QTextEdit *edit, int endPosition);

private:
    bool mCompact = false;
};
