#pragma once
#include "tc_export.h"
#include <QString>
#include <optional>

namespace tc {

// 32 lowercase hex digits of the MD5 of the text's GBK bytes. The text is used as given
// (no trimming, no apostrophe removal). nullopt when the text has a character GBK cannot hold.
TC_API std::optional<QString> textMd5(const QString &text);
// MD5 of a file's bytes, read in pieces; nullopt when it cannot be read.
TC_API std::optional<QString> fileMd5(const QString &path);

// Stored password form: a salted slow hash (Argon2id string). Hashes the password's GBK bytes.
TC_API std::optional<QString> hashPassword(const QString &password);
// True when password matches stored, which may be the slow-hash string or a legacy 32-hex MD5
// digest. *legacy is set when stored was the MD5 form (the caller then rewrites it).
TC_API bool verifyPassword(const QString &stored, const QString &password, bool *legacy = nullptr);

// A typed name or password as the sign-in takes it and a password as it is digested: every "'"
// removed (sign-in, password change and new user alike).
TC_API QString withoutApostrophes(const QString &typed);
// The result of the 取文本MD5值 exports for a UTF-8 argument (null counts as ""): textMd5, or ""
// for a text GBK cannot hold.
TC_API QString textMd5Result(const char *text);

} // namespace tc
