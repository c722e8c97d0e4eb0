/*
 * Builds a chat request, sends it through http_send and takes the answer's text out of the JSON
 * reply. chat_completion checks the key, joins the address and gives stalls, time limits and
 * oversized answers their own messages; the body of a 2xx answer then goes to read_chat_answer.
 * strip_sql_fence is a separate step that chat_completion does not run, so its caller gets the
 * text with any fence still on it. No state is kept between calls.
 */
#include "ai/chat.h"

#include "ai/http_client.h"
#include "db/sql_text.h"
#include "types/json.h"
#include "types/utf8.h"

namespace vdb {

namespace {

// Header values cannot hold line breaks or other control characters; such a
// key would otherwise split the request or be cut by the client.
bool fits_header_value(std::string_view key) {
  // The bytes are read as unsigned because a signed char would make UTF-8 bytes from 0x80 up
  // negative and so refuse them. A tab is refused too; an empty key passes.
  for (unsigned char ch : key) {
    if (ch < 0x20 || ch == 0x7f) return false;
  }
  return true;
}

// Uses minutes only when nothing is lost: 600 gives "10 minutes", 90 stays "90 seconds". The lower
// bound keeps 0 in seconds.
std::string duration_text(long seconds) {
  if (seconds >= 60 && seconds % 60 == 0) return std::to_string(seconds / 60) + " minutes";
  return std::to_string(seconds) + " seconds";
}

}  // namespace

std::string chat_request_body(std::string_view model, std::string_view system_prompt, std::string_view user_prompt) {
  Json body = Json::object();
  body["messages"] = Json::array({Json{{"content", std::string(system_prompt)}, {"role", "system"}},
                                  Json{{"content", std::string(user_prompt)}, {"role", "user"}}});
  body["model"] = std::string(model);
  body["temperature"] = 0.2;
  return to_compact(body);
}

Result<std::string> chat_completion(std::string_view base_url, std::string_view api_key, std::string_view model,
                                    std::string_view system_prompt, std::string_view user_prompt,
                                    const ChatTransport& transport) {
  if (!fits_header_value(api_key)) {
    return Error{"the AI API key holds a line break or another control character; enter it again in AI settings"};
  }
  // A base ending in "/v1//" gives "/v1/chat/completions", with no doubled slash.
  std::string_view base = base_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);

  HttpRequest req;
  req.method = "POST";
  req.url = std::string(base) + "/chat/completions";
  req.headers = {{"Authorization", "Bearer " + std::string(api_key)}, {"Content-Type", "application/json"}};
  req.body = chat_request_body(model, system_prompt, user_prompt);
  req.stall_timeout_ms = transport.stall_seconds * 1000;
  req.total_timeout_ms = transport.total_seconds * 1000;
  req.ca_file = transport.ca_file;

  HttpOutcome got = http_send(req);
  if (!got.ok) {
    if (got.failure.stage == HttpStage::Stall) {
      return Error{"the AI service sent nothing for " + std::to_string(transport.stall_seconds) +
                   " seconds; the request was ended (" + req.url + ")"};
    }
    // Read from the flag and not from the stage, since the total time can run out before the head
    // (Transport) or after it (Body).
    if (got.failure.timed_out) {
      return Error{"the AI service did not finish its answer within " + duration_text(transport.total_seconds) +
                   "; the request was ended (" + req.url + ")"};
    }
    if (got.failure.stage == HttpStage::TooLarge) return Error{"AI service: " + got.failure.text};
    return Error{got.failure.text};
  }
  std::string body;
  append_utf8_lossy(body, got.response.body);
  // No wants_body is set on the request, so the body of an error answer has been read and can be
  // quoted here.
  if (!is_success(got.response.status)) {
    return Error{"AI API " + status_text(got.response.status) + ": " + body};
  }
  return read_chat_answer(body);
}

Result<std::string> read_chat_answer(const std::string& body) {
  Result<Json> doc = parse_json(body);
  if (!doc.ok()) return doc.take_error();
  const Json& j = *doc;
  auto unexpected = [&] { return Error{"unexpected AI response: " + body}; };
  // Each level's type is checked before the next access, so a reply of another shape, such as a
  // null content or an empty choices array, ends in the error text.
  if (!j.is_object()) return unexpected();
  auto choices = j.find("choices");
  if (choices == j.end() || !choices->is_array() || choices->empty()) return unexpected();
  const Json& first = (*choices)[0];
  if (!first.is_object()) return unexpected();
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return unexpected();
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return unexpected();
  return content->get<std::string>();
}

std::string strip_sql_fence(std::string_view answer) {
  const std::string_view t = trim_white_space(answer);
  if (t.substr(0, 3) != "```") return std::string(t);
  std::string_view r = t.substr(3);
  if (r.substr(0, 3) == "sql") r.remove_prefix(3);
  while (!r.empty() && (r.front() == '\r' || r.front() == '\n')) r.remove_prefix(1);
  // The last fence is taken, so backticks inside the SQL survive and text after that fence is
  // dropped. For "```sql\nSELECT 1\n```" r is "SELECT 1\n```", close is 9 and the result is
  // "SELECT 1". Without a closing fence the whole trimmed answer comes back, opening fence
  // included.
  const size_t close = r.rfind("```");
  if (close == std::string_view::npos) return std::string(t);
  return std::string(trim_white_space(r.substr(0, close)));
}

}  // namespace vdb
