// The chat-completions client of the AI service and the cleaning of its
// answers. Each call makes its own HTTP client; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "types/result.h"

namespace vdb {

// How a chat request is sent besides its texts (tests shorten the stall).
struct ChatTransport {
  // Certificate authorities to trust instead of the system's; empty for the system's.
  std::string ca_file;
  // A request that receives no byte for this long ends with an error.
  long stall_seconds = 120;
  // A request not answered in full within this long ends with an error, so a
  // service that drips its answer cannot hold the call open for ever.
  long total_seconds = 600;
};

// The compact JSON body of one chat request: the system and user messages,
// the model, temperature 0.2.
std::string chat_request_body(std::string_view model, std::string_view system_prompt, std::string_view user_prompt);

// Sends one chat-completions request to `base_url` + "/chat/completions"
// (trailing slashes of the base dropped) and returns choices[0].message.content
// unchanged. Fails with the HTTP client's text (an answer over the client's
// cap, or one not finished within the total time, says so), "AI API <status>: <body>",
// the JSON reader's text, or "unexpected AI response: <body>". A key that
// cannot be a header value is refused before anything is sent.
Result<std::string> chat_completion(std::string_view base_url, std::string_view api_key, std::string_view model,
                                    std::string_view system_prompt, std::string_view user_prompt,
                                    const ChatTransport& transport = {});

// choices[0].message.content of a 2xx answer's body (already UTF-8), or the
// JSON reader's text, or "unexpected AI response: <body>".
Result<std::string> read_chat_answer(const std::string& body);

// The SQL inside an answer that is one fenced block ("```sql ... ```"), else
// the answer trimmed of white space. Never fails.
std::string strip_sql_fence(std::string_view answer);

}  // namespace vdb
