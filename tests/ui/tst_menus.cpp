// The main window's menu bar as a keyboard user meets it: the reading, write, messages and
// active-users windows' menus merged by group while each is the active document (and back
// in its own bar when it is not, or when it stands on its own), every entry of every menu
// with one mnemonic of its own, F10 opening the first menu.
#include "ui/reading/readarticlemainwindow.h"
#include "ui/messages/activeusersform.h"
#include "ui/messages/messagesform.h"
#include "ui/messages/messagewindows.h"
#include "ui/writing/writetextform.h"
#include "ui/writing/writewindows.h"

#include "core/globals.h"
#include "core/prompts.h"
#include "platform/threads.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList captions(QMenuBar *bar)
{
    QStringList texts;
    for (QAction *action : bar->actions()) {
        if (action->isVisible())
            texts.append(action->text());
    }
    return texts;
}

QMdiSubWindow *frameOf(QWidget *widget)
{
    return qobject_cast<QMdiSubWindow *>(widget->parentWidget());
}

// The letter after the single "&" that is no "&&"; 0 when there is none, '?' when more.
QChar mnemonic(const QString &caption)
{
    QChar found;
    int count = 0;
    for (int i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        if (caption[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        found = caption[i + 1].toLower();
        ++count;
    }
    return count == 1 ? found : count == 0 ? QChar() : QChar('?');
}

// Every entry of the menus (and their sub-menus) with one mnemonic, none shared with a
// sibling; the faults as "menu > entry" texts.
QStringList mnemonicFaults(const QString &path, const QList<QAction *> &entries)
{
    QStringList faults;
    QMap<QChar, QString> taken;
    for (QAction *action : entries) {
        if (action->isSeparator() || !action->isVisible() || action->property("windowListEntry").toBool())
            continue;
        const QString where = path + QStringLiteral(" > ") + action->text();
        const QChar letter = mnemonic(action->text());
        if (letter.isNull() || letter == QLatin1Char('?'))
            faults.append(where + QStringLiteral(": no single mnemonic"));
        else if (taken.contains(letter))
            faults.append(where + QStringLiteral(": shares its letter with ") + taken.value(letter));
        else
            taken.insert(letter, action->text());
        if (action->menu())
            faults += mnemonicFaults(where, action->menu()->actions());
    }
    return faults;
}

} // namespace

class TestMenus : public QObject {
    Q_OBJECT

    TMainForm *main = nullptr;
    TReadArticleForm *reading = nullptr;
    QPointer<TWriteTextForm> writer;

private slots:
    void initTestCase()
    {
        InitializeCoreModule();
        Core::SetPrompts(std::make_shared<Core::ScriptedPrompts>());
        Platform::resetShutdownState();
        Ui::RegisterWritingWindows();
        Ui::RegisterMessageWindows();
        InstallReadArticleForm();
        main = Ui::CreateApplicationWindows();
        QVERIFY(ActivateReadArticleForm());
        reading = qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
        QVERIFY(reading && Ui::TheMessagesForm() && Ui::TheActiveUsersForm());
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        Ui::TheMessagesForm()->show();
        Ui::TheActiveUsersForm()->show();
        writer = Ui::OpenWriteWindow(Core::TWriteRequest());
        QVERIFY(writer);
        QVERIFY(Platform::waitLocallyUntil([&] { return !writer->ThreadRunning; }, 10000));
    }

    void cleanupTestCase()
    {
        if (writer)
            delete writer.data();
        QVERIFY(main->close());
        Ui::DestroyApplicationWindows();
        RegisterReadWindowHost(nullptr);
        Ui::RegisterChildWindowFactory("ReadArticleForm", {});
        Core::SetPrompts(nullptr);
        FinalizeCoreModule();
    }

    // Each window's menus in the main bar by merge group while it is active, its own bar
    // hidden; back in its own bar while another window is active.
    void mergedByGroup_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("bar");
        QTest::newRow("reading") << "ReadArticleForm"
                                 << QStringList{"&Session", "&Edit", "&View", "O&nline", "&Actions", "&Tools",
                                                "&Windows", "&Help"};
        QTest::newRow("write") << "WriteTextForm"
                               << QStringList{"&Session", "&Edit", "New te&xt", "O&nline", "&Tools", "&Windows",
                                              "&Help"};
        QTest::newRow("messages") << "MessagesForm"
                                  << QStringList{"&Session", "O&nline", "&Messages", "&Tools", "&Windows", "&Help"};
        QTest::newRow("active users") << "ActiveUsersForm"
                                      << QStringList{"&Session", "O&nline", "&User list", "&Tools", "&Windows",
                                                     "&Help"};
    }
    void mergedByGroup()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, bar);
        const QList<QMainWindow *> windows{reading, writer.data(), Ui::TheMessagesForm(), Ui::TheActiveUsersForm()};
        QMainWindow *active = nullptr;
        for (QMainWindow *w : windows) {
            if (w->objectName() == window)
                active = w;
        }
        QVERIFY(active && frameOf(active));
        main->MdiArea()->setActiveSubWindow(frameOf(active));
        QCOMPARE(captions(main->menuBar()), bar);
        QVERIFY(active->menuBar()->isHidden());
        for (QMainWindow *w : windows) {
            if (w != active) {
                QVERIFY2(!w->menuBar()->isHidden(), qPrintable(w->objectName()));
                QVERIFY(!w->menuBar()->actions().isEmpty());
            }
        }
        // Every entry of the merged bar reached by its own letter.
        QStringList faults = mnemonicFaults(QStringLiteral("bar"), main->menuBar()->actions());
        // No label or button of the window claims a letter of the bar: Alt and a letter two
        // claim reaches neither.
        QSet<QChar> barLetters;
        for (QAction *action : main->menuBar()->actions())
            barLetters.insert(mnemonic(action->text()));
        const auto claim = [&](const QString &text) {
            if (barLetters.contains(mnemonic(text)))
                faults.append(window + QStringLiteral(": \"") + text + QStringLiteral("\" takes a letter of the bar"));
        };
        for (QLabel *label : active->findChildren<QLabel *>()) {
            if (label->buddy() && label->window() == main) // not the window's own dialogs
                claim(label->text());
        }
        for (QAbstractButton *button : active->findChildren<QAbstractButton *>()) {
            if (!qobject_cast<QToolButton *>(button) && button->window() == main)
                claim(button->text());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The windows' pop-up menus: every entry with a letter of its own in its menu (the text
    // views' entries, shown by what was clicked, are checked with the views).
    void popupMenus()
    {
        QStringList faults;
        for (QWidget *window : QList<QWidget *>{main, reading, writer.data(), Ui::TheMessagesForm(),
                                                 Ui::TheActiveUsersForm()}) {
            for (QMenu *menu : window->findChildren<QMenu *>()) {
                if (!menu->menuAction()->associatedObjects().isEmpty() && menu->title().isEmpty() == false)
                    continue; // a menu of a bar, checked above
                if (menu->actions().isEmpty())
                    continue; // filled as it opens
                // The text views show the entries for what was clicked, never all at once.
                if (menu->parent() && menu->parent()->inherits("TCustomArticleViewForm"))
                    continue;
                faults += mnemonicFaults(window->objectName() + QStringLiteral(" pop-up"), menu->actions());
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Unpinned, the write window shows its menus in its own bar at once; pinned again and
    // active, they are merged again.
    void standingAloneKeepsItsMenus()
    {
        main->MdiArea()->setActiveSubWindow(frameOf(writer));
        QVERIFY(captions(main->menuBar()).contains(QStringLiteral("New te&xt")));
        writer->PinWriteFormAction->trigger(); // unpins
        QVERIFY(writer->isWindow());
        QCOMPARE(captions(writer->menuBar()), (QStringList{"&Edit", "New te&xt"}));
        QVERIFY(!writer->menuBar()->isHidden());
        QVERIFY(!captions(main->menuBar()).contains(QStringLiteral("New te&xt")));
        writer->PinWriteFormAction->trigger(); // pins
        QTRY_VERIFY(frameOf(writer));
        main->MdiArea()->setActiveSubWindow(frameOf(writer));
        QVERIFY(captions(main->menuBar()).contains(QStringLiteral("New te&xt")));
        QVERIFY(writer->menuBar()->isHidden());
    }

    // F10 opens the first menu; its letters then reach the sub-menu that had none, and the
    // entry in it.
    void f10OpensTheMenuBar()
    {
        // Alt and a menu's letter open it, also with the reading window's views in place.
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        main->MdiArea()->setActiveSubWindow(frameOf(reading));
        QTest::keyClick(main, Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(QApplication::activePopupWidget(),
                     static_cast<QWidget *>(main->findChild<QMenu *>(QStringLiteral("Session1"))));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        main->MdiArea()->setActiveSubWindow(frameOf(reading));
        QTest::keyClick(main, Qt::Key_F10);
        auto *session = main->findChild<QMenu *>(QStringLiteral("Session1"));
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(session));
        QTest::keyClick(session, Qt::Key_B);
        auto *debug = main->findChild<QMenu *>(QStringLiteral("Debug1"));
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(debug));
        QSignalSpy dumped(main->Action("DumpDebugStatus"), &QAction::triggered);
        QTest::keyClick(debug, Qt::Key_D);
        QTRY_COMPARE(dumped.size(), 1);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(config.path() + QStringLiteral("/state")));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    QApplication app(argc, argv);
    TestMenus test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_menus.moc"
