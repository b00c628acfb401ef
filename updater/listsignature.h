#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace tc::updater {

// update.txt is signed by its maker with an Ed25519 key (libsodium); the detached signature lies
// beside it on the server as update.txt.sig. Keys and signatures travel as base64 text, so that a
// text-mode upload or an editor cannot damage them unnoticed.
inline constexpr char listSignatureName[] = "update.txt.sig";

// The maker's public key as settings.ini holds it; nullopt when it is not 32 bytes of base64.
std::optional<QByteArray> decodePublicKey(const QString &text);
// True only when signatureText (base64, surrounding blanks allowed) is publicKey's signature of
// exactly these bytes.
bool verifyList(const QByteArray &list, const QByteArray &signatureText, const QByteArray &publicKey);

// The maker's side.
struct KeyPair {
  QByteArray publicKey; // 32 bytes
  QByteArray secretKey; // 64 bytes
};
std::optional<KeyPair> generateKeyPair();
std::optional<QByteArray> decodeSecretKey(const QByteArray &text);
// The public key that belongs to a secret key.
QByteArray publicKeyOf(const QByteArray &secretKey);
// The signature file's text: base64 and a line end.
QByteArray signList(const QByteArray &list, const QByteArray &secretKey);

} // namespace tc::updater
