// Font texts both ways, the stored font settings with their defaults, and applying them to
// Qt fonts and character formats.
#include "core/fonts.h"
#include "core/globals.h"
#include "core/lyskomregistryconfiguration.h"
#include "platform/gui/fonts.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

// Qt Test runs the slots in the order they are declared, and they share one configuration. The
// defaults are therefore checked in settingsWithDefaults before toCharFormat stores fonts of its
// own. A slot that writes a font setting belongs after the check of that setting's default.
class TestFonts : public QObject {
    Q_OBJECT

    QTemporaryDir mConfigHome;

private slots:
    void initTestCase()
    {
        // Set before the core module starts, so that whatever it opens under the XDG configuration
        // directory lands in the temporary one and a user's stored fonts cannot upset the expected
        // defaults.
        qputenv("XDG_CONFIG_HOME", mConfigHome.path().toLocal8Bit());
        InitializeCoreModule();
    }

    void cleanupTestCase() { FinalizeCoreModule(); }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<quint32>("color");
        QTest::addColumn<QByteArray>("styles"); // B, I, U, S when set
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("all fields") << QByteArray("Arial;12;$FF;BU") << QByteArray("Arial") << 12 << 0xFFu
                                    << QByteArray("BU") << QByteArray("Arial;12;$FF;BU");
        // Missing fields get size 9, colour 0 and no styles, and writing the values back spells
        // out all four fields.
        QTest::newRow("name only") << QByteArray("Arial") << QByteArray("Arial") << 9 << 0u << QByteArray()
                                   << QByteArray("Arial;9;$0;");
        QTest::newRow("empty") << QByteArray() << QByteArray() << 9 << 0u << QByteArray() << QByteArray(";9;$0;");
        // A size or colour that is not a number falls back separately, leaving the name intact.
        QTest::newRow("not numbers") << QByteArray("Courier New;x;y;") << QByteArray("Courier New") << 9 << 0u
                                     << QByteArray() << QByteArray("Courier New;9;$0;");
        // Letters are accepted in any order but written in the fixed order B, I, U, S, so "IB"
        // comes back as "BI".
        QTest::newRow("styles in any order") << QByteArray("Arial;10;$0;IB") << QByteArray("Arial") << 10 << 0u
                                             << QByteArray("BI") << QByteArray("Arial;10;$0;BI");
        QTest::newRow("system colour") << QByteArray("MS Sans Serif;11;$80000008;") << QByteArray("MS Sans Serif")
                                       << 11 << 0x80000008u << QByteArray()
                                       << QByteArray("MS Sans Serif;11;$80000008;");
        // Hexadecimal digits may be lower case on input and are written in upper case. Unknown
        // letters and extra semicolons among the styles are dropped.
        QTest::newRow("all styles, others ignored")
            << QByteArray("A;8;$abc;xSUIbB;;") << QByteArray("A") << 8 << 0xABCu << QByteArray("BIUS")
            << QByteArray("A;8;$ABC;BIUS");
        // A colour without "$" is read as decimal, so 255 comes back as $FF.
        QTest::newRow("decimal colour, blank before size")
            << QByteArray("A; 14;255;") << QByteArray("A") << 14 << 255u << QByteArray() << QByteArray("A;14;$FF;");
        // The whole field must be a number: "12pt" gives the default 9, not 12.
        QTest::newRow("trailing junk in size") << QByteArray("A;12pt;$1;") << QByteArray("A") << 9 << 1u
                                               << QByteArray() << QByteArray("A;9;$1;");
        // Both numbers need more than 32 bits. Each falls back to its default instead of being cut
        // down to its low bits.
        QTest::newRow("size too big for 32 bits") << QByteArray("A;99999999999;$1000000000;") << QByteArray("A")
                                                  << 9 << 0u << QByteArray() << QByteArray("A;9;$0;");
        // "Name" is taken as the size and gives 9, and 12 as the colour, written as $C. All that
        // follows the third semicolon, "$FF;B", is searched for style letters, which is how B is
        // still found.
        QTest::newRow("semicolon in name shifts fields")
            << QByteArray("Odd;Name;12;$FF;B") << QByteArray("Odd") << 9 << 12u << QByteArray("B")
            << QByteArray("Odd;9;$C;B");
    }

    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, name);
        QFETCH(int, size);
        QFETCH(quint32, color);
        QFETCH(QByteArray, styles);
        QFETCH(QByteArray, written);
        const TLyskomFontValues values = TextToFontValues(text);
        QCOMPARE(values.Name, name);
        QCOMPARE(values.Size, size);
        QCOMPARE(values.Color, color);
        // The flags are gathered in the order FontValuesToText uses, so one comparison covers all
        // four and a failure shows which one differs.
        QByteArray set;
        set += values.Bold ? "B" : "";
        set += values.Italic ? "I" : "";
        set += values.Underline ? "U" : "";
        set += values.StrikeOut ? "S" : "";
        QCOMPARE(set, styles);
        QCOMPARE(FontValuesToText(values), written);
    }

    void settingsWithDefaults()
    {
        QCOMPARE(QByteArray(LyskomFontTable[SentMessageFontRow].Key), QByteArray("SentMessageFont"));
        QCOMPARE(QByteArray(LyskomFontTable[SentMessageFontRow].Caption), QByteArray("Sent message"));
        QCOMPARE(ReadFontSetting(BodyFontRow), QByteArray("Courier New;10;$80000008;"));
        QCOMPARE(ReadFontSetting(SubjectFontRow), QByteArray("Courier New;10;$80000008;B"));
        QCOMPARE(ReadFontSetting(5), QByteArray());
        // A stored text takes the place of the row's default and is returned unchanged.
        RegistryConfiguration->WriteString("BodyFont", "DejaVu Sans Mono;13;$FF0000;S");
        QCOMPARE(ReadFontSetting(BodyFontRow), QByteArray("DejaVu Sans Mono;13;$FF0000;S"));
        // The message font has a default of its own, which the body font just stored does not
        // affect.
        QCOMPARE(ReadMessageFontSetting(), QByteArray("MS Sans Serif;10;$80000008;B"));
        RegistryConfiguration->WriteString("MessageFont", "A;7;$0;I");
        QCOMPARE(ReadMessageFontSetting(), QByteArray("A;7;$0;I"));
    }

    void toQFont()
    {
        QFont font;
        QColor color;
        // Red is the lowest byte of the colour, so $FF is pure red.
        TextToFont(font, "Arial;12;$FF;BU", &color);
        QCOMPARE(font.family(), QStringLiteral("Arial"));
        QCOMPARE(font.pointSize(), 12);
        QVERIFY(font.bold());
        QVERIFY(!font.italic());
        QVERIFY(font.underline());
        QVERIFY(!font.strikeOut());
        QCOMPARE(color, QColor(255, 0, 0));
        QCOMPARE(FontToText(font, 0xFF), QByteArray("Arial;12;$FF;BU"));

        // The same QFont is used again on purpose: bold and underline are still set from the first
        // text and must be cleared, not just left alone.
        TextToFont(font, "Courier New;0;$80000008;IS", &color);
        QCOMPARE(font.family(), QStringLiteral("Courier New"));
        QCOMPARE(font.styleHint(), QFont::TypeWriter);
        QCOMPARE(font.pointSize(), 9); // a size the views cannot take
        QVERIFY(!font.bold());
        QVERIFY(font.italic());
        QVERIFY(!font.underline());
        QVERIFY(font.strikeOut());
        // A system colour is looked up in the application's palette, so the expected value is read
        // from there too and the test holds under any theme.
        QCOMPARE(color, QGuiApplication::palette().color(QPalette::Active, QPalette::Text));

        // The colour argument may be left out. A size far too large ends up as 9, just as zero
        // does.
        TextToFont(font, "A;100000;$0;");
        QCOMPARE(font.pointSize(), 9);

        // For a font sized in pixels QFont::pointSize() returns -1, so FontToText has to find a
        // positive size some other way.
        QFont pixels(QStringLiteral("DejaVu Sans"));
        pixels.setPixelSize(20);
        const QByteArray text = FontToText(pixels, 0x80000008u);
        QVERIFY2(TextToFontValues(text).Size > 0, text.constData());
    }

    void colours_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("red") << 0x0000FFu << QColor(255, 0, 0);
        // The bytes are blue, green, red from the top: 0x123456 has blue 0x12, green 0x34 and red
        // 0x56.
        QTest::newRow("blue green red order") << 0x123456u << QColor(0x56, 0x34, 0x12);
        // The high bit marks a system colour and the low byte chooses it: 8 is the active text
        // colour here, 0x0D the highlight.
        QTest::newRow("window text") << 0x80000008u << QColor(1, 2, 3);
        QTest::newRow("highlight") << 0x8000000Du << QColor(4, 5, 6);
        QTest::newRow("window") << 0x80000005u << QColor(7, 8, 9);
        QTest::newRow("grey text") << 0x80000011u << QColor(10, 11, 12);
        // An index without a palette role of its own gives the text colour.
        QTest::newRow("unknown system colour") << 0x800000FFu << QColor(1, 2, 3);
    }

    void colours()
    {
        QFETCH(quint32, value);
        QFETCH(QColor, expected);
        // Each role gets a different colour, so a lookup in the wrong role or colour group cannot
        // pass by chance.
        QPalette palette;
        palette.setColor(QPalette::Active, QPalette::Text, QColor(1, 2, 3));
        palette.setColor(QPalette::Active, QPalette::Highlight, QColor(4, 5, 6));
        palette.setColor(QPalette::Active, QPalette::Base, QColor(7, 8, 9));
        palette.setColor(QPalette::Disabled, QPalette::Text, QColor(10, 11, 12));
        QCOMPARE(TColorToQColor(value, palette), expected);
    }

    void toCharFormat()
    {
        QTextCharFormat format;
        // Starts out italic to show that a style absent from the text is switched off.
        format.setFontItalic(true);
        TextToTomFont(format, "Arial;12;$FF00;BU");
        QCOMPARE(format.fontFamilies().toStringList(), QStringList{QStringLiteral("Arial")});
        QCOMPARE(format.fontPointSize(), 12.0);
        QCOMPARE(format.foreground().color(), QColor(0, 255, 0));
        QCOMPARE(format.fontWeight(), int(QFont::Bold));
        QVERIFY(!format.fontItalic());
        QVERIFY(format.fontUnderline());
        QVERIFY(!format.fontStrikeOut());

        // The apply functions read the setting when they are called, so a value stored just before
        // takes effect at once.
        RegistryConfiguration->WriteString("HeaderFont", "B;15;$FF;I");
        QTextCharFormat header;
        ApplyTomHeaderFont(header);
        QCOMPARE(header.fontFamilies().toStringList(), QStringList{QStringLiteral("B")});
        QCOMPARE(header.fontPointSize(), 15.0);
        QCOMPARE(header.fontWeight(), int(QFont::Normal));
        QVERIFY(header.fontItalic());

        RegistryConfiguration->WriteString("MessageFont", "C;8;$0;S");
        QTextCharFormat message;
        ApplyMessageFontAttributes(message);
        QCOMPARE(message.fontFamilies().toStringList(), QStringList{QStringLiteral("C")});
        QVERIFY(message.fontStrikeOut());
        QCOMPARE(message.foreground().color(), QColor(0, 0, 0));

        QFont body;
        RegistryConfiguration->WriteString("BodyFont", "D;11;$0;B");
        ApplyBodyFont(body);
        QCOMPARE(body.family(), QStringLiteral("D"));
        QCOMPARE(body.pointSize(), 11);
        QVERIFY(body.bold());
    }
};

// The tests need a GUI application object, since they use fonts and the application palette.
QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
