/*
 * Converts texts between UTF-8 and GBK (code page 936) through iconv. Any character that cannot be
 * converted fails the whole conversion; it is never dropped or replaced. toGbk, fromGbk and
 * gbkLength all pass through the single helper convert.
 */
#include "gbk.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace tc {
namespace {

// Converts the whole input or fails; iconv without //TRANSLIT or //IGNORE stops at the first
// character the target cannot hold.
std::optional<QByteArray> convert(const char *to, const char *from, const QByteArray &in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1))
    return std::nullopt;
  // A fixed output size. Should it run out, iconv returns -1 and the conversion fails instead of
  // being cut short.
  std::vector<char> out(static_cast<size_t>(in.size()) * 4 + 8);
  char *inPtr = const_cast<char *>(in.constData());
  size_t inLeft = static_cast<size_t>(in.size());
  char *outPtr = out.data();
  size_t outLeft = out.size();
  size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  if (r != static_cast<size_t>(-1))
    r = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  iconv_close(cd);
  // A leftover input count also counts as failure, so a conversion that stopped part way through
  // never returns part of the text.
  if (r == static_cast<size_t>(-1) || inLeft != 0)
    return std::nullopt;
  return QByteArray(out.data(), static_cast<qsizetype>(out.size() - outLeft));
}

} // namespace

std::optional<QByteArray> toGbk(const QString &text) {
  return convert("CP936", "UTF-8", text.toUtf8());
}

std::optional<QString> fromGbk(const QByteArray &bytes) {
  auto utf8 = convert("UTF-8", "CP936", bytes);
  if (!utf8)
    return std::nullopt;
  return QString::fromUtf8(*utf8);
}

int gbkLength(const QString &text) {
  auto b = toGbk(text);
  return b ? static_cast<int>(b->size()) : -1;
}

} // namespace tc
