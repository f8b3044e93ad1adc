// Both views showing a real text from a private lyskomd, fetched through the program's own
// caches, with a picture of each saved for a person to look at
// ($OMBREL_BINARY_DIR/screenshots/).
#include "lyskomserver.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskommembership.h"
#include "core/requests.h"
#include "ui/controls/itemeditlist.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/reading/articleformviewform.h"
#include "ui/reading/articleviewform.h"
#include "ui/reading/textlinks.h"

#include <QDir>
#include <QLineEdit>
#include <QtTest>

using TestSupport::hollerith;

namespace {

// create-text with misc-info items ("kind number" pairs) and aux items ("tag data" pairs).
int createText(const ILKCommunicationPtr &comm, const QByteArray &text, const QList<QPair<int, int>> &misc,
               const QList<QPair<int, QByteArray>> &aux = {})
{
    // Builds the argument string of the request piece by piece. For the text "abc", one pair {0,
    // 7} and no aux items it becomes "3Habc 1 { 0 7 } 0 { }"; each count must match the number of
    // items in the braces after it.
    QByteArray arguments = hollerith(text) + ' ' + QByteArray::number(misc.size()) + " {";
    for (const auto &m : misc)
        arguments += ' ' + QByteArray::number(m.first) + ' ' + QByteArray::number(m.second);
    arguments += " } " + QByteArray::number(aux.size()) + " {";
    for (const auto &a : aux)
        arguments += ' ' + QByteArray::number(a.first) + " 00000000 0 " + hollerith(a.second);
    arguments += " }";
    const ILKTransactionPtr t = TestSupport::execute(comm, 86, arguments);
    if (t->Failed()) {
        // The reason goes to the test log here, since the 0 returned only tells the caller that no
        // text was made.
        qWarning("create-text: %s", qPrintable(TestSupport::describeFailure(t)));
        return 0;
    }
    return VariantToInt(t->GetResponse()->GetValue("result"));
}

QString plain(TCustomArticleViewForm &view)
{
    QString text;
    view.GetPlainText(text);
    return text;
}

QStringList lines(TCustomArticleViewForm &view)
{
    // split() keeps empty parts, so blank lines count, and a final line break gives one more empty
    // string at the end.
    return plain(view).split(u'\n');
}

bool save(QWidget &view, const QString &name, QString *path)
{
    const QString dir = qEnvironmentVariable("OMBREL_BINARY_DIR", QDir::tempPath()) + "/screenshots";
    QDir().mkpath(dir);
    *path = dir + '/' + name;
    return view.grab().save(*path, "PNG");
}

} // namespace

// Both cases only read what initTestCase() sets up once: a text, a comment on it and a footnote to
// it. Three helper sessions create these and are shut down before the program's own connection
// logs on as the reader, so the views fetch the texts through the caches as in normal use.
class TestViewScreenshots : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void classicView();
    void formView();

private:
    TestSupport::LyskomServer server;
    int author = 0;
    int reader = 0;
    int conference = 0;
    int text = 0;
    int comment = 0;
    int footnote = 0;
    QByteArray authorName;
    QByteArray conferenceName;
};

void TestViewScreenshots::initTestCase()
{
    QLocale::setDefault(QLocale::c());
    // Replaces the opener, so that following a link in a view would not start a browser.
    SetUrlOpener([](const QUrl &) { return true; });
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    const ILKCommunicationPtr admin = TestSupport::connectAndLogin(server.port(), 5, "gazonk", &error);
    QVERIFY2(admin, qPrintable(error));
    const ILKCommunicationPtr writer = TestSupport::connectTo(server.port(), &error);
    QVERIFY2(writer, qPrintable(error));
    authorName = "Anna Author";
    author = TestSupport::createPerson(writer, authorName, "author-pw", &error);
    QVERIFY2(author > 0, qPrintable(error));
    // The reader is created on a session of its own; the texts below are sent on `writer` and must
    // come out as written by the author.
    const ILKCommunicationPtr second = TestSupport::connectTo(server.port(), &error);
    reader = TestSupport::createPerson(second, "Rita Reader", "reader-pw", &error);
    QVERIFY2(reader > 0, qPrintable(error));
    second->Shutdown();
    conferenceName = "Ombrel views";
    conference = TestSupport::createConference(admin, conferenceName, "00000000", &error);
    QVERIFY2(conference > 0, qPrintable(error));
    QVERIFY(TestSupport::addMember(admin, conference, author, &error));
    QVERIFY(TestSupport::addMember(admin, conference, reader, &error));

    // The text has to be made first, since the comment and the footnote below carry its number.
    // Being the first text in the new conference, it gets the local number 1 that classicView()
    // expects in "(1)".
    text = createText(writer,
                      "Views screenshot\nThis text shows links: text 1, [" + QByteArray::number(conference)
                          + "], http://www.example.org/lyskom/ and kom@example.org.\n"
                            "A second line that mentions person 5 and #1.",
                      {{0, conference}}, {{15, "Ombrel 0.45"}});
    QVERIFY(text > 0);
    // The pair {2, text} makes this a comment to the text, and {4, text} below makes the next one
    // a footnote to it.
    comment = createText(writer, "Re: Views screenshot\nA comment, shown beside the text.",
                         {{0, conference}, {2, text}});
    QVERIFY(comment > 0);
    footnote = createText(writer, "Views screenshot\nA footnote by the author.", {{0, conference}, {4, text}});
    QVERIFY(footnote > 0);
    writer->Shutdown();
    admin->Shutdown();

    // The program's own connection, logged on as the reader.
    InitializeCoreModule();
    // The factory has to be in place before CreateCommunication() and CreateCache(), which get
    // their objects through it.
    SetTervaxFactory(TestSupport::factory());
    QVERIFY(CreateCommunication());
    const ILKCommunicationPtr comm = GetCommunication();
    comm->SetHost(server.host());
    comm->SetPort(QString::number(server.port()));
    comm->SetLocalUserName("reader");
    QVERIFY(comm->Connect());
    QVERIFY(CreateCache());
    ILKTransactionPtr t;
    QVERIFY(ExecuteRequest(62, QByteArray::number(reader) + ' ' + hollerith("reader-pw") + " 0", &t));
    // The logon above is sent as a bare request, so the program's idea of who is logged on, and of
    // the reader's membership, is set by hand.
    MyPersonNo = reader;
    auto membership = std::make_shared<TLyskomMembership>();
    membership->mConfNo = conference;
    PutMembership(membership);
}

void TestViewScreenshots::cleanupTestCase()
{
    // Taken down in the reverse order of the setup, with the server last, after the connection to
    // it is gone.
    ReleaseCache();
    ReleaseCommunication();
    FinalizeCoreModule();
    SetUrlOpener({});
    server.stop();
}

void TestViewScreenshots::classicView()
{
    TArticleViewForm view;
    view.resize(820, 520);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.Clear();
    view.SetConnected(true);
    view.ShowText(text);

    // The server sets the creation time, so the expected header takes it from the cached status
    // instead of a fixed string.
    const TextStatPtr stat = GetTextStat(text);
    QVERIFY(stat);
    const QString n = QString::number(text);
    const QString c = QString::number(conference);
    const QStringList shown = lines(view);
    // Only the first 13 lines are compared. The footnote is written out in full after the text,
    // while the comment appears just as a number after "Comments in:".
    QCOMPARE(shown.mid(0, 13),
             QStringList({n + " * " + QString::fromLatin1(FormatDateTimeC(stat->mCreationTime)) + ", By ["
                              + QString::number(author) + "] Anna Author",
                          "Recipient: [" + c + "] Ombrel views (1)",
                          "Subject: Views screenshot",
                          "",
                          "This text shows links: text 1, [" + c
                              + "], http://www.example.org/lyskom/ and kom@example.org.",
                          "A second line that mentions person 5 and #1.",
                          "--- " + n + " ---",
                          QString::number(footnote) + " " + QString::fromLatin1(FormatDateTimeC(GetTextStat(footnote)->mCreationTime))
                              + ", By [" + QString::number(author) + "] Anna Author",
                          "A footnote by the author.",
                          "--- " + QString::number(footnote) + " ---",
                          "",
                          "Comments in: " + QString::number(comment),
                          ""}));
    QCoreApplication::processEvents();
    QString path;
    QVERIFY(save(view, "classic-view.png", &path));
    qInfo("saved %s", qPrintable(path));
}

void TestViewScreenshots::formView()
{
    TArticleFormViewForm view;
    view.resize(820, 520);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.Clear();
    view.SetConnected(true);
    view.LoadLayout();
    view.ShowText(text);

    QCOMPARE(view.SubjectEdit->text(), QString("Views screenshot"));
    QCOMPARE(view.FromItemList->GetItemText(0), QString("Anna Author"));
    QCOMPARE(view.ToItemList->GetItemText(0), QString("Ombrel views"));
    QCOMPARE(view.ExtraInfoLines(), QStringList{"Creating client: Ombrel 0.45"});
    // Subject, author and recipient have fields of their own in this view, so the plain text holds
    // just the body, then a line with # and the footnote's number, then the footnote's body.
    QCOMPARE(plain(view), "This text shows links: text 1, [" + QString::number(conference)
                              + "], http://www.example.org/lyskom/ and kom@example.org.\n"
                                "A second line that mentions person 5 and #1.\n#"
                              + QString::number(footnote) + "\nA footnote by the author.\n");
    // The comment gets a view of its own; the footnote does not count here because it is already
    // in the text above.
    QCOMPARE(view.CommentViews().size(), 1);
    // Laid out as the event loop would before the picture is taken.
    QCoreApplication::processEvents();
    QString path;
    QVERIFY(save(view, "form-view.png", &path));
    qInfo("saved %s", qPrintable(path));
}

QTEST_MAIN(TestViewScreenshots)
#include "tst_viewscreenshots.moc"
