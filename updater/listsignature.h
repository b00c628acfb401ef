#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>

class QIODevice;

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

// The installer archive (up to 1 GiB) is signed in the pre-hashed form of Ed25519 (Ed25519ph),
// which reads the file piece by piece instead of holding it in memory; its detached signature
// lies beside it as the archive's name + ".sig", base64 as well. The two forms never accept each
// other's signatures, so a list's signature cannot pass for an archive's, nor the reverse.
inline constexpr char archiveSignatureSuffix[] = ".sig";
// The signature's 64 bytes from its base64 text; nullopt when it is not one.
std::optional<QByteArray> decodeSignature(const QByteArray &signatureText);
// True only when signature (64 bytes) is publicKey's archive signature of the whole of file,
// read from its start. False as soon as *cancel is set.
bool verifyArchive(QIODevice *file, const QByteArray &signature, const QByteArray &publicKey,
                   const std::atomic_bool *cancel = nullptr);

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
// The archive signature file's text, read from file's start; empty when the file cannot be read.
QByteArray signArchive(QIODevice *file, const QByteArray &secretKey);

} // namespace tc::updater
