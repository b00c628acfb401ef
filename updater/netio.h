#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>

typedef void CURL;

namespace tc::updater {

// Every fetch is bounded: a server that streams without end or drips bytes cannot fill the disk
// or hold the updater forever.
struct Limits {
  qint64 maxBytes;        // larger bodies are refused, announced or not
  long minBytesPerSecond; // slower than this for slowSeconds: given up
  long slowSeconds;
  long maxSeconds;        // the whole request, connection included
};

enum class NetResult {
  Ok,
  Failed,    // no connection, refused login, cut transfer, missing file
  NotOk,     // the HTTP server answered, but not with 200
  TooLarge,  // more than maxBytes
  TooSlow,   // under the minimum speed, or over the time allowed
  Cancelled,
  Rejected,  // arrived whole, but the caller's check refused it
  DiskFull,  // the file being written found no room on its disk
};

// Whether a failed write's error (an errno) says that its disk has no room left.
inline bool noRoomLeft(int error) { return error == ENOSPC || error == EDQUOT; }

// A host name or IPv4 address as the update settings hold it: letters, digits, ".", "-", "_".
// Anything else (a scheme, a path, credentials, a port) is refused before a URL is built.
bool isValidHost(const QString &host);
// "http://host[:port]/" + the percent-encoded path (path given without the leading "/").
QByteArray httpUrl(const QString &host, int port, const QString &path);

// Reads a whole HTTP resource into memory (status 200 only, no redirects).
NetResult httpGet(const QByteArray &url, QByteArray *body, const Limits &limits,
                  const std::atomic_bool *cancel = nullptr);

// One FTP login on the update host, reused for every file of a transfer: active mode, binary.
// The password is handed to libcurl as its own option, never through the URL.
class FtpLink {
public:
  FtpLink();
  ~FtpLink();
  FtpLink(const FtpLink &) = delete;
  FtpLink &operator=(const FtpLink &) = delete;

  // Closes an open link first; true once the server accepted the login.
  bool open(const QString &host, int port, const QString &user, const QString &password,
            QString *error = nullptr, const std::atomic_bool *cancel = nullptr);
  // Fetches serverFolder + name into the already open file descriptor; every transfer starts
  // from the account's starting folder and changes into each folder of serverFolder in turn.
  // Folder and file names go out in GBK, the encoding the list and the server use.
  NetResult fetch(const QString &serverFolder, const QString &name, int fd, const Limits &limits,
                  const std::atomic_bool *cancel = nullptr);
  void close();
  bool isOpen() const { return curl_ != nullptr; }

private:
  CURL *curl_ = nullptr;
  QByteArray base_;
};

// A background HTTP download into a file, with the counters the progress display reads.
struct DownloadCounters {
  std::atomic<int64_t> total{0};    // 0 until the server told the size
  std::atomic<int64_t> received{0};
  std::atomic_bool cancel{false};
};
// Runs on the calling thread until the download ends. The body goes to partPath; on success
// (status 200, every announced byte received, and accept says yes to the file as written, given
// as an open descriptor) it is renamed to finalPath, else removed. onSize is called once when the
// size becomes known.
NetResult download(const QByteArray &url, const QString &partPath, const QString &finalPath,
                   const Limits &limits, DownloadCounters *counters,
                   const std::function<void(int64_t)> &onSize,
                   const std::function<bool(int fd)> &accept);

} // namespace tc::updater
