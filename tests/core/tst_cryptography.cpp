// Text encryption: known answers from an independent implementation (OpenSSL 3 with its
// legacy provider), round trips, the error texts, and the hexadecimal form of cipher text.
#include "core/cryptography.h"
#include "core/utilities.h"
#include "platform/keyring.h"

#include <QTest>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

namespace {

// RC2-CBC and MD5 through OpenSSL, on a library context of its own so that the system's
// configuration does not matter.
class OpenSsl {
public:
    OpenSsl()
    {
        mContext = OSSL_LIB_CTX_new();
        mLegacy = OSSL_PROVIDER_load(mContext, "legacy");
        mDefault = OSSL_PROVIDER_load(mContext, "default");
    }
    ~OpenSsl()
    {
        if (mLegacy)
            OSSL_PROVIDER_unload(mLegacy);
        if (mDefault)
            OSSL_PROVIDER_unload(mDefault);
        OSSL_LIB_CTX_free(mContext);
    }
    bool ready() const { return mLegacy && mDefault; }

    QByteArray md5(const QByteArray &data)
    {
        EVP_MD *md = EVP_MD_fetch(mContext, "MD5", nullptr);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        const bool ok = md && EVP_Digest(data.constData(), size_t(data.size()), digest, &size, md, nullptr);
        EVP_MD_free(md);
        return ok ? QByteArray(reinterpret_cast<const char *>(digest), int(size)) : QByteArray();
    }

    // A 16-byte key, effectiveBits effective key bits, zero IV, PKCS padding.
    QByteArray rc2(const QByteArray &key, unsigned effectiveBits, const QByteArray &data, bool encrypt)
    {
        EVP_CIPHER *cipher = EVP_CIPHER_fetch(mContext, "RC2-CBC", nullptr);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        const unsigned char iv[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        QByteArray out(data.size() + 16, '\0');
        int n1 = 0, n2 = 0;
        unsigned bits = effectiveBits;
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_CIPHER_PARAM_RC2_KEYBITS, &bits),
                                     OSSL_PARAM_construct_end()};
        const int e = encrypt ? 1 : 0;
        const bool ok = cipher && ctx
            && EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, e, nullptr)
            && EVP_CIPHER_CTX_set_key_length(ctx, key.size())
            && EVP_CIPHER_CTX_set_params(ctx, params)
            && EVP_CipherInit_ex2(ctx, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                                  iv, e, nullptr)
            && EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n1,
                                reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()))
            && EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n1, &n2);
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        return ok ? out.left(n1 + n2) : QByteArray("failed");
    }

private:
    OSSL_LIB_CTX *mContext = nullptr;
    OSSL_PROVIDER *mLegacy = nullptr;
    OSSL_PROVIDER *mDefault = nullptr;
};

tCryptography::PassPhraseProvider phrase(const QByteArray &p)
{
    return [p] { return p; };
}

QByteArray encrypted(const QByteArray &passPhrase, QByteArray text)
{
    tCryptography c(phrase(passPhrase));
    c.Encrypt(text);
    return text;
}

QByteArray failure(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ECryptographyError &e) {
        return e.message();
    }
    return "no error";
}

const QByteArray DecryptMessage =
    "Cryptography error: Unable to decrypt data buffer.\rPossibly incorrect password (Bad Data.).";

} // namespace

class TestCryptography : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void knownAnswers_data();
    void knownAnswers();
    void sameAsOpenSsl_data();
    void sameAsOpenSsl();
    void olderVariantWithSoundPadding();
    void roundTrip();
    void upperCase();
    void shortPassPhrase();
    void wrongPassPhrase();
    void badLength_data();
    void badLength();
    void noPassPhrase();
    void hexForm();
    void defaultPassPhrase();
    void keyringPassPhrase();

private:
    OpenSsl mOpenSsl;
};

void TestCryptography::initTestCase()
{
    QVERIFY2(mOpenSsl.ready(), "OpenSSL's legacy provider is needed for the cross-check");
    // The pinned key below, checked against the other implementation too.
    QCOMPARE(mOpenSsl.md5("80697").toHex().toUpper(), QByteArray("14A9414CD23A0C41F533BB573A5FF859"));
}

// Computed once with the openssl command line, e.g. for the first row:
//   K=$(printf '80697' | openssl dgst -md5 -r | cut -c1-32)
//   printf 'Hello, world' | openssl enc -rc2-cbc -K $K -iv 0000000000000000
//       -provider legacy -provider default | xxd -p -u      (one line)
// (a 16-byte key there means 128 effective key bits). The pass phrase is upper-cased
// before hashing, so the lower-case phrase hashes "HEMLIG FRAS".
void TestCryptography::knownAnswers_data()
{
    QTest::addColumn<QByteArray>("passPhrase");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipherHex");

    QTest::newRow("default phrase") << QByteArray("80697") << QByteArray("Hello, world")
                                    << QByteArray("81E6DE7F0322F5371B7FF180811430C7");
    QTest::newRow("empty text") << QByteArray("80697") << QByteArray() << QByteArray("3D5E5BB0D6CA2B56");
    const QByteArray text("Hemligt m\xF6te i morgon kl. 18, ta med kaffe och papperen fr\xE5n i g\xE5r.");
    const QByteArray cipher("9D5EB4738C84F135789F55F9839C429372A94B9974DB6CD091B75FCF79B0B9FD157E6B49"
                            "A954B24FE1B88E9A1344996DD1DCC497B64E91FF925289977FFA24759B18BB99E701D867");
    QTest::newRow("upper-case phrase") << QByteArray("HEMLIG FRAS") << text << cipher;
    QTest::newRow("lower-case phrase") << QByteArray("hemlig fras") << text << cipher;
}

void TestCryptography::knownAnswers()
{
    QFETCH(QByteArray, passPhrase);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipherHex);

    QByteArray text = plain;
    tCryptography c(phrase(passPhrase));
    c.Encrypt(text);
    QCOMPARE(text.toHex().toUpper(), cipherHex);
    c.Decrypt(text);
    QCOMPARE(text, plain);
}

// Every length around the block size, both effective key lengths: our encryption equals
// OpenSSL's with 128 bits, and what OpenSSL made with either length decrypts.
void TestCryptography::sameAsOpenSsl_data()
{
    QTest::addColumn<QByteArray>("passPhrase");
    QTest::addColumn<QByteArray>("plain");

    const QByteArray alphabet("abc\xE5\xE4\xF6 \r\n;XYZ\x80\xFF");
    for (int len = 0; len <= 17; ++len) {
        QByteArray plain;
        for (int i = 0; i < len; ++i)
            plain += alphabet[(i * 7 + len) % alphabet.size()];
        QTest::addRow("length %d", len) << QByteArray("r\xE4ksm\xF6rg\xE5s") << plain;
    }
}

void TestCryptography::sameAsOpenSsl()
{
    QFETCH(QByteArray, passPhrase);
    QFETCH(QByteArray, plain);

    const QByteArray key = mOpenSsl.md5(tCryptography::upperCase(passPhrase));
    QCOMPARE(key.size(), 16);
    QCOMPARE(encrypted(passPhrase, plain), mOpenSsl.rc2(key, 128, plain, true));

    for (unsigned bits : {128u, 40u}) {
        QByteArray text = mOpenSsl.rc2(key, bits, plain, true);
        QCOMPARE(text.size(), (plain.size() / 8 + 1) * 8);
        tCryptography c(phrase(passPhrase));
        c.Decrypt(text);
        QCOMPARE(text, plain);
    }
    // The two variants are different ciphers.
    if (!plain.isEmpty())
        QVERIFY(mOpenSsl.rc2(key, 40, plain, true) != mOpenSsl.rc2(key, 128, plain, true));
}

// Cipher text of the 40-bit variant that the 128-bit key happens to decrypt with sound
// padding (about one text in 256): the text still comes back.
void TestCryptography::olderVariantWithSoundPadding()
{
    const QByteArray key = mOpenSsl.md5("80697");
    int found = 0;
    for (int i = 0; i < 20000 && found < 3; ++i) {
        const QByteArray plain = "Inl\xE4gg nummer " + QByteArray::number(i) + "\r\nHej!";
        const QByteArray cipher = mOpenSsl.rc2(key, 40, plain, true);
        if (mOpenSsl.rc2(key, 128, cipher, false) == "failed")
            continue;
        ++found;
        QByteArray text = cipher;
        tCryptography c(phrase("80697"));
        c.Decrypt(text);
        QCOMPARE(text, plain);
    }
    QCOMPARE(found, 3);
}

void TestCryptography::roundTrip()
{
    QByteArray body;
    for (int i = 0; i < 1000; ++i)
        body += char(1 + (i * 37) % 255);
    QByteArray text = body;
    tCryptography c(phrase("80697"));
    c.Encrypt(text);
    QCOMPARE(text.size(), 1008);
    QVERIFY(text != body);
    c.Decrypt(text);
    QCOMPARE(text, body);

    // The empty text becomes one block and comes back empty.
    QByteArray empty;
    c.Encrypt(empty);
    QCOMPARE(empty.size(), 8);
    c.Decrypt(empty);
    QCOMPARE(empty, QByteArray());

    // Letter case does not matter, Windows-1252 letters included.
    QCOMPARE(encrypted("r\xE4ksm\xF6rg\xE5s \xFF", "x"), encrypted("R\xC4KSM\xD6RG\xC5S \x9F", "x"));
}

void TestCryptography::upperCase()
{
    QCOMPARE(tCryptography::upperCase("az09 \x9A\x9C\x9E\xFF\xE0\xE5\xF6\xFE\xF7\xDF\xB5\xAA"),
             QByteArray("AZ09 \x8A\x8C\x8E\x9F\xC0\xC5\xD6\xDE\xF7\xDF\xB5\xAA"));
}

void TestCryptography::shortPassPhrase()
{
    QCOMPARE(failure([] { tCryptography c(phrase("abcd")); }),
             QByteArray("Cryptography error: Password must be at least 5 characters."));
    // SetPassword keeps the old key when it refuses the new phrase.
    tCryptography c(phrase("80697"));
    QCOMPARE(failure([&] { c.SetPassword("1234"); }),
             QByteArray("Cryptography error: Password must be at least 5 characters."));
    QByteArray text("Hello, world");
    c.Encrypt(text);
    QCOMPARE(text.toHex().toUpper(), QByteArray("81E6DE7F0322F5371B7FF180811430C7"));
}

void TestCryptography::wrongPassPhrase()
{
    const QByteArray cipher = encrypted("80697", "Hello, world");
    QByteArray text = cipher;
    tCryptography other(phrase("80698"));
    QCOMPARE(failure([&] { other.Decrypt(text); }), DecryptMessage);
    QCOMPARE(text, cipher);
}

void TestCryptography::badLength_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray cipher = encrypted("80697", "Hello, world");
    QTest::newRow("7 bytes") << cipher.left(7);
    QTest::newRow("15 bytes") << cipher.left(15);
    QTest::newRow("none") << QByteArray();
}

void TestCryptography::badLength()
{
    QFETCH(QByteArray, bytes);
    QByteArray text = bytes;
    tCryptography c(phrase("80697"));
    QCOMPARE(failure([&] { c.Decrypt(text); }), DecryptMessage);
    QCOMPARE(text, bytes);
}

void TestCryptography::noPassPhrase()
{
    tCryptography c(phrase(QByteArray()));
    QByteArray text("abc");
    const QByteArray message =
        "Cryptography error: Unable to decrypt data buffer.\rPossibly incorrect password (Bad Key.).";
    QCOMPARE(failure([&] { c.Encrypt(text); }), message);
    QCOMPARE(failure([&] { c.Decrypt(text); }), message);
    QCOMPARE(text, QByteArray("abc"));
}

// The callers' printable form: 35 bytes (70 digits) per line, and back.
void TestCryptography::hexForm()
{
    QByteArray text("Hemligt m\xF6te i morgon kl. 18, ta med kaffe och papperen fr\xE5n i g\xE5r.");
    const QByteArray plain = text;
    tCryptography c(phrase("hemlig fras"));
    c.Encrypt(text);
    QCOMPARE(text.size(), 72);
    const QByteArray dump = StrToHexDump(text);
    QCOMPARE(dump, QByteArray("9D5EB4738C84F135789F55F9839C429372A94B9974DB6CD091B75FCF79B0B9FD157E6B"
                              "\r49A954B24FE1B88E9A1344996DD1DCC497B64E91FF925289977FFA24759B18BB99E701"
                              "\rD867"));
    QByteArray back = HexToStr(dump);
    QCOMPARE(back, text);
    c.Decrypt(back);
    QCOMPARE(back, plain);
}

// Without a keyring the setting's default is used.
void TestCryptography::defaultPassPhrase()
{
    QCOMPARE(tCryptography::defaultPassPhrase(), QByteArray("80697"));
    QByteArray text("Hello, world");
    tCryptography c;
    c.Encrypt(text);
    QCOMPARE(text.toHex().toUpper(), QByteArray("81E6DE7F0322F5371B7FF180811430C7"));
}

// Run against a private Secret Service (see regexp.cmake): the stored pass phrase is used.
void TestCryptography::keyringPassPhrase()
{
    if (qgetenv("OMBREL_KEYRING") != "present")
        QSKIP("needs the private Secret Service of tst_cryptography_keyring");
    QVERIFY(Platform::Keyring::writeSecret(QStringLiteral("passphrase"), "hemlig fras"));
    QCOMPARE(tCryptography::defaultPassPhrase(), QByteArray("hemlig fras"));
    QByteArray text("Hemligt m\xF6te i morgon kl. 18, ta med kaffe och papperen fr\xE5n i g\xE5r.");
    tCryptography c;
    c.Encrypt(text);
    QCOMPARE(text.left(8).toHex().toUpper(), QByteArray("9D5EB4738C84F135"));
    QVERIFY(Platform::Keyring::deleteSecret(QStringLiteral("passphrase")));
    QCOMPARE(tCryptography::defaultPassPhrase(), QByteArray("80697"));
}

QTEST_GUILESS_MAIN(TestCryptography)
#include "tst_cryptography.moc"
