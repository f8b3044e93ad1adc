// The window-settings dialog in the program's windows: the sample's lines in their fonts,
// confirming without changes writes every value, the font dialog changes the sample but
// not the stored font shown for the category, Cancel writes nothing while the main window
// still applies what is stored, and the read view switches the reading window's view.
#include "ui/reading/readarticlemainwindow.h"
#include "ui/settings/settingswindows.h"
#include "ui/settings/windowsettingsform.h"

#include "core/fonts.h"
#include "core/globals.h"
#include "core/prompts.h"
#include "platform/threads.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/main/commandregistry.h"
#include "ui/reading/articleformviewform.h"
#include "ui/reading/articleviewform.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

// A window of another family that offers its settings methods by name.
class OfferingWindow : public QWidget {
    Q_OBJECT
public:
    // The window keeps only the pointer, so the log must outlive it; otherWindowsSaveThenApply()
    // declares the log before the windows.
    OfferingWindow(const QByteArray &name, QList<QByteArray> *log) : mName(name), mLog(log) {}
    // Q_INVOKABLE makes both methods callable by name through the meta-object, which is how a
    // caller that knows just a QWidget can reach them. The name in front of each entry lets the
    // log show the order across windows.
    Q_INVOKABLE void SaveSettings() { mLog->append(mName + " save"); }
    Q_INVOKABLE void ApplySettings() { mLog->append(mName + " apply"); }

private:
    QByteArray mName;
    QList<QByteArray> *mLog;
};

// The main window and the reading window are created once and live through all cases. Cases that
// go through runCommand() hand their clicks to the dialog in onDialog, which the runner installed
// in initTestCase() calls in place of a modal loop; the others build the dialog directly. Settings
// persist in one file from case to case, so each case starts with clearSettings(), which does not
// touch what the open windows currently show.
class TestWindowSettingsForm : public QObject {
    Q_OBJECT

    QString configPath = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    std::shared_ptr<Core::ScriptedPrompts> prompts;
    std::function<void(TWindowSettingsForm &)> onDialog;

    // The path QSettings uses for the same organisation and program names under XDG_CONFIG_HOME;
    // cancelWritesNothing() needs it to compare the raw bytes.
    QString settingsFile() const { return configPath + QStringLiteral("/Nostel/Ombrel.ini"); }

    static QString stored(const char *key)
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nostel"), QStringLiteral("Ombrel"));
        // The marker tells a key that was never written from one stored as an empty string.
        return settings.value(QStringLiteral("0.x/") + QString::fromLatin1(key), QStringLiteral("<missing>")).toString();
    }

    static void clearSettings()
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nostel"), QStringLiteral("Ombrel"));
        settings.clear();
        settings.sync();
    }

    void runCommand()
    {
        QVERIFY(Ui::RunCommand(Ui::Commands::WindowSettings));
    }

    static QTextCharFormat lineFormat(const QTextDocument *document, int line)
    {
        const QTextBlock block = document->findBlockByNumber(line);
        // A blank line has no fragment, so begin() is already at its end and the font can only be
        // read from the block's own format. Otherwise the first fragment stands for the whole
        // line.
        return block.begin().atEnd() ? block.charFormat() : block.begin().fragment().charFormat();
    }

private slots:
    void initTestCase()
    {
        InitializeCoreModule();
        Platform::resetShutdownState();
        Ui::RegisterSettingsWindows();
        // Stands in for the modal loop: the callback plays the user and returns, so no case waits
        // for input. The cast holds because the window-settings dialog is the only one these cases
        // run here; the font dialog is answered through the prompts.
        Ui::SetModalDialogRunner([this](QDialog &dialog) {
            dialog.show();
            if (onDialog)
                onDialog(static_cast<TWindowSettingsForm &>(dialog));
            // A callback that did not close the dialog would leave it open; rejecting it makes
            // that count as Cancel.
            if (dialog.isVisible())
                dialog.reject();
            return dialog.result();
        });
        // The reading window is installed before the application windows are created and then
        // activated, because readViewSwitches() needs ReadArticleForm to exist.
        InstallReadArticleForm();
        TMainForm *main = Ui::CreateApplicationWindows();
        QVERIFY(ActivateReadArticleForm());
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
    }

    void cleanupTestCase()
    {
        if (MainForm) {
            MainForm->close();
            Ui::DestroyApplicationWindows();
        }
        RegisterReadWindowHost(nullptr);
        Ui::RegisterChildWindowFactory("ReadArticleForm", {});
        // The runner holds a pointer to this test object and must be gone before the object is.
        Ui::SetModalDialogRunner({});
        Core::SetPrompts(nullptr);
        FinalizeCoreModule();
    }

    void init()
    {
        onDialog = nullptr;
        prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
    }

    // Each of the eleven lines in the font of its row, with the stored defaults.
    void sampleLines_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        const QString sans = QStringLiteral("MS Sans Serif");
        const QString courier = QStringLiteral("Courier New");
        QTest::newRow("1") << 0 << "4242 2002-03-02 02:02:02, By [43] John Doe" << sans << 11 << false << false;
        QTest::newRow("2") << 1 << "Recipient: [12] The conf (29), sent by [42] Luser at 1899-12-30" << sans << 11
                           << false << false;
        QTest::newRow("3") << 2 << "" << sans << 11 << false << false;
        QTest::newRow("4") << 3 << "Subject: Sample subject line" << courier << 10 << true << false;
        QTest::newRow("5") << 4 << "" << courier << 10 << false << false;
        QTest::newRow("6") << 5 << "Sample text body" << courier << 10 << false << false;
        QTest::newRow("7") << 6 << QStringLiteral("--- 29 ") + QString(77, QLatin1Char('-')) << courier << 10 << false
                           << false;
        QTest::newRow("8") << 7 << "Comments in: 46" << courier << 10 << false << false;
        QTest::newRow("9") << 8 << "" << courier << 10 << false << false;
        QTest::newRow("10") << 9 << "19:43:42 Luser: Sent message" << sans << 10 << true << true;
        QTest::newRow("11") << 10
                            << "1999-04-20 19:43:42 to Everyone, Luser: You know me. (Everybody does) And I sure know "
                               "you. Everyone!"
                            << sans << 10 << true << false;
    }

    void sampleLines()
    {
        QFETCH(int, line);
        QFETCH(QString, text);
        QFETCH(QString, family);
        QFETCH(int, size);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        clearSettings();
        TWindowSettingsForm form;
        form.show();
        QVERIFY(form.FontSampleRichEdit->isReadOnly());
        QCOMPARE(form.FontSampleRichEdit->lineWrapMode(), QTextEdit::NoWrap);
        // Eleven lines, each ended by a line break.
        QCOMPARE(form.SampleDocument->blockCount(), 12);
        QCOMPARE(form.SampleDocument->findBlockByNumber(11).text(), QString());
        QCOMPARE(form.SampleDocument->findBlockByNumber(line).text(), text);
        const QTextCharFormat format = lineFormat(form.SampleDocument, line);
        QCOMPARE(format.fontFamilies().toStringList(), QStringList{family});
        QCOMPARE(format.fontPointSize(), qreal(size));
        QCOMPARE(format.fontWeight() == QFont::Bold, bold);
        QCOMPARE(format.fontItalic(), italic);
        QCOMPARE(format.foreground().color(), QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText));
    }

    // Shown and confirmed without changes: every value written back, the defaults too.
    void confirmWithoutChanges()
    {
        clearSettings();
        MainForm->resize(640, 480);
        onDialog = [](TWindowSettingsForm &form) {
            QCOMPARE(form.windowTitle(), QStringLiteral("Window settings"));
            QCOMPARE(form.size(), QSize(432, 383));
            QCOMPARE(form.PageControl1->currentIndex(), 0);
            QCOMPARE(form.PageControl1->tabText(0), QStringLiteral("Size"));
            QCOMPARE(form.PageControl1->tabText(1), QStringLiteral("Font"));
            QCOMPARE(form.StartupSizeGroup->checkedId(), 2);
            QCOMPARE(form.StartupSizeGroup->checkedButton()->text(), QStringLiteral("&Current size"));
            QCOMPARE(form.ReadViewGroup->checkedId(), 0);
            QCOMPARE(form.ReadViewGroup->checkedButton()->text(), QStringLiteral("&Form based view"));
            QCOMPARE(form.CurrentXEdit->text(), QStringLiteral("640"));
            QCOMPARE(form.CurrentYEdit->text(), QStringLiteral("480"));
            QStringList categories;
            for (int i = 0; i < form.FontCategoryComboBox->count(); ++i)
                categories << form.FontCategoryComboBox->itemText(i);
            QCOMPARE(categories,
                     (QStringList{"Text header", "Text subject", "Text body", "Message", "Sent message"}));
            QCOMPARE(form.FontCategoryComboBox->currentIndex(), 0);
            QCOMPARE(form.SelFontEdit->text(), QStringLiteral("MS Sans Serif, 11"));
            form.OkButton->click();
        };
        runCommand();
        // The settings were empty before, so finding the defaults here proves that OK writes
        // values nobody touched.
        QCOMPARE(stored("StartWindowSizeMode"), QStringLiteral("2"));
        QCOMPARE(stored("ReadingViewStyle"), QStringLiteral("0"));
        for (const LyskomFontDef &font : LyskomFontTable)
            QCOMPARE(stored(font.Key), QString::fromLatin1(font.DefaultFont));
        // The windows stored their layout.
        QCOMPARE(stored("WindowPosWidth"), QStringLiteral("640"));
        QCOMPARE(stored("WindowPosHeight"), QStringLiteral("480"));
        QVERIFY(stored("CommSplitSize") != QStringLiteral("<missing>"));

        // Stored texts that are no choice show the defaults.
        {
            // The inner block ends the QSettings object, which writes the values out before the
            // dialog reads them. "x" is no number and 7 is no button of the group, so the choices
            // fall back to 2 and 0.
            QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nostel"), QStringLiteral("Ombrel"));
            settings.setValue(QStringLiteral("0.x/StartWindowSizeMode"), QStringLiteral("x"));
            settings.setValue(QStringLiteral("0.x/ReadingViewStyle"), QStringLiteral("7"));
        }
        TWindowSettingsForm form;
        form.show();
        QCOMPARE(form.StartupSizeGroup->checkedId(), 2);
        QCOMPARE(form.ReadViewGroup->checkedId(), 0);
    }

    // A changed font shows in the sample and in the category's label at once, also after
    // switching away and back.
    void fontDialogAndCategory()
    {
        clearSettings();
        QFont chosen(QStringLiteral("DejaVu Serif"));
        chosen.setPointSize(14);
        chosen.setItalic(true);
        // Only one answer is queued. The first click on the font button uses it up; the later
        // click finds none and so counts as cancelled.
        prompts->addAnswer(Core::PromptResult::Ok, QByteArray(), QVariant::fromValue(chosen));
        TWindowSettingsForm form;
        form.show();
        form.FontCategoryComboBox->setCurrentIndex(2);
        QCOMPARE(form.SelFontEdit->text(), QStringLiteral("Courier New, 10"));
        form.EditFontButton->click();
        QCOMPARE(prompts->asked().size(), 1);
        const Core::PromptRequest asked = prompts->asked()[0];
        QCOMPARE(asked.kind, Core::PromptKind::Dialog);
        QCOMPARE(asked.dialog, QByteArray("font"));
        // The dialog must open on the category's current font, here the default body font, and not
        // on the queued choice.
        const QFont start = asked.arguments.value<QFont>();
        QCOMPARE(start.family(), QStringLiteral("Courier New"));
        QCOMPARE(start.pointSize(), 10);
        QCOMPARE(form.FontTexts[2], QByteArray("DejaVu Serif;14;$80000008;I"));
        for (int line = 4; line <= 8; ++line) {
            const QTextCharFormat format = lineFormat(form.SampleDocument, line);
            QCOMPARE(format.fontFamilies().toStringList(), QStringList{QStringLiteral("DejaVu Serif")});
            QCOMPARE(format.fontPointSize(), 14.0);
            QVERIFY(format.fontItalic());
        }
        QCOMPARE(lineFormat(form.SampleDocument, 3).fontFamilies().toStringList(), QStringList{"Courier New"});
        // The label names the chosen font at once, and again after switching away and back.
        QCOMPARE(form.SelFontEdit->text(), QStringLiteral("DejaVu Serif, 14"));
        form.FontCategoryComboBox->setCurrentIndex(4);
        QCOMPARE(form.SelFontEdit->text(), QStringLiteral("MS Sans Serif, 10"));
        form.FontCategoryComboBox->setCurrentIndex(2);
        QCOMPARE(form.SelFontEdit->text(), QStringLiteral("DejaVu Serif, 14"));
        // A cancelled font dialog changes nothing.
        form.EditFontButton->click();
        QCOMPARE(form.FontTexts[2], QByteArray("DejaVu Serif;14;$80000008;I"));
        form.ApplyButton->click();
        QCOMPARE(stored("BodyFont"), QStringLiteral("DejaVu Serif;14;$80000008;I"));
        form.FontCategoryComboBox->setCurrentIndex(1);
        form.FontCategoryComboBox->setCurrentIndex(2);
        QCOMPARE(form.SelFontEdit->text(), QStringLiteral("DejaVu Serif, 14"));
    }

    // Cancel after changing a font writes nothing, and the main window applies the stored
    // settings all the same.
    void cancelWritesNothing()
    {
        clearSettings();
        {
            QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Nostel"), QStringLiteral("Ombrel"));
            // Left 55, top 44 and 610 by 420 differ from the position and size given to the main
            // window below, so reaching them proves that the stored values were applied.
            settings.setValue(QStringLiteral("0.x/WindowPosTop"), QStringLiteral("44"));
            settings.setValue(QStringLiteral("0.x/WindowPosLeft"), QStringLiteral("55"));
            settings.setValue(QStringLiteral("0.x/WindowPosWidth"), QStringLiteral("610"));
            settings.setValue(QStringLiteral("0.x/WindowPosHeight"), QStringLiteral("420"));
            settings.setValue(QStringLiteral("0.x/BodyFont"), QStringLiteral("Courier New;12;$80000008;"));
        }
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The whole file is kept as bytes, so a write to any key would show, not just one to the
        // keys set above.
        const QByteArray before = file.readAll();
        file.close();
        MainForm->move(200, 150);
        MainForm->resize(500, 300);
        QFont chosen(QStringLiteral("DejaVu Sans"));
        chosen.setPointSize(20);
        prompts->addAnswer(Core::PromptResult::Ok, QByteArray(), QVariant::fromValue(chosen));
        onDialog = [](TWindowSettingsForm &form) {
            form.PageControl1->setCurrentIndex(1);
            form.FontCategoryComboBox->setCurrentIndex(2);
            form.EditFontButton->click();
            // The third part is carried over from the stored text, and the last one is empty since
            // the font is neither bold nor italic.
            QCOMPARE(form.FontTexts[2], QByteArray("DejaVu Sans;20;$80000008;"));
            form.ReadViewGroup->button(1)->setChecked(true);
            form.StartupSizeGroup->button(0)->setChecked(true);
            form.CancelButton->click();
        };
        runCommand();
        // The window system may carry out the move and resize later, so the geometry is polled.
        QTRY_COMPARE(QRect(MainForm->pos(), MainForm->size()), QRect(55, 44, 610, 420));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // The active-users and messages windows store their layout, then all apply, in order.
    void otherWindowsSaveThenApply()
    {
        clearSettings();
        QList<QByteArray> log;
        OfferingWindow users("users", &log);
        OfferingWindow messages("messages", &log);
        const QPointer<QWidget> oldUsers = ActiveUsersForm;
        const QPointer<QWidget> oldMessages = MessagesForm;
        // The command reaches the other windows through these globals, so two stack windows take
        // their places for one run.
        ActiveUsersForm = &users;
        MessagesForm = &messages;
        onDialog = [](TWindowSettingsForm &form) { form.OkButton->click(); };
        runCommand();
        // Put back before the comparison, because a failed QCOMPARE returns at once and would
        // leave the globals on windows that are being destroyed.
        ActiveUsersForm = oldUsers;
        MessagesForm = oldMessages;
        // Both windows save before either applies, so no window applies settings that the other is
        // still about to write.
        QCOMPARE(log, (QList<QByteArray>{"users save", "messages save", "users apply", "messages apply"}));
    }

    // "Main read view" switches the reading window's view.
    void readViewSwitches()
    {
        clearSettings();
        auto *reading = qobject_cast<TReadArticleForm *>(ReadArticleForm.data());
        QVERIFY(reading);
        // The case needs the form view to start with, and clearSettings() does not switch an open
        // window. It ends in the same view.
        QVERIFY(qobject_cast<TArticleFormViewForm *>(reading->MainView));
        onDialog = [](TWindowSettingsForm &form) {
            form.ReadViewGroup->button(1)->click();
            form.OkButton->click();
        };
        runCommand();
        QCOMPARE(stored("ReadingViewStyle"), QStringLiteral("1"));
        QVERIFY(qobject_cast<TArticleViewForm *>(reading->MainView));
        onDialog = [](TWindowSettingsForm &form) {
            QCOMPARE(form.ReadViewGroup->checkedId(), 1);
            form.ReadViewGroup->button(0)->click();
            form.ApplyButton->click();
            // Cancel after Apply closes the dialog but does not take back what Apply stored, so
            // style 0 and the form view must hold.
            form.CancelButton->click();
        };
        runCommand();
        QCOMPARE(stored("ReadingViewStyle"), QStringLiteral("0"));
        QVERIFY(qobject_cast<TArticleFormViewForm *>(reading->MainView));
    }
};

int main(int argc, char **argv)
{
    // Declared first, so the directory is removed last, after the application and the test object
    // are gone.
    QTemporaryDir config;
    // Both variables must be set before the test object exists, since its configPath is read at
    // construction, and before any QSettings is used, so that the user's own settings stay
    // untouched.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(config.path() + QStringLiteral("/state")));
    QApplication app(argc, argv);
    TestWindowSettingsForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowsettingsform.moc"
