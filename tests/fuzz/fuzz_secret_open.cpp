// The secret opener over arbitrary sealed text: it never opens anything that
// was not sealed under its key, opens what was, and never crashes. The first
// byte picks the case: open the rest as it is, seal and reopen the rest, or
// change one character of a sealed text at a place the rest chooses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/secret_cipher.h"
#include "fuzz_check.h"
#include "types/utf8.h"

namespace {

const vdb::SecretCipher& cipher() {
  static const vdb::SecretCipher c = *vdb::SecretCipher::from_key(std::string(32, '\x5a'));
  return c;
}

void open_as_is(std::string_view sealed) {
  vdb::Result<std::string> plain = cipher().decrypt_secret(sealed);
  if (plain.ok()) FUZZ_CHECK(vdb::is_valid_utf8(*plain));
  std::string kept = cipher().decrypt_or_keep(sealed);
  FUZZ_CHECK(plain.ok() ? kept == *plain : kept == sealed);

  vdb::Result<std::string> raw = vdb::decode_base64_strict(sealed);
  if (raw.ok()) {
    size_t pad = 0;
    while (pad < sealed.size() && sealed[sealed.size() - 1 - pad] == '=') ++pad;
    FUZZ_CHECK(sealed.size() % 4 == 0 && pad <= 2);
    FUZZ_CHECK(raw->size() == sealed.size() / 4 * 3 - pad);
  }
}

void seal_and_open(std::string_view plain) {
  vdb::Result<std::string> sealed = cipher().encrypt_secret(plain);
  FUZZ_CHECK(sealed.ok());
  vdb::Result<std::string> opened = cipher().decrypt_secret(*sealed);
  if (vdb::is_valid_utf8(plain)) {
    FUZZ_CHECK(opened.ok() && *opened == plain);
  } else {
    FUZZ_CHECK(!opened.ok() && opened.error() == "utf8 decode");
  }
}

void change_one(std::string_view rest) {
  if (rest.size() < 3) return;
  static const std::string sealed = *cipher().encrypt_secret("a stored password");
  std::string changed = sealed;
  size_t at = (static_cast<unsigned char>(rest[0]) << 8 | static_cast<unsigned char>(rest[1])) % changed.size();
  changed[at] = rest[2];
  vdb::Result<std::string> opened = cipher().decrypt_secret(changed);
  if (changed == sealed) {
    FUZZ_CHECK(opened.ok() && *opened == "a stored password");
  } else {
    FUZZ_CHECK(!opened.ok());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: open_as_is(rest); break;
    case 1: seal_and_open(rest); break;
    default: change_one(rest); break;
  }
  return 0;
}
