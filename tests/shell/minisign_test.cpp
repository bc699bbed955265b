/*
 * Checks verify_minisign against signature files made by the test signer: a good file answers its
 * trusted comment, and each kind of failure answers its own message. The fixture parses the
 * signer's public key once, and a second signer stands for a different key.
 */
#include "shell/minisign.h"

#include <gtest/gtest.h>

#include "shell/minisign_signer.h"

namespace quorilo {
namespace {

// 20 bytes of head plus 5000 filler bytes make 5020 in all, so byte 100 lies in the filler.
const std::string kPackage = std::string("\x7f" "ELF the new program", 20) + std::string(5000, '\x42');

class Minisign : public ::testing::Test {
 protected:
  test::MinisignSigner signer;
  MinisignPublicKey key = *parse_minisign_public_key(signer.public_key());
};

TEST_F(Minisign, AValidSignatureVerifiesBothFormsAndAnswersItsTrustedComment) {
  // Both the prehashed and the plain form must verify.
  for (bool prehashed : {true, false}) {
    auto comment = verify_minisign(kPackage, signer.sign(kPackage, prehashed, "version:0.2.0"), key);
    ASSERT_TRUE(comment.ok()) << comment.error().message();
    EXPECT_EQ(*comment, "version:0.2.0");
  }
}

TEST_F(Minisign, OneChangedByteFails) {
  std::string changed = kPackage;
  changed[100] ^= 1;
  for (bool prehashed : {true, false}) {
    const auto status = verify_minisign(changed, signer.sign(kPackage, prehashed), key);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), "the update's signature does not match its contents");
  }
}

TEST_F(Minisign, AnotherKeyFails) {
  test::MinisignSigner other;
  const auto status = verify_minisign(kPackage, other.sign(kPackage), key);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "the update was signed with another key");
}

TEST_F(Minisign, AChangedTrustedCommentFails) {
  std::string file = test::unbase64(signer.sign(kPackage));
  const size_t at = file.find("file:quorilo-uploader");
  ASSERT_NE(at, std::string::npos);
  // The replacement has the same 21 characters, so the file keeps its layout and only the global
  // signature over the comment fails.
  file.replace(at, 21, "file:something-else!!");
  const auto status = verify_minisign(kPackage, test::base64(file), key);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "the update's signature comment was altered");
}

TEST_F(Minisign, UnreadableSignaturesFail) {
  const std::string valid = test::unbase64(signer.sign(kPackage));
  // Cases: empty, not base64, a single line, cut in half, and four lines whose base64 fields are
  // far too short.
  for (const std::string& signature :
       {std::string(""), std::string("not base64 !!"), test::base64("one line only\n"),
        test::base64(valid.substr(0, valid.size() / 2)), test::base64("a\nAAAA\ntrusted comment: x\nAAAA\n")}) {
    const auto status = verify_minisign(kPackage, signature, key);
    ASSERT_FALSE(status.ok()) << signature;
    EXPECT_EQ(status.error().message(), "the update's signature could not be read");
  }
}

TEST(MinisignKey, TheConfiguredKeyParsesAndBadKeysDoNot) {
  EXPECT_TRUE(parse_minisign_public_key(QUORILO_UPDATE_PUBKEY).ok());
  // 152 base64 characters decode to 114 bytes, what public_key() in the signer yields: a 57-byte
  // comment line, 56 characters for the 42-byte key record, and a newline.
  EXPECT_EQ(std::string(QUORILO_UPDATE_PUBKEY).size(), 152u);
  EXPECT_FALSE(parse_minisign_public_key("").ok());
  EXPECT_FALSE(parse_minisign_public_key("bm90IGEga2V5").ok());  // "not a key"
}

}  // namespace
}  // namespace quorilo
