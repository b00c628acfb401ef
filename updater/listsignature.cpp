/*
 * Wraps libsodium's Ed25519 calls for the updater. It provides base64 decoding with exact length
 * checks, whole-message detached signatures for the update list, and the streamed pre-hashed form
 * for archives. Each function that signs, verifies or makes keys first calls ready(). It returns
 * false, empty or nullopt when ready() fails or when a key or signature has the wrong size.
 * Signing returns base64 with a trailing line end, the same form the decoders accept after
 * trimming.
 */
#include "listsignature.h"

#include <QIODevice>
#include <sodium.h>

namespace tc::updater {
namespace {

// sodium_init returns 0, or 1 when already done, and -1 on failure; the static local runs it once,
// thread-safely.
bool ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Surrounding blanks such as signList's line end are trimmed, any non-base64 character aborts, and
// the decoded length must match exactly: a 64-byte signature is 88 base64 characters.
std::optional<QByteArray> decodeBase64(const QByteArray &text, qsizetype size) {
  const auto decoded =
      QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != size)
    return std::nullopt;
  return decoded.decoded;
}

} // namespace

std::optional<QByteArray> decodePublicKey(const QString &text) {
  // toLatin1 turns characters outside Latin-1 into '?', which the base64 decoder rejects.
  return decodeBase64(text.toLatin1(), crypto_sign_PUBLICKEYBYTES);
}

std::optional<QByteArray> decodeSecretKey(const QByteArray &text) {
  return decodeBase64(text, crypto_sign_SECRETKEYBYTES);
}

std::optional<QByteArray> decodeSignature(const QByteArray &signatureText) {
  return decodeBase64(signatureText, crypto_sign_BYTES);
}

namespace {
// Feeds the whole device, from its start, into the multi-part signature state.
bool hashAll(QIODevice *file, crypto_sign_state *state, const std::atomic_bool *cancel) {
  // Seeking to 0 lets a device that was just written be hashed whole. It reads 1 MiB at a time and
  // checks cancel before each read; 0 bytes means the end, and a negative count means a read
  // error.
  if (!file->seek(0))
    return false;
  QByteArray piece(1024 * 1024, Qt::Uninitialized);
  while (true) {
    if (cancel && cancel->load())
      return false;
    const qint64 n = file->read(piece.data(), piece.size());
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    crypto_sign_update(state, reinterpret_cast<const unsigned char *>(piece.constData()),
                       static_cast<unsigned long long>(n));
  }
}
} // namespace

bool verifyArchive(QIODevice *file, const QByteArray &signature, const QByteArray &publicKey,
                   const std::atomic_bool *cancel) {
  if (!ready() || publicKey.size() != crypto_sign_PUBLICKEYBYTES ||
      signature.size() != crypto_sign_BYTES)
    return false;
  crypto_sign_state state;
  crypto_sign_init(&state);
  if (!hashAll(file, &state, cancel))
    return false;
  QByteArray sig = signature; // final_verify takes a non-const buffer
  // final_verify returns 0 only when the signature matches the pre-hashed content and the key.
  return crypto_sign_final_verify(&state, reinterpret_cast<unsigned char *>(sig.data()),
                                  reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

// Uses the same streamed hashing as verifyArchive with no cancel flag; the signature length output
// is not needed.
QByteArray signArchive(QIODevice *file, const QByteArray &secretKey) {
  if (!ready() || secretKey.size() != crypto_sign_SECRETKEYBYTES)
    return {};
  crypto_sign_state state;
  crypto_sign_init(&state);
  if (!hashAll(file, &state, nullptr))
    return {};
  QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
  crypto_sign_final_create(&state, reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                           reinterpret_cast<const unsigned char *>(secretKey.constData()));
  return signature.toBase64() + '\n';
}

// Plain detached Ed25519 over the whole list in memory, unlike the streamed archive form.
bool verifyList(const QByteArray &list, const QByteArray &signatureText, const QByteArray &publicKey) {
  if (!ready() || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
    return false;
  const auto signature = decodeBase64(signatureText, crypto_sign_BYTES);
  if (!signature)
    return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature->constData()),
                                     reinterpret_cast<const unsigned char *>(list.constData()),
                                     quint64(list.size()),
                                     reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

std::optional<KeyPair> generateKeyPair() {
  if (!ready())
    return std::nullopt;
  KeyPair pair;
  pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
  pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                      reinterpret_cast<unsigned char *>(pair.secretKey.data()));
  return pair;
}

// An Ed25519 secret key in libsodium carries its public key in its last 32 bytes; this copies it
// out.
QByteArray publicKeyOf(const QByteArray &secretKey) {
  if (!ready() || secretKey.size() != crypto_sign_SECRETKEYBYTES)
    return {};
  QByteArray pk(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
  crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(pk.data()),
                               reinterpret_cast<const unsigned char *>(secretKey.constData()));
  return pk;
}

QByteArray signList(const QByteArray &list, const QByteArray &secretKey) {
  if (!ready() || secretKey.size() != crypto_sign_SECRETKEYBYTES)
    return {};
  QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
  crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char *>(list.constData()),
                       quint64(list.size()),
                       reinterpret_cast<const unsigned char *>(secretKey.constData()));
  return signature.toBase64() + '\n';
}

} // namespace tc::updater
