/*
 * Tests the GBK conversions and the text digests. toGbk and fromGbk must round-trip text and
 * refuse characters or bytes that GBK cannot hold, and gbkLength counts encoded bytes or gives -1.
 * textMd5 gives 32 lowercase hex digits or nothing. verifyPassword accepts both argon2id hashes
 * and bare MD5 digests, and reports the digest form through its legacy flag.
 */
#include "digest.h"
#include "gbk.h"

#include <gtest/gtest.h>

using namespace tc;

TEST(Gbk, RoundTripsAndCountsBytes) {
  // Two double-byte characters plus four ASCII bytes make the 8 bytes checked below, and the
  // apostrophe must survive the round trip.
  const QString text = QStringLiteral("中文abc'");
  auto bytes = toGbk(text);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 8); // two bytes per Chinese character
  EXPECT_EQ(bytes->left(2), QByteArray("\xD6\xD0"));
  EXPECT_EQ(fromGbk(*bytes), text);
  EXPECT_EQ(gbkLength(QStringLiteral("信徒")), 4);
}

TEST(Gbk, RefusesWhatItCannotHold) {
  EXPECT_FALSE(toGbk(QString::fromUtf8("\xF0\x9F\x98\x80"))); // emoji
  EXPECT_EQ(gbkLength(QString::fromUtf8("a\xF0\x9F\x98\x80")), -1);
  EXPECT_FALSE(fromGbk(QByteArray("\xD6", 1))); // truncated double byte
}

TEST(Digest, MatchesKnownDigests) {
  struct Case {
    QString text;
    const char *md5;
  } cases[] = {
      {QString(), "d41d8cd98f00b204e9800998ecf8427e"},
      {QStringLiteral("中文"), "bcce109775e8e1972e9f5fcda3e12895"},
      {QStringLiteral("abc"), "900150983cd24fb0d6963f7d28e17f72"},
  };
  for (const Case &c : cases) {
    auto d = textMd5(c.text);
    ASSERT_TRUE(d) << c.text.toStdString();
    EXPECT_EQ(*d, QString::fromLatin1(c.md5)) << c.text.toStdString();
    EXPECT_EQ(d->size(), 32);
    // Comparing the digest with its own lowercase form fails if any hex digit is uppercase.
    EXPECT_EQ(*d, d->toLower());
  }
  EXPECT_FALSE(textMd5(QString::fromUtf8("\xF0\x9F\x98\x80")));
  EXPECT_NE(textMd5(QStringLiteral(" abc ")), textMd5(QStringLiteral("abc"))); // input is not trimmed
}

TEST(Passwords, SlowHashAndLegacyDigest) {
  auto h = hashPassword(QStringLiteral("秘密pw"));
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->startsWith(QStringLiteral("$argon2id$")));
  // legacy starts as true so that the next check proves verifyPassword clears it for an argon2id
  // hash.
  bool legacy = true;
  EXPECT_TRUE(verifyPassword(*h, QStringLiteral("秘密pw"), &legacy));
  EXPECT_FALSE(legacy);
  EXPECT_FALSE(verifyPassword(*h, QStringLiteral("秘密pw ")));

  const QString md5 = *textMd5(QStringLiteral("中文"));
  EXPECT_TRUE(verifyPassword(md5, QStringLiteral("中文"), &legacy));
  EXPECT_TRUE(legacy);
  EXPECT_FALSE(verifyPassword(md5, QStringLiteral("中")));
  EXPECT_FALSE(verifyPassword(QString(), QString())); // an empty stored password never signs in
  EXPECT_FALSE(verifyPassword(QStringLiteral("garbage"), QStringLiteral("garbage")));
}
