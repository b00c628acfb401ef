#include "listsignature.h"

#include <sodium.h>

namespace tc::updater {
namespace {

bool ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::optional<QByteArray> decodeBase64(const QByteArray &text, qsizetype size) {
  const auto decoded =
      QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != size)
    return std::nullopt;
  return decoded.decoded;
}

} // namespace

std::optional<QByteArray> decodePublicKey(const QString &text) {
  return decodeBase64(text.toLatin1(), crypto_sign_PUBLICKEYBYTES);
}

std::optional<QByteArray> decodeSecretKey(const QByteArray &text) {
  return decodeBase64(text, crypto_sign_SECRETKEYBYTES);
}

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
