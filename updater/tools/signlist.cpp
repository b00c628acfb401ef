// tc_update_sign: the maker's tool for the update server.
//   tc_update_sign keygen <私钥文件>          makes a key pair; prints the public key for settings.ini
//   tc_update_sign sign <私钥文件> <update.txt>  writes the signature beside the list (+ ".sig")
//   tc_update_sign sign-archive <私钥文件> <安装文件>  the same for the full installer archive
#include "listsignature.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <fcntl.h>
#include <optional>
#include <sodium.h>
#include <unistd.h>

using namespace tc::updater;

namespace {

// Made on first use and kept for the life of the process, so every message goes through one stream
// per channel.
QTextStream &out() {
  static QTextStream s(stdout);
  return s;
}
QTextStream &err() {
  static QTextStream s(stderr);
  return s;
}

// Zeroes the bytes in place, for the text and key buffers that held the secret; an empty array is
// left alone.
void wipe(QByteArray &secret) {
  if (!secret.isEmpty())
    sodium_memzero(secret.data(), size_t(secret.size()));
}

int keygen(const QString &secretPath) {
  auto pair = generateKeyPair();
  if (!pair) {
    err() << "无法生成密钥\n";
    return 1;
  }
  // Owner-only from its creation, and never over an existing key: a lost secret key would leave
  // every installed updater refusing the new lists.
  const QByteArray path = QFile::encodeName(secretPath);
  // O_EXCL with O_CREAT fails when anything already has the name, and O_NOFOLLOW refuses a link
  // there; 0600 keeps the file owner-only from the moment it exists.
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // QFileInfo::exists follows links, so a dangling link at the path is caught by isSymLink() to
    // report "already exists" rather than "cannot create".
    err() << (QFileInfo::exists(secretPath) || QFileInfo(secretPath).isSymLink()
                  ? "私钥文件已存在，未改动："
                  : "无法创建私钥文件：")
          << secretPath << "\n";
    wipe(pair->secretKey);
    return 1;
  }
  QByteArray text = pair->secretKey.toBase64() + '\n';
  // A short write counts as a failure just like an error.
  const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
  // fsync comes before close, so success is reported only once the key is on disk.
  const bool closed = ::fsync(fd) == 0 && ::close(fd) == 0;
  wipe(text);
  wipe(pair->secretKey);
  if (!written || !closed) {
    ::unlink(path.constData());
    err() << "无法写入私钥文件：" << secretPath << "\n";
    return 1;
  }
  // Only the public key is printed; the secret stays in its file.
  out() << "私钥已写入 " << secretPath << "（只有本人可读；不要放到升级服务器上）。\n"
        << "把下面一行写进每个安装的 settings.ini 的 [update] 一节：\n"
        << "public_key=" << pair->publicKey.toBase64() << "\n";
  return 0;
}

// The secret key from its file; nullopt (and the reason on stderr) when it cannot be used.
std::optional<QByteArray> readSecretKey(const QString &secretPath) {
  QFile secretFile(secretPath);
  if (!secretFile.open(QIODevice::ReadOnly)) {
    err() << "无法读取私钥文件：" << secretPath << "\n";
    return std::nullopt;
  }
  // At most 4096 bytes are read; whether they form a key is left to decodeSecretKey().
  QByteArray text = secretFile.read(4096);
  auto secret = decodeSecretKey(text);
  wipe(text);
  if (!secret)
    err() << "私钥文件无效：" << secretPath << "\n";
  return secret;
}

bool writeSignature(const QString &sigPath, const QByteArray &signature) {
  QSaveFile sig(sigPath);
  // QSaveFile writes to a temporary file and commit() puts it in place, so an earlier signature is
  // replaced only by a complete one.
  if (!sig.open(QIODevice::WriteOnly) || sig.write(signature) != signature.size() || !sig.commit()) {
    err() << "无法写入签名文件：" << sigPath << "\n";
    return false;
  }
  return true;
}

int sign(const QString &secretPath, const QString &listPath) {
  auto secret = readSecretKey(secretPath);
  if (!secret)
    return 1;
  QFile list(listPath);
  if (!list.open(QIODevice::ReadOnly)) {
    err() << "无法读取升级列表：" << listPath << "\n";
    wipe(*secret);
    return 1;
  }
  const QByteArray bytes = list.readAll();
  const QByteArray signature = signList(bytes, *secret);
  // The public key is derived while the secret is still intact; the secret is wiped right after.
  const QByteArray publicKey = publicKeyOf(*secret);
  wipe(*secret);
  // An empty list is refused even if signing it succeeded.
  if (signature.isEmpty() || bytes.isEmpty()) {
    err() << "升级列表为空或无法签名：" << listPath << "\n";
    return 1;
  }
  const QString sigPath = listPath + QStringLiteral(".sig");
  if (!writeSignature(sigPath, signature))
    return 1;
  out() << "已签名：" << sigPath << "\n"
        << "对应的公钥：public_key=" << publicKey.toBase64() << "\n"
        << "把列表和签名以 update.txt 和 " << listSignatureName << " 为名一起放到升级服务器的网站根目录。"
        << "列表改动后必须重新签名。\n";
  return 0;
}

// The installer archive: read piece by piece, never whole into memory.
int signArchiveFile(const QString &secretPath, const QString &archivePath) {
  auto secret = readSecretKey(secretPath);
  if (!secret)
    return 1;
  QFile archive(archivePath);
  // An empty archive is refused before the secret is used at all.
  if (!archive.open(QIODevice::ReadOnly) || archive.size() == 0) {
    err() << "无法读取安装文件，或文件为空：" << archivePath << "\n";
    wipe(*secret);
    return 1;
  }
  // signArchive() reads the open file itself, so the archive is never loaded whole.
  const QByteArray signature = signArchive(&archive, *secret);
  const QByteArray publicKey = publicKeyOf(*secret);
  wipe(*secret);
  if (signature.isEmpty()) {
    err() << "无法签名安装文件：" << archivePath << "\n";
    return 1;
  }
  // The suffix comes from archiveSignatureSuffix, the same name the printed instructions give the
  // user.
  const QString sigPath = archivePath + QString::fromLatin1(archiveSignatureSuffix);
  if (!writeSignature(sigPath, signature))
    return 1;
  out() << "已签名：" << sigPath << "\n"
        << "对应的公钥：public_key=" << publicKey.toBase64() << "\n"
        << "把安装文件和它的签名文件（文件名加 " << archiveSignatureSuffix
        << "）一起放到升级服务器的网站根目录。安装文件改动后必须重新签名。\n";
  return 0;
}

} // namespace

// The subcommand is chosen by the exact number of arguments. Any other form prints the usage and
// returns 2, apart from 1 for a failed command.
int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == QLatin1String("keygen"))
    return keygen(args[2]);
  if (args.size() == 4 && args[1] == QLatin1String("sign"))
    return sign(args[2], args[3]);
  if (args.size() == 4 && args[1] == QLatin1String("sign-archive"))
    return signArchiveFile(args[2], args[3]);
  err() << "用法：tc_update_sign keygen <私钥文件>\n"
           "      tc_update_sign sign <私钥文件> <update.txt>\n"
           "      tc_update_sign sign-archive <私钥文件> <安装文件>\n";
  return 2;
}
