// The text-properties window and the conference-attributes dialog against a private
// lyskomd: each command's request is checked by reading the text or conference back on a
// second connection; refused input sends nothing; the conference type keeps the bits the
// dialog does not show.
#include "../core/tst_readorder_fixture.h"

#include "core/logon.h"
#include "core/prompts.h"
#include "core/usermessagequeue.h"
#include "core/writewindow.h"
#include "platform/cp1252.h"
#include "platform/threads.h"
#include "ui/controls/itemeditlist.h"
#include "ui/main/commandregistry.h"
#include "ui/main/conferenceattributesform.h"
#include "ui/main/mainform.h"
#include "ui/writing/conferencecommands.h"
#include "ui/writing/namepicker.h"
#include "ui/writing/propertieswindows.h"
#include "ui/writing/textrcpteditform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

using namespace ReadingTest;

namespace {

// Answers each question after running a step of its own, as a user's nested wait would.
class SteppedPrompts : public Core::IPrompts {
public:
    // Runs inside Ask, between recording the request and returning Yes. Left empty, it is skipped.
    std::function<void()> beforeAnswer;
    QList<Core::PromptRequest> asked;
    Core::PromptReply Ask(const Core::PromptRequest &request) override
    {
        // Recorded before the step runs, so a question asked from within the step would be listed
        // after this one.
        asked.append(request);
        if (beforeAnswer)
            beforeAnswer();
        return {Core::PromptResult::Yes, {}, {}};
    }
};

// Gives one string for each top-level row, with its cells joined by a bar: a comment link to text
// 17 reads "Comment to|17|" followed by the author's name. Child items are not visited.
QStringList rows(const QTreeWidget *list)
{
    QStringList result;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = list->topLevelItem(i);
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << item->text(c);
        result << cells.join(u'|');
    }
    return result;
}

// The index must exist, as topLevelItem returns null outside the list. Current item and selection
// are separate states in Qt, so both are set and a command that reads either one finds the row.
void selectRow(QTreeWidget *list, int index)
{
    list->setCurrentItem(list->topLevelItem(index));
    list->topLevelItem(index)->setSelected(true);
}

} // namespace

// Three sessions meet here. The admin session creates conferences and reads their attributes, the
// reader's main session writes the texts and serves the windows, and second reads texts back. A
// test makes its data with the helpers, works the window through its widgets, and then compares
// three things: what the server now holds, what was asked through prompts, and what messages()
// takes from the queue. The tests make their own texts and conferences and do not depend on each
// other, except that the rows of yesNoDefaults share a window and must come last.
class TestProperties : public QObject {
    Q_OBJECT
    Fixture fx;
    // The reader's second session, which reads back what the windows sent.
    ILKCommunicationPtr second;
    // Replaced before every test and data row, so asked() holds the questions of the current one.
    // Shared with the core, which keeps using it while the test reads it.
    std::shared_ptr<Core::ScriptedPrompts> prompts;
    std::shared_ptr<RecordingWindow> window;

    // The text's recipients, links and aux items as another session sees them.
    QStringList serverText(int textNo)
    {
        QStringList result;
        const ILKTransactionPtr stat = TestSupport::execute(second, 90, QByteArray::number(textNo));
        // A failed request yields a list of its own, so it cannot be mistaken for a text without
        // recipients or links.
        if (stat->Failed())
            return {QStringLiteral("failed")};
        TextStatType status;
        DecodeTextStat(status, GetReplyNode(stat, "result"));
        for (int i = 0; i < status.MiscInfoCount(); ++i) {
            const TMiscInfo *item = status.MiscInfo(i);
            // The plain recipient is tried last of the three, because a dynamic_cast to a base
            // class also succeeds for an object of a derived class. Kinds not named in this chain
            // leave no entry.
            if (auto *r = dynamic_cast<const TMiscInfoBCC *>(item))
                result << QStringLiteral("bcc %1").arg(r->mConfNo);
            else if (auto *r = dynamic_cast<const TMiscInfoCC *>(item))
                result << QStringLiteral("cc %1").arg(r->mConfNo);
            else if (auto *r = dynamic_cast<const TMiscInfoRcpt *>(item))
                result << QStringLiteral("rcpt %1").arg(r->mConfNo);
            else if (auto *l = dynamic_cast<const TMiscInfoCommTo *>(item))
                result << QStringLiteral("comm-to %1").arg(l->mTextNo);
            else if (auto *l = dynamic_cast<const TMiscInfoFootTo *>(item))
                result << QStringLiteral("foot-to %1").arg(l->mTextNo);
        }
        // The five digits are Deleted, Inherit, Secret, HideCreator and DontGarb in that order,
        // followed by the inherit limit and the data in hex, which keeps nul bytes and newlines
        // visible. A secret item with a hidden creator and limit 1 starts "aux 3 00110 1 " when
        // its tag is 3. Empty data leaves the trailing space, which the expected strings must have
        // too.
        for (int i = 0; i < status.AuxItemCount(); ++i) {
            const TAuxItem *a = status.AuxItem(i);
            result << QStringLiteral("aux %1 %2%3%4%5%6 %7 ")
                              .arg(a->Tag)
                              .arg(int(a->Deleted))
                              .arg(int(a->Inherit))
                              .arg(int(a->Secret))
                              .arg(int(a->HideCreator))
                              .arg(int(a->DontGarb))
                              .arg(a->InheritLimit)
                          + QString::fromLatin1(a->Data.toHex());
        }
        return result;
    }

    // The conference's aux items (tag and data) and its eight type bits.
    QStringList serverConfAux(int conf)
    {
        QStringList result;
        const ILKCollectionPtr reply = TestSupport::request(second, 91, QByteArray::number(conf));
        const ILKCollectionPtr items = reply->GetNode("result.aux_items");
        // The node can be null, and the result is then an empty list, the same as for a conference
        // without aux items.
        for (int i = 0; items && i < items->GetCount(); ++i) {
            const ILKCollectionPtr item = items->GetItemNode(i);
            result << QStringLiteral("%1 ").arg(VariantToInt(item->GetValue("tag")))
                          + QString::fromLatin1(VariantToText(item->GetValue("data")));
        }
        return result;
    }

    // The bits come in the order of the names below, so index 0 is rd_prot, 4 is allow_anonymous
    // and 5 is forbid_secret; typeBitsKept relies on these positions. The admin session is used,
    // so a conference that is closed to the reader can be read too.
    QByteArray serverType(int conf)
    {
        const ILKCollectionPtr reply = TestSupport::request(fx.admin, 78, QByteArray::number(conf));
        QByteArray bits;
        for (const char *name : {"rd_prot", "original", "secret", "letterbox", "allow_anonymous", "forbid_secret",
                                 "reserved2", "reserved3"})
            bits += VariantToText(reply->GetValue(QByteArray("result.type.") + name));
        return bits;
    }

    // The supervisor comes first and the super conference second.
    QPair<int, int> serverSupervisorAndSuper(int conf)
    {
        const ILKCollectionPtr reply = TestSupport::request(fx.admin, 91, QByteArray::number(conf));
        return {VariantToInt(reply->GetValue("result.supervisor")), VariantToInt(reply->GetValue("result.super_conf"))};
    }

    // Works for persons as well as conferences, since both are looked up by the same kind of
    // number.
    QByteArray nameOf(int number)
    {
        const ILKCollectionPtr reply = TestSupport::request(fx.admin, 78, QByteArray::number(number));
        return VariantToText(reply->GetValue("result.name"));
    }

    // Sent on the reader's main session, which makes the reader the author. Window titles and link
    // rows are expected to show the reader's name for that reason.
    int readerText(const QList<Misc> &misc)
    {
        return fx.text("Properties\nof a text", misc, GetCommunication());
    }

    // The window can free itself, so callers hold a QPointer that turns null when it does. Events
    // are processed once so that messages posted while opening are handled before the first check.
    QPointer<TTextRcptEditForm> open(int textNo)
    {
        QPointer<TTextRcptEditForm> form = Ui::OpenTextProperties(textNo);
        QCoreApplication::processEvents();
        return form;
    }

    // As a user types a new name: the previous item goes first.
    void pickName(TTextRcptEditForm *form, int number)
    {
        // The name is set and not the number, so the command that follows has to look it up
        // itself.
        form->ConfFrame->NameEditList->Clear();
        form->ConfFrame->SetText(Platform::fromCp1252(nameOf(number)));
    }

    // Joins caption and text with a bar, in the order the questions were asked.
    QStringList askedTexts() const
    {
        QStringList result;
        for (const Core::PromptRequest &r : prompts->asked())
            result << QString::fromLatin1(r.caption + '|' + r.text);
        return result;
    }

    // Empties the queue as it reads, so a second call in the same test returns just what was
    // reported since the first. Comparing with an empty list therefore proves that the last step
    // was silent.
    QList<QByteArray> messages()
    {
        QList<QByteArray> result;
        while (PendingMessageCount() > 0)
            result << TakePendingMessage();
        return result;
    }

    // A conference the reader supervises, with the given type.
    int supervisedConference(const QByteArray &name, const QByteArray &type)
    {
        // The admin creates the conference and then hands it over to the reader, as the windows
        // send their changes with the reader's rights. Returns 0 if either step fails, which
        // callers can test with conf > 0.
        const int conf = TestSupport::createConference(fx.admin, TestSupport::uniqueName(name), type);
        if (conf <= 0 || TestSupport::execute(fx.admin, 18, QByteArray::number(conf) + ' ' + QByteArray::number(fx.readerNo))->Failed())
            return 0;
        TestSupport::addMember(fx.admin, conf, fx.readerNo);
        return conf;
    }

    // Made by the first row of yesNoDefaults that runs and freed by its last one. init leaves
    // these four members alone, so they carry over from row to row.
    std::unique_ptr<TMainForm> yesNoMain;
    QPointer<TTextRcptEditForm> yesNoForm;
    int yesNoConf = 0;
    int yesNoText = 0;

private slots:
    void initTestCase()
    {
        InitializeCoreModule();
        QString error;
        QVERIFY2(fx.start(&error), qPrintable(error));
        SetServerVersion({11, "lyskomd", "2.1.2"});
        // Logged in as the same person as the main session, so it sees what the reader may see,
        // and it may also delete the reader's texts, as closesWithoutStatus does.
        second = TestSupport::connectAndLogin(fx.server.port(), fx.readerNo, fx.readerPassword, &error);
        QVERIFY2(second, qPrintable(error));
        QVERIFY(!TestSupport::execute(fx.admin, 42, "255")->Failed());
        window = std::make_shared<RecordingWindow>();
        // The recording window stands in for the reading window; followsCurrentText reads from it
        // which texts were shown.
        Core::RegisterReadingWindow(window);
        Ui::RegisterPropertiesWindows();
    }

    void cleanupTestCase()
    {
        Core::RegisterReadingWindow(nullptr);
        Core::SetPrompts(nullptr);
        FinalizeCoreModule();
        fx.server.stop();
    }

    void init()
    {
        UserMessageQueue.Clear();
        prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
        // Without this, a text status remembered from an earlier test could be used in place of
        // the server's.
        ClearTextStatCache();
    }

    // The argument texts, byte for byte.
    void builders_data()
    {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");
        // The members are tag, flags, inherit limit and data. Data is written as its length, the
        // letter H and the bytes, so "4711" becomes 4H4711 and empty data becomes 0H.
        Core::AuxItemInput faq{14, "00000000", 0, "4711"};
        Core::AuxItemInput empty{10, "00100000", 1, {}};
        // Spacing is part of the comparison: two blanks follow an empty first list, but a single
        // one follows a list with a number in it, as the "aux delete" row shows.
        QTest::newRow("faq") << Core::ModifyConfInfoArguments(12, {}, {faq}) << QByteArray("12 0 { }  1 { 14 00000000 0 4H4711 }");
        QTest::newRow("aux empty data") << Core::ModifyTextInfoArguments(4711, {}, {empty})
                                        << QByteArray("4711 0 { }  1 { 10 00100000 1 0H }");
        QTest::newRow("aux delete") << Core::ModifyTextInfoArguments(4711, {3}, {}) << QByteArray("4711 1 { 3 } 0 { }");
        // A blind copy is sent as recipient type 15.
        QTest::newRow("add recipient") << Core::AddRecipientArguments(5, 6, Core::RecipientBcc) << QByteArray("5 6 15");
        QTest::newRow("sub recipient") << Core::SubRecipientArguments(5, 6) << QByteArray("5 6");
        QTest::newRow("add comment") << Core::AddCommentArguments(7, 8) << QByteArray("7 8");
        QTest::newRow("sub footnote") << Core::SubFootnoteArguments(7, 9) << QByteArray("7 9");
        QTest::newRow("conf type") << Core::SetConfTypeArguments(7, "10011100") << QByteArray("7 10011100");
        QTest::newRow("super conf") << Core::SetSuperConfArguments(7, 3) << QByteArray("7 3");
        QTest::newRow("supervisor") << Core::SetSupervisorArguments(7, 5) << QByteArray("7 5");
    }

    void builders()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        QCOMPARE(built, expected);
    }

    // The commands exist once initTestCase has called RegisterPropertiesWindows.
    void registeredCommands()
    {
        QVERIFY(Ui::HasCommand(Ui::Commands::TextProperties));
        QVERIFY(Ui::HasCommand(Ui::Commands::ConferenceProperties));
    }

    // Recipient, carbon copy and blind copy added, one removed; a FAQ row is the last row.
    void recipients()
    {
        const int a = fx.conference("Alpha");
        const int b = fx.conference("Beta");
        const int cc = fx.conference("Copy");
        const int bcc = fx.conference("Blind");
        const int faqConf = supervisedConference("Faq", "00000000");
        QVERIFY(faqConf > 0);
        // The text starts with Alpha as its one recipient, so the other rows further down must
        // come from the buttons.
        const int textNo = readerText({{0, a}});
        QVERIFY(textNo > 0);
        QPointer<TTextRcptEditForm> form = open(textNo);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Text properties for text %1 by [%2] ").arg(textNo).arg(fx.readerNo)
                                          + Platform::fromCp1252(nameOf(fx.readerNo)));
        QCOMPARE(form->PageControl->currentIndex(), 0);
        // The button is disabled until the name field holds something.
        QVERIFY(!form->RcptButton->isEnabled());

        pickName(form, b);
        QVERIFY(form->RcptButton->isEnabled());
        form->RcptButton->click();
        pickName(form, cc);
        form->CCButton->click();
        pickName(form, bcc);
        form->BCCButton->click();
        // The server keeps the order in which the recipients were added, and the list in the
        // window follows it.
        QCOMPARE(serverText(textNo), (QStringList{QStringLiteral("rcpt %1").arg(a), QStringLiteral("rcpt %1").arg(b),
                                                  QStringLiteral("cc %1").arg(cc), QStringLiteral("bcc %1").arg(bcc)}));

        // The FAQ: the conference holds faq-text with the text's number, the text faq-for-conf.
        pickName(form, faqConf);
        form->FAQButton->click();
        QCOMPARE(serverConfAux(faqConf), QStringList{QStringLiteral("14 %1").arg(textNo)});
        const QString faqName = Platform::fromCp1252(nameOf(faqConf));
        QCOMPARE(rows(form->RcptListView),
                 (QStringList{QStringLiteral("Recipient|%1|").arg(a) + Platform::fromCp1252(nameOf(a)),
                              QStringLiteral("Recipient|%1|").arg(b) + Platform::fromCp1252(nameOf(b)),
                              QStringLiteral("Carbon copy|%1|").arg(cc) + Platform::fromCp1252(nameOf(cc)),
                              QStringLiteral("Blank carbon copy|%1|").arg(bcc) + Platform::fromCp1252(nameOf(bcc)),
                              QStringLiteral("FAQ for|%1|").arg(faqConf) + faqName}));
        QCOMPARE(messages(), QList<QByteArray>{});

        // Removing the carbon copy asks first; No keeps it.
        selectRow(form->RcptListView, 2);
        QVERIFY(form->RemoveRcptAction->isEnabled());
        // Each scripted answer serves one question, so it has to be queued before the action that
        // asks.
        prompts->addAnswer(Core::PromptResult::No);
        form->RemoveRcptAction->trigger();
        // Four recipients and the text's own FAQ item make five entries, so nothing was removed.
        QCOMPARE(serverText(textNo).size(), 5);
        prompts->addAnswer(Core::PromptResult::Yes);
        form->RemoveRcptAction->trigger();
        QCOMPARE(askedTexts(), (QStringList{"Ombrel|Really delete recipient?", "Ombrel|Really delete recipient?"}));
        QCOMPARE(prompts->asked().last().buttons, Core::PromptButtons::YesNo);
        QCOMPARE(prompts->asked().last().icon, Core::PromptIcon::None);
        QStringList expected{QStringLiteral("rcpt %1").arg(a), QStringLiteral("rcpt %1").arg(b),
                             QStringLiteral("bcc %1").arg(bcc)};
        QStringList onServer = serverText(textNo);
        QCOMPARE(onServer.size(), 4);
        // The fourth entry is the FAQ item as an aux line; it is left out here and checked by its
        // row further down.
        QCOMPARE(onServer.mid(0, 3), expected);

        // The FAQ row removes the text's faq-for-conf item, and the server drops the
        // conference's faq-text with it.
        QCOMPARE(form->RcptListView->topLevelItemCount(), 4);
        // With the carbon copy gone the rows are Alpha, Beta, the blind copy and the FAQ, so the
        // FAQ is at index 3.
        selectRow(form->RcptListView, 3);
        prompts->addAnswer(Core::PromptResult::Yes);
        form->RemoveRcptAction->trigger();
        QCOMPARE(prompts->asked().last().text, QByteArray("Really delete FAQ flag?"));
        QCOMPARE(messages(), QList<QByteArray>{});
        QCOMPARE(serverText(textNo), expected);
        QCOMPARE(serverConfAux(faqConf), QStringList{});
        QCOMPARE(form->RcptListView->topLevelItemCount(), 3);

        // A name that matches nothing sends nothing.
        form->ConfFrame->NameEditList->Clear();
        // The field is not empty, so the button can be pressed, but the lookup finds no number to
        // send.
        form->ConfFrame->SetText(QStringLiteral("No such name at all 4711"));
        form->RcptButton->click();
        QCOMPARE(serverText(textNo), expected);
        delete form;
    }

    // A FAQ that the server refuses (not the conference's supervisor) is reported.
    void faqRefused()
    {
        const int a = fx.conference("Foreign");
        const int textNo = readerText({{0, a}});
        QPointer<TTextRcptEditForm> form = open(textNo);
        QVERIFY(form);
        pickName(form, a);
        form->FAQButton->click();
        const QList<QByteArray> shown = messages();
        QCOMPARE(shown.size(), 1);
        // Checked in two steps: this one prints the whole message when the sentence is wrong, the
        // next also pins the error text that follows the line break.
        QVERIFY2(shown[0].startsWith("!A error occured while adding text as FAQ.\r\n"), shown[0].constData());
        QCOMPARE(shown[0], "!A error occured while adding text as FAQ.\r\n" + LyskomErrorText(49));
        QCOMPARE(serverConfAux(a), QStringList{});
        delete form;
    }

    // Comment and footnote links added and removed; an invalid number sends nothing.
    void links()
    {
        const int a = fx.conference("Links");
        const int textNo = readerText({{0, a}});
        const int commented = readerText({{0, a}});
        const int footnoted = readerText({{0, a}});
        QPointer<TTextRcptEditForm> form = open(textNo);
        QVERIFY(form);
        QVERIFY(!form->CommentButton->isEnabled());
        form->TextEdit->setText(QString::number(commented));
        form->CommentButton->click();
        form->TextEdit->setText(QString::number(footnoted));
        form->FootnoteButton->click();
        // A link is added to the text's other entries, so the recipient has to be there still.
        QCOMPARE(serverText(textNo), (QStringList{QStringLiteral("rcpt %1").arg(a), QStringLiteral("comm-to %1").arg(commented),
                                                  QStringLiteral("foot-to %1").arg(footnoted)}));
        const QString me = Platform::fromCp1252(nameOf(fx.readerNo));
        // The last column names the author of the linked text, who is the reader for both.
        QCOMPARE(rows(form->ComListView), (QStringList{QStringLiteral("Comment to|%1|").arg(commented) + me,
                                                       QStringLiteral("Footnote to|%1|").arg(footnoted) + me}));

        // None of these is a positive number. messages() empties the queue on each pass, so every
        // bad value has to report exactly once.
        for (const QString &bad : {QStringLiteral("abc"), QStringLiteral("0"), QStringLiteral("-3")}) {
            form->TextEdit->setText(bad);
            form->CommentButton->click();
            QCOMPARE(messages(), QList<QByteArray>{"!Invalid text number"});
        }

        prompts->addAnswer(Core::PromptResult::Yes);
        prompts->addAnswer(Core::PromptResult::Yes);
        // The lower row goes first, so the comment link is still at index 0 for the second
        // removal.
        selectRow(form->ComListView, 1);
        form->RemoveComAction->trigger();
        selectRow(form->ComListView, 0);
        form->RemoveComAction->trigger();
        QCOMPARE(askedTexts(), (QStringList{"Ombrel|Really delete text assocciation?",
                                            "Ombrel|Really delete text assocciation?"}));
        QCOMPARE(serverText(textNo), QStringList{QStringLiteral("rcpt %1").arg(a)});
        QCOMPARE(form->ComListView->topLevelItemCount(), 0);
        // The other texts lost their back links too.
        QCOMPARE(serverText(commented), QStringList{QStringLiteral("rcpt %1").arg(a)});
        delete form;
    }

    // The tag list, the flags field and its menu.
    void auxFields()
    {
        const int textNo = readerText({{0, fx.conference("Fields")}});
        QPointer<TTextRcptEditForm> form = open(textNo);
        QVERIFY(form);
        // Refreshing again must not append the tag names a second time: the count stays at 32.
        for (int i = 0; i < 3; ++i)
            form->Refresh();
        QCOMPARE(form->TagComboBox->count(), 32);
        QStringList names;
        // The list is in tag order without gaps, so index i holds tag i + 1: index 13 is faq-text
        // with tag 14.
        for (int i = 0; i < 32; ++i)
            names << form->TagComboBox->itemText(i) + u'=' + QString::number(form->TagComboBox->itemData(i).toInt());
        QCOMPARE(names.first(), QStringLiteral("content-type=1"));
        QCOMPARE(names[13], QStringLiteral("faq-text=14"));
        QCOMPARE(names[27], QStringLiteral("faq-for-conf=28"));
        QCOMPARE(names.last(), QStringLiteral("mx-list-name=32"));
        for (int i = 0; i < 32; ++i)
            QCOMPARE(AuxItemNames[i].Tag, i + 1);

        // Choosing a name puts its tag in the box once the posted message arrives.
        form->TagComboBox->setCurrentIndex(9);
        // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so
        // the test emits it. Index 9 holds tag 10, the number expected in the box.
        emit form->TagComboBox->activated(9);
        QCoreApplication::processEvents();
        QCOMPARE(form->TagComboBox->currentText(), QStringLiteral("10"));

        // Only 0, 1 and backspace are typed.
        QCOMPARE(form->FlagsEdit->text(), QStringLiteral("00000000"));
        form->FlagsEdit->clear();
        // The 2 and the a are dropped, which leaves 1, 0 and 1; backspace then takes the last one.
        QTest::keyClicks(form->FlagsEdit, QStringLiteral("12a01"));
        QCOMPARE(form->FlagsEdit->text(), QStringLiteral("101"));
        QTest::keyClick(form->FlagsEdit, Qt::Key_Backspace);
        QCOMPARE(form->FlagsEdit->text(), QStringLiteral("10"));

        // The menu reads the characters present and writes all eight.
        form->FlagsEdit->setText(QStringLiteral("00000000"));
        // Opening the menu copies the field into the check marks, and triggering an entry writes
        // them back. This call has to come first, or the entries would still show an older text.
        form->FlagsPopupOpened();
        form->FlagActions[2]->trigger();
        QCOMPARE(form->FlagsEdit->text(), QStringLiteral("00100000"));
        form->FlagsEdit->setText(QStringLiteral("01"));
        form->FlagsPopupOpened();
        QCOMPARE(form->FlagActions[0]->isChecked(), false);
        QCOMPARE(form->FlagActions[1]->isChecked(), true);
        QCOMPARE(form->FlagActions[2]->isChecked(), true); // beyond the text: as it was
        // With entries 1 and 2 checked, checking 4 gives 0, 1, 1, 0, 1 and three zeros. The
        // two-character text has grown to the full eight.
        form->FlagActions[4]->trigger();
        QCOMPARE(form->FlagsEdit->text(), QStringLiteral("01101000"));
        delete form;
    }

    // Aux items added with flags from the menu, with empty fields, and deleted.
    void auxItems()
    {
        const int textNo = readerText({{0, fx.conference("Aux")}});
        QPointer<TTextRcptEditForm> form = open(textNo);
        QVERIFY(form);
        // The aux items are on the third page.
        form->PageControl->setCurrentIndex(2);
        // A cross-reference, whose secret and hide-creator flags the server leaves to
        // the client.
        form->TagComboBox->setEditText(QStringLiteral("3"));
        form->FlagsPopupOpened();
        form->FlagActions[2]->trigger(); // secret
        form->FlagActions[3]->trigger(); // hide creator
        QCOMPARE(form->FlagsEdit->text(), QStringLiteral("00110000"));
        form->InheritEdit->setText(QStringLiteral("3")); // the server makes it 1
        // The last letter is outside ASCII and has to reach the server as the single byte E5, as
        // the hex comparison below shows.
        form->DataEdit->setText(QStringLiteral("T1 see \u00e5"));
        form->AddAuxButton->click();
        QCOMPARE(messages(), QList<QByteArray>{});
        // Empty inherit limit and data: limit 1, the empty string.
        form->TagComboBox->setEditText(QStringLiteral("24"));
        form->FlagsEdit->setText(QStringLiteral("00000000"));
        form->InheritEdit->clear();
        form->DataEdit->clear();
        form->AddAuxButton->click();
        QCOMPARE(messages(), QList<QByteArray>{});
        const QString named = QString::fromLatin1(QByteArray("T1 see \xE5").toHex());
        // mid(1) skips the recipient. The first item's digits 00110 are the secret and
        // hide-creator flags set from the menu.
        QCOMPARE(serverText(textNo).mid(1), (QStringList{QStringLiteral("aux 3 00110 1 ") + named,
                                                         QStringLiteral("aux 24 00000 1 ")}));
        QCOMPARE(form->AuxItemsListView->topLevelItemCount(), 2);
        const QString me = QStringLiteral("[%1] ").arg(fx.readerNo) + Platform::fromCp1252(nameOf(fx.readerNo));
        QCOMPARE(form->AuxItemsListView->topLevelItem(0)->text(1), QStringLiteral("3"));
        QCOMPARE(form->AuxItemsListView->topLevelItem(0)->text(2), me);
        // The list shows the data decoded again, not the bytes that were sent.
        QCOMPARE(form->AuxItemsListView->topLevelItem(0)->text(3), QStringLiteral("T1 see \u00e5"));

        selectRow(form->AuxItemsListView, 0);
        prompts->addAnswer(Core::PromptResult::Yes);
        form->DeleteAuxAction->trigger();
        QCOMPARE(prompts->asked().last().text, QByteArray("Really delete Aux item?"));
        // The first item alone was deleted; the one with tag 24 keeps its place on the server.
        QCOMPARE(serverText(textNo).mid(1), QStringList{QStringLiteral("aux 24 00000 1 ")});
        QCOMPARE(form->AuxItemsListView->topLevelItemCount(), 1);
        delete form;
    }

    // Bad aux input: a clear message, and nothing sent that does not fit the request.
    void auxBadInput_data()
    {
        // In the message column a lone question mark means that just the opening sentence is
        // compared, and an empty value means that no message may appear. stored tells whether the
        // server must hold the item afterwards.
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("stored");
        const QByteArray sentence = "!A error occured while adding Aux attributes to text.\r\n";
        // Flags must be eight characters long; three, or none in the next row, give the error text
        // for -5.
        QTest::newRow("short flags") << "10" << "101" << "x" << (sentence + LyskomErrorText(-5)) << false;
        QTest::newRow("empty flags") << "10" << "" << "x" << (sentence + LyskomErrorText(-5)) << false;
        QTest::newRow("tag not a number") << "ten" << "00000000" << "x" << QByteArray("?") << false;
        // The length 8 is given because the literal contains a nul at which the conversion would
        // otherwise stop: a, nul, b, newline, c, carriage return, newline, d.
        QTest::newRow("nul and newlines") << "10" << "00000000" << QString::fromUtf8("a\0b\nc\r\nd", 8) << QByteArray()
                                          << true;
        // This letter has no place in code page 1252, so the message names its code point and no
        // item is stored.
        QTest::newRow("not encodable") << "10" << "00000000" << QStringLiteral("\u0416")
                                       << QByteArray("!These characters cannot be sent: U+0416") << false;
    }

    void auxBadInput()
    {
        QFETCH(QString, tag);
        QFETCH(QString, flags);
        QFETCH(QString, data);
        QFETCH(QByteArray, message);
        QFETCH(bool, stored);
        const int textNo = readerText({{0, fx.conference("Bad")}});
        QPointer<TTextRcptEditForm> form = open(textNo);
        QVERIFY(form);
        form->TagComboBox->setEditText(tag);
        form->FlagsEdit->setText(flags);
        form->DataEdit->setText(data);
        form->AddAuxButton->click();
        const QList<QByteArray> shown = messages();
        if (message == "?") {
            // The server's own refusal of tag 0.
            QCOMPARE(shown.size(), 1);
            // 55 is the length of the sentence with its line break: 53 characters and two for CR
            // and LF. The server's reason after it is not compared.
            QCOMPARE(shown[0].left(55), QByteArray("!A error occured while adding Aux attributes to text.\r\n"));
        } else if (message.isEmpty()) {
            QCOMPARE(shown, QList<QByteArray>{});
        } else {
            QCOMPARE(shown, QList<QByteArray>{message});
        }
        const QStringList onServer = serverText(textNo).mid(1);
        // The stored data has to come back byte for byte, with the nul and both kinds of line
        // break unchanged.
        if (stored)
            QCOMPARE(onServer, QStringList{QStringLiteral("aux 10 00000 0 ")
                                           + QString::fromLatin1(QByteArray("a\0b\nc\r\nd", 8).toHex())});
        else
            QCOMPARE(onServer, QStringList{});
        // One more request on the second session has to come back after the odd input.
        QVERIFY(TestSupport::execute(second, 90, QByteArray::number(textNo)).get());
        delete form;
    }

    // A megabyte of data goes out whole; lyskomd keeps the first 16385 bytes of it.
    void auxLargeData()
    {
        const int textNo = readerText({{0, fx.conference("Large")}});
        QPointer<TTextRcptEditForm> form = open(textNo);
        QVERIFY(form);
        form->TagComboBox->setEditText(QStringLiteral("10"));
        // A QLineEdit holds 32767 characters unless told otherwise and would cut the text
        // silently, so the limit is raised before the text is set.
        form->DataEdit->setMaxLength(2 * 1024 * 1024);
        form->DataEdit->setText(QString(1024 * 1024, u'x'));
        QCOMPARE(form->DataEdit->text().size(), 1024 * 1024);
        form->AddAuxButton->click();
        QCOMPARE(messages(), QList<QByteArray>{});
        QCOMPARE(serverText(textNo).mid(1),
                 QStringList{QStringLiteral("aux 10 00000 0 ") + QString::fromLatin1(QByteArray(16385, 'x').toHex())});
        // The shortened data does not keep the item out of the window's list.
        QCOMPARE(form->AuxItemsListView->topLevelItemCount(), 1);
        delete form;
    }

    // The window follows the reading window's text only while the number is not locked.
    void followsCurrentText()
    {
        const int a = fx.conference("Follow");
        const int first = readerText({{0, a}});
        const int next = readerText({{0, a}});
        QPointer<TTextRcptEditForm> form = open(first);
        QVERIFY(form);
        QVERIFY(form->LockCheckBox->isChecked());
        // The message is posted, so nothing happens before processEvents. The window opened with
        // the lock on, and the first message must leave the number as it was.
        Platform::postWindowMessage(form.data(), WM_CURRENTTEXTCHANGED, next);
        QCoreApplication::processEvents();
        QCOMPARE(form->TextNo, first);
        form->LockCheckBox->setChecked(false);
        Platform::postWindowMessage(form.data(), WM_CURRENTTEXTCHANGED, next);
        QCoreApplication::processEvents();
        QCOMPARE(form->TextNo, next);
        QVERIFY(form->windowTitle().startsWith(QStringLiteral("Text properties for text %1 by").arg(next)));
        // Switching texts refills the window but must not double the tag names.
        QCOMPARE(form->TagComboBox->count(), 32);

        // View text shows it in the reading window, into its history.
        window->shown.clear();
        // The record was cleared just before, so the list holds what this click alone has shown.
        form->ViewTextButton->click();
        QCOMPARE(window->shown, QList<int>{next});
        // Esc closes the window as Close does, and frees it.
        QTest::keyClick(form.data(), Qt::Key_Escape);
        // The window is freed from the event loop and not within the key press, so the check waits
        // for it.
        QTRY_VERIFY(form.isNull());
    }

    // A switch to another text while a question is open does not move the request.
    void switchDuringQuestion()
    {
        const int a = fx.conference("Switch");
        const int b = fx.conference("Switch b");
        // Both texts get the same recipients, so the row index fits either one. A request sent for
        // the wrong text would succeed and show up in the comparison below, where an error might
        // pass for something else.
        const int first = readerText({{0, a}, {0, b}});
        const int other = readerText({{0, a}, {0, b}});
        QPointer<TTextRcptEditForm> form = open(first);
        QVERIFY(form);
        form->LockCheckBox->setChecked(false);
        auto stepped = std::make_shared<SteppedPrompts>();
        // Runs while the question is open: the window moves to the other text before the Yes is
        // returned. The window has to be unlocked for this, or it would ignore the message.
        stepped->beforeAnswer = [&] {
            Platform::postWindowMessage(form.data(), WM_CURRENTTEXTCHANGED, other);
            QCoreApplication::processEvents();
        };
        Core::SetPrompts(stepped);
        selectRow(form->RcptListView, 1);
        form->RemoveRcptAction->trigger();
        // The window has moved on to the other text, yet the removal went to the text that was
        // shown when the question was asked.
        QCOMPARE(form->TextNo, other);
        QCOMPARE(serverText(first), QStringList{QStringLiteral("rcpt %1").arg(a)});
        QCOMPARE(serverText(other), (QStringList{QStringLiteral("rcpt %1").arg(a), QStringLiteral("rcpt %1").arg(b)}));
        delete form;
    }

    // No status: the window closes itself (and is freed), also when the text goes away
    // while the window is open.
    void closesWithoutStatus()
    {
        // The command's question: typed 0 opens the window for text 0, which closes at once.
        prompts->addAnswer(Core::PromptResult::Ok, "0");
        // Text 0 has no status, so the window exists at first and then closes from the event loop.
        // The QPointer is therefore valid in the next check and null a moment later.
        QPointer<TTextRcptEditForm> zero = Ui::OpenTextProperties(0);
        QVERIFY(zero);
        QCOMPARE(zero->TextNo, 0);
        QTRY_VERIFY(zero.isNull());
        QCOMPARE(prompts->asked().first().caption, QByteArray("Edit text properties"));
        QCOMPARE(prompts->asked().first().text, QByteArray("Global text number:"));
        // Letters or a cancel open nothing.
        prompts->addAnswer(Core::PromptResult::Ok, "abc");
        // A negative number makes the command ask just as 0 does. The letters are no number, so no
        // window is made.
        QVERIFY(!Ui::OpenTextProperties(-4));
        QVERIFY(!Ui::OpenTextProperties(0)); // the script has run out: cancelled

        const int a = fx.conference("Deleted");
        const int textNo = readerText({{0, a}});
        const int follower = readerText({{0, a}});
        QPointer<TTextRcptEditForm> form = open(textNo);
        QVERIFY(form);
        form->LockCheckBox->setChecked(false);
        // The follower is deleted on the server before the window is told to switch to it. The
        // lookup of its status then fails, and the window closes as it does for text 0.
        QVERIFY(!TestSupport::execute(second, 29, QByteArray::number(follower))->Failed());
        Platform::postWindowMessage(form.data(), WM_CURRENTTEXTCHANGED, follower);
        QTRY_VERIFY(form.isNull());
    }

    // --- conference attributes ---------------------------------------------------------

    // The bits not shown survive an apply that changes a shown one.
    void typeBitsKept_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("letterbox");
        QTest::newRow("forbid-secret") << QByteArray("00000100") << false;
        // No type is needed here, because this row uses the reader's own letterbox and creates no
        // conference.
        QTest::newRow("letterbox") << QByteArray() << true;
    }

    void typeBitsKept()
    {
        QFETCH(QByteArray, type);
        QFETCH(bool, letterbox);
        const int conf = letterbox ? fx.readerNo : supervisedConference("Typed", type);
        QVERIFY(conf > 0);
        RemoveConference(conf);
        const QByteArray before = serverType(conf);
        QPointer<TConferenceAttributesForm> form = Ui::OpenConferenceProperties(conf);
        QVERIFY(form);
        QVERIFY(form->ApplyButton->isEnabled());
        QCOMPARE(form->NameEdit->text(), Platform::fromCp1252(nameOf(conf)));
        // Closed shows bit 0 and anonymous shows bit 4. The bits without a box have to survive
        // from what was read when the dialog opened.
        QCOMPARE(form->ClosedCheckBox->isChecked(), before[0] == '1');
        QCOMPARE(form->AllowAnonCheckBox->isChecked(), before[4] == '1');
        QCOMPARE(form->SupervisorEditList->Items().size(), 1);
        QCOMPARE(form->SupervisorEditList->GetItemTag(0), serverSupervisorAndSuper(conf).first);
        form->ClosedCheckBox->setChecked(true);
        form->AllowAnonCheckBox->setChecked(!form->AllowAnonCheckBox->isChecked());
        QVERIFY(form->ApplyButtonClick());
        // The expected type starts from what the server held, with bit 0 set and bit 4 flipped.
        // For 00000100 this gives 10001100: the forbid-secret bit at index 5 is untouched.
        QByteArray expected = before;
        expected[0] = '1';
        expected[4] = before[4] == '1' ? '0' : '1';
        QCOMPARE(serverType(conf), expected);
        QCOMPARE(prompts->asked().size(), 0);
        // Cancel after an apply just closes; the test frees the window itself.
        form->CancelButtonClick();
        QVERIFY(!form->isVisible());
        delete form;
    }

    // A name that matches nothing, or an empty field, beeps and sends nothing.
    void unknownNamesSendNothing_data()
    {
        // supervisorField picks which of the two name fields gets the text; the other keeps the
        // value it was opened with.
        QTest::addColumn<bool>("supervisorField");
        QTest::addColumn<QString>("typed");
        QTest::newRow("supervisor unknown") << true << "Nobody by this name 812";
        QTest::newRow("super conf unknown") << false << "Nobody by this name 813";
        QTest::newRow("supervisor empty") << true << "";
    }

    void unknownNamesSendNothing()
    {
        QFETCH(bool, supervisorField);
        QFETCH(QString, typed);
        const int conf = supervisedConference("Unknown", "00000000");
        QPointer<TConferenceAttributesForm> form = Ui::OpenConferenceProperties(conf);
        QVERIFY(form);
        const QPair<int, int> before = serverSupervisorAndSuper(conf);
        TItemEditList *list = supervisorField ? form->SupervisorEditList : form->SuperConfEditList;
        list->Clear();
        list->setPlainText(typed);
        // A valid change is made along with the bad name. If the type were sent before the names
        // were checked, the server would show it as closed.
        form->ClosedCheckBox->setChecked(true);
        QVERIFY(!form->ApplyButtonClick());
        QCOMPARE(serverType(conf), QByteArray("00000000"));
        QCOMPARE(serverSupervisorAndSuper(conf), before);
        // The empty field is left out, as nothing was looked up there.
        if (!typed.isEmpty()) {
            // The completion made the item of the lookup's 0.
            QCOMPARE(list->Items().size(), 1);
            QCOMPARE(list->GetItemTag(0), 0);
        }
        // Ok closes all the same, still sending nothing.
        form->OkButtonClick();
        QVERIFY(!form->isVisible());
        QCOMPARE(serverType(conf), QByteArray("00000000"));
        delete form;
    }

    // A changed super conference is kept by a later Ok.
    void applyThenOk()
    {
        const int conf = supervisedConference("Super", "00000000");
        QPointer<TConferenceAttributesForm> form = Ui::OpenConferenceProperties(conf);
        QVERIFY(form);
        form->SuperConfEditList->Clear();
        // The new super conference is a person's number, which is accepted like a conference's.
        form->SuperConfEditList->setPlainText(Platform::fromCp1252(nameOf(fx.authorNo)));
        QVERIFY(form->ApplyButtonClick());
        QCOMPARE(serverSupervisorAndSuper(conf), qMakePair(fx.readerNo, fx.authorNo));
        // The typed name has become an item with its number, which is what the later Ok sends
        // again.
        QCOMPARE(form->SuperConfEditList->GetItemTag(0), fx.authorNo);
        form->OkButtonClick();
        QCOMPARE(serverSupervisorAndSuper(conf), qMakePair(fx.readerNo, fx.authorNo));
        QCOMPARE(prompts->asked().size(), 0);
        delete form;
    }

    // Each refused set request shows its message and the later ones still go out.
    void refusedRequests()
    {
        // Not the reader's conference: all three are refused.
        const int conf = fx.conference("Refused");
        QPointer<TConferenceAttributesForm> form = Ui::OpenConferenceProperties(conf);
        QVERIFY(form);
        // True although the server refuses all three: the return value tells that the requests
        // went out, not that they succeeded. Their order can be read from the questions: type,
        // super conference, supervisor.
        QVERIFY(form->ApplyButtonClick());
        QCOMPARE(askedTexts(), (QStringList{"Ombrel|Unable to update conference type", "Ombrel|Unable to update Super Conf",
                                            "Ombrel|Unable to update Supervisor"}));
        delete form;

        // The first request is refused, the two after it still go out and succeed.
        const int own = supervisedConference("Handed", "00000000");
        // New prompts, so the list of questions below does not include the three from the first
        // part.
        prompts = std::make_shared<Core::ScriptedPrompts>();
        Core::SetPrompts(prompts);
        form = Ui::OpenConferenceProperties(own);
        form->SupervisorEditList->Clear();
        form->SupervisorEditList->setPlainText(Platform::fromCp1252(nameOf(fx.authorNo)));
        // Secret is set without closed, a combination that makes the first request fail while the
        // rest are valid. The supervisor goes last, and once that has succeeded the reader no
        // longer supervises the conference.
        form->SecretCheckBox->setChecked(true);
        QVERIFY(form->ApplyButtonClick());
        QCOMPARE(serverSupervisorAndSuper(own).first, fx.authorNo);
        // The server refuses a secret conference that is not closed.
        QCOMPARE(askedTexts(), QStringList{"Ombrel|Unable to update conference type"});
        QCOMPARE(serverType(own), QByteArray("00000000"));
        QCOMPARE(serverSupervisorAndSuper(own).first, fx.authorNo);
        delete form;
    }

    // A conference the dialog cannot read is never applied.
    void unreadableConference()
    {
        // Closed and secret, and the reader is not a member. The dialog's lookup fails, while
        // serverType can still read the type through the admin session.
        const int secret = TestSupport::createConference(fx.admin, TestSupport::uniqueName("Secret"), "10100000");
        QVERIFY(secret > 0);
        const QByteArray before = serverType(secret);
        QPointer<TConferenceAttributesForm> form = Ui::OpenConferenceProperties(secret);
        QVERIFY(form);
        QCOMPARE(prompts->asked().size(), 1);
        QCOMPARE(prompts->asked().first().text, QByteArray("Unable to get conference info"));
        QVERIFY(!form->CanApply());
        QVERIFY(!form->ApplyButton->isEnabled());
        // Changing a box must not make an unread conference appliable. Its boxes show nothing the
        // server sent, and an apply could overwrite the real type with them.
        form->ClosedCheckBox->setChecked(false);
        QVERIFY(!form->ApplyButtonClick());
        form->OkButtonClick();
        QCOMPARE(serverType(secret), before);
        // Still the one question from opening: the refused apply and the Ok added none.
        QCOMPARE(prompts->asked().size(), 1);
        delete form;
    }

    // Without a number the command asks for a conference by name.
    void conferenceCommandAsks()
    {
        struct Opener : Core::IWriteWindowOpener {
            QList<QByteArray> asked;
            QList<int32_t> answers;
            int32_t GetNameDialog(const QByteArray &caption, const QByteArray &initial, int kinds) override
            {
                asked << caption + '|' + initial + '|' + QByteArray::number(kinds);
                // Answers are taken from the front, and takeFirst needs a list that is not empty,
                // so there must be at least as many answers as calls.
                return answers.takeFirst();
            }
        };
        auto opener = std::make_shared<Opener>();
        Core::RegisterWriteWindowOpener(opener);
        const int conf = supervisedConference("Asked", "00000000");
        // The answers stand for a cancel, a name that gave 0, and a real conference; the first two
        // open no window.
        opener->answers = {-1, 0, conf};
        QVERIFY(!Ui::OpenConferenceProperties(0));
        QVERIFY(!Ui::OpenConferenceProperties(-2));
        QPointer<TConferenceAttributesForm> form = Ui::OpenConferenceProperties(0);
        // Taken out before the remaining checks, since a failed check returns from the test at
        // once and would leave the local opener registered.
        Core::RegisterWriteWindowOpener(nullptr);
        QVERIFY(form);
        QCOMPARE(form->ConfNo, conf);
        // Each call passes the same caption, no initial name and the conference kind alone, which
        // is 2.
        QCOMPARE(opener->asked, QList<QByteArray>(3, "Edit conference properties||2"));
        delete form;
    }

    // Every Yes/No box the program's questions name, with the default button each names.
    // Each row answers No, so that nothing changes. Last: the main window it makes releases
    // the session when freed.
    void yesNoDefaults_data()
    {
        // box is the start of the question and not its whole text, as some questions go on with a
        // number.
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<int>("defaultButton");
        const int yes = int(Core::PromptResult::Yes);
        const int no = int(Core::PromptResult::No);
        QTest::newRow("new account") << QByteArray("Unable to find this user. Do you want to create a new account?") << yes;
        QTest::newRow("refresh caches") << QByteArray("This will clear all caches, including the edit buffer.\r\nAre you sure?") << no;
        QTest::newRow("delete text") << QByteArray("Really delete text ") << yes;
        QTest::newRow("shutdown server") << QByteArray("Really shutdown server?") << no;
        QTest::newRow("delete conference") << QByteArray("This will permanently delete conference [") << no;
        QTest::newRow("delete recipient") << QByteArray("Really delete recipient?") << yes;
        QTest::newRow("delete FAQ flag") << QByteArray("Really delete FAQ flag?") << yes;
        QTest::newRow("delete text association") << QByteArray("Really delete text assocciation?") << yes;
        // This row has to stay last, because its end frees the window and the main form that the
        // other rows use.
        QTest::newRow("delete aux item") << QByteArray("Really delete Aux item?") << yes;
    }

    void yesNoDefaults()
    {
        QFETCH(QByteArray, box);
        QFETCH(int, defaultButton);
        // Built by whichever row runs first, so a single row can also be run alone. The rows
        // answer No, so the text keeps its recipient, FAQ, link and aux items for the rows that
        // follow.
        if (!yesNoMain) {
            yesNoMain = std::make_unique<TMainForm>();
            yesNoConf = fx.conference("Questions");
            const int faqConf = supervisedConference("Questions FAQ", "00000000");
            const int commented = readerText({{0, yesNoConf}});
            yesNoText = readerText({{0, yesNoConf}});
            QVERIFY(faqConf > 0 && commented > 0 && yesNoText > 0);
            // A text with a recipient, a FAQ row, a comment link and an aux item.
            yesNoForm = open(yesNoText);
            QVERIFY(yesNoForm);
            pickName(yesNoForm, faqConf);
            yesNoForm->FAQButton->click();
            yesNoForm->TextEdit->setText(QString::number(commented));
            yesNoForm->CommentButton->click();
            yesNoForm->TagComboBox->setEditText(QStringLiteral("24"));
            yesNoForm->AddAuxButton->click();
            // Index 0 is the recipient and index 1 the FAQ; the two removal rows below select them
            // by these positions.
            QCOMPARE(yesNoForm->RcptListView->topLevelItemCount(), 2);
            QCOMPARE(yesNoForm->ComListView->topLevelItemCount(), 1);
            // The FAQ's faq-for-conf item and tag 24.
            QCOMPARE(yesNoForm->AuxItemsListView->topLevelItemCount(), 2);
        }
        QVERIFY(yesNoForm);
        // The row's name picks the branch, so the strings compared below must match those in
        // yesNoDefaults_data.
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        prompts->addAnswer(Core::PromptResult::No);
        if (row == "new account") {
            // The question comes from the log-on thread for a user that does not exist. The test
            // waits up to ten seconds for the thread to end, so the question is recorded before it
            // is compared; the No leaves its result false.
            LKLoginInfo info;
            info.User = "Nobody at all";
            TLogonNewUserThread thread(info, true);
            thread.start();
            QVERIFY(Platform::waitLocally(&thread, 10000));
            QVERIFY(!thread.mResult);
        } else if (row == "refresh caches") {
            QAction *action = yesNoMain->findChild<QAction *>(QStringLiteral("ClearCacheStatusAction"));
            QVERIFY(action);
            // A disabled action ignores trigger, so it is enabled first.
            action->setEnabled(true);
            action->trigger();
        } else if (row == "delete text") {
            QAction *action = yesNoMain->findChild<QAction *>(QStringLiteral("DeleteTextAction"));
            QVERIFY(action);
            // Not connected, the main window keeps the action disabled: run it directly.
            action->setProperty("Tag", yesNoText);
            yesNoMain->DeleteTextActionExecute();
        } else if (row == "shutdown server") {
            yesNoMain->ShutdownKOMActionExecute();
        } else if (row == "delete conference") {
            Ui::DeleteConferenceDialog(yesNoConf);
        } else if (row == "delete recipient") {
            selectRow(yesNoForm->RcptListView, 0);
            yesNoForm->RemoveRcptAction->trigger();
        } else if (row == "delete FAQ flag") {
            // The same action as in the recipient row; the kind of the selected row decides which
            // question is asked.
            selectRow(yesNoForm->RcptListView, 1);
            yesNoForm->RemoveRcptAction->trigger();
        } else if (row == "delete text association") {
            selectRow(yesNoForm->ComListView, 0);
            yesNoForm->RemoveComAction->trigger();
        } else if (row == "delete aux item") {
            selectRow(yesNoForm->AuxItemsListView, 0);
            yesNoForm->DeleteAuxAction->trigger();
        }
        // The queued No has been used up, which proves that a question was asked in this row.
        QCOMPARE(prompts->pendingAnswers(), 0);
        const Core::PromptRequest asked = prompts->asked().last();
        QVERIFY2(asked.text.startsWith(box), asked.text.constData());
        QCOMPARE(asked.buttons, Core::PromptButtons::YesNo);
        // Compared as integers, so a mismatch is printed with both values.
        QCOMPARE(int(asked.defaultButton), defaultButton);
        if (row == "delete aux item") {
            // The properties window goes before the main form, and the QPointer turns null with
            // it.
            delete yesNoForm.data();
            yesNoMain.reset();
        }
    }
};

QTEST_MAIN(TestProperties)
#include "tst_properties.moc"
