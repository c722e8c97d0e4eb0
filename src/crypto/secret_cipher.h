// AES-256-GCM sealing of stored secrets (passwords, the AI key) and the key
// file that holds the 32-byte key. A SecretCipher is immutable after it is
// built and safe to use from any thread.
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
  // A cipher over exactly 32 key bytes; any other length fails.
  static Result<SecretCipher> from_key(std::string_view key_bytes);

  // Seals `plain` as Base64(nonce ‖ ciphertext ‖ tag); the empty text stays empty.
  // Fails only when the system random source fails.
  Result<std::string> seal(std::string_view plain) const;

  // Opens a sealed text; the empty text opens to the empty text. Fails on bad
  // Base64, a short text, or a tag that does not match.
  Result<std::string> open(std::string_view sealed) const;

 private:
  SecretCipher() = default;
  std::array<uint8_t, 32> key_{};
};

// Loads `key.bin` from `data_dir`, creating it with 32 random bytes when it does
// not exist. Returns the cipher or the key file's error text.
Result<SecretCipher> load_or_create_key(const std::filesystem::path& data_dir);

}  // namespace vdb
