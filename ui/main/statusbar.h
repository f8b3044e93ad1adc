// The main window's status bar: three panels side by side, 300, 100 and 50 pixels wide at
// first. Panel 0 shows the last events-log line, panel 1 the key sequence being typed in
// the reading window, panel 2 "Working..." while the reading window is busy, drawn over a
// band of slowly moving colours through which the text scrolls down. The first panel takes
// the width the other two leave (the window's width minus 200). Menu status tips never
// replace the panels.
#pragma once

#include <QColor>
#include <QImage>
#include <QStatusBar>
#include <QString>

#include <cstdint>

class TStatusBar : public QStatusBar {
    Q_OBJECT

public:
    static constexpr int PanelCount = 3;

    explicit TStatusBar(QWidget *parent = nullptr);

    void SetPanelText(int panel, const QString &text);
    QString PanelText(int panel) const;
    int PanelWidth(int panel) const;
    // One tick of the animation (every 100 ms); repaints the third panel.
    void Animate(int32_t tick);

    // The colour of strip k at tick t: each part sin(...) * 64 + 191, rounded (127 to 255).
    static QColor StripColour(int k, int32_t tick);
    // Where the text is drawn in the band at tick t: x 4, y from -13 to 16 every 30 ticks.
    static int TextTop(int32_t tick);
    // The band as it is drawn at tick t: strips 4 pixels apart, 5 wide, and the text.
    static QImage WorkingImage(int width, int height, int32_t tick, const QString &text, const QFont &font);
    // The band's place on the bar: (x0 + 2, 3), width (bar width - x0 - 16), height (bar
    // height - 4), x0 being the width of the first two panels.
    QRect WorkingRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString mTexts[PanelCount];
    int mWidths[PanelCount] = {300, 100, 50};
    int32_t mTick = 0;
};
