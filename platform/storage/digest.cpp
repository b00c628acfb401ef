/*
 * Computes MD5 digests of texts and files and slow salted hashes of passwords, always over a
 * text's GBK bytes rather than its UTF-8 or UTF-16 form. The slow hash and its check both go
 * through libsodium. verifyPassword recognises the old MD5 form and reports it, so the caller can
 * replace it with a hashPassword string.
 */
#include "digest.h"
#include "gbk.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <sodium.h>

namespace tc {

std::optional<QString> textMd5(const QString &text) {
  // A text with a character GBK cannot hold has no digest, rather than one taken over substitute
  // bytes.
  auto bytes = toGbk(text);
  if (!bytes)
    return std::nullopt;
  return QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Md5).toHex());
}

std::optional<QString> fileMd5(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return std::nullopt;
  QCryptographicHash h(QCryptographicHash::Md5);
  // addData reads the open file in pieces until its end. A read error gives nullopt, not the
  // digest of a partial read.
  if (!h.addData(&f))
    return std::nullopt;
  return QString::fromLatin1(h.result().toHex());
}

std::optional<QString> hashPassword(const QString &password) {
  auto bytes = toGbk(password);
  // sodium_init returns 1 when libsodium is already initialised, so calling it on every use is
  // harmless; only a negative result is a failure.
  if (!bytes || sodium_init() < 0)
    return std::nullopt;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, bytes->constData(), static_cast<unsigned long long>(bytes->size()),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return std::nullopt;
  // crypto_pwhash_STRBYTES leaves room for the terminating NUL, and fromLatin1 reads up to that
  // NUL.
  return QString::fromLatin1(out);
}

bool verifyPassword(const QString &stored, const QString &password, bool *legacy) {
  // Cleared first, so that every failure and the slow-hash path report false.
  if (legacy)
    *legacy = false;
  if (stored.isEmpty())
    return false;
  static const QRegularExpression md5Form(QStringLiteral("^[0-9a-f]{32}$"));
  // Only exactly 32 lowercase hex digits take the MD5 path; anything else goes to the slow-hash
  // check.
  if (md5Form.match(stored).hasMatch()) {
    auto digest = textMd5(password);
    const bool ok = digest && *digest == stored;
    if (ok && legacy)
      *legacy = true;
    return ok;
  }
  auto bytes = toGbk(password);
  if (!bytes || sodium_init() < 0)
    return false;
  const QByteArray s = stored.toLatin1();
  return crypto_pwhash_str_verify(s.constData(), bytes->constData(),
                                  static_cast<unsigned long long>(bytes->size())) == 0;
}

QString withoutApostrophes(const QString &typed) {
  QString text = typed;
  text.remove(QLatin1Char('\''));
  return text;
}

QString textMd5Result(const char *text) {
  // A null pointer is digested as the empty text.
  return textMd5(QString::fromUtf8(text ? text : "")).value_or(QString());
}

} // namespace tc
