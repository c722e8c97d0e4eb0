/*
 * Checks for a newer release and posts user feedback, both over http_send. check_update fetches a
 * JSON manifest, reads it with latest_manifest_from_json and lets version_is_newer decide;
 * submit_feedback sends the payload as JSON and judges by the status. Each request sets wants_body
 * to skip a body it has no use for, then turns the failure stage into its own error text. Origins,
 * time limits and the CA file come from the MakerService passed in, and the record readers are
 * built once and shared.
 */
#include "ai/maker_service.h"

#include <limits>

#include "ai/http_client.h"
#include "db/sql_text.h"
#include "types/record_reader.h"
#include "types/utf8.h"

#ifndef VDB_DOWNLOAD_ORIGIN
// A build may define another origin. It must not end in a slash, since the paths joined to it
// begin with one.
#define VDB_DOWNLOAD_ORIGIN "https://download.velmoradb.com"
#endif
#ifndef VDB_WEBSITE_ORIGIN
#define VDB_WEBSITE_ORIGIN "https://velmoradb.com"
#endif

namespace vdb {

namespace {

// The reader is a function-local static: built on first use, with concurrent first callers
// waiting, and constant afterwards. Only the version is marked Required.
const RecordReader<LatestManifest>& manifest_reader() {
  static const RecordReader<LatestManifest> reader = RecordReader<LatestManifest>("struct LatestManifest")
                                                         .field("version", Need::Required, &LatestManifest::version,
                                                                read_text_value)
                                                         .field("url", Need::Default, &LatestManifest::url,
                                                                read_text_value)
                                                         .field("notes", Need::Default, &LatestManifest::notes,
                                                                read_text_value);
  return reader;
}

const RecordReader<FeedbackPayload>& feedback_reader() {
  static const RecordReader<FeedbackPayload> reader =
      RecordReader<FeedbackPayload>("struct FeedbackPayload")
          .field("category", Need::Required, &FeedbackPayload::category, read_text_value)
          .field("message", Need::Required, &FeedbackPayload::message, read_text_value)
          .field("contact", Need::Default, &FeedbackPayload::contact, read_text_value)
          .field("appVersion", Need::Default, &FeedbackPayload::appVersion, read_text_value)
          .field("platform", Need::Default, &FeedbackPayload::platform, read_text_value);
  return reader;
}

}  // namespace

MakerService built_in_maker_service() {
  MakerService s;
  s.download_origin = VDB_DOWNLOAD_ORIGIN;
  s.website_origin = VDB_WEBSITE_ORIGIN;
  return s;
}

// Anything that is not a plain number counts as 0 rather than as an error: " +12 " gives 12, while
// "7-beta" and an empty piece give 0.
uint64_t parse_version_piece(std::string_view piece) {
  std::string_view p = trim_white_space(piece);
  if (!p.empty() && p.front() == '+') p.remove_prefix(1);
  if (p.empty()) return 0;
  uint64_t value = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return 0;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, as the product could wrap. From 1844674407370955161 a digit 5
    // still fits and gives the uint64 maximum; a digit 6 makes the piece 0.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

std::vector<uint64_t> collect_version_parts(std::string_view version) {
  std::vector<uint64_t> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = version.find('.', start);
    // Without a further dot the count is npos, which takes the rest of the text. "1.2." gives 1,
    // 2, 0 and an empty version gives a single 0, so the list is never empty.
    parts.push_back(parse_version_piece(version.substr(start, dot == std::string_view::npos ? dot : dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool version_is_newer(std::string_view candidate, std::string_view base) {
  const std::vector<uint64_t> a = collect_version_parts(candidate);
  const std::vector<uint64_t> b = collect_version_parts(base);
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // The shorter version is padded with zeros, so "1.2" equals "1.2.0" and is not newer. Parts
    // compare as numbers: "1.10" is newer than "1.9".
    const uint64_t x = i < a.size() ? a[i] : 0;
    const uint64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

Result<LatestManifest> latest_manifest_from_json(std::string_view bytes) {
  std::vector<DuplicateKey> duplicates;
  Result<Json> doc = parse_json_noting_duplicates(bytes, duplicates);
  if (!doc.ok()) return doc.take_error();
  // Repeated keys are noted while parsing, because the finished object holds each key once and
  // could no longer show them.
  Status dup = manifest_reader().check_duplicates(duplicates, 1);
  if (!dup.ok()) return dup.take_error();
  return manifest_reader().read(*doc);
}

std::string update_info_to_json(const UpdateInfo& info) {
  Json j = Json::object();
  j["current"] = info.current;
  j["latest"] = info.latest;
  j["hasUpdate"] = info.hasUpdate;
  j["url"] = info.url;
  j["notes"] = info.notes;
  return to_compact(j);
}

Result<UpdateInfo> check_update(const MakerService& service, std::string_view current_version) {
  HttpRequest req;
  req.url = service.download_origin + "/downloads/latest.json";
  // Asks caches on the way to check with the server first, so that a newly published manifest is
  // not hidden by a stored one.
  req.headers = {{"Cache-Control", "no-cache"}};
  req.total_timeout_ms = service.update_timeout_ms;
  req.ca_file = service.ca_file;
  // Only the status of a failed answer is reported, so its body is not read. The lambda must stay
  // without captures to convert to the plain function pointer.
  req.wants_body = [](long status) { return is_success(status); };
  HttpOutcome got = http_send(req);
  if (!got.ok) {
    const HttpFailure& f = got.failure;
    if (f.stage == HttpStage::Build) return Error{f.text};
    if (f.stage == HttpStage::Body || f.stage == HttpStage::TooLarge) {
      // A length over the cap can end the request before wants_body is asked, so an error status
      // can still arrive here and takes precedence over the parse error.
      if (!is_success(f.status)) return Error{"server returned " + status_text(f.status)};
      return Error{"parse error: " + f.text};
    }
    return Error{"network error: " + f.text};
  }
  if (!is_success(got.response.status)) return Error{"server returned " + status_text(got.response.status)};
  Result<LatestManifest> manifest = latest_manifest_from_json(got.response.body);
  if (!manifest.ok()) return Error{"parse error: error decoding response body"};
  UpdateInfo info;
  info.current = std::string(current_version);
  info.latest = manifest->version;
  info.hasUpdate = version_is_newer(manifest->version, current_version);
  // A url that is missing or only white space falls back to the installer's fixed path on the
  // website origin.
  info.url = has_non_white_space(manifest->url) ? manifest->url
                                                 : service.website_origin + "/downloads/VelmoraDB-Setup.exe";
  info.notes = manifest->notes;
  return info;
}

Result<FeedbackPayload> read_feedback_payload(const Json& v) { return feedback_reader().read(v); }

// The keys must match those that feedback_reader names, so a change to one belongs in both.
std::string feedback_payload_to_json(const FeedbackPayload& p) {
  Json j = Json::object();
  j["category"] = p.category;
  j["message"] = p.message;
  j["contact"] = p.contact;
  j["appVersion"] = p.appVersion;
  j["platform"] = p.platform;
  return to_compact(j);
}

Status submit_feedback(const MakerService& service, const FeedbackPayload& payload) {
  // A message of white space only is refused before anything is sent.
  if (!has_non_white_space(payload.message)) return Error{"empty feedback"};
  HttpRequest req;
  req.method = "POST";
  req.url = service.download_origin + "/api/feedback";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = feedback_payload_to_json(payload);
  req.total_timeout_ms = service.feedback_timeout_ms;
  req.ca_file = service.ca_file;
  // The reverse of check_update: an error answer's body is quoted to the user, a success needs
  // only its status.
  req.wants_body = [](long status) { return !is_success(status); };
  HttpOutcome got = http_send(req);
  if (!got.ok) {
    const HttpFailure& f = got.failure;
    if (f.stage == HttpStage::Build) return Error{f.text};
    // Both stages mean that the status arrived, so the server's verdict is known although the body
    // is lost. An error status is reported with nothing after the colon.
    const bool body_lost = f.stage == HttpStage::Body || f.stage == HttpStage::TooLarge;
    if (body_lost && !is_success(f.status)) return Error{"server returned " + status_text(f.status) + ": "};
    if (body_lost) return {};  // a success whose body does not matter
    return Error{"network error: " + f.text};
  }
  if (is_success(got.response.status)) return {};
  std::string body;
  // The server's bytes may not be valid UTF-8, so they are converted before they join the error
  // text.
  append_utf8_lossy(body, got.response.body);
  return Error{"server returned " + status_text(got.response.status) + ": " + body};
}

}  // namespace vdb
