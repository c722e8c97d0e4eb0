/*
 * Checks how secrets are sealed under a 32-byte key, how strictly base64 is read, and how the key
 * file is created and reused. A sealed text is the base64 of a 12-byte nonce, the ciphertext and a
 * 16-byte tag; the tests build or bend such bytes, encode them with b64() and read them through
 * opened(), which turns success or failure into one string. Published vectors pin the layout
 * independently of the encrypting side. The key file tests work in temporary directories and
 * compare bytes, modes and error texts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "crypto/secret_cipher.h"
#include "test_support.h"

namespace vdb {
namespace {

namespace fs = std::filesystem;

std::string unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// A separate encoder lets the tests seal bytes of their own making. The uint8_t casts keep bytes
// from 0x80 up from being sign-extended into their neighbours. For example ff ef 73 gives the
// 6-bit values 63, 62, 61, 51, or "/+9z".
std::string b64(std::string_view bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  // One byte left over fills two characters and two left over fill three; the unused low bits stay
  // zero, as the strict decoder requires.
  if (i + 1 == bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// EXPECT is used because ASSERT returns without a value and so does not compile here.
SecretCipher cipher_with(std::string_view key) {
  Result<SecretCipher> c = SecretCipher::from_key(key);
  EXPECT_TRUE(c.ok());
  return std::move(c).value();
}

// The "ok:" prefix keeps a plaintext that reads like an error message apart from a real error.
std::string opened(const SecretCipher& c, std::string_view sealed) {
  Result<std::string> r = c.decrypt_secret(sealed);
  return r.ok() ? "ok:" + *r : r.error();
}

// GCM test vectors 13-15 of McGrew and Viega (the AES-GCM submission to NIST):
// 256-bit key, 96-bit IV, no additional data.
TEST(SecretCipherTest, OpensNistGcmVectors) {
  SecretCipher zero = cipher_with(std::string(32, '\0'));
  // Case 14: sixteen zero bytes (valid UTF-8).
  std::string sealed14 = b64(std::string(12, '\0') + unhex("cea7403d4d606b6e074ec5d3baf39d18") +
                             unhex("d0d1c8a799996bf0265b98b5d48ab919"));
  // The count constructor is needed, as a literal would end at its first zero byte.
  EXPECT_EQ(opened(zero, sealed14), "ok:" + std::string(16, '\0'));
  // Case 13: empty plaintext, tag only.
  EXPECT_EQ(opened(zero, b64(std::string(12, '\0') + unhex("530f8afbc74536b9a963b4f1c4cb738b"))), "ok:");

  // Case 15 authenticates, but its plaintext is not UTF-8.
  SecretCipher k15 = cipher_with(unhex("fef312da011a298e5a9f32d53636861ad4669669c93304e5672b857861f61647"));
  std::string sealed15 =
      b64(unhex("cafebabefacedbaddecaf888") +
          unhex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad") +
          unhex("b094dac5d93471bdec1a502270e3cc6c"));
  // This error shows that the tag was accepted and the UTF-8 check refused the plaintext.
  EXPECT_EQ(opened(k15, sealed15), "utf8 decode");
  // The same text under another key does not authenticate.
  EXPECT_EQ(opened(zero, sealed15).rfind("decrypt failed: ", 0), 0u);
}

TEST(SecretCipherTest, SealsAndOpens) {
  SecretCipher c = cipher_with(std::string(32, 'k'));
  Result<std::string> one = c.encrypt_secret("x");
  ASSERT_TRUE(one.ok());
  // 12 + 1 + 16 = 29 bytes make ten groups of four characters; the last group holds two bytes,
  // hence a single '='.
  EXPECT_EQ(one->size(), 40u);
  EXPECT_TRUE(one->ends_with("=") && !one->ends_with("=="));

  const std::string secret = "pässwörd 🐬";
  Result<std::string> a = c.encrypt_secret(secret);
  Result<std::string> b = c.encrypt_secret(secret);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b) << "every sealing draws a fresh nonce";
  EXPECT_EQ(opened(c, *a), "ok:" + secret);
  EXPECT_EQ(opened(c, *b), "ok:" + secret);
  // The size is in bytes: the secret has 15, and with 28 for nonce and tag that is 43, so 15
  // groups or 60 characters.
  EXPECT_EQ(a->size(), 4 * ((secret.size() + 28 + 2) / 3));

  // An empty secret is not sealed at all; it stays empty both ways.
  Result<std::string> empty = c.encrypt_secret("");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
  EXPECT_EQ(opened(c, ""), "ok:");
}

TEST(SecretCipherTest, RefusesEveryChangedByte) {
  SecretCipher c = cipher_with(std::string(32, 'k'));
  Result<std::string> sealed = c.encrypt_secret("hunter2");
  ASSERT_TRUE(sealed.ok());
  std::string raw = *decode_base64_strict(*sealed);
  for (size_t i = 0; i < raw.size(); ++i) {  // nonce, ciphertext and tag alike
    std::string bent = raw;
    bent[i] = static_cast<char>(bent[i] ^ 0x01);
    // The bent bytes are encoded afresh, so the base64 is valid and the refusal comes from
    // decryption.
    EXPECT_EQ(opened(c, b64(bent)).rfind("decrypt failed: ", 0), 0u) << "byte " << i;
  }
  // 11 bytes cannot hold the nonce. 12 and 27 pass that length check but lack a full 16-byte tag,
  // so they fail in decryption.
  EXPECT_EQ(opened(c, b64(raw.substr(0, 11))), "ciphertext too short");
  EXPECT_EQ(opened(c, b64(raw.substr(0, 12))).rfind("decrypt failed: ", 0), 0u);
  EXPECT_EQ(opened(c, b64(raw.substr(0, 27))).rfind("decrypt failed: ", 0), 0u);
  EXPECT_EQ(opened(c, *sealed + "\n"), "base64 decode");
  EXPECT_EQ(opened(c, "#" + sealed->substr(1)), "base64 decode");

  SecretCipher other = cipher_with(std::string(32, 'o'));
  EXPECT_EQ(opened(other, *sealed).rfind("decrypt failed: ", 0), 0u);
}

// Plain text with '-' is not base64, and a text sealed under another key fails to authenticate;
// both come back unchanged, so the caller gets no sign of the failure.
TEST(SecretCipherTest, DecryptOrKeepGivesBackWhatCannotBeOpened) {
  SecretCipher c = cipher_with(std::string(32, 'k'));
  EXPECT_EQ(c.decrypt_or_keep("sk-plain-key"), "sk-plain-key");
  EXPECT_EQ(c.decrypt_or_keep(""), "");
  EXPECT_EQ(c.decrypt_or_keep(*c.encrypt_secret("sk-1")), "sk-1");
  std::string foreign = *cipher_with(std::string(32, 'o')).encrypt_secret("sk-2");
  EXPECT_EQ(c.decrypt_or_keep(foreign), foreign);
}

TEST(Base64Test, StrictDecoding) {
  struct Case {
    const char* text;
    const char* want;  // hex of the bytes, or "bad"
  };
  const Case cases[] = {
      {"", ""},
      {"AAAA", "000000"},
      {"/+9z", "ffef73"},
      {"AA==", "00"},
      {"AAA=", "0000"},
      {"AB==", "bad"},     // unused bits set
      {"AAB=", "bad"},     // unused bits set
      {"AAA", "bad"},      // unpadded
      {"AA", "bad"},       // unpadded
      {"A===", "bad"},     // too much padding
      {"====", "bad"},
      {"AA=A", "bad"},     // padding inside
      {"AA==AAAA", "bad"},  // padding before the end
      {" AAA", "bad"},     // white space
      {"AAAA\n", "bad"},
      {"AA\nAA==", "bad"},
      {"AA-_", "bad"},     // URL alphabet
      {"AAAAA", "bad"},
  };
  for (const Case& c : cases) {
    Result<std::string> r = decode_base64_strict(c.text);
    std::string got = "bad";
    if (r.ok()) {
      got.clear();
      // unsigned char matters: a negative char would print as eight hex digits and be cut off by
      // buf.
      for (unsigned char ch : *r) {
        char buf[3];
        snprintf(buf, sizeof buf, "%02x", ch);
        got += buf;
      }
    } else {
      EXPECT_EQ(r.error(), "base64 decode");
    }
    EXPECT_EQ(got, c.want) << "input \"" << c.text << "\"";
  }
}

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `st` starts zeroed, so a failed stat gives mode 0 and the comparison fails. The mask drops the
// file type bits.
mode_t mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(KeyFileTest, CreatedOnceInAPrivateDirectoryAndReused) {
  test::TempDir tmp;
  fs::path dir = tmp.path() / "a" / "b";
  Result<SecretCipher> first = load_or_create_key(dir);
  ASSERT_TRUE(first.ok()) << first.error();
  fs::path key = dir / "key.bin";
  std::string bytes = file_bytes(key);
  EXPECT_EQ(bytes.size(), 32u);
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file left";

  std::string sealed = *first->encrypt_secret("s3cret");
  // The second load must read the stored key, or it could not open what the first cipher sealed.
  Result<SecretCipher> second = load_or_create_key(dir);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(file_bytes(key), bytes);
  EXPECT_EQ(opened(*second, sealed), "ok:s3cret");
}

// A file of the wrong length is refused, not replaced, even when it is empty.
TEST(KeyFileTest, WrongLengthStopsAndLeavesTheFile) {
  for (size_t len : {0u, 31u, 33u}) {
    test::TempDir tmp;
    std::string content(len, 'z');
    std::ofstream(tmp.path() / "key.bin", std::ios::binary) << content;
    Result<SecretCipher> r = load_or_create_key(tmp.path());
    ASSERT_FALSE(r.ok()) << len;
    EXPECT_EQ(r.error(), "key file has unexpected length");
    EXPECT_EQ(file_bytes(tmp.path() / "key.bin"), content);
  }
}

TEST(KeyFileTest, UnreadableKeyFileCarriesTheSystemError) {
  test::TempDir tmp;
  // A directory in place of the file makes the read fail for root as well, which removing
  // permissions would not.
  fs::create_directory(tmp.path() / "key.bin");
  Result<SecretCipher> r = load_or_create_key(tmp.path());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "reading key file: Is a directory (os error 21)");

}

TEST(KeyFileTest, DataFolderThatCannotBeCreatedIsNamedWithTheReason) {
  test::TempDir tmp;
  std::ofstream(tmp.path() / "plain-file") << "x";
  fs::create_directory(tmp.path() / "locked");
  // Without write permission the folder can be entered, but nothing can be created in it.
  fs::permissions(tmp.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    fs::path dir;
    std::string reason;
    bool needs_non_root;  // root may write into any folder
  } cases[] = {
      {tmp.path() / "plain-file" / "sub", "Not a directory (os error 20)", false},
      {tmp.path() / "locked" / "a" / "b", "Permission denied (os error 13)", true},
  };
  for (const Case& c : cases) {
    if (c.needs_non_root && ::geteuid() == 0) continue;
    Result<SecretCipher> r = load_or_create_key(c.dir);
    ASSERT_FALSE(r.ok()) << c.dir;
    // The message names the whole requested path, even where creation already fails at its parent
    // `a`.
    EXPECT_EQ(r.error(), "cannot create the data folder " + c.dir.string() + ": " + c.reason);
  }
  fs::permissions(tmp.path() / "locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace vdb
