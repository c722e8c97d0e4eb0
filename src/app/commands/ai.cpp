// The AI commands (ai_generate_sql, ai_assist) and the maker's services
// (check_update, submit_feedback). Each is a task; each reads what it needs
// afresh, so saved settings apply to the next call at once.
#include <optional>
#include <string>

#include "ai/chat.h"
#include "ai/maker_service.h"
#include "ai/prompts.h"
#include "app/commands/commands.h"
#include "app/core.h"
#include "app/stores.h"
#include "db/schema_summary.h"
#include "db/sql_text.h"

namespace vdb {

namespace {

// The AI settings with the key opened, or the "not set" error.
struct AiAccess {
  AppSettings settings;
  std::string key;
};

Result<AiAccess> ai_access(const AppState& state) {
  AiAccess a{load_settings(state.data_dir), {}};
  a.key = state.cipher.decrypt_or_keep(a.settings.aiApiKey);
  if (!has_non_white_space(a.key)) return Error{"AI API key not set (open AI settings)"};
  return a;
}

// The schema of `db` for a prompt: empty without a database or when reading it
// fails; "not connected" when there is no server. The pool copy is dropped
// before the AI call, so no connection is held while the service thinks.
Result<std::string> schema_context(AppState& state, const std::optional<std::string>& db) {
  if (!db) return std::string();
  Result<Pool> pool = current_pool(state);
  if (!pool.ok()) return pool.take_error();
  Result<std::string> schema = schema_summary(*pool, *db);
  return schema.ok() ? std::move(schema).value() : std::string();
}

Result<std::string> ask(const AppState& state, const AiAccess& access, const ChatPrompts& prompts) {
  Result<std::string> answer = chat_completion(access.settings.aiBaseUrl, access.key, access.settings.aiModel,
                                               prompts.system, prompts.user, state.ai_transport);
  if (!answer.ok()) return answer.take_error();
  if (prompts.strip_fence) return json_answer(Json(strip_sql_fence(*answer)));
  return json_answer(Json(std::string(trim_white_space(*answer))));
}

Result<std::string> ai_generate_sql(const Args& args, CallContext& ctx) {
  VDB_TRY(db, args.opt_text("db"));
  VDB_TRY(question, args.text("question"));
  VDB_TRY(access, ai_access(ctx.state));
  VDB_TRY(schema, schema_context(ctx.state, db));
  return ask(ctx.state, access, generate_sql_prompts(question, schema));
}

Result<std::string> ai_assist(const Args& args, CallContext& ctx) {
  VDB_TRY(mode, args.text("mode"));
  VDB_TRY(lang, args.text("lang"));
  VDB_TRY(sql, args.text("sql"));
  VDB_TRY(db, args.opt_text("db"));
  VDB_TRY(extra, args.opt_text("extra"));
  VDB_TRY(access, ai_access(ctx.state));
  VDB_TRY(schema, schema_context(ctx.state, assist_wants_schema(mode) ? db : std::nullopt));
  VDB_TRY(prompts, assist_prompts(mode, lang, sql, extra.value_or(""), schema));
  return ask(ctx.state, access, prompts);
}

Result<std::string> check_update_cmd(const Args&, CallContext& ctx) {
  VDB_TRY(info, check_update(ctx.state.maker, kAppVersion));
  return update_info_to_json(info);
}

Result<std::string> submit_feedback_cmd(const Args& args, CallContext& ctx) {
  VDB_TRY(payload, args.record<FeedbackPayload>("payload", read_feedback_payload));
  Status sent = submit_feedback(ctx.state.maker, payload);
  if (!sent.ok()) return sent.take_error();
  return json_answer(nullptr);
}

}  // namespace

void register_ai_commands(Dispatcher& d) {
  d.add("ai_generate_sql", RunKind::Task, ai_generate_sql);
  d.add("ai_assist", RunKind::Task, ai_assist);
  d.add("check_update", RunKind::Task, check_update_cmd);
  d.add("submit_feedback", RunKind::Task, submit_feedback_cmd);
}

}  // namespace vdb
