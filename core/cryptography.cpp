#include "core/cryptography.h"

#include "platform/crypto.h"
#include "platform/keyring.h"

// How the key comes about. The texts this program exchanges were first made with the
// Windows CryptoAPI: an MD5 hash object over the pass phrase's bytes, and
// CryptDeriveKey(CALG_RC2, hash, CRYPT_EXPORTABLE | CRYPT_USER_PROTECTED | CRYPT_CREATE_SALT)
// with the provider's default key length. What that call does for RC2:
//  - The session key's bits are the first bits of the hash value. An MD5 value (16 bytes)
//    covers every default RC2 key length, so the hash is never expanded.
//  - The default RC2 key length is 40 bits on the Base provider and 128 bits on the
//    Strong and Enhanced providers (the Strong provider is the default of the RSA Full
//    type from Windows XP on).
//  - Base provider: the key is hash bytes 0-4. CRYPT_CREATE_SALT turns the 88 bits of the
//    hash that the key left unused (bytes 5-15) into the key's salt, and the provider feeds
//    key followed by salt to the RC2 key schedule, i.e. all 16 hash bytes, with an
//    effective key length of 40 bits. (Without that flag the salt would be 11 zero bytes.)
//  - Strong/Enhanced provider: the key is hash bytes 0-15; nothing is left over, so there
//    is no salt. The effective key length is 128 bits, except on the Enhanced provider of
//    the systems before XP, which kept 40 bits by default.
//  - CRYPT_EXPORTABLE and CRYPT_USER_PROTECTED do not change the key's bytes.
//  - Block ciphers default to CBC mode with a zero IV; a final encryption adds PKCS#5
//    padding (1 to 8 bytes, each holding the padding's length) and a final decryption
//    checks and strips it.
// Either way the schedule gets the 16-byte MD5 value; only the effective key length
// differs. We encrypt with 128 bits, and decrypt with 128 bits and then with 40.

namespace {

constexpr qint32 NTE_BAD_KEY = qint32(0x80090003u);
constexpr qint32 NTE_BAD_DATA = qint32(0x80090005u);

const QByteArray &zeroIv()
{
    static const QByteArray iv(Platform::Crypto::Rc2BlockSize, '\0');
    return iv;
}

QByteArray errorText(qint32 code)
{
    switch (code) {
    case NTE_BAD_KEY:
        return QByteArrayLiteral("Bad Key.");
    case NTE_BAD_DATA:
        return QByteArrayLiteral("Bad Data.");
    default:
        return "System Error " + QByteArray::number(quint32(code), 16).toUpper();
    }
}

// The plain text when the padding is sound, else nothing.
std::optional<QByteArray> unpad(const QByteArray &block)
{
    if (block.isEmpty())
        return std::nullopt;
    const int n = static_cast<unsigned char>(block.back());
    if (n < 1 || n > Platform::Crypto::Rc2BlockSize || n > block.size())
        return std::nullopt;
    for (qsizetype i = block.size() - n; i < block.size(); ++i)
        if (static_cast<unsigned char>(block[i]) != n)
            return std::nullopt;
    return block.left(block.size() - n);
}

// Text bodies hold no control characters other than TAB and line ends.
bool looksLikeText(const QByteArray &text)
{
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 32 && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

constexpr int EncryptBits = 128;
constexpr int DecryptBits[] = {128, 40};

} // namespace

ECryptographyError::ECryptographyError(const QByteArray &message)
    : std::runtime_error(message.toStdString()), mMessage(message)
{
}

QByteArray tCryptography::defaultPassPhrase()
{
    QByteArray secret;
    if (Platform::Keyring::readSecret(QStringLiteral("passphrase"), &secret))
        return secret;
    return QByteArrayLiteral("80697");
}

tCryptography::tCryptography(const PassPhraseProvider &passPhrase)
{
    const QByteArray phrase = passPhrase ? passPhrase() : QByteArray();
    if (!phrase.isEmpty())
        SetPassword(upperCase(phrase));
}

tCryptography::~tCryptography() = default;

void tCryptography::SetPassword(const QByteArray &passPhrase)
{
    constexpr int MinimumLength = 5;
    if (passPhrase.size() < MinimumLength) {
        mLastError = 0;
        RaiseError("Password must be at least " + QByteArray::number(MinimumLength) + " characters");
    }
    mKey = Platform::Crypto::md5(passPhrase);
}

void tCryptography::Encrypt(QByteArray &text)
{
    if (!mKey) {
        mLastError = NTE_BAD_KEY;
        RaiseError("Unable to decrypt data buffer.\rPossibly incorrect password");
    }
    const int block = Platform::Crypto::Rc2BlockSize;
    const int padding = block - int(text.size() % block);
    QByteArray buffer = text;
    buffer.append(padding, char(padding));
    QByteArray cipher;
    if (!Platform::Crypto::rc2CbcEncrypt(*mKey, EncryptBits, zeroIv(), buffer, &cipher)) {
        mLastError = NTE_BAD_DATA;
        RaiseError("Unable to decrypt data buffer.\rPossibly incorrect password");
    }
    text = cipher;
}

void tCryptography::Decrypt(QByteArray &text)
{
    const QByteArray message("Unable to decrypt data buffer.\rPossibly incorrect password");
    if (!mKey) {
        mLastError = NTE_BAD_KEY;
        RaiseError(message);
    }
    // A wrong key still gives sound padding about once in 256 tries, so when the first
    // variant's result does not look like a text body, the other one is preferred if its
    // result does.
    std::optional<QByteArray> firstSound;
    for (int bits : DecryptBits) {
        QByteArray block;
        if (!Platform::Crypto::rc2CbcDecrypt(*mKey, bits, zeroIv(), text, &block))
            break; // the length is wrong for every variant
        std::optional<QByteArray> plain = unpad(block);
        if (!plain)
            continue;
        if (looksLikeText(*plain)) {
            text = *plain;
            return;
        }
        if (!firstSound)
            firstSound = plain;
    }
    if (firstSound) {
        text = *firstSound;
        return;
    }
    mLastError = NTE_BAD_DATA;
    RaiseError(message);
}

void tCryptography::RaiseError(const QByteArray &message)
{
    if (mLastError >= 0)
        throw ECryptographyError("Cryptography error: " + message + ".");
    throw ECryptographyError("Cryptography error: " + message + " (" + errorText(mLastError) + ").");
}

QByteArray tCryptography::upperCase(const QByteArray &text)
{
    QByteArray upper = text;
    for (char &ch : upper) {
        const unsigned char c = static_cast<unsigned char>(ch);
        unsigned char u = c;
        if (c >= 'a' && c <= 'z')
            u = c - 32;
        else if (c == 0x9A || c == 0x9C || c == 0x9E) // s, oe, z with caron / ligature
            u = c - 16;
        else if (c == 0xFF) // y with diaeresis
            u = 0x9F;
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) // Latin-1 letters, not the division sign
            u = c - 32;
        ch = static_cast<char>(u);
    }
    return upper;
}
