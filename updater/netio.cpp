/*
 * Carries the updater's network transfers over libcurl. These are HTTP GETs into memory, an FTP
 * login kept open for fetches into a caller's descriptor, and an HTTP download to a part file.
 * That part file is synced, optionally accepted by a caller check and renamed into place. Every
 * request shares commonOptions and applyLimits, whose Sink callback enforces the byte cap.
 * resultOf maps libcurl's code and the Sink's flags onto NetResult in a fixed order.
 */
#include "netio.h"
#include "gbk.h"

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

// The login on the starting folder: a few answers, nothing to transfer.
constexpr Limits kLoginLimits{0, 1, 30, 60};

// Every entry point calls this, and call_once keeps curl_global_init to one run even when several
// threads start transfers.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A non-zero return aborts with CURLE_ABORTED_BY_CALLBACK, which resultOf maps to Cancelled; a
// null flag never cancels.
int cancelCheck(void *clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto *cancel = static_cast<const std::atomic_bool *>(clientp);
  return cancel && cancel->load() ? 1 : 0;
}

// Where a body goes: a file descriptor or memory, never more than max bytes.
struct Sink {
  int fd = -1;
  QByteArray *body = nullptr;
  qint64 max = 0;
  qint64 written = 0;
  bool tooLarge = false;
  int writeError = 0; // errno of a failed write to fd
};

// The cap is checked before writing, so a chunk that would pass it is refused whole: with max 100
// and 90 written, a 20-byte chunk writes nothing. Short writes are continued and EINTR is retried;
// any other errno is kept for resultOf.
size_t writeToSink(char *data, size_t size, size_t count, void *userdata) {
  auto *s = static_cast<Sink *>(userdata);
  const size_t total = size * count;
  if (s->written + qint64(total) > s->max) {
    s->tooLarge = true;
    return 0; // makes libcurl stop with a write error
  }
  if (s->body) {
    s->body->append(data, qsizetype(total));
  } else {
    size_t done = 0;
    while (done < total) {
      const ssize_t n = ::write(s->fd, data + done, total - done);
      if (n < 0) {
        if (errno == EINTR)
          continue;
        s->writeError = errno;
        return 0;
      }
      done += size_t(n);
    }
  }
  s->written += qint64(total);
  return total;
}

// Options every request of the updater shares: direct connection (no proxy from the
// environment), no redirects, one protocol only.
void commonOptions(CURL *c, const char *protocol, const std::atomic_bool *cancel) {
  // NOSIGNAL keeps libcurl's timeouts from using signals in worker threads, and the empty PROXY
  // turns off proxies from the environment. NOPROGRESS 0 is what makes libcurl call the progress
  // callback at all.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocol);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, cancelCheck);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic_bool *>(cancel));
}

void applyLimits(CURL *c, const Limits &limits, Sink *sink) {
  // An announced size over the limit is refused before the body starts; the sink counts the rest.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBytes));
  // Falling below minBytesPerSecond for slowSeconds, or passing maxSeconds in all, ends with
  // CURLE_OPERATION_TIMEDOUT, which resultOf reports as TooSlow.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.minBytesPerSecond);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.slowSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.maxSeconds);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeToSink);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, sink);
}

// A failed disk write also surfaces as a libcurl write error, so the Sink's errno is looked at
// first; a refused oversize write is caught by tooLarge before the generic Failed.
NetResult resultOf(CURLcode rc, const Sink &sink) {
  if (rc == CURLE_OK)
    return NetResult::Ok;
  if (noRoomLeft(sink.writeError))
    return NetResult::DiskFull;
  if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
    return NetResult::TooLarge;
  if (rc == CURLE_OPERATION_TIMEDOUT)
    return NetResult::TooSlow;
  if (rc == CURLE_ABORTED_BY_CALLBACK)
    return NetResult::Cancelled;
  return NetResult::Failed;
}

QByteArray encodePath(const QString &path) { return QUrl::toPercentEncoding(path, "/"); }

} // namespace

// Accepts only ASCII letters, digits, '.', '-' and '_' up to 253 characters, so toLatin1 loses
// nothing and no ':', '/' or '@' can change the URL built around the host.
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

// A transfer that succeeded with a status other than 200 becomes NotOk; any non-Ok result leaves
// body empty, so callers only see a 200 reply's bytes.
NetResult httpGet(const QByteArray &url, QByteArray *body, const Limits &limits,
                  const std::atomic_bool *cancel) {
  globalInit();
  body->clear();
  CURL *c = curl_easy_init();
  if (!c)
    return NetResult::Failed;
  Sink sink;
  sink.body = body;
  sink.max = limits.maxBytes;
  commonOptions(c, "http", cancel);
  applyLimits(c, limits, &sink);
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  NetResult result = resultOf(rc, sink);
  if (result == NetResult::Ok && status != 200)
    result = NetResult::NotOk;
  if (result != NetResult::Ok)
    body->clear();
  return result;
}

FtpLink::FtpLink() { globalInit(); }
FtpLink::~FtpLink() { close(); }

void FtpLink::close() {
  if (curl_)
    curl_easy_cleanup(curl_);
  curl_ = nullptr;
  base_.clear();
}

// One easy handle is kept so later fetches reuse the logged-in control connection. An empty user
// logs in as anonymous, and the body-less request on the starting folder performs the login.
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
  Sink nothing;
  applyLimits(curl_, kLoginLimits, &nothing);
  curl_easy_setopt(curl_, CURLOPT_URL, base_.constData());
  curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
  const CURLcode rc = curl_easy_perform(curl_);
  // The Sink is local to this call, so the handle must not keep pointing at it.
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, nullptr);
  if (rc != CURLE_OK) {
    if (error)
      *error = QString::fromUtf8(curl_easy_strerror(rc));
    close();
    return false;
  }
  return true;
}

// Builds the URL from the GBK bytes of each part: folder /a//b/ and name x give base_ + a/b/x,
// each part percent-encoded and empty parts dropped. A part that GBK cannot hold fails the fetch.
NetResult FtpLink::fetch(const QString &serverFolder, const QString &name, int fd,
                         const Limits &limits, const std::atomic_bool *cancel) {
  if (!curl_)
    return NetResult::Failed;
  // The list's names are GBK; a server that keeps its names in GBK finds them only by those bytes
  // (libcurl sends the percent-decoded bytes as they are).
  QByteArray url = base_;
  QStringList parts = serverFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  parts << name;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const std::optional<QByteArray> gbk = toGbk(parts[i]);
    if (!gbk)
      return NetResult::Failed;
    url += gbk->toPercentEncoding();
    if (i + 1 < parts.size())
      url += '/';
  }
  Sink sink;
  sink.fd = fd;
  sink.max = limits.maxBytes;
  // Each fetch installs its own cancel flag, and NOBODY, set by open, is cleared for a real
  // transfer.
  curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, const_cast<std::atomic_bool *>(cancel));
  applyLimits(curl_, limits, &sink);
  curl_easy_setopt(curl_, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
  const CURLcode rc = curl_easy_perform(curl_);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, nullptr);
  return resultOf(rc, sink);
}

namespace {
struct DownloadState {
  DownloadCounters *counters;
  const std::function<void(int64_t)> *onSize;
  bool sizeReported = false;
};

// received follows every progress call; the total is recorded and passed to onSize once, at the
// first call that knows it.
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

// Any old part file is removed and a new one is created with O_EXCL and O_NOFOLLOW, so the write
// never goes through an existing file or link.
NetResult download(const QByteArray &url, const QString &partPath, const QString &finalPath,
                   const Limits &limits, DownloadCounters *counters,
                   const std::function<void(int64_t)> &onSize,
                   const std::function<bool(int fd)> &accept) {
  globalInit();
  QFile::remove(partPath);
  const QByteArray part = QFile::encodeName(partPath);
  const int fd = ::open(part.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0)
    return NetResult::Failed;
  CURL *c = curl_easy_init();
  if (!c) {
    ::close(fd);
    QFile::remove(partPath);
    return NetResult::Failed;
  }
  DownloadState state{counters, &onSize};
  Sink sink;
  sink.fd = fd;
  sink.max = limits.maxBytes;
  commonOptions(c, "http", &counters->cancel);
  applyLimits(c, limits, &sink);
  // Replaces commonOptions' progress callback so received bytes and the size reach counters;
  // cancel is still read from counters.
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, downloadProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t got = 0;
  curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &got);
  curl_easy_cleanup(c);
  counters->received = int64_t(got);
  const int64_t total = counters->total.load();
  NetResult result = resultOf(rc, sink);
  if (result == NetResult::Ok && status != 200)
    result = NetResult::NotOk;
  // A transfer that ends cleanly but short of its announced size counts as failed, for example 800
  // bytes of an announced 1000.
  if (result == NetResult::Ok && total != 0 && int64_t(got) != total)
    result = NetResult::Failed;
  const bool synced = ::fsync(fd) == 0;
  const int syncError = synced ? 0 : errno;
  // The file is flushed before accept reads it; a refusal while cancel is set counts as Cancelled,
  // not Rejected.
  if (result == NetResult::Ok && synced && accept && !accept(fd))
    result = counters->cancel.load() ? NetResult::Cancelled : NetResult::Rejected;
  const bool closed = ::close(fd) == 0;
  const int closeError = closed ? 0 : errno;
  // Only a synced, closed and renamed file stays Ok. A sync, close or rename error becomes
  // DiskFull when noRoomLeft says so and Failed otherwise, and every non-Ok result removes the
  // part file.
  if (result == NetResult::Ok) {
    int error = !synced ? syncError : !closed ? closeError : 0;
    if (synced && closed && std::rename(part.constData(), QFile::encodeName(finalPath).constData()) != 0)
      error = errno == 0 ? EIO : errno;
    if (!synced || !closed || error != 0)
      result = noRoomLeft(error) ? NetResult::DiskFull : NetResult::Failed;
  }
  if (result != NetResult::Ok)
    QFile::remove(partPath);
  return result;
}

} // namespace tc::updater
