#include "platform/gui/standardicons.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QTest>
#include <QWidget>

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
    // Every kind the windows use looks exactly as the style's own icon, at every size and in
    // every mode it is drawn in.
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
                 {"new folder", QStyle::SP_FileDialogNewFolder}})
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
};

QTEST_MAIN(TestStandardIcons)
#include "tst_standardicons.moc"
