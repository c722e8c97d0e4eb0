/*
 * Seals texts with AES-256-GCM and opens them again, and obtains the key from its file. A sealed
 * text is the base64 form of nonce, ciphertext and tag in that order. Opening runs the steps
 * backwards: strict base64, length checks, decryption with the tag check, then a UTF-8 check, and
 * a failure at any step gives an error instead of text. The empty string stands for "no secret"
 * and passes both ways unchanged.
 */
#include "crypto/secret_cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>

#include "types/utf8.h"
#include "types/file_io.h"
#include "types/json.h"

namespace vdb {

namespace {

// These sizes fix the stored format, so changing one makes existing key files or sealed texts
// unusable. A 5-byte secret becomes 12 + 5 + 16 = 33 bytes, which is 44 base64 characters.
constexpr size_t kKeyLen = 32;
constexpr size_t kNonceLen = 12;
constexpr size_t kTagLen = 16;

constexpr const char* kUnexpectedLength = "key file has unexpected length";

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx new_ctx() { return CipherCtx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

// The 6-bit value of a base64 character, or -1 for any other byte. "=" is among the others, so
// padding in the middle of a text is refused.
int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string encode_base64(const unsigned char* data, size_t len) {
  // One byte more than the text needs, because EVP_EncodeBlock also writes a terminating NUL. For
  // 4 input bytes that is 9, and the returned length 8 cuts it off again.
  std::string out(4 * ((len + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(len));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

Result<std::string> decode_base64_strict(std::string_view text) {
  const Error bad{"base64 decode"};
  if (text.size() % 4 != 0) return bad;
  size_t pad = 0;
  // Counts two "=" at most. In "A===" the third one stays among the data characters and fails the
  // loop below.
  if (!text.empty() && text.back() == '=') pad = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
  const size_t data_chars = text.size() - pad;
  for (size_t i = 0; i < data_chars; ++i) {
    if (base64_value(static_cast<unsigned char>(text[i])) < 0) return bad;
  }
  // "=" may only stand in the last quantum's last one or two places, and the
  // bits the last data character carries beyond the bytes must be zero, so
  // each byte string has exactly one accepted text.
  if (pad > 0) {
    if (data_chars % 4 < 2) return bad;
    int last = base64_value(static_cast<unsigned char>(text[data_chars - 1]));
    // With two "=", two characters carry 12 bits for one byte, leaving 4 spare; with one "=", 18
    // bits carry two bytes, leaving 2. "QQ==" passes since Q is 16 with its low four bits zero;
    // "QR==" is refused since R is 17.
    int unused_mask = pad == 2 ? 0x0F : 0x03;
    if ((last & unused_mask) != 0) return bad;
  }
  if (text.empty()) return std::string();
  // The text is now known to be canonical, which OpenSSL's decoder does not check.
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return bad;
  // OpenSSL counts padding as zero bytes: "QQ==" gives n = 3, and taking off pad = 2 leaves the
  // one real byte.
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

Result<SecretCipher> SecretCipher::from_key(std::string_view key_bytes) {
  // Checked before the copy, which reads exactly kKeyLen bytes from the view.
  if (key_bytes.size() != kKeyLen) return Error{kUnexpectedLength};
  SecretCipher c;
  std::memcpy(c.key_.data(), key_bytes.data(), kKeyLen);
  return c;
}

Result<std::string> SecretCipher::encrypt_secret(std::string_view plain) const {
  if (plain.empty()) return std::string();
  // EVP takes lengths as int; this limit keeps both the text and the whole buffer within that
  // range.
  if (plain.size() > static_cast<size_t>(INT_MAX) - kNonceLen - kTagLen) {
    return Error{"encrypt failed: text too long for the cipher"};
  }
  std::string buf(kNonceLen + plain.size() + kTagLen, '\0');
  auto* out = reinterpret_cast<unsigned char*>(buf.data());
  // GCM must not use one nonce twice under the same key, so each call draws a new one. Sealing the
  // same text twice therefore gives different results, and sealed texts cannot be compared for
  // equality.
  if (RAND_bytes(out, kNonceLen) != 1) return Error{"encrypt failed: the system random source failed"};

  CipherCtx ctx = new_ctx();
  int len = 0;
  // The order matters: choose the cipher, set the nonce length, then give key and nonce; the tag
  // exists only after the final step. GCM ciphertext is as long as the plain text, so the tag goes
  // at kNonceLen + plain.size(). `len` cannot serve for that, as the final call overwrites it.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key_.data(), out) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out + kNonceLen, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + kNonceLen + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, out + kNonceLen + plain.size()) != 1) {
    return Error{"encrypt failed: the cipher refused the text"};
  }
  return encode_base64(out, buf.size());
}

Result<std::string> SecretCipher::decrypt_secret(std::string_view sealed) const {
  if (sealed.empty()) return std::string();
  Result<std::string> raw = decode_base64_strict(sealed);
  if (!raw.ok()) return raw.take_error();
  const std::string& bytes = *raw;
  // Together the two checks require at least 28 bytes, without which the unsigned subtraction for
  // ct_len would wrap around. 33 bytes leave a ciphertext of 5.
  if (bytes.size() < kNonceLen) return Error{"ciphertext too short"};
  if (bytes.size() < kNonceLen + kTagLen) return Error{"decrypt failed: sealed text shorter than its tag"};

  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t ct_len = bytes.size() - kNonceLen - kTagLen;
  std::string plain(ct_len, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  // GCM's final step checks the tag in constant time.
  unsigned char tag[kTagLen];
  std::memcpy(tag, in + kNonceLen + ct_len, kTagLen);
  CipherCtx ctx = new_ctx();
  int len = 0;
  // DecryptUpdate already writes plain text before anything is verified; only the final call
  // compares the tag, which must be set by then. `plain` may not be used until the whole chain has
  // succeeded. A wrong key and altered data both end here with the same error.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key_.data(), in) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &len, in + kNonceLen, static_cast<int>(ct_len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + len, &len) != 1) {
    return Error{"decrypt failed: authentication tag mismatch"};
  }
  if (!is_valid_utf8(plain)) return Error{"utf8 decode"};
  return plain;
}

// Gives back the stored text itself when it does not open: "abc" has a length that is no multiple
// of 4, fails the base64 step and comes back as "abc". The caller cannot tell the two outcomes
// apart.
std::string SecretCipher::decrypt_or_keep(std::string_view stored) const {
  Result<std::string> r = decrypt_secret(stored);
  return r.ok() ? std::move(r).value() : std::string(stored);
}

// Only a missing file leads to a new key. One that cannot be read or has the wrong size is an
// error, since a replacement key could not open the secrets already saved.
Result<SecretCipher> load_or_create_key(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / "key.bin";
  Result<FileRead> read = read_whole_file(path);
  if (!read.ok()) return Error{"reading key file: " + read.error()};
  if (read->missing) {
    unsigned char key[kKeyLen];
    if (RAND_bytes(key, kKeyLen) != 1) return Error{"writing key file: the system random source failed"};
    // Without this the write below would only say "No such file or directory".
    if (Status made = create_private_dirs(data_dir); !made.ok()) {
      return Error{"cannot create the data folder " + data_dir.string() + ": " + made.error()};
    }
    Result<bool> created =
        create_file_once(path, std::string_view(reinterpret_cast<const char*>(key), kKeyLen));
    if (!created.ok()) return Error{"writing key file: " + created.error()};
    // True means this call made the file, so the bytes in memory are the stored key.
    if (*created) return SecretCipher::from_key(std::string_view(reinterpret_cast<const char*>(key), kKeyLen));
    // Another start created the file first: use its key, not ours.
    read = read_whole_file(path);
    if (!read.ok()) return Error{"reading key file: " + read.error()};
    // The file was there a moment ago but is gone again; this is reported rather than tried a
    // second time.
    if (read->missing) return Error{"reading key file: " + os_error_text(ENOENT)};
  }
  if (read->bytes.size() != kKeyLen) return Error{kUnexpectedLength};
  return SecretCipher::from_key(read->bytes);
}

}  // namespace vdb
