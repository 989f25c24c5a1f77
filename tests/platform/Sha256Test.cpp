/*
 * Holds the SHA-256 hasher to fixed digests for bytes given whole, in pieces and from a file, then
 * checks resetting and unreadable paths. One hasher serves all piece sizes of a case, so anything
 * left from an earlier round would spoil the next digest.
 */
#include "platform/Sha256.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Known digests, whether the bytes come whole, in pieces or from a file.
TEST(Sha256, GivesTheKnownDigestsHoweverTheBytesCome)
{
    // The 56-byte text fits one 64-byte block, but the padding and length no longer do, so a
    // second block is needed.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* hex;
    } cases[] = {
        {"nothing", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", QByteArray(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::Sha256::Of(c.bytes).toHex(), QByteArray(c.hex));
        platform::Sha256 hash;
        // Pieces of 7 bytes straddle the 64-byte blocks, and 65537 is one byte more than 64 KiB.
        // For the empty input nothing is added at all.
        for (qsizetype piece : {1, 7, 4096, 65537}) {
            for (qsizetype at = 0; at < c.bytes.size(); at += piece)
                hash.Add(QByteArrayView(c.bytes).sliced(at, qMin(piece, c.bytes.size() - at)));
            // The hasher starts again after each result.
            EXPECT_EQ(hash.Result().toHex(), QByteArray(c.hex)) << "pieces of " << piece;
        }
        const QString path = dir.filePath(QStringLiteral("bytes"));
        testsupport::WriteFile(path, c.bytes);
        EXPECT_EQ(platform::Sha256::OfFile(path).toHex(), QByteArray(c.hex));
    }
}

TEST(Sha256, ResetForgetsWhatWasAddedAndAnUnreadableFileHasNoDigest)
{
    platform::Sha256 hash;
    hash.Add("something else");
    hash.Reset();
    hash.Add("abc");
    EXPECT_EQ(hash.Result(), QCryptographicHash::hash("abc", QCryptographicHash::Sha256));
    QTemporaryDir dir;
    // Empty means no digest; an empty file would give 32 bytes.
    EXPECT_TRUE(platform::Sha256::OfFile(dir.filePath(QStringLiteral("missing"))).isEmpty());
    EXPECT_TRUE(platform::Sha256::OfFile(dir.path()).isEmpty()) << "a folder is no file";
}
