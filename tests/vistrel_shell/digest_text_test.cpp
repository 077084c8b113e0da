/*
 * Checks three text helpers against fixed expected strings: MD5 digests as lower-case hex, percent
 * escapes made in place in UTF-16 text, and the system's name read from an os-release file. The
 * tests share no objects; those that need an input file write it under testenv::home() first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/url_encode.h"
#include "tests/support/test_env.h"
#include "vistrel/shell_core/md5_digest.h"
#include "vistrel/shared/os_name.h"

namespace {

std::string md5_of(const std::string& text) {
    Md5Digest md5;
    md5.Update(text.data(), text.size());
    return md5.ToString();
}

TEST(Md5DigestTest, Rfc1321Suite) {
    EXPECT_EQ(md5_of(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_of("a"), "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(md5_of("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(md5_of("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
    // 62 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length, so the
    // padding runs into a second block.
    EXPECT_EQ(md5_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              "d174ab98d277d9f5a5611c2c9f419d9f");
    EXPECT_EQ(md5_of("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Md5DigestTest, DigestMidwayLetsTheMessageContinue) {
    Md5Digest md5;
    md5.Update("a", 1);
    EXPECT_EQ(md5.ToString(), "0cc175b9c0f1b6a831c399e269772661");
    // Reading the digest of "a" must leave the running state unpadded, or this would not come out
    // as the digest of "abc".
    md5.Update("bc", 2);
    EXPECT_EQ(md5.ToString(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5.ToString(), "900150983cd24fb0d6963f7d28e17f72");  // cached, not padded twice
    // Reset has to drop the cached text along with the state, since the digest of "abc" was just
    // read.
    md5.Reset();
    EXPECT_EQ(md5.ToString(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5DigestTest, StreamIsReadToItsEndAndClosed) {
    const auto file = testenv::home() / "AppUpgrade.zip";
    // 1,000,000 bytes are exactly 15,625 blocks of 64, so the padding fills a block of its own.
    std::ofstream(file, std::ios::binary) << std::string(1000000, 'a');
    std::ifstream in(file, std::ios::binary);
    Md5Digest md5;
    md5.Update(in);
    EXPECT_FALSE(in.is_open());
    EXPECT_EQ(md5.ToString(), "7707d6ae4e027c70eea2a935c2296f21");

    std::ifstream missing(testenv::home() / "missing.zip", std::ios::binary);
    md5.Reset();
    // A stream that never opened adds nothing, so its digest equals that of an empty message and
    // cannot tell the two apart.
    md5.Update(missing);
    EXPECT_EQ(md5.ToString(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(UrlEncodeTest, EscapesPercentOnceThenTheFormCharacters) {
    // Were "%" escaped last, "+" would become "%2B" and then "%252B". Spaces, line breaks and
    // non-ASCII text pass through unchanged.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"a%b+c&d=e?f", u"a%25b%2Bc%26d%3De%3Ff"},
        {u"%2B", u"%252B"},
        {u"++==", u"%2B%2B%3D%3D"},
        {u"line one\nзвук 声音 ok", u"line one\nзвук 声音 ok"},
        {u"", u""},
    };
    for (const auto& [input, expected] : cases) {
        std::u16string text = input;
        EXPECT_EQ(UrlEncode(&text), 0);
        EXPECT_EQ(text, expected);
    }
}

TEST(OsNameTest, ReadsOsRelease) {
    const auto file = (testenv::home() / "os-release").string();
    std::string name;
    // PRETTY_NAME wins over NAME even though it comes later, and the quotes are stripped.
    std::ofstream(file) << "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n";
    EXPECT_EQ(GetOsName(&name, file.c_str()), OS_TYPE_CURRENT);
    EXPECT_EQ(name, "Debian GNU/Linux 12 (bookworm)");

    std::ofstream(file) << "NAME=Fedora\n";
    EXPECT_EQ(GetOsName(&name, file.c_str()), OS_TYPE_CURRENT);
    EXPECT_EQ(name, "Fedora");

    EXPECT_EQ(GetOsName(&name, (file + ".missing").c_str()), OS_TYPE_CURRENT);
    EXPECT_EQ(name, "Linux");

    // The default path reads the machine's own file, so no particular name can be expected.
    EXPECT_EQ(GetOsName(&name), OS_TYPE_CURRENT);
    EXPECT_FALSE(name.empty());
}

}  // namespace
