// What the AI service and the maker's service send back, over arbitrary bytes:
// the chat answer reader, the SQL fence stripper, the update manifest reader,
// the version comparison and the feedback payload reader never crash, and what
// they accept survives a round trip.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/chat.h"
#include "ai/maker_service.h"
#include "fuzz_check.h"
#include "types/json.h"
#include "types/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  std::string body;
  vdb::append_utf8_lossy(body, raw);

  vdb::Result<std::string> answer = vdb::read_chat_answer(body);
  if (!answer.ok()) FUZZ_CHECK(!answer.error().empty());

  // The stripped text is always a piece of the answer.
  const std::string stripped = vdb::strip_sql_fence(raw);
  FUZZ_CHECK(raw.find(stripped) != std::string::npos);

  vdb::Result<vdb::LatestManifest> manifest = vdb::latest_manifest_from_json(raw);
  if (manifest.ok()) {
    vdb::UpdateInfo info{"1.3.0", manifest->version, vdb::version_is_newer(manifest->version, "1.3.0"),
                         manifest->url, manifest->notes};
    vdb::Result<vdb::Json> written = vdb::parse_json(vdb::update_info_to_json(info));
    FUZZ_CHECK(written.ok() || !vdb::is_valid_utf8(raw));
  }

  // Split the input in two versions: the comparison is a strict order.
  const size_t cut = raw.find('|');
  const std::string a = raw.substr(0, cut);
  const std::string b = cut == std::string::npos ? std::string() : raw.substr(cut + 1);
  FUZZ_CHECK(!(vdb::version_is_newer(a, b) && vdb::version_is_newer(b, a)));
  FUZZ_CHECK(!vdb::version_is_newer(a, a));

  vdb::Result<vdb::Json> parsed = vdb::parse_json(raw);
  if (parsed.ok()) {
    vdb::Result<vdb::FeedbackPayload> p = vdb::read_feedback_payload(*parsed);
    if (p.ok()) {
      vdb::Result<vdb::Json> sent = vdb::parse_json(vdb::feedback_payload_to_json(*p));
      FUZZ_CHECK(sent.ok());
      vdb::Result<vdb::FeedbackPayload> again = vdb::read_feedback_payload(*sent);
      FUZZ_CHECK(again.ok() && again->message == p->message && again->platform == p->platform);
    }
  }
  return 0;
}
