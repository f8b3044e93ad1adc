/*
 * Wraps nettle's MD5 and RC2 for QByteArray. Both RC2 directions go through rc2Cbc, which has
 * prepare check the parameters and set the key before a buffer is allocated, and then runs the CBC
 * chain. Key schedule and chaining block live on the stack for one call, so no state passes
 * between calls.
 */
#include "platform/crypto.h"

#include <nettle/arctwo.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>

namespace Platform::Crypto {

namespace {

void encryptBlocks(const void *ctx, size_t length, uint8_t *dst, const uint8_t *src)
{
    // The CBC routines hand the context over as const void, while arctwo_encrypt takes a non-const
    // one, hence this adapter and its twin below.
    arctwo_encrypt(static_cast<arctwo_ctx *>(const_cast<void *>(ctx)), length, dst, src);
}

void decryptBlocks(const void *ctx, size_t length, uint8_t *dst, const uint8_t *src)
{
    arctwo_decrypt(static_cast<arctwo_ctx *>(const_cast<void *>(ctx)), length, dst, src);
}

bool prepare(const QByteArray &key, int effectiveBits, const QByteArray &iv,
             const QByteArray &data, arctwo_ctx *ctx, uint8_t *ivCopy)
{
    // Empty data passes, as 0 is a multiple of the block size; the result is then true with an
    // empty output. 12 bytes are refused, 16 accepted.
    if (key.isEmpty() || key.size() > 128 || effectiveBits < 1 || effectiveBits > 1024
        || iv.size() != Rc2BlockSize || data.size() % Rc2BlockSize != 0)
        return false;
    arctwo_set_key_ekb(ctx, size_t(key.size()), reinterpret_cast<const uint8_t *>(key.constData()),
                       unsigned(effectiveBits));
    // nettle overwrites the chaining block as it goes, so it works on a copy and the caller's iv
    // stays as it was.
    for (int i = 0; i < Rc2BlockSize; ++i)
        ivCopy[i] = static_cast<uint8_t>(iv[i]);
    return true;
}

} // namespace

QByteArray md5(const QByteArray &data)
{
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, size_t(data.size()), reinterpret_cast<const uint8_t *>(data.constData()));
    // The digest is 16 raw bytes, not hex text.
    QByteArray digest(MD5_DIGEST_SIZE, '\0');
    md5_digest(&ctx, MD5_DIGEST_SIZE, reinterpret_cast<uint8_t *>(digest.data()));
    return digest;
}

namespace {

// Both directions: the chaining differs, the checks and the buffers do not.
bool rc2Cbc(bool encrypt, const QByteArray &key, int effectiveBits, const QByteArray &iv,
            const QByteArray &data, QByteArray *out)
{
    // Emptied before the inputs are read, so out must not be the same object as key, iv or data.
    out->clear();
    arctwo_ctx ctx;
    uint8_t chain[Rc2BlockSize];
    if (!prepare(key, effectiveBits, iv, data, &ctx, chain))
        return false;
    QByteArray result(data.size(), '\0');
    auto *dst = reinterpret_cast<uint8_t *>(result.data());
    const auto *src = reinterpret_cast<const uint8_t *>(data.constData());
    if (encrypt)
        cbc_encrypt(&ctx, &encryptBlocks, Rc2BlockSize, chain, size_t(data.size()), dst, src);
    else
        cbc_decrypt(&ctx, &decryptBlocks, Rc2BlockSize, chain, size_t(data.size()), dst, src);
    *out = result;
    return true;
}

} // namespace

bool rc2CbcEncrypt(const QByteArray &key, int effectiveBits, const QByteArray &iv,
                   const QByteArray &data, QByteArray *out)
{
    return rc2Cbc(true, key, effectiveBits, iv, data, out);
}

bool rc2CbcDecrypt(const QByteArray &key, int effectiveBits, const QByteArray &iv,
                   const QByteArray &data, QByteArray *out)
{
    return rc2Cbc(false, key, effectiveBits, iv, data, out);
}

} // namespace Platform::Crypto
