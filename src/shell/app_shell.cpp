#include "shell/app_shell.h"

#include <libsoup/soup.h>
#include <malloc.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <optional>
#include <utility>

#include "app/stores.h"
#include "shell/embedded_files.h"
#include "shell/main_loop.h"
#include "shell/page_extension.h"
#include "shell/page_scripts.h"
#include "types/json.h"

namespace vdb::shell {
namespace {

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

// The text the bridge script turns into a resolved or rejected promise.
std::string envelope(bool ok, const std::string& body) {
  if (ok) return "{\"ok\":true,\"value\":" + body + "}";
  return "{\"ok\":false,\"error\":" + json_string(body) + "}";
}

// Answers one page call exactly once. The WebKit objects may be touched only on
// the main thread, so both the answer and a never-answered call's fallback go
// through the main loop, which also releases them there.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}

  ~PendingReply() {
    if (!answered_.exchange(true)) send(reply_, js_, envelope(false, "internal error: the call was dropped"));
  }

  void answer(bool ok, std::string body) {
    if (answered_.exchange(true)) return;
    send(reply_, js_, envelope(ok, body));
  }

 private:
  static void send(WebKitScriptMessageReply* reply, JSCContext* js, std::string text) {
    run_on_main_loop([reply, js, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  std::atomic<bool> answered_{false};
};

// Answers one page call made by fetch() on the page's own scheme: the answer
// travels as a byte stream, which the page reads and parses as it arrives,
// instead of one script value that must be copied whole into the page first.
class PendingSchemeReply {
 public:
  explicit PendingSchemeReply(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}

  ~PendingSchemeReply() {
    if (!answered_.exchange(true)) send(request_, envelope(false, "internal error: the call was dropped"));
  }

  void answer(bool ok, std::string body) {
    if (answered_.exchange(true)) return;
    send(request_, envelope(ok, body));
  }

 private:
  static void send(WebKitURISchemeRequest* request, std::string text) {
    run_on_main_loop([request, text = std::move(text)]() mutable {
      auto* owned = new std::string(std::move(text));
      GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(), &release_answer, owned);
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      WebKitURISchemeResponse* response =
          webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
      webkit_uri_scheme_response_set_status(response, 200, "OK");
      webkit_uri_scheme_response_set_content_type(response, "application/json");
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Type", "application/json");
      webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      g_object_unref(stream);
      g_bytes_unref(bytes);
      g_object_unref(request);
    });
  }

  // A large answer leaves behind the many small blocks its rows were built
  // from, spread over the worker threads' heaps; the allocator keeps them
  // from the system until told, so the process would stay at its peak.
  static void release_answer(gpointer p) {
    auto* text = static_cast<std::string*>(p);
    const bool large = text->size() >= kLargeAnswerBytes;
    delete text;
    if (large) malloc_trim(0);
  }
  static constexpr std::size_t kLargeAnswerBytes = 8u << 20;

  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_{false};
};

struct Call {
  std::string cmd;
  Json args;
  std::string key;  // "" when the message carries none
};

// The call a page message names: {"cmd": NAME, "args": {...}, "key": KEY}; none when malformed.
std::optional<Call> parse_call(const char* text) {
  Result<Json> parsed = parse_json(text);
  if (!parsed.ok() || !parsed.value().is_object() || !parsed.value().contains("cmd") ||
      !parsed.value()["cmd"].is_string()) {
    return std::nullopt;
  }
  const Json& j = parsed.value();
  Call call{j["cmd"].get<std::string>(), j.contains("args") ? j["args"] : Json::object(), {}};
  if (j.contains("key") && j["key"].is_string()) call.key = j["key"].get<std::string>();
  return call;
}

// A fresh random key as hex, or "" when the system's random source fails.
std::string random_key() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool same_key(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool is_web_address(std::string_view uri) {
  return uri.substr(0, 7) == "http://" || uri.substr(0, 8) == "https://";
}

constexpr const char* kNotForThisFrame = "commands are only available to the application page";
constexpr const char* kMemoryNotReleased = "the page's memory could not be released";

}  // namespace

const char* const kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; frame-src 'none'; child-src 'none'; worker-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

GdkRGBA page_background(const std::string& theme) {
  // The page's --bg-1 of each look (web/src/styles/global.css); any theme
  // other than "dark" is drawn light, as the page does.
  if (theme == "dark") return GdkRGBA{0x1a / 255.0, 0x1d / 255.0, 0x24 / 255.0, 1.0};
  return GdkRGBA{0xf4 / 255.0, 0xf6 / 255.0, 0xfa / 255.0, 1.0};
}

AppShell::AppShell(ShellOptions options)
    : options_(std::move(options)), self_(std::make_shared<AppShell*>(this)) {}

Result<std::unique_ptr<AppShell>> AppShell::create(const AppContext& ctx, ShellOptions options) {
  std::unique_ptr<AppShell> shell(new AppShell(std::move(options)));

  // The setup hook runs before any page can call a command.
  Result<std::unique_ptr<Core>> core = Core::start(shell->options_.data_dir, *shell);
  if (!core.ok()) return core.take_error();
  shell->core_ = std::move(core).value();

  // Website data (local storage above all) lives with the program's other data.
  const std::string base = (shell->options_.data_dir / "webview").string();
  const std::string cache = (shell->options_.data_dir / "webview" / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  shell->web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Without the module the page still works; only a dropped large result's
  // memory stays with the web process until the engine collects on its own.
  if (const std::string dir = page_extension_dir(); !dir.empty()) {
    webkit_web_context_set_web_extensions_directory(shell->web_context_, dir.c_str());
  }
  webkit_web_context_register_uri_scheme(shell->web_context_, kScheme, &AppShell::serve, shell.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell->web_context_);
  // Secure: module scripts, crypto and storage behave as on https. CORS-enabled:
  // the page's crossorigin module scripts and fonts may be fetched.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  shell->bridge_key_ = random_key();
  if (shell->bridge_key_.empty()) return Error{"the system random source failed"};
  shell->main_scripts_ = webkit_user_content_manager_new();
  for (const std::string& source : {bridge_script(shell->bridge_key_), std::string(kLinkClickScript)}) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(shell->main_scripts_, script);
    webkit_user_script_unref(script);
  }
  const std::string signal = std::string("script-message-with-reply-received::") + kInvokeHandler;
  g_signal_connect(shell->main_scripts_, signal.c_str(), G_CALLBACK(&AppShell::on_script_message), shell.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(shell->main_scripts_, kInvokeHandler,
                                                                         nullptr);

  for (const WindowConfig& w : ctx.windows) shell->create_window(w);
  shell->plugins_ = std::make_unique<Plugins>(shell->window("main"), shell->options_.seam);
  return shell;
}

AppShell::~AppShell() {
  *self_ = nullptr;
  for (auto& [label, w] : windows_) {
    g_signal_handlers_disconnect_by_data(w.window, this);
    gtk_widget_destroy(GTK_WIDGET(w.window));
  }
  windows_.clear();
  core_.reset();  // joins the workers; answers still queued find no page and are dropped
  plugins_.reset();
  if (main_scripts_ != nullptr) {
    g_signal_handlers_disconnect_by_data(main_scripts_, this);
    webkit_user_content_manager_unregister_script_message_handler(main_scripts_, kInvokeHandler);
    g_object_unref(main_scripts_);
  }
  if (web_context_ != nullptr) g_object_unref(web_context_);
}

void AppShell::create_window(const WindowConfig& c) {
  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (c.title) gtk_window_set_title(win, c.title->c_str());
  // The configured size is for a usual screen; on a smaller one the window
  // opens no larger than the work area, or its edges would be off the screen.
  WindowSize area;
  if (GdkDisplay* display = gdk_display_get_default(); display != nullptr) {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor != nullptr) {
      GdkRectangle work{};
      gdk_monitor_get_workarea(monitor, &work);
      area = WindowSize{work.width, work.height};
    }
  }
  const WindowSize size = c.resizable ? fit_to_work_area(WindowSize{c.width, c.height}, area)
                                      : WindowSize{c.width, c.height};
  gtk_window_set_default_size(win, size.width, size.height);
  if (c.min_width || c.min_height) {
    GdkGeometry hints{};
    hints.min_width = c.min_width.value_or(0);
    hints.min_height = c.min_height.value_or(0);
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(win, c.resizable);
  gtk_window_set_decorated(win, c.decorations);
  gtk_window_set_keep_above(win, c.always_on_top);
  if (c.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);

  const bool is_main = c.label == "main";
  WebKitUserContentManager* scripts = is_main ? main_scripts_ : webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                            "user-content-manager", scripts, nullptr));
  if (!is_main) g_object_unref(scripts);
  // A non-resizable window takes its content's size, not its default size.
  if (!c.resizable) gtk_widget_set_size_request(GTK_WIDGET(view), c.width, c.height);
  // The page offers its own menus; the webview's (reload, inspect) is not for users.
  g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                        WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                  gpointer self) -> gboolean {
                     return static_cast<AppShell*>(self)->decide_policy(d, type);
                   }),
                   this);
  // window.open asks for a new view rather than a navigation: none is made.
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) -> GtkWidget* {
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     static_cast<AppShell*>(self)->hand_over(uri != nullptr ? uri : "");
                     return nullptr;
                   }),
                   this);
  if (is_main) {
    // The window is shown when the page says it is ready, but its first frame
    // may still be on its way: until then the webview shows its background,
    // white by default, a blank light window flashing before a dark page.
    const GdkRGBA page_bg = page_background(load_settings(options_.data_dir).theme);
    webkit_web_view_set_background_color(view, &page_bg);
  }
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  g_object_set_data_full(G_OBJECT(win), "vdb-label", g_strdup(c.label.c_str()), g_free);
  g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                     static_cast<AppShell*>(self)->on_window_destroyed(
                         static_cast<const char*>(g_object_get_data(G_OBJECT(w), "vdb-label")));
                   }),
                   this);
  windows_[c.label] = Window{win, view};
  webkit_web_view_load_uri(view, (std::string(kOrigin) + c.page).c_str());
  if (c.visible) gtk_widget_show(GTK_WIDGET(win));
}

void AppShell::on_window_destroyed(const std::string& label) {
  windows_.erase(label);
  if (!windows_.empty()) return;
  if (options_.on_all_windows_closed) {
    options_.on_all_windows_closed();
  } else if (gtk_main_level() > 0) {
    gtk_main_quit();
  }
}

GtkWindow* AppShell::window(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.window;
}

WebKitWebView* AppShell::webview(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.view;
}

void AppShell::emit(std::string_view name, std::string payload_json) {
  std::string script = "window.__velmora&&window.__velmora.__deliver(" + json_string(name) + "," +
                       json_string(payload_json) + ")";
  run_on_main_loop([self = self_, script = std::move(script)] {
    if (*self == nullptr) return;
    if (WebKitWebView* view = (*self)->webview("main")) {
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
}

bool AppShell::close_window(std::string_view label) {
  if (window(label) == nullptr) return false;
  // Queued, as a close request from the window manager would be.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<std::pair<std::shared_ptr<AppShell*>, std::string>*>(data);
        if (*job->first != nullptr) {
          if (GtkWindow* w = (*job->first)->window(job->second)) gtk_window_close(w);
        }
        return G_SOURCE_REMOVE;
      },
      new std::pair<std::shared_ptr<AppShell*>, std::string>(self_, std::string(label)),
      [](gpointer data) { delete static_cast<std::pair<std::shared_ptr<AppShell*>, std::string>*>(data); });
  return true;
}

bool AppShell::show_window(std::string_view label) {
  GtkWindow* w = window(label);
  if (w == nullptr) return false;
  gtk_widget_show(GTK_WIDGET(w));
  return true;
}

bool AppShell::focus_window(std::string_view label) {
  GtkWindow* w = window(label);
  if (w == nullptr) return false;
  gtk_window_present(w);
  return true;
}

void AppShell::serve(WebKitURISchemeRequest* request, gpointer self) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == std::string(kOrigin) + kInvokePath) {
    static_cast<AppShell*>(self)->on_scheme_invoke(request);
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path != nullptr && raw_path[0] != '\0' ? raw_path : "/";
  if (path == "/") path = "/index.html";
  const std::string prefix = std::string(kOrigin) + "/";
  const EmbeddedFile* file = uri.compare(0, prefix.size(), prefix) == 0 ? find_embedded(path) : nullptr;
  if (file == nullptr) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", uri.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(file->data, static_cast<gssize>(file->size), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, content_type_for(path));
  // The same type as a header too, so fetch() and the page's own checks see it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type_for(path));
  if (static_cast<AppShell*>(self)->options_.page_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", kPagePolicy);
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

bool AppShell::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own choice
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw != nullptr ? raw : "";
  const std::string app = std::string(kOrigin) + "/";
  // about:blank and about:srcdoc documents are the page's own empty frames;
  // the command channel's address is no page.
  const bool stays = (uri.compare(0, app.size(), app) == 0 && uri != std::string(kOrigin) + kInvokePath) ||
                     uri == "about:blank" || uri == "about:srcdoc";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && stays) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // There is no way back from a foreign page (no address bar, no back
  // button), and dropping a file or link would navigate too: the window stays
  // where it is, and a web address opens in the system's browser instead.
  webkit_policy_decision_ignore(decision);
  // A link meant for a new window is the link-click rule's to hand over (or
  // not, for a click with Alt, Meta or the middle button).
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) hand_over(uri);
  return TRUE;
}

void AppShell::hand_over(const std::string& uri) {
  if (!is_web_address(uri) || plugins_ == nullptr) return;
  plugins_->handle("plugin:opener|open_url", Json{{"url", uri}}, [uri](bool ok, const std::string& err) {
    if (!ok) g_warning("cannot open %s: %s", uri.c_str(), err.c_str());
  });
}

bool AppShell::from_app_page() const {
  // Only the embedded page may call commands: a site the main window was sent
  // to by a plain link must not reach the database or the files.
  WebKitWebView* main = webview("main");
  const char* page = main != nullptr ? webkit_web_view_get_uri(main) : nullptr;
  const std::string prefix = std::string(kOrigin) + "/";
  return page != nullptr && std::string_view(page).substr(0, prefix.size()) == prefix;
}

void AppShell::route(const std::string& cmd, const Json& args, const Reply& answer) {
  if (cmd == kReleaseMemoryCommand) return release_memory(answer);
  if (plugins_->handle(cmd, args, answer)) return;
  if (core_->dispatch(cmd, to_compact(args), answer)) return;
  answer(false, command_not_found(cmd));
}

void AppShell::release_memory(const Reply& answer) {
  WebKitWebView* main = webview("main");
  if (main == nullptr) return answer(false, kMemoryNotReleased);
  release_page_memory(main, [answer](bool ok) {
    if (ok) return answer(true, "null");
    answer(false, kMemoryNotReleased);
  });
}

void AppShell::on_invoke(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  Reply answer = [pending](bool ok, std::string body) { pending->answer(ok, std::move(body)); };
  if (!from_app_page()) return answer(false, kNotForThisFrame);

  std::optional<Call> call;
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    call = parse_call(text);
    g_free(text);
  }
  // Every frame of the window sees the message handler, but only the bridge
  // script of the top frame holds the key.
  if (call && !same_key(call->key, bridge_key_)) return answer(false, kNotForThisFrame);
  // Only a message the bridge script could not have sent is malformed; an empty
  // name is just another name nobody handles.
  if (!call) return answer(false, "invalid invoke message");
  route(call->cmd, call->args, answer);
}

void AppShell::on_scheme_invoke(WebKitURISchemeRequest* request) {
  auto pending = std::make_shared<PendingSchemeReply>(request);
  Reply answer = [pending](bool ok, std::string body) { pending->answer(ok, std::move(body)); };
  // The request must come from the main window showing the embedded page, and
  // be a fetch of a document of the page itself. WebKit hands a handler of its
  // own scheme no Origin for such requests, but the Referer names the document
  // that made it: a frame of another origin (a sandboxed, srcdoc or data: one
  // included) is named by its own address or sends none, and cannot set it.
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const char* referer = headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  const std::string app = std::string(kOrigin) + "/";
  const bool from_page_document =
      referer != nullptr && std::string_view(referer).substr(0, app.size()) == app &&
      (origin == nullptr || std::string_view(origin) == kOrigin);
  if (webkit_uri_scheme_request_get_web_view(request) != webview("main") || !from_app_page() || method == nullptr ||
      std::string_view(method) != "POST" || !from_page_document) {
    return answer(false, kNotForThisFrame);
  }
  std::string text;
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char buf[16384];
    gssize n;
    while ((n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr)) > 0) text.append(buf, n);
    g_object_unref(body);
  }
  std::optional<Call> call = parse_call(text.c_str());
  if (!call) return answer(false, "invalid invoke message");
  route(call->cmd, call->args, answer);
}

gboolean AppShell::on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                     gpointer self) {
  static_cast<AppShell*>(self)->on_invoke(message, reply);
  return TRUE;  // answered, now or later, by PendingReply
}

}  // namespace vdb::shell
