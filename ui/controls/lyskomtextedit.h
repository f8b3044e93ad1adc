// The program's text editor and viewer: every text body shown or written is one of these.
// Beyond QTextEdit it wraps typed lines hard at column 72, marks that column while it is
// editable, can select the word under a right click, and takes only plain text in.
#pragma once

#include <QTextEdit>

class TLyskomTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    static constexpr int WrapColumn = 72;

    explicit TLyskomTextEdit(QWidget *parent = nullptr);

    bool AutoWrap() const { return mAutoWrap; }
    void SetAutoWrap(bool on) { mAutoWrap = on; }
    // Kept with the control's settings; the column mark does not depend on it.
    bool ShowLine() const { return mShowLine; }
    void SetShowLine(bool on) { mShowLine = on; }
    bool RClickSelect() const { return mRClickSelect; }
    void SetRClickSelect(bool on) { mRClickSelect = on; }

    // An empty selection at the end of the last line.
    void SelectEOT();
    // Selects the word around a document position; words end at tabs, blanks and line
    // breaks. On a delimiter only the caret moves there.
    void SelectWord(int position);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // After a typed character: the hard wrap at the column.
    void WMChar();
    // A right click: the word under the point, when asked for.
    void WMRButtonDown(const QPoint &point);
    void DrawGuideLine();
    // Where the column mark stands, in viewport co-ordinates.
    qreal GuideLineX() const;

    bool mAutoWrap = false;
    bool mShowLine = false;
    bool mRClickSelect = false;
    // Width of "X" in the control's font; -1 until the mark is first drawn or after the
    // font changes.
    qreal CharWidth = -1;
};
