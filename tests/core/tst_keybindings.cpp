// Key bindings: the command and default tables, "Keymapping2" both ways, and matching the
// keys typed so far, multi-key sequences included.
#include "core/globals.h"
#include "core/keybindings.h"
#include "core/lyskomserverconfiguration.h"

#include <QTemporaryDir>
#include <QTest>

using Bindings = QList<QPair<QByteArray, QByteArray>>;

namespace {

// Flattens the list to key and command pairs in the list's own order, so comparing the result
// checks the sorting as well as the content.
Bindings Contents(const TSortedList &List)
{
    Bindings pairs;
    for (int i = 0; i < List.Count(); ++i) {
        // The cast is unchecked, so only lists filled with TSortedStringStringItem may be passed
        // in.
        const auto &item = static_cast<const TSortedStringStringItem &>(*List.Get(i));
        pairs.append({item.mKey, item.mValue});
    }
    return pairs;
}

} // namespace

class TestKeyBindings : public QObject {
    Q_OBJECT

    QTemporaryDir mConfigHome;

private slots:
    void initTestCase()
    {
        // Set before the core starts, so that whatever it looks up there finds the temporary
        // folder and not the settings of whoever runs the test.
        qputenv("XDG_CONFIG_HOME", mConfigHome.path().toLocal8Bit());
        InitializeCoreModule();
    }

    void cleanupTestCase() { FinalizeCoreModule(); }

    // Runs before each test function and each data row, so a mapping stored by one case cannot
    // reach the next.
    void init() { ServerConfiguration->Reset(); }

    void commandTable()
    {
        QCOMPARE(LyskomUserCommandTable[0].Id, 1);
        // Ids count from 1 and table positions from 0: position 10 is setunread with Id 11,
        // position 29 is viewconffaq with Id 30. The lookups below answer with these Ids.
        for (int i = 0; i < LyskomUserCommandCount; ++i)
            QCOMPARE(LyskomUserCommandTable[i].Id, i + 1);
        QCOMPARE(QByteArray(LyskomUserCommandTable[10].Key), QByteArray("setunread"));
        QCOMPARE(QByteArray(LyskomUserCommandTable[10].Description), QByteArray("Read only the n'th last texts"));
        QCOMPARE(QByteArray(LyskomUserCommandTable[29].Key), QByteArray("viewconffaq"));
        QCOMPARE(UserCommandKey(16), QByteArray("creapers"));
        QCOMPARE(UserCommandKey(31), QByteArray());
    }

    // A log-on empties the server-stored settings; what remains are the default keys, also
    // for a person whose user area is never loaded.
    void resetLeavesTheDefaultKeys()
    {
        // Each text is preceded by its length and an H: 1Hn is the key "n", 8Hreadnext the
        // command. Stored pairs replace the defaults, hence the blank is unbound (-2) until the
        // new session brings them back.
        ServerConfiguration->WriteString("Keymapping2", "1Hn8Hreadnext");
        LoadKeyBindings(*ServerConfiguration);
        QCOMPARE(LookupKeyBinding(" "), -2);
        StartNewSessionGeneration();
        QCOMPARE(ServerConfiguration->mKeymapping.Count(), DefaultKeyboardShortcutCount);
        QCOMPARE(LookupKeyBinding(" "), 14);
        QCOMPARE(LookupKeyBinding("\xe5"), -1);
        QCOMPARE(LookupKeyBinding("\xe5k"), 1);
        QCOMPARE(LookupKeyBinding("n"), -2);
    }

    void defaultsLoadedWhenNothingStored()
    {
        LoadKeyBindings(*ServerConfiguration);
        // The order is that of unsigned bytes: the blank (0x20) comes first, H (0x48) before the
        // small letters, and the keys beginning with 0xe5 last.
        const Bindings expected{
            {" ", "readnext"},       {"H", "superskip"},    {"b", "writeletter"},   {"ccn", "changeconfname"},
            {"e", "setunread"},      {"f", "writefoot"},    {"g", "gotoconf"},      {"h", "skipcomments"},
            {"i", "writetext"},      {"k", "writecom"},     {"l", "leaveconf"},     {"m", "joinconf"},
            {"p", "writepcom"},      {"sl", "deferread"},   {"t ", "readtopconf"},  {"v", "showactive"},
            {"\xe5 ", "readtext"},   {"\xe5" "f", "viewconffaq"}, {"\xe5k", "readcomto"},
            {"\xe5p", "viewpres"},   {"\xe5r", "findroot"}, {"\xe5t", "rereadcomm"},
        };
        QCOMPARE(Contents(ServerConfiguration->mKeymapping), expected);
        // The defaults are not written back.
        QCOMPARE(ServerConfiguration->ReadString("Keymapping2", "missing"), QByteArray("missing"));
        ServerConfiguration->WriteString("Keymapping2", "");
        LoadKeyBindings(*ServerConfiguration);
        QCOMPARE(ServerConfiguration->mKeymapping.Count(), DefaultKeyboardShortcutCount);
    }

    void lookupWithDefaults_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<int>("result");
        // With the default table a positive result is the command's Id, -1 means that the typed
        // keys only begin a longer binding, and -2 that no binding starts with them.
        QTest::newRow("k") << QByteArray("k") << 2;
        QTest::newRow("a-ring begins six") << QByteArray("\xe5") << -1;
        QTest::newRow("a-ring k") << QByteArray("\xe5k") << 1;
        QTest::newRow("a-ring blank") << QByteArray("\xe5 ") << 8;
        // The literal is split because f is a hex digit: unsplit, it would be read as part of the
        // \xe5 escape.
        QTest::newRow("a-ring f") << QByteArray("\xe5" "f") << 30;
        QTest::newRow("x") << QByteArray("x") << -2;
        QTest::newRow("H") << QByteArray("H") << 29;
        QTest::newRow("h") << QByteArray("h") << 13;
        // One sequence typed key by key: c and cc wait for more, ccn gives 12, and one key too
        // many or a wrong second key gives -2.
        QTest::newRow("c") << QByteArray("c") << -1;
        QTest::newRow("cc") << QByteArray("cc") << -1;
        QTest::newRow("ccn") << QByteArray("ccn") << 12;
        QTest::newRow("ccnx") << QByteArray("ccnx") << -2;
        QTest::newRow("cx") << QByteArray("cx") << -2;
        QTest::newRow("t") << QByteArray("t") << -1;
        QTest::newRow("t blank") << QByteArray("t ") << 25;
        QTest::newRow("blank") << QByteArray(" ") << 14;
        QTest::newRow("empty") << QByteArray() << -1;
        // Keys are compared without folding case: 0xc5 is the capital of 0xe5 in Windows-1252 and
        // matches none of its bindings, just as H and h are separate commands.
        QTest::newRow("capital a-ring") << QByteArray("\xc5k") << -2;
    }

    void lookupWithDefaults()
    {
        QFETCH(QByteArray, typed);
        QFETCH(int, result);
        LoadKeyBindings(*ServerConfiguration);
        QCOMPARE(LookupKeyBinding(typed), result);
    }

    void storedRoundTrip()
    {
        const QByteArray stored = QByteArray("1H 8Hreadnext2H\xe5k9Hreadcomto");
        ServerConfiguration->WriteString("Keymapping2", stored);
        LoadKeyBindings(*ServerConfiguration);
        QCOMPARE(Contents(ServerConfiguration->mKeymapping), (Bindings{{" ", "readnext"}, {"\xe5k", "readcomto"}}));
        // Only the stored pairs: "k" is no longer bound.
        QCOMPARE(LookupKeyBinding("k"), -2);
        QCOMPARE(LookupKeyBinding("\xe5"), -1);
        QCOMPARE(LookupKeyBinding("\xe5k"), 1);

        // Added last but saved second: "xyz" sorts between the blank and 0xe5, and the saved text
        // follows the sorted order.
        ServerConfiguration->mKeymapping.Add(std::make_shared<TSortedStringStringItem>("xyz", "gotoconf"));
        ServerConfiguration->SaveKeymapping();
        QCOMPARE(ServerConfiguration->ReadString("Keymapping2", "d"),
                 QByteArray("1H 8Hreadnext3Hxyz8Hgotoconf2H\xe5k9Hreadcomto"));
        // The saved text reaches the user area and comes back from it.
        TLyskomServerConfiguration other;
        other.LoadUserArea(ServerConfiguration->BuildUserArea());
        LoadKeyBindings(other);
        QCOMPARE(Contents(other.mKeymapping), Contents(ServerConfiguration->mKeymapping));
        QCOMPARE(LookupKeyBinding(other.mKeymapping, "x"), -1);
        QCOMPARE(LookupKeyBinding(other.mKeymapping, "xy"), -1);
        QCOMPARE(LookupKeyBinding(other.mKeymapping, "xyz"), 26);
    }

    void unusualBindings()
    {
        TSortedList list;
        list.Add(std::make_shared<TSortedStringStringItem>("q", "nosuchcommand"));
        list.Add(std::make_shared<TSortedStringStringItem>("t", "readnext"));
        list.Add(std::make_shared<TSortedStringStringItem>("t ", "readtopconf"));
        // A binding to a name outside the command table gives -1, the same answer as an unfinished
        // sequence, so the result alone does not tell the two apart.
        QCOMPARE(LookupKeyBinding(list, "q"), -1);
        // The shorter binding wins at once; the longer one still matches when typed whole.
        QCOMPARE(LookupKeyBinding(list, "t"), 14);
        QCOMPARE(LookupKeyBinding(list, "t "), 25);
        TSortedList empty;
        // With no bindings there is nothing that even an empty input could begin, so this is -2,
        // where the default table gives -1.
        QCOMPARE(LookupKeyBinding(empty, ""), -2);
        QCOMPARE(LookupKeyBinding(empty, "k"), -2);
    }
};

QTEST_GUILESS_MAIN(TestKeyBindings)
#include "tst_keybindings.moc"
