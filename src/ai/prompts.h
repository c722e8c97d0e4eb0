// The fixed prompts of the AI commands. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "types/result.h"

namespace vdb {

// The two messages of one AI request, and how its answer is cleaned.
struct ChatPrompts {
  std::string system;
  std::string user;
  bool strip_fence = false;  // strip_sql_fence, else trim white space
};

// Whether `ai_assist` in `mode` gives the schema as context ("explain" does not).
bool assist_wants_schema(std::string_view mode);

// The prompts that turn `question` into one statement for `schema`.
ChatPrompts generate_sql_prompts(std::string_view question, std::string_view schema);

// The prompts of `ai_assist` ("explain", "optimize", "diagnose", "followup"),
// or "unknown assist mode: MODE".
Result<ChatPrompts> assist_prompts(std::string_view mode, std::string_view lang, std::string_view sql,
                                   std::string_view extra, std::string_view schema);

}  // namespace vdb
