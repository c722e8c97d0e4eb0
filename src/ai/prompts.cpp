/*
 * Builds the system and user messages of an AI request by joining fixed text with the caller's
 * language, schema, SQL and extra text. Instructions and schema go into the system message, the
 * question or SQL into the user message. The third field of each result tells the caller whether
 * to strip a code fence from the answer or only trim white space.
 */
#include "ai/prompts.h"

namespace vdb {

namespace {

// The schema is appended straight after this text, so the heading and its line break must stay
// last. The space after the final \x escape counts too: a hex digit there would be read into the
// escape.
constexpr std::string_view kGenerate =
    "You are a senior MySQL expert. Translate the user's request into a single, valid MySQL statement for the "
    "schema below. Return ONLY raw SQL \xE2\x80\x94 no markdown fences, no comments, no explanation. Use backticks "
    "for identifiers.\n\n=== SCHEMA ===\n";
// Split where the language goes, so this half ends in a space and the next starts with
// punctuation: "French" gives "concisely in French. Cover what it does".
constexpr std::string_view kExplain1 = "You are a MySQL expert. Explain the given SQL clearly and concisely in ";
constexpr std::string_view kExplain2 =
    ". Cover what it does, key clauses, and any gotchas. Use short paragraphs / bullet points.";
constexpr std::string_view kOptimize1 =
    "You are a MySQL performance expert. Given the schema and SQL, suggest concrete optimizations (indexes, "
    "rewrites, anti-patterns) in ";
constexpr std::string_view kOptimize2 = ", then provide an improved SQL in a ```sql block. Schema:\n";
constexpr std::string_view kDiagnose1 =
    "You are a MySQL expert. The SQL failed with an error. Explain the likely cause and how to fix it in ";
constexpr std::string_view kDiagnose2 = "; if helpful, give a corrected SQL in a ```sql block. Schema:\n";
constexpr std::string_view kFollowup =
    "You are a senior MySQL expert. Modify the given SQL per the instruction. Return ONLY raw SQL, no markdown "
    "fences, no explanation. Use backticks for identifiers. Schema:\n";

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

}  // namespace

bool assist_wants_schema(std::string_view mode) { return mode != "explain"; }

ChatPrompts generate_sql_prompts(std::string_view question, std::string_view schema) {
  return {join({kGenerate, schema}), std::string(question), true};
}

Result<ChatPrompts> assist_prompts(std::string_view mode, std::string_view lang, std::string_view sql,
                                   std::string_view extra, std::string_view schema) {
  if (mode == "explain") return ChatPrompts{join({kExplain1, lang, kExplain2}), join({"SQL:\n", sql}), false};
  if (mode == "optimize") {
    // The fence is kept, since this answer mixes prose with a ```sql block.
    return ChatPrompts{join({kOptimize1, lang, kOptimize2, schema}), join({"SQL:\n", sql}), false};
  }
  if (mode == "diagnose") {
    return ChatPrompts{join({kDiagnose1, lang, kDiagnose2, schema}), join({"SQL:\n", sql, "\n\nERROR:\n", extra}),
                       false};
  }
  if (mode == "followup") {
    return ChatPrompts{join({kFollowup, schema}), join({"CURRENT SQL:\n", sql, "\n\nINSTRUCTION:\n", extra}), true};
  }
  // Modes match by exact spelling and case, so "Explain" ends here.
  return Error{"unknown assist mode: " + std::string(mode)};
}

}  // namespace vdb
