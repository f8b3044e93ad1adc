// The personal settings store: the user-area text in both directions, with other programs'
// sections kept byte for byte, and its life across log-ons.
#include "core/globals.h"
#include "core/keybindings.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/lyskomserverconfiguration.h"
#include "core/requests.h"

#include <QTemporaryDir>
#include <QTest>

using Pairs = QList<QPair<QByteArray, QByteArray>>;

// The tests work on local stores or call the UserArea parser directly, so none depends on what
// another left behind. The exception is resetAndSessionGenerations, which needs the global objects
// and therefore starts and finalizes the core module itself.
class TestServerConfig : public QObject {
    Q_OBJECT

private slots:
    // The lengths can be checked by hand: " 6HOmbrel" is 9 bytes, and the two setting lines are 20
    // and 19 bytes, which gives 39H. Keys come out sorted, so MarkReadTexts stands first although
    // it was written last.
    void example()
    {
        TLyskomServerConfiguration config;
        config.WriteString("ShowSubjTree", "0");
        config.WriteString("MarkReadTexts", "1");
        QCOMPARE(config.BuildUserArea(),
                 QByteArray("9H 6HOmbrel 39H 13HMarkReadTexts 1\n 12HShowSubjTree 0\n"));
    }

    void readAndWrite()
    {
        TLyskomServerConfiguration config;
        QCOMPARE(config.ReadString("a", "default"), QByteArray("default"));
        config.WriteString("a", "1");
        // An empty value is stored as a value and does not delete the key, so the next read gives
        // "" and not the default.
        config.WriteString("a", "");
        QCOMPARE(config.ReadString("a", "default"), QByteArray(""));
        // Keys differ by letter case, unlike section names: "A" becomes a second entry and leaves
        // "a" empty.
        config.WriteString("A", "upper");
        QCOMPARE(config.ReadString("a", "default"), QByteArray(""));
        QCOMPARE(config.ReadString("A", "default"), QByteArray("upper"));
        QVERIFY(!config.ReadBool("a", false));
        config.WriteBool("b", true);
        QVERIFY(config.ReadBool("b", false));
    }

    // Other programs' sections come back exactly as read, wherever this program's section
    // stands and whatever its letter case.
    void otherSectionsKept_data()
    {
        QTest::addColumn<QByteArray>("userArea");
        QTest::addColumn<QByteArray>("expected");
        const auto H = [](const QByteArray &text) { return ToHollerith(text); };
        // A common block (plain keys, Hollerith values, one holding a line feed) and a
        // block of another client in a syntax of its own.
        const QByteArray common = "language 2Hsv\nnotice 11Hline\nsecond\n";
        // The backslash and n inside the quotes are two plain characters here. They must come back
        // as they are, since escapes are undone in this program's own section only.
        const QByteArray elisp = "(setq kom-x \"a\\nb\")\n;; no key/value lines at all\n";
        const QByteArray oldOwn = " 3Hold stale\n 1Hz 9\n";
        // What the three writes in otherSectionsKept must give in each row: "new" is added, "old"
        // and "z" are replaced, and the keys are sorted. The line feed in the value of "z" is
        // written as backslash and n, because a raw one would end the entry.
        const QByteArray newOwn = " 3Hnew one\n 3Hold fresh\n 1Hz 8\\nnine\n";
        QTest::newRow("own section last")
            << H(" 6Hcommon 5Helisp 6HOmbrel") + ' ' + H(common) + ' ' + H(elisp) + ' ' + H(oldOwn)
            << H(" 6Hcommon 5Helisp 6HOmbrel") + ' ' + H(common) + ' ' + H(elisp) + ' ' + H(newOwn);
        // The section keeps both its place and its spelling "ombrel"; only its text is replaced.
        QTest::newRow("own section first, lower case")
            << H(" 6Hombrel 6Hcommon 5Helisp") + ' ' + H(oldOwn) + ' ' + H(common) + ' ' + H(elisp)
            << H(" 6Hombrel 6Hcommon 5Helisp") + ' ' + H(newOwn) + ' ' + H(common) + ' ' + H(elisp);
        // With no section to replace, the name and the text are both appended last, which keeps
        // names and texts paired by position. The line feed after the last text is dropped.
        QTest::newRow("no own section")
            << H(" 6Hcommon 5Helisp") + ' ' + H(common) + ' ' + H(elisp) + '\n'
            << H(" 6Hcommon 5Helisp 6HOmbrel") + ' ' + H(common) + ' ' + H(elisp) + ' ' + H(newOwn);
        // Blanks between the parts are brought down to one, while the bytes inside the common
        // block stay as they were.
        QTest::newRow("extra blanks between")
            << "  " + H("  6Hcommon  6HOmbrel  ") + "   " + H(common) + "   " + H(" 1Hz 9\n") + "  "
            << H(" 6Hcommon 6HOmbrel") + ' ' + H(common) + ' ' + H(newOwn);
    }

    void otherSectionsKept()
    {
        QFETCH(QByteArray, userArea);
        QFETCH(QByteArray, expected);
        TLyskomServerConfiguration config;
        config.LoadUserArea(userArea);
        config.WriteString("old", "fresh");
        config.WriteString("new", "one");
        config.WriteString("z", "8\nnine");
        QCOMPARE(config.BuildUserArea(), expected);
        // Building again adds no second section of ours.
        QCOMPARE(config.BuildUserArea(), expected);
    }

    // Names and texts pair by position, so "key" occurs in the second and third sections, and both
    // names match this program's. The first section and the first line in it win, giving "first"
    // rather than "twice" or "second". Loading also leaves settings already in memory that the
    // area does not mention.
    void loadTakesOwnSectionOnly()
    {
        TLyskomServerConfiguration config;
        config.WriteString("kept", "in memory");
        config.LoadUserArea(ToHollerith(" 6Hcommon 6HOmbrel 6HOMBREL") + ' ' + ToHollerith(" 5Hother 1\n")
                            + ' ' + ToHollerith(" 3Hkey first\n 3Hkey twice\n") + ' '
                            + ToHollerith(" 3Hkey second\n"));
        QCOMPARE(config.ReadString("key", "d"), QByteArray("first"));
        QCOMPARE(config.ReadString("other", "d"), QByteArray("d"));
        QCOMPARE(config.ReadString("kept", "d"), QByteArray("in memory"));
    }

    void sectionText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Pairs>("pairs");
        QTest::newRow("plain") << QByteArray(" 1Ha x\n 1Hb y\n") << Pairs{{"a", "x"}, {"b", "y"}};
        // The result is sorted by key, and a repeated key keeps the value met first: b stays 2,
        // not 3.
        QTest::newRow("sorted, first wins")
            << QByteArray(" 1Hb 2\n 1Ha 1\n 1Hb 3\n") << Pairs{{"a", "1"}, {"b", "2"}};
        // The key's length tells where the value begins, so the blank between them may be missing,
        // and the end of the text closes the last entry.
        QTest::newRow("no blank, no last line feed") << QByteArray(" 1Hax\n 1Hby") << Pairs{{"a", "x"}, {"b", "y"}};
        // Only a line feed ends an entry. A carriage return before it belongs to the value.
        QTest::newRow("empty value, carriage return kept")
            << QByteArray(" 1Ha \n 1Hb v\r\n") << Pairs{{"a", ""}, {"b", "v\r"}};
        // Just two escapes are undone: backslash n becomes a line feed and a doubled backslash
        // becomes one. Any other backslash, as in the value of "c", stays, even at the end of a
        // line.
        QTest::newRow("escapes")
            << QByteArray(" 1Ha x\\ny\n 1Hb c:\\\\dir\n 1Hc \\t\\\n")
            << Pairs{{"a", "x\ny"}, {"b", "c:\\dir"}, {"c", "\\t\\"}};
        // What follows the raw line feed is parsed as an entry of its own, so "two" becomes a key
        // with an empty value.
        QTest::newRow("raw line feed cuts the value")
            << QByteArray(" 1Ha one\n 3Htwo\n") << Pairs{{"a", "one"}, {"two", ""}};
        QTest::newRow("empty") << QByteArray() << Pairs{};
    }

    void sectionText()
    {
        QFETCH(QByteArray, text);
        QFETCH(Pairs, pairs);
        QCOMPARE(UserArea::ParseSectionText(text), pairs);
    }

    void valuesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("lines") << QByteArray("first\nsecond\n\nfourth\n");
        // A backslash followed by n in the value must not return as a line feed, so the writer has
        // to double backslashes as well as escape line feeds.
        QTest::newRow("backslashes") << QByteArray("\\n is not a line feed \\\\ \\");
        // Reading may strip only the one separating blank; the value's own leading and trailing
        // blanks have to survive.
        QTest::newRow("blanks and 8-bit") << QByteArray("  \xe5\xe4\xf6 \r ");
        // Unescaped, the second line of this value would be read back as a setting named "key".
        QTest::newRow("hollerith-like") << QByteArray("3Hkey\n 3Hkey value\n");
    }

    void valuesRoundTrip()
    {
        QFETCH(QByteArray, value);
        TLyskomServerConfiguration writer;
        writer.WriteString("OfflineMessage", value);
        // A second setting shows that an awkward value does not damage its neighbour in the same
        // section.
        writer.WriteString("After", "x");
        TLyskomServerConfiguration reader;
        reader.LoadUserArea(writer.BuildUserArea());
        QCOMPARE(reader.ReadString("OfflineMessage", "d"), value);
        QCOMPARE(reader.ReadString("After", "d"), QByteArray("x"));
    }

    // Broken or hostile user areas load without harm; only a whole one may be saved over.
    void malformed_data()
    {
        QTest::addColumn<QByteArray>("userArea");
        // The value expected for key "k" after loading; "d" is the default passed to ReadString
        // and means that nothing was found.
        QTest::addColumn<QByteArray>("ownValue");
        QTest::addColumn<bool>("intact");
        QTest::newRow("empty") << QByteArray() << QByteArray("d") << true;
        QTest::newRow("0H") << QByteArray("0H") << QByteArray("d") << true;
        QTest::newRow("blanks") << QByteArray("   \n") << QByteArray("d") << true;
        QTest::newRow("no H") << QByteArray("garbage") << QByteArray("d") << false;
        // The length is larger than a 32-bit int can hold, so it has to be refused rather than
        // wrapped round to some usable number.
        QTest::newRow("huge length") << QByteArray("99999999999H 6HOmbrel") << QByteArray("d") << false;
        QTest::newRow("negative length") << QByteArray("-3Hxyz") << QByteArray("d") << false;
        QTest::newRow("lone H") << QByteArray("H") << QByteArray("d") << false;
        QTest::newRow("text missing") << QByteArray("9H 6HOmbrel") << QByteArray("d") << false;
        // The text claims 40 bytes but has 7. What is there is still used, so "k" reads "v", yet
        // the area does not count as whole.
        QTest::newRow("text cut short") << QByteArray("9H 6HOmbrel 40H 1Hk v\n") << QByteArray("v") << false;
        // A third part without a name to pair it with makes the area not whole, although this
        // program's section before it is complete.
        QTest::newRow("text without name") << QByteArray("9H 6HOmbrel 6H 1Hk v 5Hextra") << QByteArray("v") << false;
        QTest::newRow("names cut") << QByteArray("9H 6HOmbr") << QByteArray("d") << false;
        QTest::newRow("well formed") << QByteArray("9H 6HOmbrel 6H 1Hk v") << QByteArray("v") << true;
    }

    void malformed()
    {
        QFETCH(QByteArray, userArea);
        QFETCH(QByteArray, ownValue);
        QFETCH(bool, intact);
        // Starts as the opposite of the expected answer, so the comparison fails if SplitSections
        // leaves the flag unset.
        bool whole = !intact;
        UserArea::SplitSections(userArea, &whole);
        QCOMPARE(whole, intact);
        TLyskomServerConfiguration config;
        config.LoadUserArea(userArea);
        QCOMPARE(config.ReadString("k", "d"), ownValue);
    }

    void resetAndSessionGenerations()
    {
        QTemporaryDir configHome;
        // Set before the core module starts, so that a configuration looked up through this
        // variable lands in the temporary directory.
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        InitializeCoreModule();
        QVERIFY(ServerConfiguration);
        QVERIFY(RegistryConfiguration);
        QCOMPARE(RegistryConfiguration->GetKey(), TLyskomRegistryConfiguration::RootKeyPath);

        ServerConfiguration->LoadUserArea("18H 6Hcommon 6HOmbrel 6H 1Hx 1 9H 3Hkey v\n");
        // The binding goes straight into the key map, so the new session has something besides the
        // settings to discard.
        ServerConfiguration->mKeymapping.Add(std::make_shared<TSortedStringStringItem>("q", "readnext"));
        QCOMPARE(ServerConfiguration->ReadString("key", "d"), QByteArray("v"));
        StartNewSessionGeneration();
        // The next person starts from nothing: no settings or sections, and the default keys
        // in place of the previous person's.
        QCOMPARE(ServerConfiguration->ReadString("key", "d"), QByteArray("d"));
        QCOMPARE(ServerConfiguration->mKeymapping.Count(), DefaultKeyboardShortcutCount);
        QCOMPARE(LookupKeyBinding("q"), -2);
        // The "common" section is gone too, so it cannot leak into the next person's area. This
        // program's section is written even when empty, as 0H, and the default key bindings do not
        // appear in it.
        QCOMPARE(ServerConfiguration->BuildUserArea(), QByteArray("9H 6HOmbrel 0H"));
        FinalizeCoreModule();
        QVERIFY(!ServerConfiguration);
        QVERIFY(!RegistryConfiguration);
    }
};

QTEST_GUILESS_MAIN(TestServerConfig)
#include "tst_serverconfig.moc"
