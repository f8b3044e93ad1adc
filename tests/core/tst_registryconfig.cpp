// The machine-local settings store over its settings file, the typed readers and writers
// of every configuration, and the password scrambling.
#include "core/lyskomregistryconfiguration.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

namespace {

// The result is what SetKey takes to select a configuration: "work" gives
// Software\Nostel\Ombrel\0.x\work, as layoutInTheFile checks.
QByteArray Path(const QByteArray &Name)
{
    return TLyskomRegistryConfiguration::ConfigurationKeyPath(Name);
}

} // namespace

// All tests share one temporary directory and one settings file in it. Qt Test runs initTestCase
// once before the rest and init before each test and each data row, so a row may rely only on what
// it writes itself.
class TestRegistryConfig : public QObject {
    Q_OBJECT

    QTemporaryDir mConfigHome;

    // This must name the place the store derives from XDG_CONFIG_HOME. FileBytes and WriteFile go
    // around the store and touch the file directly, so a different path here would leave them
    // looking at another file.
    QString SettingsFile() const { return mConfigHome.path() + QStringLiteral("/Nostel/Ombrel.ini"); }

    // A file that cannot be opened reads as empty bytes, the same as a file without content.
    QByteArray FileBytes() const
    {
        QFile file(SettingsFile());
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    }

    // Replaces the whole content, for text the store's own writers would not produce. The file
    // closes when the helper returns, so the bytes are in place before the caller makes its store
    // object. A failing QVERIFY returns from this helper alone; the calling test runs on, marked
    // as failed.
    void WriteFile(const QByteArray &Bytes)
    {
        QFile file(SettingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(Bytes);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mConfigHome.isValid());
        // Before the first settings object: the file's place is fixed at first use.
        qputenv("XDG_CONFIG_HOME", mConfigHome.path().toLocal8Bit());
        // QFile creates a missing file but not a missing directory, so WriteFile needs the
        // directory made first.
        QDir().mkpath(mConfigHome.path() + QStringLiteral("/Nostel"));
    }

    // The file is missing before the first test, so the result of the removal is ignored.
    void init() { QFile::remove(SettingsFile()); }

    // Compares the whole file, so names, prefixes, line order and encoding are all fixed. Values
    // of the root stand directly in the section [0.x]; those of a configuration carry its name and
    // a backslash in front.
    void layoutInTheFile()
    {
        TLyskomRegistryConfiguration root;
        root.WriteString("DefaultConfiguration", "work");
        TLyskomRegistryConfiguration work;
        work.SetKey(Path("work"));
        QCOMPARE(work.GetKey(), QByteArray("Software\\Nostel\\Ombrel\\0.x\\work"));
        work.WriteString("Server", "kom.example.org");
        // The byte E5 is a Latin-1 character in memory. In the file it becomes the UTF-8 pair C3
        // A5.
        work.WriteString("User", "N\xe5gon");
        // The line with "_" was not written by the test: it is the marker the store adds to a
        // configuration. Its value is empty.
        QCOMPARE(FileBytes(), QByteArray("[0.x]\n"
                                         "DefaultConfiguration=work\n"
                                         "work\\Server=kom.example.org\n"
                                         "work\\User=N\xc3\xa5gon\n"
                                         "work\\_=\n"));
        // The root object lists a configuration that another object wrote, and lists it once
        // although it has three lines in the file.
        QCOMPARE(root.ConfigurationNames(), QList<QByteArray>{"work"});
    }

    // The rows depend on the values readsWithFallback writes: WindowPosTop is set in the root
    // alone, ReadingViewStyle and ProxyServer in both places, Port in neither.
    void readsWithFallback_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("defaultValue");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("own value") << QByteArray("Server") << QByteArray("none") << QByteArray("sub.example");
        QTest::newRow("from the root") << QByteArray("WindowPosTop") << QByteArray("30") << QByteArray("120");
        QTest::newRow("own beats root") << QByteArray("ReadingViewStyle") << QByteArray("0") << QByteArray("1");
        // An empty string counts as a value. Only a name the configuration lacks is looked up in
        // the root.
        QTest::newRow("own empty beats root") << QByteArray("ProxyServer") << QByteArray("d") << QByteArray("");
        QTest::newRow("in neither") << QByteArray("Port") << QByteArray("4894") << QByteArray("4894");
        // The marker exists in the file, yet it must not show through as a setting, so asking for
        // it gives the default.
        QTest::newRow("marker is no value") << QByteArray("_") << QByteArray("d") << QByteArray("d");
        QTest::newRow("name with slash") << QByteArray("a/b") << QByteArray("d") << QByteArray("d");
        QTest::newRow("name with backslash") << QByteArray("a\\b") << QByteArray("d") << QByteArray("d");
    }

    void readsWithFallback()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, defaultValue);
        QFETCH(QByteArray, expected);
        TLyskomRegistryConfiguration root;
        root.WriteString("WindowPosTop", "120");
        root.WriteString("ReadingViewStyle", "0");
        root.WriteString("ProxyServer", "proxy.example");
        // Gives the root a value named by the first part of "a/b" and "a\b", so those rows also
        // show that a refused name does not end up at the value "a".
        root.WriteString("a", "root a");
        TLyskomRegistryConfiguration sub;
        sub.SetKey(Path("sub"));
        sub.WriteString("Server", "sub.example");
        sub.WriteString("ReadingViewStyle", "1");
        sub.WriteString("ProxyServer", "");
        // Names that are no value names are refused when written too.
        if (name == "_" || name.contains('/') || name.contains('\\'))
            sub.WriteString(name, "written under a refused name");
        QCOMPARE(sub.ReadString(name, defaultValue), expected);
        // The root itself never reads a configuration's values.
        QCOMPARE(root.ReadString("Server", "none"), QByteArray("none"));
    }

    // Nothing is written here, yet after SetKey and one read that finds no value the name is
    // listed. The read still returns the default, and deleting the configuration takes the name
    // off the list again. A blank inside a name is allowed.
    void readingCreatesTheConfiguration()
    {
        TLyskomRegistryConfiguration config;
        config.SetKey(Path("new one"));
        QCOMPARE(config.ReadString("Port", "4894"), QByteArray("4894"));
        QCOMPARE(config.ConfigurationNames(), QList<QByteArray>{"new one"});
        QVERIFY(config.DeleteConfiguration("new one"));
        QCOMPARE(config.ConfigurationNames(), QList<QByteArray>());
    }

    void refusedKeys_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("slash in name") << Path("a/b");
        QTest::newRow("backslash in name") << Path("a\\b");
        QTest::newRow("other root") << QByteArray("Software\\Other\\0.x");
        // This path starts with the full text of the root path, but "y" follows where a backslash
        // should be. A plain prefix comparison would accept it.
        QTest::newRow("root without separator") << QByteArray("Software\\Nostel\\Ombrel\\0.xy");
    }

    void refusedKeys()
    {
        QFETCH(QByteArray, path);
        TLyskomRegistryConfiguration root;
        root.WriteString("Server", "root.example");
        // Taken after the root's value is written, so that any later difference comes from the
        // refused key.
        const QByteArray before = FileBytes();
        TLyskomRegistryConfiguration config;
        config.SetKey(path);
        config.WriteString("Server", "elsewhere");
        // With a refused key the store does not fall back to the root either: the caller gets its
        // own default, not root.example.
        QCOMPARE(config.ReadString("Server", "default"), QByteArray("default"));
        // Neither selecting the refused key nor writing under it may leave a trace, not even a
        // marker line.
        QCOMPARE(FileBytes(), before);
        QVERIFY(!TLyskomRegistryConfiguration::IsValidConfigurationName("a/b"));
        QVERIFY(!config.DeleteConfiguration("a/b"));
    }

    // Values survive the file whatever their characters.
    void valuesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("blanks around") << QByteArray(" 1 ");
        // In a QSettings ini file an unquoted comma splits a value into a list, and blanks around
        // an unquoted value are dropped. Both have to be protected when the value is written.
        QTest::newRow("comma") << QByteArray("a, b");
        // QSettings uses a leading @ to mark typed values, so this plain text must come back as
        // text and not be taken for a stored byte array.
        QTest::newRow("at sign") << QByteArray("@ByteArray(x)");
        QTest::newRow("line feed") << QByteArray("one\ntwo");
        QTest::newRow("quote and backslash") << QByteArray("c:\\om.log \"x\"");
        QTest::newRow("8-bit") << QByteArray("\xe5\xe4\xf6\x80");
        QTest::newRow("empty") << QByteArray("");
    }

    // The writer is destroyed at the end of its block. The reader is a new object and cannot
    // answer from anything the writer held in its members.
    void valuesRoundTrip()
    {
        QFETCH(QByteArray, value);
        {
            TLyskomRegistryConfiguration writer;
            writer.WriteString("Value", value);
        }
        TLyskomRegistryConfiguration reader;
        QCOMPARE(reader.ReadString("Value", "default"), value);
    }

    // List has an unquoted comma and so reads as a list, and Number is a serialized variant.
    // Neither is a string, so the reader gives the default instead of converting them. The file is
    // written before the store object is made.
    void nonTextValueGivesTheDefault()
    {
        WriteFile("[0.x]\nList=a, b\nNumber=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\nFallback=root\n"
                  "cfg\\Fallback=a, b\n");
        TLyskomRegistryConfiguration config;
        QCOMPARE(config.ReadString("List", "d"), QByteArray("d"));
        QCOMPARE(config.ReadString("Number", "d"), QByteArray("d"));
        config.SetKey(Path("cfg"));
        // An unreadable value is not passed over for the root's.
        QCOMPARE(config.ReadString("Fallback", "d"), QByteArray("d"));
    }

    // Reading "Pwd" gives an empty text in every case here, not the caller's default "d". That
    // holds after a write through the store and for lines put into the file by hand.
    void passwordNeverWritten()
    {
        TLyskomRegistryConfiguration config;
        config.SetKey(Path("work"));
        config.WriteString("Pwd", "hunter2");
        QCOMPARE(config.ReadString("Pwd", "d"), QByteArray(""));
        QVERIFY(!FileBytes().contains("hunter2"));

        WriteFile("[0.x]\nPwd=by hand\nother\\Pwd=also by hand\n");
        TLyskomRegistryConfiguration reader;
        // Neither "work" nor "none" has a password line in this file, so these two reads show that
        // the root's line does not come through. "other" has its own line, which is ignored as
        // well.
        reader.SetKey(Path("work"));
        QCOMPARE(reader.ReadString("Pwd", "d"), QByteArray(""));
        reader.SetKey(Path("other"));
        QCOMPARE(reader.ReadString("Pwd", "d"), QByteArray(""));
        reader.SetKey(Path("none"));
        QCOMPARE(reader.ReadString("Pwd", "d"), QByteArray(""));
    }

    // Only the exact texts "0" and "1" count; anything else gives the default. For "1 ", " 0",
    // "true" and "01" the default is the opposite of what a lenient parser would return, so
    // accepting them by mistake would show.
    void booleans_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        QTest::newRow("1") << QByteArray("1") << false << true;
        QTest::newRow("0") << QByteArray("0") << true << false;
        QTest::newRow("empty, default on") << QByteArray("") << true << true;
        QTest::newRow("empty, default off") << QByteArray("") << false << false;
        QTest::newRow("trailing blank") << QByteArray("1 ") << false << false;
        QTest::newRow("leading blank") << QByteArray(" 0") << true << true;
        QTest::newRow("true") << QByteArray("true") << false << false;
        QTest::newRow("2") << QByteArray("2") << true << true;
        QTest::newRow("01") << QByteArray("01") << false << false;
    }

    void booleans()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        TLyskomRegistryConfiguration config;
        config.WriteString("Flag", stored);
        QCOMPARE(config.ReadBool("Flag", defaultValue), expected);
        // A name that was never written takes the same default as an unusable value.
        QCOMPARE(config.ReadBool("Missing", defaultValue), defaultValue);
    }

    // The stored text is exactly "1" or "0", the two forms ReadBool accepts.
    void writeBool()
    {
        TLyskomRegistryConfiguration config;
        config.WriteBool("On", true);
        config.WriteBool("Off", false);
        QCOMPARE(config.ReadString("On", "d"), QByteArray("1"));
        QCOMPARE(config.ReadString("Off", "d"), QByteArray("0"));
    }

    // As with booleans, only "0" and "1" are read as states. The number 2 is not a way to store
    // cbGrayed, and the rows with a valid text use a different default, so that a result taken
    // from the default would fail.
    void checkBoxStates_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("defaultState");
        QTest::addColumn<int>("expected");
        QTest::newRow("0") << QByteArray("0") << int(cbChecked) << int(cbUnchecked);
        QTest::newRow("1") << QByteArray("1") << int(cbUnchecked) << int(cbChecked);
        QTest::newRow("empty") << QByteArray("") << int(cbGrayed) << int(cbGrayed);
        QTest::newRow("2 is not grayed") << QByteArray("2") << int(cbUnchecked) << int(cbUnchecked);
        QTest::newRow("blank") << QByteArray(" 1") << int(cbUnchecked) << int(cbUnchecked);
        QTest::newRow("word") << QByteArray("checked") << int(cbGrayed) << int(cbGrayed);
    }

    void checkBoxStates()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, defaultState);
        QFETCH(int, expected);
        TLyskomRegistryConfiguration config;
        config.WriteString("Box", stored);
        QCOMPARE(config.ReadCheckBoxState("Box", defaultState), expected);
    }

    // The numbers 3 and -1 lie outside the three states. They must leave the stored value alone,
    // so their expected text is the "before" that the test writes first.
    void writeCheckBoxState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("unchecked") << int(cbUnchecked) << QByteArray("0");
        QTest::newRow("checked") << int(cbChecked) << QByteArray("1");
        QTest::newRow("grayed") << int(cbGrayed) << QByteArray("");
        QTest::newRow("other writes nothing") << 3 << QByteArray("before");
        QTest::newRow("negative writes nothing") << -1 << QByteArray("before");
    }

    void writeCheckBoxState()
    {
        QFETCH(int, state);
        QFETCH(QByteArray, stored);
        TLyskomRegistryConfiguration config;
        config.WriteString("Box", "before");
        config.WriteCheckBoxState("Box", state);
        QCOMPARE(config.ReadString("Box", "missing"), stored);
        // Grayed is stored empty, which readers take as no value.
        if (state == cbGrayed)
            QCOMPARE(config.ReadCheckBoxState("Box", cbChecked), int(cbChecked));
    }

    // One store used from several threads at once, as the process-wide one is.
    void sharedBetweenThreads()
    {
        TLyskomRegistryConfiguration config;
        config.SetKey(Path("threads"));
        std::vector<std::thread> threads;
        // Each thread sets only its own element and the main thread reads them after join, so
        // plain bools are enough. The threads do not use QVERIFY, which would only return from the
        // lambda.
        bool ok[4] = {true, true, true, true};
        for (int t = 0; t < 4; ++t) {
            // Every thread has its own value name, so each read must give back that thread's last
            // write whatever the others do meanwhile. The index t is captured by value because the
            // loop changes it.
            threads.emplace_back([&config, &ok, t] {
                const QByteArray name = "Value" + QByteArray::number(t);
                for (int i = 0; i < 40; ++i) {
                    config.WriteString(name, QByteArray::number(i));
                    if (config.ReadString(name, "missing") != QByteArray::number(i))
                        ok[t] = false;
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
        for (int t = 0; t < 4; ++t) {
            QVERIFY(ok[t]);
            // The last round of each thread writes i = 39, which must be the value left behind.
            QCOMPARE(config.ReadString("Value" + QByteArray::number(t), "missing"), QByteArray("39"));
        }
        TLyskomRegistryConfiguration later;
        later.SetKey(Path("threads"));
        QCOMPARE(later.ReadString("Value3", "missing"), QByteArray("39"));
    }

    // Each entry is saved as key and command, both with a byte count and H in front and with
    // nothing between entries: a blank and "readnext" become "1H 8Hreadnext". SaveKeymapping has
    // to come before SetKey, because SetKey empties the mapping in memory.
    void keymappingSavedAndClearedBySetKey()
    {
        TLyskomRegistryConfiguration config;
        config.mKeymapping.Add(std::make_shared<TSortedStringStringItem>(" ", "readnext"));
        config.mKeymapping.Add(std::make_shared<TSortedStringStringItem>("\xe5k", "readcomto"));
        config.SaveKeymapping();
        QCOMPARE(config.ReadString("Keymapping2", "d"), QByteArray("1H 8Hreadnext2H\xe5k9Hreadcomto"));
        config.SetKey(Path("x"));
        QCOMPARE(config.mKeymapping.Count(), 0);
    }

    void scrambling_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("account");
        QTest::newRow("empty") << QByteArray() << QByteArray("anna");
        QTest::newRow("short") << QByteArray("gazonk") << QByteArray("anna");
        QTest::newRow("repeated") << QByteArray("aaaaaaaaaaaaaaaa") << QByteArray("bertil");
        // The lambda runs at once and yields all 256 byte values, zero included, so no byte may
        // end the text or get lost.
        QTest::newRow("all bytes") << [] {
            QByteArray all;
            for (int i = 0; i < 256; ++i)
                all += char(i);
            return all;
        }() << QByteArray("x");
        // An empty account must still change the text and still be reversible.
        QTest::newRow("empty account") << QByteArray("secret") << QByteArray();
    }

    // Both functions work in place and keep the length. Unscrambling gives the text back when it
    // is called with the account used for scrambling.
    void scrambling()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, account);
        QByteArray scrambled = text;
        ScramblePassword(scrambled, account);
        QCOMPARE(scrambled.size(), text.size());
        // An empty text has no byte to change, so only its size and the way back are checked.
        if (!text.isEmpty())
            QVERIFY(scrambled != text);
        QByteArray back = scrambled;
        UnscramblePassword(back, account);
        QCOMPARE(back, text);
        // The same under the process's own account.
        QByteArray own = text;
        ScramblePassword(own);
        UnscramblePassword(own);
        QCOMPARE(own, text);
    }

    void scramblingDependsOnAccountAndChains()
    {
        QByteArray a = "password", b = "password";
        ScramblePassword(a, "anna");
        ScramblePassword(b, "bertil");
        QVERIFY(a != b);
        // A change in the first byte carries on to the last.
        QByteArray c = "password", d = "Password";
        ScramblePassword(c, "anna");
        ScramblePassword(d, "anna");
        QVERIFY(c.at(0) != d.at(0));
        // Index 7 is the last of the eight bytes. The two texts differ only in the first, so a
        // difference here must have been carried along.
        QVERIFY(c.at(7) != d.at(7));
        // Bytes repeat in the text but not in its scrambled form.
        QByteArray e = "aaaa";
        ScramblePassword(e, "anna");
        // A scheme treating each byte alone in the same way would give four equal bytes. One
        // differing neighbour is enough to pass.
        QVERIFY(e.at(0) != e.at(1) || e.at(1) != e.at(2) || e.at(2) != e.at(3));
    }
};

// Makes a main with a core application only, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRegistryConfig)
#include "tst_registryconfig.moc"
