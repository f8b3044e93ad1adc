// The form view: one text at a time, in a header of labelled fields (author, date, text
// number, recipients, copy and blind-copy recipients, subject, marks and an "i" button for
// the text's aux items), the body with its footnotes, fast replies and links, the text's
// comments side by side in small classic views, and a panel with the latest user message.
#pragma once

#include "ui/reading/customarticleviewform.h"

#include <QPoint>

#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QToolButton;
class TItemEditList;
class TRichEditKomLinks;
class TextStatType;

class TArticleFormViewForm : public TCustomArticleViewForm {
    Q_OBJECT

public:
    explicit TArticleFormViewForm(QWidget *parent = nullptr);
    ~TArticleFormViewForm() override;

    void LoadLayout() override;
    void SaveLayout() override;
    void SetConnected(bool connected) override;
    void Rot13Text() override;
    void GetPlainText(QString &text) override;
    void ShowFindDialog() override;
    void Clear() override;
    bool PageDown() override;
    void ShowText(int32_t textNo) override;
    void ShowUserMessage(const QByteArray &text, int32_t sender, int32_t recipient, const QDateTime &time) override;

    TRichEditKomLinks *Links() const { return mLinks; }
    // The aux-item lines of the shown text, as the "i" button's menu lists them.
    QStringList ExtraInfoLines() const;
    // The hint of a recipient list for the item at a viewport point.
    QString RecipientHint(TItemEditList *list, const QPoint &viewportPoint) const;
    // The comment views, in order.
    QList<TCustomArticleViewForm *> CommentViews() const;
    // The comment and message panes' height when none is stored.
    static int DefaultPanelHeight();
    // F11: the shown text's body decrypted in place of the body.
    void DecryptBody();

    int32_t ShownText = 0;
    QString SelectedURL;

    QWidget *TopPanel = nullptr;
    QLabel *FromLabel = nullptr;
    TItemEditList *FromItemList = nullptr;
    QLabel *DateLabel = nullptr;
    QLineEdit *DateEdit = nullptr;
    QLabel *TextNrLabel = nullptr;
    TItemEditList *TextNrEditList = nullptr;
    QLabel *ToLabel = nullptr;
    TItemEditList *ToItemList = nullptr;
    QLabel *CCLabel = nullptr;
    TItemEditList *CCItemList = nullptr;
    QLabel *BCCLabel = nullptr;
    TItemEditList *BCCItemList = nullptr;
    QLabel *SubjectLabel = nullptr;
    QLineEdit *SubjectEdit = nullptr;
    QLineEdit *MarksEdit = nullptr;
    QToolButton *ExtraInfoButton = nullptr;
    QSplitter *BodySplitter = nullptr; // body, comments and message panel
    QWidget *CommentsPanel = nullptr;
    QWidget *MessagePanel = nullptr;
    TLyskomTextEdit *MessageEdit = nullptr;

    QMenu *ConfPopupMenu = nullptr;
    QMenu *TextNrPopupMenu = nullptr;
    QMenu *EditPopupMenu = nullptr;
    QMenu *ExtraInfoPopupMenu = nullptr;
    QAction *OpenURL1 = nullptr;
    QAction *OpenURLSeparator = nullptr;
    QAction *EditReadText = nullptr;
    QAction *EditMarkText = nullptr;
    QAction *EditViewPresentation = nullptr;
    QAction *EditDeleteText = nullptr;
    QAction *EditTextProperties = nullptr;
    QAction *EditConfProperties = nullptr;

    // The numbers the menus act on, set before each opens.
    int32_t ConfTag = 0;
    int32_t TextTag = 0;

    void ExtraInfoButtonClick();
    // What a right button release at a point of the body does.
    void MainEditMouseUp(const QPoint &viewportPoint);

protected:
    void WMShowUserMessage(const ALyskomUserMessage *message) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void ShowAuthor(const TextStatType &stat);
    void ShowRecipients(const TextStatType &stat);
    void ShowComments(const TextStatType &stat);
    void ShowDate(const TextStatType &stat);
    // The body, then the footnotes and (unless compact) the fast replies, with links.
    void FillBody(const QByteArray &body);
    void LayoutHeader();
    void PrepareEditMenu(const QPoint &globalPoint);
    void HideBodyLinkItems();
    void OpenConfMenu(TItemEditList *list, const QPoint &point);
    void FindDialog1Find();
    void UpdatePanels();

    TRichEditKomLinks *mLinks;
    // None: the default height, which needs the body font's metrics, worked out only when a
    // panel is shown or the layout saved.
    std::optional<int> mCommentsHeight;
    std::optional<int> mMessageHeight;
};
