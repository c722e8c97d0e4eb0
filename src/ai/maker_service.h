// The maker's web service: the update check and user feedback. Each call makes
// its own HTTPS client; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types/json.h"
#include "types/result.h"

namespace vdb {

// Where the maker's services live; the origins are fixed when the program is
// built, the rest only tests change.
struct MakerService {
  std::string download_origin;  // serves /downloads/latest.json and /api/feedback
  std::string website_origin;   // serves the default installer
  std::string ca_file;          // empty: the system's certificate authorities
  long update_timeout_ms = 15000;
  long feedback_timeout_ms = 20000;
};

// The maker's service as this build was configured.
MakerService built_in_maker_service();

struct LatestManifest {
  std::string version;
  std::string url;
  std::string notes;
};

struct UpdateInfo {
  std::string current;
  std::string latest;
  bool hasUpdate = false;
  std::string url;
  std::string notes;
};

struct FeedbackPayload {
  std::string category;
  std::string message;
  std::string contact;
  std::string appVersion;
  std::string platform;
};

// One dot-separated piece of a version as a number; 0 for anything but an
// optional "+" and decimal digits (white space around it allowed) that fit 64 bits.
uint64_t parse_version_piece(std::string_view piece);

// Every dot-separated piece of `version`, empty ones included, as numbers.
std::vector<uint64_t> collect_version_parts(std::string_view version);

// True when `candidate` names a later version than `base`; missing pieces count 0.
bool version_is_newer(std::string_view candidate, std::string_view base);

// Reads the update manifest (object with "version", optional "url" and
// "notes", all texts; or an array of one to three texts), or the reader's error.
Result<LatestManifest> latest_manifest_from_json(std::string_view bytes);

// UpdateInfo as a compact JSON object: current, latest, hasUpdate, url, notes.
std::string update_info_to_json(const UpdateInfo& info);

// Fetches the manifest and compares its version with `current_version`. Fails
// with "network error: ...", "server returned CODE Reason" or "parse error: ...".
Result<UpdateInfo> check_update(const MakerService& service, std::string_view current_version);

// Reads a feedback payload (object by key or array of two to five texts).
Result<FeedbackPayload> read_feedback_payload(const Json& v);

// The payload as the compact JSON body that is sent.
std::string feedback_payload_to_json(const FeedbackPayload& payload);

// Sends one piece of feedback. Fails with "empty feedback", "network error: ..."
// or "server returned CODE Reason: BODY".
Status submit_feedback(const MakerService& service, const FeedbackPayload& payload);

}  // namespace vdb
