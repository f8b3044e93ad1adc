#include "platform/gui/standardicons.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QToolBar>
#include <QWidget>

#include <map>
#include <memory>

namespace {

// Counts how often one kind of standard icon is asked of the style.
class CountingStyle : public QProxyStyle {
public:
    CountingStyle(QStyle::StandardPixmap kind, int *count) : QProxyStyle(QStringLiteral("Fusion")), mKind(kind), mCount(count) {}
    QIcon standardIcon(StandardPixmap kind, const QStyleOption *option, const QWidget *widget) const override
    {
        if (kind == mKind)
            ++*mCount;
        return QProxyStyle::standardIcon(kind, option, widget);
    }

private:
    StandardPixmap mKind;
    int *mCount;
};

// Counts the standard icons asked of it, per kind.
class TallyStyle : public QProxyStyle {
public:
    explicit TallyStyle(std::map<int, int> *tally) : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), mTally(tally) {}
    QIcon standardIcon(StandardPixmap kind, const QStyleOption *option, const QWidget *widget) const override
    {
        ++(*mTally)[int(kind)];
        return QProxyStyle::standardIcon(kind, option, widget);
    }

private:
    std::map<int, int> *mTally;
};

// A document area with a window that has a menu bar and a tool bar, as the program's
// windows do, drawn whole.
std::unique_ptr<QMdiArea> documentArea()
{
    auto area = std::make_unique<QMdiArea>();
    area->resize(400, 300);
    auto *window = new QMainWindow;
    window->menuBar()->addMenu(QStringLiteral("&Session"));
    QToolBar *bar = window->addToolBar(QStringLiteral("Tools"));
    for (int i = 0; i < 12; ++i)
        bar->addAction(QStringLiteral("Command %1").arg(i)); // more than fit: the overflow button shows
    QMdiSubWindow *frame = area->addSubWindow(window);
    frame->resize(300, 200);
    return area;
}

QImage drawn(QWidget *widget)
{
    widget->show();
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    widget->render(&image);
    return image;
}

QImage painted(const QIcon &icon, const QSize &size, QIcon::Mode mode, qreal scale)
{
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(QPoint(), size), Qt::AlignCenter, mode);
    return image;
}

} // namespace

class TestStandardIcons : public QObject {
    Q_OBJECT
private slots:
    // Every kind the windows and Qt's own widgets take shared looks exactly as the style's own
    // icon, at every size and in every mode it is drawn in.
    void drawnAsTheStyleDrawsIt_data()
    {
        QTest::addColumn<int>("kind");
        for (const auto &[name, kind] :
             std::initializer_list<std::pair<const char *, QStyle::StandardPixmap>>{
                 {"computer", QStyle::SP_ComputerIcon},
                 {"information", QStyle::SP_MessageBoxInformation},
                 {"yes", QStyle::SP_DialogYesButton},
                 {"no", QStyle::SP_DialogNoButton},
                 {"reload", QStyle::SP_BrowserReload},
                 {"play", QStyle::SP_MediaPlay},
                 {"pause", QStyle::SP_MediaPause},
                 {"normal", QStyle::SP_TitleBarNormalButton},
                 {"arrow right", QStyle::SP_ArrowRight},
                 {"new folder", QStyle::SP_FileDialogNewFolder},
                 {"title-bar menu", QStyle::SP_TitleBarMenuButton},
                 {"title-bar minimise", QStyle::SP_TitleBarMinButton},
                 {"title-bar maximise", QStyle::SP_TitleBarMaxButton},
                 {"title-bar close", QStyle::SP_TitleBarCloseButton},
                 {"overflow horizontal", QStyle::SP_ToolBarHorizontalExtensionButton},
                 {"overflow vertical", QStyle::SP_ToolBarVerticalExtensionButton}})
            QTest::newRow(name) << int(kind);
    }
    void drawnAsTheStyleDrawsIt()
    {
        QFETCH(int, kind);
        const QIcon style = QApplication::style()->standardIcon(QStyle::StandardPixmap(kind));
        const QIcon shared = Platform::standardIcon(QStyle::StandardPixmap(kind));
        QVERIFY(!style.isNull());
        QVERIFY(!shared.isNull());
        QCOMPARE(shared.availableSizes(), style.availableSizes());
        for (const QSize size : {QSize(16, 16), QSize(24, 24), QSize(32, 32)}) {
            QCOMPARE(shared.actualSize(size), style.actualSize(size));
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active}) {
                QCOMPARE(shared.pixmap(size, mode).toImage(), style.pixmap(size, mode).toImage());
                QCOMPARE(shared.pixmap(size, 2.0, mode).toImage(), style.pixmap(size, 2.0, mode).toImage());
                QCOMPARE(painted(shared, size, mode, 1.0), painted(style, size, mode, 1.0));
                QCOMPARE(painted(shared, size, mode, 2.0), painted(style, size, mode, 2.0));
            }
        }
    }

    // Tool bars ask for their overflow arrow with an option made from the bar: shared by
    // direction, it is the arrow the style gives for that option, whatever the bar's palette
    // and state.
    void overflowArrowsFollowTheDirection_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("disabled");
        for (const auto &[name, kind] : std::initializer_list<std::pair<const char *, QStyle::StandardPixmap>>{
                 {"horizontal", QStyle::SP_ToolBarHorizontalExtensionButton},
                 {"vertical", QStyle::SP_ToolBarVerticalExtensionButton}}) {
            for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
                for (const bool disabled : {false, true})
                    QTest::addRow("%s %s%s", name, direction == Qt::RightToLeft ? "rtl" : "ltr",
                                  disabled ? " disabled" : "")
                        << int(kind) << int(direction) << disabled;
            }
        }
    }
    void overflowArrowsFollowTheDirection()
    {
        QFETCH(int, kind);
        QFETCH(int, direction);
        QFETCH(bool, disabled);
        QApplication::setStyle(new Platform::SharedIconStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
        QWidget bar;
        bar.setLayoutDirection(Qt::LayoutDirection(direction));
        bar.setEnabled(!disabled);
        if (disabled) {
            QPalette dark = bar.palette();
            dark.setColor(QPalette::Window, Qt::black);
            dark.setColor(QPalette::WindowText, Qt::yellow);
            bar.setPalette(dark);
        }
        QStyleOption option;
        option.initFrom(&bar);
        const QIcon shared = QApplication::style()->standardIcon(QStyle::StandardPixmap(kind), &option);
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        const QIcon expected = fusion->standardIcon(QStyle::StandardPixmap(kind), &option);
        QVERIFY(!expected.isNull());
        for (const QSize size : {QSize(16, 16), QSize(32, 32)}) {
            QCOMPARE(shared.pixmap(size).toImage(), expected.pixmap(size).toImage());
            QCOMPARE(painted(shared, size, QIcon::Normal, 1.0), painted(expected, size, QIcon::Normal, 1.0));
        }
        QApplication::setStyle(QStringLiteral("Fusion"));
    }

    // Setting the icon on actions and windows asks nothing of the style; the first drawing
    // asks once, and every copy of that kind shares the answer.
    void styleAskedOnceWhenFirstDrawn()
    {
        int asked = 0;
        QApplication::setStyle(new CountingStyle(QStyle::SP_DirHomeIcon, &asked));
        QAction action;
        action.setIcon(Platform::standardIcon(QStyle::SP_DirHomeIcon));
        QWidget window;
        window.setWindowIcon(Platform::standardIcon(QStyle::SP_DirHomeIcon));
        QCOMPARE(asked, 0);
        QVERIFY(!action.icon().isNull());
        QVERIFY(!window.windowIcon().isNull());
        QCOMPARE(asked, 0);

        const QImage first = action.icon().pixmap(16, 16).toImage();
        QCOMPARE(asked, 1);
        QCOMPARE(first, QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon).pixmap(16, 16).toImage());
        QCOMPARE(asked, 2); // the comparison's own request
        QCOMPARE(window.windowIcon().pixmap(32, 32).toImage(), Platform::standardIcon(QStyle::SP_DirHomeIcon).pixmap(32, 32).toImage());
        QCOMPARE(asked, 2);
    }

    // Behind the sharing style, Qt's own widgets (document windows' title-bar menus, the
    // overflow buttons of menu and tool bars) share one icon per kind: a second document
    // area asks the style nothing, and both look as under the style itself.
    void qtWidgetsShareTheirIcons()
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        const std::unique_ptr<QMdiArea> plain = documentArea();
        const QImage expected = drawn(plain.get());

        std::map<int, int> tally;
        QApplication::setStyle(new Platform::SharedIconStyle(new TallyStyle(&tally)));
        const std::unique_ptr<QMdiArea> first = documentArea();
        QCOMPARE(drawn(first.get()), expected);
        const std::map<int, int> once = tally;
        for (const auto &[kind, count] : once)
            QVERIFY2(count == 1, qPrintable(QStringLiteral("kind %1 asked %2 times").arg(kind).arg(count)));
        const std::unique_ptr<QMdiArea> second = documentArea();
        QCOMPARE(drawn(second.get()), expected);
        QCOMPARE(tally, once);

        // A kind the style may have no image for is the style's own answer.
        QVERIFY(QApplication::style()->standardIcon(QStyle::SP_DirLinkOpenIcon).isNull());
        QCOMPARE(tally[int(QStyle::SP_DirLinkOpenIcon)], 1);

        // With an option the icon may depend on it: the style is asked as ever.
        QStyleOption option;
        option.direction = Qt::RightToLeft;
        const QIcon withOption = QApplication::style()->standardIcon(QStyle::SP_ArrowBack, &option);
        const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        QCOMPARE(withOption.pixmap(16, 16).toImage(),
                 fusion->standardIcon(QStyle::SP_ArrowBack, &option).pixmap(16, 16).toImage());
    }
};

QTEST_MAIN(TestStandardIcons)
#include "tst_standardicons.moc"
