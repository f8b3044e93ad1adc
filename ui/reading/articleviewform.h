// The classic text view: a continuous log. Every text shown is appended below the previous
// ones as lines of plain text (a header of who, when and to whom, the subject, the body
// with its links, a footer and the lines about footnotes, comments and remarks), and user
// messages are appended between them. Below the log there are always 120 empty lines, so
// that the newest text can be scrolled to the top; everything is inserted where they
// begin, so the positions of recorded links never move.
#pragma once

#include "ui/reading/customarticleviewform.h"

#include <QPoint>

class QAction;
class QMenu;
class QTextCursor;
class TRichEditKomLinks;

class TArticleViewForm : public TCustomArticleViewForm {
    Q_OBJECT

public:
    static constexpr int PaddingLines = 120;

    explicit TArticleViewForm(QWidget *parent = nullptr);
    ~TArticleViewForm() override;

    void LoadLayout() override {}
    void SaveLayout() override {}
    void SetConnected(bool connected) override;
    void Rot13Text() override;
    void GetPlainText(QString &text) override;
    void ShowFindDialog() override;
    void Clear() override;
    bool PageDown() override;
    void ShowText(int32_t textNo) override;
    void ShowUserMessage(const QByteArray &text, int32_t sender, int32_t recipient, const QDateTime &time) override;

    // Puts the caret at the start of the first padding line.
    void CaretBeforePadding();
    void AppendText(int32_t textNo, bool compact);

    TRichEditKomLinks *Links() const { return mLinks; }

    QMenu *PopupMenu1 = nullptr;
    QAction *CopyItem = nullptr;
    QAction *NoSuchTextItem = nullptr;
    QAction *ReadTextItem = nullptr;
    QAction *MarkTextItem = nullptr;
    QAction *ViewPresentationItem = nullptr;
    QAction *ViewFAQItem = nullptr;
    QAction *OpenURLItem = nullptr;
    QAction *DeleteTextItem = nullptr;
    QAction *N7 = nullptr;
    QAction *TextPropertiesItem = nullptr;
    QAction *ConfPropertiesItem = nullptr;

    // Prepares the menu for the selected text and opens it at the global point.
    void UpdatePopupForSelection(const QPoint &globalPoint);
    // What a right button release at a point of the control does.
    void RightButtonUp(const QPoint &viewportPoint);

protected:
    void WMShowUserMessage(const ALyskomUserMessage *message) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Brings a line to the top of the view.
    void ScrollLineToTop(int line);
    // The same for the last text shown, once the pending layout is done.
    void KeepTopLine();

    // The insertion point: the first padding character.
    QTextCursor InsertionPoint() const;
    void HideLinkItems();
    void OpenPopup(const QPoint &globalPoint);
    void FindDialog1Find();

    TRichEditKomLinks *mLinks;
    // The numbers and the address the menu's items act on, set before it opens.
    int32_t mMenuText = 0;
    int32_t mMenuConf = 0;
    QString mMenuURL;
    // The link under the left button press; followed on release over the same link.
    // The line the last text shown was scrolled to the top with, -1 when none or once the
    // user scrolled. The text control scrolls to its caret when it is first shown and when
    // it is laid out small, which would undo that.
    int mTopLine = -1;
};
