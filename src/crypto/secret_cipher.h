// AES-256-GCM sealing of stored secrets (connection passwords, the AI key)
// and the key file `key.bin` that holds the 32-byte key. A SealedSecret is
// Base64(12-byte nonce || ciphertext || 16-byte tag); the empty secret is the
// empty text. A SecretCipher is immutable once built and safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "types/result.h"

namespace vdb {

class SecretCipher {
 public:
  // A cipher over exactly 32 key bytes; any other length fails with
  // "key file has unexpected length".
  static Result<SecretCipher> from_key(std::string_view key_bytes);

  // Seals `plain` under a fresh random nonce; the empty text stays empty.
  // Fails with "encrypt failed: " and the cipher's reason.
  Result<std::string> encrypt_secret(std::string_view plain) const;

  // Opens a SealedSecret; the empty text opens to the empty text. Fails with
  // "base64 decode", "ciphertext too short", "decrypt failed: ..." or "utf8 decode".
  Result<std::string> decrypt_secret(std::string_view sealed) const;

  // Opens `stored`, or gives it back unchanged when it cannot be opened (a key
  // saved in the clear, or sealed under another key file). Never fails.
  std::string decrypt_or_keep(std::string_view stored) const;

 private:
  SecretCipher() = default;
  std::array<uint8_t, 32> key_{};
};

// Strict standard Base64 (RFC 4648 alphabet, canonical "=" padding, zero
// unused bits, nothing else). Returns the bytes or "base64 decode".
Result<std::string> decode_base64_strict(std::string_view text);

// Loads `key.bin` from `data_dir`, creating the directory (0700) and the file
// (0600, 32 random bytes) when the file does not exist; an existing file is
// never rewritten. Fails with "reading key file: ...", "writing key file: ...",
// "cannot create the data folder DIR: ..." or "key file has unexpected length".
Result<SecretCipher> load_or_create_key(const std::filesystem::path& data_dir);

}  // namespace vdb
