/*
 * Runs the real shell inside the test process and turns GTK's and WebKit's asynchronous calls into
 * blocking ones by iterating the default main context until a flag or condition holds. Page access
 * rests on eval_js: invoke and wait_for go through it, settle goes through wait_for, and
 * screenshot waits on settle first. Unless real dialogs are asked for, the harness is also the
 * shell's seam, so dialog and desktop calls end in its queue and logs. Every wait dispatches main
 * loop work, so shell callbacks can run in the middle of a harness call.
 */
#include "tests/shell/harness.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <random>
#include <stdexcept>

#include "shell/app_context.h"

namespace vdb::test {
namespace {

namespace fs = std::filesystem;

// create_directory returns false when the path already exists, so a name clash just draws another
// random number. The path returned was therefore created by this call, which is what lets the
// destructor delete it whole.
fs::path fresh_temp_dir() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / ("vdb-e2e-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(p, ec)) return p;
  }
  throw std::runtime_error("cannot create a temporary data directory");
}

struct AsyncResult {
  bool done = false;
  std::string value;  // JSON text of the result envelope
  std::string error;
};

}  // namespace

Harness::Harness(fs::path data_dir, bool real_dialogs, bool page_policy)
    : data_dir_(std::move(data_dir)), real_dialogs_(real_dialogs), page_policy_(page_policy) {
  if (data_dir_.empty()) {
    // The program gets a child of the temporary directory, so data_dir_.parent_path() is the
    // directory made here and the one the destructor removes. A directory passed in by the caller
    // leaves owns_data_dir_ false and is kept.
    data_dir_ = fresh_temp_dir() / "com.velmora.velmoradb";
    owns_data_dir_ = true;
  }
  start();
}

Harness::~Harness() {
  // The shell has to be gone before its directory is, since WebKit may still be writing storage
  // there.
  stop();
  if (owns_data_dir_) {
    std::error_code ec;
    fs::remove_all(data_dir_.parent_path(), ec);
  }
}

void Harness::start() {
  Result<shell::AppContext> ctx = shell::build_app_context();
  if (!ctx.ok()) throw std::runtime_error(ctx.error());
  shell::ShellOptions options;
  options.data_dir = data_dir_;
  // The shell calls back into this object through the pointer, so the harness must outlive shell_;
  // stop() resets it first.
  options.seam = real_dialogs_ ? nullptr : this;
  options.on_all_windows_closed = [] {};  // the test decides when the program ends
  options.page_policy = page_policy_;
  Result<std::unique_ptr<shell::AppShell>> s = shell::AppShell::create(ctx.value(), std::move(options));
  if (!s.ok()) throw std::runtime_error(s.error());
  shell_ = std::move(s).value();
  // Both pages loaded (the main one while its window is still hidden).
  pump_until([this] {
    for (const char* label : {"main", "splashscreen"}) {
      WebKitWebView* v = shell_->webview(label);
      // A view that has not begun loading also reports "not loading", so a null URI is tested as
      // well. A window without a webview does not hold up the wait.
      if (v != nullptr && (webkit_web_view_is_loading(v) || webkit_web_view_get_uri(v) == nullptr)) return false;
    }
    return true;
  });
}

void Harness::stop() {
  shell_.reset();
  // Lets WebKit finish tearing down (and write its storage) before anything else starts.
  pump_until([] { return false; }, std::chrono::milliseconds(300));
}

// Queued dialog answers and the recorded requests are members of the harness, not of the shell, so
// they carry over a restart.
void Harness::restart() {
  stop();
  start();
}

bool Harness::pump_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  // The condition is tested before the clock, so one that already holds returns true even with a
  // zero deadline. One long callback can overrun the deadline, as time is only checked between
  // iterations.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    // Non-blocking, with a short nap, so the deadline is checked even when idle.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

Result<Json> Harness::eval_js(const std::string& body, const std::string& label) {
  WebKitWebView* view = shell_ ? shell_->webview(label) : nullptr;
  if (view == nullptr) return Error{"no window " + label};
  // The page's value or what it threw, always as a string, so nothing is lost
  // in WebKit's own conversions.
  const std::string fn =
      "try { const v = await (async () => {\n" + body +
      "\n})(); return JSON.stringify({ok: true, value: v === undefined ? null : v}); }"
      " catch (e) { return JSON.stringify({ok: false, error: typeof e === 'string' ? e : String((e && e.message) || e)}); }";
  // Lives on this stack frame while WebKit holds its address. For the body "return 1" the value
  // becomes {"ok":true,"value":1}; for "throw 'x'" it becomes {"ok":false,"error":"x"}.
  AsyncResult result;
  webkit_web_view_call_async_javascript_function(
      view, fn.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<AsyncResult*>(data);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        // What the page throws is caught by the wrapper and arrives as a normal value. This branch
        // is for calls that fail as a whole, such as a body with a syntax error, which keeps the
        // wrapper from being parsed at all.
        if (v == nullptr) {
          r->error = error != nullptr ? error->message : "script failed";
          g_clear_error(&error);
        } else {
          char* text = jsc_value_to_string(v);
          r->value = text != nullptr ? text : "";
          g_free(text);
          g_object_unref(v);
        }
        r->done = true;
      },
      &result);
  // The callback writes into `result`, so wait for it whatever happens.
  pump_until([&] { return result.done; }, std::chrono::hours(1));
  if (!result.error.empty()) return Error{result.error};
  Result<Json> parsed = parse_json(result.value);
  if (!parsed.ok()) return Error{"unreadable script result: " + result.value};
  const Json& env = parsed.value();
  if (!env.value("ok", false)) return Error{env.value("error", std::string("failed"))};
  return env["value"];
}

Result<Json> Harness::invoke(const std::string& cmd, const Json& args) {
  std::string name, arg_text;
  append_json_string(name, cmd);
  // JSON text is also a valid script expression, so both arguments can be pasted in. The await
  // makes a rejected promise throw inside the wrapper, which turns it into an Error.
  return eval_js("return await window.__velmora.invoke(" + name + ", " + to_compact(args) + ");");
}

bool Harness::wait_for(const std::string& condition, const std::string& label, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    Result<Json> r = eval_js("return !!(" + condition + ");", label);
    // An evaluation that fails counts as "not yet", so a condition may throw while its element is
    // still missing. The condition is evaluated at least once, whatever the deadline.
    if (r.ok() && r.value() == true) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    // Pumping instead of sleeping keeps the shell answering the page between polls.
    pump_until([] { return false; }, std::chrono::milliseconds(50));
  }
}

fs::path Harness::screenshot_dir() {
  const char* dir = std::getenv("VDB_SCREENSHOT_DIR");
  fs::path p = dir != nullptr && dir[0] != '\0' ? fs::path(dir) : fs::path(VDB_DEFAULT_SCREENSHOT_DIR);
  std::error_code ec;
  fs::create_directories(p, ec);
  return p;
}

bool Harness::settle(const std::string& label, std::chrono::milliseconds deadline) {
  // Frames come slowly under Xvfb, so a Vue transition can sit in its first
  // class for a while before any CSS animation even starts; the endless
  // decorations of the page never end and do not count.
  return wait_for(
      "![...document.querySelectorAll('[class]')].some((e) => /-(enter|leave)-(from|active|to)\\b/.test(e.className))"
      " && document.getAnimations().every((a) => a.playState !== 'running' ||"
      " a.effect.getComputedTiming().iterations === Infinity)",
      label, deadline);
}

Result<fs::path> Harness::screenshot(const std::string& name, const std::string& label) {
  WebKitWebView* view = shell_ ? shell_->webview(label) : nullptr;
  if (view == nullptr) return Error{"no window " + label};
  // A picture taken mid-transition shows what no user sees for long: half-faded
  // buttons on a half-changed background.
  if (!settle(label)) return Error{"the page of " + label + " never stopped animating"};
  struct Snap {
    bool done = false;
    cairo_surface_t* surface = nullptr;
    std::string error;
  } snap;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* s = static_cast<Snap*>(data);
        GError* error = nullptr;
        s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (s->surface == nullptr) s->error = error != nullptr ? error->message : "no snapshot";
        g_clear_error(&error);
        s->done = true;
      },
      &snap);
  pump_until([&] { return snap.done; }, std::chrono::hours(1));
  if (snap.surface == nullptr) return Error{"snapshot of " + label + " failed: " + snap.error};
  const fs::path out = screenshot_dir() / (name + ".png");
  const cairo_status_t st = cairo_surface_write_to_png(snap.surface, out.c_str());
  // The finished snapshot belongs to the caller, so it is released before the status check and
  // both outcomes free it.
  cairo_surface_destroy(snap.surface);
  if (st != CAIRO_STATUS_SUCCESS) return Error{"cannot write " + out.string() + ": " + cairo_status_to_string(st)};
  return out;
}

Result<fs::path> Harness::screenshot_screen(const std::string& name) {
  pump_until([] { return false; }, std::chrono::milliseconds(1000));  // let the windows paint
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pixbuf =
      gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (pixbuf == nullptr) return Error{"cannot read the screen"};
  const fs::path out = screenshot_dir() / (name + ".png");
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_save(pixbuf, out.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!ok) {
    std::string text = error != nullptr ? error->message : "cannot write";
    g_clear_error(&error);
    return Error{text};
  }
  return out;
}

bool Harness::press_key(unsigned keyval, const std::string& label) {
  WebKitWebView* view = shell_ ? shell_->webview(label) : nullptr;
  if (view == nullptr) return false;
  // Keys reach a window the user sees: the main one is shown a little after
  // its page is ready, which a quick scenario can outrun.
  pump_until([view] { return gtk_widget_get_window(GTK_WIDGET(view)) != nullptr; });
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view));
  if (target == nullptr) return false;
  GdkDisplay* display = gdk_window_get_display(target);
  GdkKeymapKey* keys = nullptr;
  gint n_keys = 0;
  // Translates the key symbol into a hardware keycode of the current keymap; the first match is
  // used for both events.
  if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n_keys) ||
      n_keys == 0) {
    return false;
  }
  const guint16 keycode = static_cast<guint16>(keys[0].keycode);
  const guint8 group = static_cast<guint8>(keys[0].group);
  g_free(keys);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops a reference on the event's window, so each event needs one of its own.
    event->key.window = GDK_WINDOW(g_object_ref(target));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.hardware_keycode = keycode;
    event->key.group = group;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_widget_event(GTK_WIDGET(view), event);
    gdk_event_free(event);
  }
  // The page handles the key asynchronously, so the loop runs a little before the caller looks at
  // the result.
  pump_until([] { return false; }, std::chrono::milliseconds(100));
  return true;
}

void Harness::answer_next_dialog(Json answer) { dialog_answers_.push_back(std::move(answer)); }

bool Harness::window_visible(const std::string& label) const {
  GtkWindow* w = shell_ ? shell_->window(label) : nullptr;
  return w != nullptr && gtk_widget_get_visible(GTK_WIDGET(w));
}

Json Harness::answer_dialog(std::string_view op, const Json&) {
  // Answers are taken in the order queued, without checking that they suit `op`. With none queued
  // the dialog is logged and answered as No for "ask" or cancelled otherwise, so a scenario does
  // not block on it.
  if (dialog_answers_.empty()) {
    unanswered_.emplace_back(op);
    return op == "ask" ? Json(false) : Json(nullptr);
  }
  Json a = std::move(dialog_answers_.front());
  dialog_answers_.pop_front();
  return a;
}

std::string Harness::desktop_request(std::string_view op, const std::string& target) {
  desktop_requests_.push_back(std::string(op) + " " + target);
  return "";
}

}  // namespace vdb::test
