// Thin layer over nettle for the text encryption: MD5, and RC2 in CBC mode with an explicit
// effective key length. No padding here; the caller pads.
#pragma once

#include <QByteArray>

namespace Platform::Crypto {

constexpr int Md5Size = 16;
constexpr int Rc2BlockSize = 8;

QByteArray md5(const QByteArray &data);

// RC2-CBC over data whose length is a multiple of the block size. key holds 1 to 128 bytes,
// effectiveBits lies in 1..1024, iv holds one block. False (and *out emptied) when any of
// these does not hold.
bool rc2CbcEncrypt(const QByteArray &key, int effectiveBits, const QByteArray &iv,
                   const QByteArray &data, QByteArray *out);
bool rc2CbcDecrypt(const QByteArray &key, int effectiveBits, const QByteArray &iv,
                   const QByteArray &data, QByteArray *out);

} // namespace Platform::Crypto
