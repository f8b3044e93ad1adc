#include "platform/cp1252.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTest>

class TestCp1252 : public QObject {
    Q_OBJECT
private slots:
    void everyByteRoundTrips();
    void knownCharacters_data();
    void knownCharacters();
    void unencodableReported();
    void longUnencodableText();
};

void TestCp1252::everyByteRoundTrips()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = Platform::fromCp1252(all);
    QCOMPARE(text.size(), qsizetype(256));
    QString bad("stale");
    QCOMPARE(Platform::toCp1252(text, &bad), all);
    QCOMPARE(bad, QString());
    // No two bytes share a character.
    QCOMPARE(QSet<QChar>(text.begin(), text.end()).size(), qsizetype(256));
}

void TestCp1252::knownCharacters_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("unicode");
    QTest::newRow("euro") << 0x80 << 0x20AC;
    QTest::newRow("81 undefined") << 0x81 << 0x0081;
    QTest::newRow("8D undefined") << 0x8D << 0x008D;
    QTest::newRow("8F undefined") << 0x8F << 0x008F;
    QTest::newRow("90 undefined") << 0x90 << 0x0090;
    QTest::newRow("9D undefined") << 0x9D << 0x009D;
    QTest::newRow("left double quote") << 0x93 << 0x201C;
    QTest::newRow("trade mark") << 0x99 << 0x2122;
    QTest::newRow("Y diaeresis") << 0x9F << 0x0178;
    QTest::newRow("S caron") << 0x8A << 0x0160;
    QTest::newRow("nbsp") << 0xA0 << 0x00A0;
    QTest::newRow("a ring") << 0xE5 << 0x00E5;
    QTest::newRow("y diaeresis") << 0xFF << 0x00FF;
    QTest::newRow("nul") << 0x00 << 0x0000;
    QTest::newRow("lf") << 0x0A << 0x000A;
}

void TestCp1252::knownCharacters()
{
    QFETCH(int, byte);
    QFETCH(int, unicode);
    const QByteArray bytes(1, char(byte));
    QCOMPARE(Platform::fromCp1252(bytes), QString(QChar(char16_t(unicode))));
    QCOMPARE(Platform::toCp1252(QString(QChar(char16_t(unicode)))), bytes);
}

void TestCp1252::unencodableReported()
{
    // U+0080 and U+0099 are control characters whose bytes carry other characters.
    const QString text = QString::fromUtf8("a\xe2\x82\xac" "b\xd0\x96" "c\xf0\x9f\x98\x80" "d\xd0\x96") + QChar(0x80)
        + QChar(0x99);
    QString bad;
    QCOMPARE(Platform::toCp1252(text, &bad), QByteArray("a\x80" "bcd"));
    QCOMPARE(bad, QString::fromUtf8("\xd0\x96\xf0\x9f\x98\x80") + QChar(0x80) + QChar(0x99));
    QVERIFY(!Platform::isCp1252Encodable(text));
    QVERIFY(Platform::isCp1252Encodable(QString::fromUtf8("Caf\xc3\xa9 \xe2\x82\xac")));
    // Without a list the characters are still left out, never replaced by "?".
    QCOMPARE(Platform::toCp1252(QString::fromUtf8("x\xd0\x96y")), QByteArray("xy"));
}

void TestCp1252::longUnencodableText()
{
    // A long paste of a script the code page lacks: every character is listed once, in the
    // order of its first appearance, and a list of many characters costs about as much as
    // a list of a few (searching the list for each character would not).
    constexpr int Distinct = 40000;
    constexpr int Rounds = 50;
    const auto convert = [](int distinct, QString *bad) {
        QString text;
        for (int round = 0; round < Rounds * Distinct / distinct; ++round)
            for (int i = 0; i < distinct; ++i)
                text.append(QChar(char16_t(0x4E00 + i)));
        text += QStringLiteral("ok");
        QElapsedTimer clock;
        clock.start();
        const QByteArray bytes = Platform::toCp1252(text, bad);
        const qint64 ms = clock.elapsed();
        return std::make_pair(bytes, ms);
    };
    QString few;
    const auto [fewBytes, fewMs] = convert(10, &few);
    QString many;
    const auto [manyBytes, manyMs] = convert(Distinct, &many);
    QString expected;
    for (int i = 0; i < Distinct; ++i)
        expected.append(QChar(char16_t(0x4E00 + i)));
    QCOMPARE(fewBytes, QByteArray("ok"));
    QCOMPARE(few, expected.left(10));
    QCOMPARE(manyBytes, QByteArray("ok"));
    QCOMPARE(many, expected);
    QVERIFY2(manyMs < 5 * fewMs + 50,
             qPrintable(QStringLiteral("%1 ms against %2 ms").arg(manyMs).arg(fewMs)));
}

QTEST_APPLESS_MAIN(TestCp1252)
#include "tst_cp1252.moc"
