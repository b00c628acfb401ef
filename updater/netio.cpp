#include "netio.h"

#include <QFile>
#include <QUrl>
#include <curl/curl.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace tc::updater {
namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int cancelCheck(void *clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto *cancel = static_cast<const std::atomic_bool *>(clientp);
  return cancel && cancel->load() ? 1 : 0;
}

size_t writeToFd(char *data, size_t size, size_t count, void *userdata) {
  const int fd = *static_cast<int *>(userdata);
  const size_t total = size * count;
  size_t done = 0;
  while (done < total) {
    const ssize_t n = ::write(fd, data + done, total - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return 0; // makes libcurl stop with a write error
    }
    done += size_t(n);
  }
  return total;
}

struct Buffer {
  QByteArray *body;
  qint64 max;
};
size_t writeToBuffer(char *data, size_t size, size_t count, void *userdata) {
  auto *b = static_cast<Buffer *>(userdata);
  const size_t total = size * count;
  if (b->body->size() + qint64(total) > b->max)
    return 0;
  b->body->append(data, qsizetype(total));
  return total;
}

// Options every request of the updater shares: direct connection (no proxy from the
// environment), bounded waits, no redirects, one protocol only.
void commonOptions(CURL *c, const char *protocol, const std::atomic_bool *cancel) {
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocol);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, cancelCheck);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic_bool *>(cancel));
}

QString curlError(CURLcode code) { return QString::fromUtf8(curl_easy_strerror(code)); }

QByteArray encodePath(const QString &path) { return QUrl::toPercentEncoding(path, "/"); }

} // namespace

bool isValidHost(const QString &host) {
  if (host.isEmpty() || host.size() > 253)
    return false;
  for (QChar ch : host) {
    const char16_t u = ch.unicode();
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                    u == '.' || u == '-' || u == '_';
    if (!ok)
      return false;
  }
  return true;
}

QByteArray httpUrl(const QString &host, int port, const QString &path) {
  QByteArray url = "http://" + host.toLatin1();
  if (port != 80)
    url += ':' + QByteArray::number(port);
  return url + '/' + encodePath(path);
}

bool httpGet(const QByteArray &url, QByteArray *body, qint64 maxBytes, QString *error,
             const std::atomic_bool *cancel) {
  globalInit();
  body->clear();
  CURL *c = curl_easy_init();
  if (!c) {
    if (error)
      *error = QStringLiteral("libcurl");
    return false;
  }
  Buffer buffer{body, maxBytes};
  commonOptions(c, "http", cancel);
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeToBuffer);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &buffer);
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK || status != 200) {
    if (error)
      *error = rc != CURLE_OK ? curlError(rc) : QStringLiteral("HTTP %1").arg(status);
    body->clear();
    return false;
  }
  return true;
}

FtpLink::FtpLink() { globalInit(); }
FtpLink::~FtpLink() { close(); }

void FtpLink::close() {
  if (curl_)
    curl_easy_cleanup(curl_);
  curl_ = nullptr;
  base_.clear();
}

bool FtpLink::open(const QString &host, int port, const QString &user, const QString &password,
                   QString *error, const std::atomic_bool *cancel) {
  close();
  if (!isValidHost(host)) {
    if (error)
      *error = QStringLiteral("invalid host");
    return false;
  }
  curl_ = curl_easy_init();
  if (!curl_)
    return false;
  base_ = "ftp://" + host.toLatin1() + ':' + QByteArray::number(port) + '/';
  const QByteArray u = (user.isEmpty() ? QStringLiteral("anonymous") : user).toUtf8();
  const QByteArray p = password.toUtf8();
  commonOptions(curl_, "ftp", cancel);
  curl_easy_setopt(curl_, CURLOPT_USERNAME, u.constData());
  curl_easy_setopt(curl_, CURLOPT_PASSWORD, p.constData());
  curl_easy_setopt(curl_, CURLOPT_FTPPORT, "-"); // active mode on the control connection's address
  curl_easy_setopt(curl_, CURLOPT_ACCEPTTIMEOUT_MS, 15000L);
  curl_easy_setopt(curl_, CURLOPT_FTP_RESPONSE_TIMEOUT, 30L);
  curl_easy_setopt(curl_, CURLOPT_TRANSFERTEXT, 0L);
  // Log in and stay connected: a request without body on the starting folder.
  curl_easy_setopt(curl_, CURLOPT_URL, base_.constData());
  curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
  const CURLcode rc = curl_easy_perform(curl_);
  if (rc != CURLE_OK) {
    if (error)
      *error = curlError(rc);
    close();
    return false;
  }
  return true;
}

bool FtpLink::fetch(const QString &serverFolder, const QString &name, int fd, QString *error,
                    const std::atomic_bool *cancel) {
  if (!curl_)
    return false;
  QByteArray url = base_;
  for (const QString &part : serverFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    url += QUrl::toPercentEncoding(part) + '/';
  url += QUrl::toPercentEncoding(name);
  int target = fd;
  curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, const_cast<std::atomic_bool *>(cancel));
  curl_easy_setopt(curl_, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, writeToFd);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &target);
  const CURLcode rc = curl_easy_perform(curl_);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, nullptr);
  if (rc != CURLE_OK) {
    if (error)
      *error = curlError(rc);
    return false;
  }
  return true;
}

namespace {
struct DownloadState {
  int fd;
  DownloadCounters *counters;
  const std::function<void(int64_t)> *onSize;
  bool sizeReported = false;
};

int downloadProgress(void *clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto *s = static_cast<DownloadState *>(clientp);
  s->counters->received = int64_t(dlnow);
  if (dltotal > 0 && !s->sizeReported) {
    s->sizeReported = true;
    s->counters->total = int64_t(dltotal);
    if (*s->onSize)
      (*s->onSize)(int64_t(dltotal));
  }
  return s->counters->cancel.load() ? 1 : 0;
}
} // namespace

bool download(const QByteArray &url, const QString &partPath, const QString &finalPath,
              DownloadCounters *counters, const std::function<void(int64_t)> &onSize,
              QString *error) {
  globalInit();
  QFile::remove(partPath);
  const QByteArray part = QFile::encodeName(partPath);
  const int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error)
      *error = QStringLiteral("cannot write %1").arg(partPath);
    return false;
  }
  CURL *c = curl_easy_init();
  if (!c) {
    ::close(fd);
    QFile::remove(partPath);
    return false;
  }
  DownloadState state{fd, counters, &onSize};
  int target = fd;
  commonOptions(c, "http", &counters->cancel);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, downloadProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeToFd);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &target);
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t got = 0;
  curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &got);
  curl_easy_cleanup(c);
  counters->received = int64_t(got);
  const int64_t total = counters->total.load();
  bool ok = rc == CURLE_OK && status == 200 && (total == 0 || int64_t(got) == total);
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok)
    ok = std::rename(part.constData(), QFile::encodeName(finalPath).constData()) == 0;
  if (!ok) {
    if (error)
      *error = rc != CURLE_OK ? curlError(rc) : QStringLiteral("HTTP %1").arg(status);
    QFile::remove(partPath);
  }
  return ok;
}

} // namespace tc::updater
