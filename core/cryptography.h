// Encryption of text bodies with a pass phrase shared among the users who exchange such
// texts. The format is the one the Windows CryptoAPI gives for an RC2 key derived from an
// MD5 hash (see cryptography.cpp): RC2 in CBC mode, zero IV, PKCS#5 padding, so the cipher
// text is a multiple of 8 bytes and at least one byte longer than the plain text. Callers
// turn the cipher bytes into hexadecimal lines with StrToHexDump and back with HexToStr.
//
// One object per command: made with the pass phrase setting, one Encrypt or Decrypt, freed.
#pragma once

#include <QByteArray>

#include <functional>
#include <optional>
#include <stdexcept>

// Every failure of tCryptography. message() holds the text for the error box (8-bit).
class ECryptographyError : public std::runtime_error {
public:
    explicit ECryptographyError(const QByteArray &message);
    QByteArray message() const { return mMessage; }

private:
    QByteArray mMessage;
};

class tCryptography {
public:
    // Gives the pass phrase (Windows-1252 bytes).
    using PassPhraseProvider = std::function<QByteArray()>;

    // The text-encryption pass phrase setting: the keyring entry "passphrase" (its secret
    // is the pass phrase's Windows-1252 bytes), "80697" when there is none or no keyring.
    static QByteArray defaultPassPhrase();

    // Takes the pass phrase from the provider and, when it is not empty, calls SetPassword
    // with its upper-case form (so pass phrases that differ only in letter case give the
    // same key).
    explicit tCryptography(const PassPhraseProvider &passPhrase = &tCryptography::defaultPassPhrase);
    ~tCryptography();
    tCryptography(const tCryptography &) = delete;
    tCryptography &operator=(const tCryptography &) = delete;

    // Derives a new key from the pass phrase's bytes as given, replacing the previous one.
    // A pass phrase shorter than 5 characters is refused.
    void SetPassword(const QByteArray &passPhrase);

    // Encrypts or decrypts text in place. On failure text stays as it was.
    void Encrypt(QByteArray &text);
    void Decrypt(QByteArray &text);

    // Raises ECryptographyError: "Cryptography error: %s." when the last error is not
    // negative, otherwise "Cryptography error: %s (%s)." with the error's own text.
    [[noreturn]] void RaiseError(const QByteArray &message);

    // The error code of the last failed step, in the CryptoAPI's numbering (0: none).
    qint32 lastError() const { return mLastError; }

    // Windows-1252 upper case as the platform's ANSI upper-casing does it: letters with an
    // upper-case form in the code page are mapped, all other bytes stay.
    static QByteArray upperCase(const QByteArray &text);

private:
    // The key material handed to the RC2 key schedule; none before the first pass phrase.
    std::optional<QByteArray> mKey;
    qint32 mLastError = 0;
};
