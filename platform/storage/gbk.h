#pragma once
#include "tc_export.h"
#include <QByteArray>
#include <QString>
#include <optional>

namespace tc {

// The system's texts are GBK (code page 936) byte strings: lengths and digests count GBK bytes.
// A character that GBK cannot hold is an error, never a "?".
TC_API std::optional<QByteArray> toGbk(const QString &text);
// Invalid bytes give nullopt rather than replacement characters.
TC_API std::optional<QString> fromGbk(const QByteArray &bytes);
// Byte length in GBK; -1 when the text cannot be encoded.
TC_API int gbkLength(const QString &text);

} // namespace tc
