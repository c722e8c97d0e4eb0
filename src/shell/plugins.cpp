/*
 * Answers the page's plugin commands: file and question dialogs, text file access, opening links
 * and revealing items. handle picks a method by name, and that method answers through its Reply,
 * with JSON text on success or a plain message on failure. Paths picked in a file dialog go into
 * allowed_paths_, and the text file commands refuse a path missing from it. On-screen dialogs
 * answer later from a GTK signal, while the other commands answer before handle returns. When
 * seam_ is set, it stands in for the dialogs and the desktop calls.
 */
#include "shell/plugins.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/args.h"

namespace vdb::shell {
namespace {

namespace fs = std::filesystem;

// Schemes the system handler may be asked to open; anything else could start
// arbitrary local programs.
constexpr const char* kOpenableSchemes[] = {"http", "https", "mailto", "tel"};

// Works on the text alone, so a save target that does not exist yet has a normal form too:
// "/a/./b/../c.txt" becomes "/a/c.txt". A relative path stays relative.
std::string normal_path(const std::string& path) { return fs::path(path).lexically_normal().string(); }

void answer_json(const Reply& reply, const Json& value) { reply(true, to_compact(value)); }

void answer_text(const Reply& reply, const std::string& text) {
  std::string out;
  append_json_string(out, text);
  reply(true, std::move(out));
}

// Dialogs outlive the call that opened them: their state rides on the dialog.
struct FileDialogCall {
  Reply reply;
  // Runs only when the user accepts, to record the chosen path.
  std::function<void(const std::string&)> allow;
};

// Entries of the wrong shape are skipped rather than reported, so a malformed filter list still
// gives a working dialog.
void add_filters(GtkFileChooser* chooser, const Json& filters) {
  if (!filters.is_array()) return;
  for (const Json& f : filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string label;
    if (f.contains("name") && f["name"].is_string()) label = f["name"].get<std::string>();
    gtk_file_filter_set_name(filter, label.c_str());
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const Json& e : f["extensions"]) {
        if (!e.is_string()) continue;
        const std::string ext = e.get<std::string>();
        // "sql" becomes the pattern "*.sql", while "*" stays as it is, since "*.*" would miss
        // names without a dot.
        gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes ownership
  }
}

// A missing key, a value of another type and an empty string all come back as "", so callers treat
// them alike.
std::string opt_string(const Json& args, const char* key) {
  if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return {};
}

// Only a JSON true counts; 1 or "true" gives false.
bool opt_bool(const Json& args, const char* key) {
  return args.is_object() && args.contains(key) && args[key].is_boolean() && args[key].get<bool>();
}

}  // namespace

// Returning true means the command was recognised, not that it succeeded; failures go through
// reply. When it returns false, reply has not been called. The dialog methods take over reply
// because they may answer after this returns.
bool Plugins::handle(std::string_view name, const Json& args, Reply reply) {
  if (name.substr(0, 7) != "plugin:") return false;
  if (name == "plugin:dialog|open") {
    dialog_file(false, args, std::move(reply));
  } else if (name == "plugin:dialog|save") {
    dialog_file(true, args, std::move(reply));
  } else if (name == "plugin:dialog|ask") {
    dialog_ask(args, std::move(reply));
  } else if (name == "plugin:fs|read_text_file") {
    read_text_file(args, reply);
  } else if (name == "plugin:fs|write_text_file") {
    write_text_file(args, reply);
  } else if (name == "plugin:opener|open_url") {
    open_url(args, reply);
  } else if (name == "plugin:opener|reveal_item_in_dir") {
    reveal_item_in_dir(args, reply);
  } else if (name == "plugin:path|download_dir") {
    // GLib gives null when no download folder is configured, hence the fallback under the home
    // directory.
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    answer_text(reply, dir != nullptr ? std::string(dir) : (fs::path(g_get_home_dir()) / "Downloads").string());
  } else {
    return false;  // the shell answers "Command NAME not found"
  }
  return true;
}

void Plugins::allow(const std::string& path) { allowed_paths_.insert(normal_path(path)); }

// Compares whole paths, so an entry for the folder "/a" does not admit "/a/b.txt".
bool Plugins::allowed(const std::string& path) const { return allowed_paths_.count(normal_path(path)) != 0; }

void Plugins::dialog_file(bool save, const Json& args, Reply reply) {
  // A save dialog ignores "directory".
  const bool directory = !save && opt_bool(args, "directory");
  if (seam_ != nullptr) {
    Json answer = seam_->answer_dialog(save ? "save" : "open", args);
    // A path from the seam is recorded like a real choice, so later reads and writes of it pass
    // the check.
    if (answer.is_string()) allow(answer.get<std::string>());
    answer_json(reply, answer);
    return;
  }
  const std::string title = opt_string(args, "title");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent_, action,
                                                             save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!directory) add_filters(chooser, args.is_object() && args.contains("filters") ? args["filters"] : Json());

  const std::string default_path = opt_string(args, "defaultPath");
  // With an existing folder the dialog starts there. With "/home/u/out.csv", where that is no
  // folder, it starts in "/home/u" if that exists, and a save dialog also proposes "out.csv" as
  // the name.
  if (!default_path.empty()) {
    std::error_code ec;
    const fs::path p(default_path);
    if (fs::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      }
      if (save && p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
  }

  // The lambda holds this, so the Plugins object must still exist when the response arrives.
  auto* call = new FileDialogCall{std::move(reply), [this](const std::string& p) { allow(p); }};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     std::unique_ptr<FileDialogCall> call(static_cast<FileDialogCall*>(data));
                     // Stays null when the user cancels, so the page sees a successful call with
                     // no path instead of an error.
                     Json answer = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         answer = std::string(name);
                         // Recorded before the answer goes out, so a read or write the page sends
                         // on receiving the path is already allowed.
                         call->allow(name);
                         g_free(name);
                       }
                     }
                     answer_json(call->reply, answer);
                     // Releases the reference from gtk_file_chooser_native_new; the dialog had to
                     // be kept until the response.
                     g_object_unref(d);
                   }),
                   call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void Plugins::dialog_ask(const Json& args, Reply reply) {
  Args a("plugin:dialog|ask", args);
  Result<std::string> message = a.text("message");
  if (!message.ok()) {
    reply(false, message.error());
    return;
  }
  if (seam_ != nullptr) {
    Json answer = seam_->answer_dialog("ask", args);
    // Any seam answer other than a boolean counts as no.
    answer_json(reply, answer.is_boolean() ? answer : Json(false));
    return;
  }
  const std::string kind = opt_string(args, "kind");
  // A missing or unknown kind gives a warning dialog.
  GtkMessageType type = kind == "info" ? GTK_MESSAGE_INFO : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_WARNING;
  // The message goes through "%s" so that a percent sign in it is shown and not taken as a format
  // directive.
  GtkWidget* dialog = gtk_message_dialog_new(parent_, GTK_DIALOG_MODAL, type, GTK_BUTTONS_YES_NO, "%s",
                                             message.value().c_str());
  const std::string title = opt_string(args, "title");
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* pending = new Reply(std::move(reply));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
                     // Closing the dialog without choosing gives another response code and so
                     // answers false.
                     answer_json(*reply, Json(response == GTK_RESPONSE_YES));
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   pending);
  gtk_widget_show(dialog);
}

void Plugins::read_text_file(const Json& args, Reply& reply) {
  Args a("plugin:fs|read_text_file", args);
  Result<std::string> path = a.text("path");
  if (!path.ok()) return reply(false, path.error());
  if (!allowed(path.value())) {
    return reply(false, "access denied: " + path.value() + " was not chosen in a file dialog");
  }
  std::ifstream in(path.value(), std::ios::binary);
  std::stringstream buf;
  // An empty file inserts no characters, which sets the fail bit on buf and not on in. Testing in
  // below therefore lets an empty file answer with an empty string.
  if (in) buf << in.rdbuf();
  if (!in) return reply(false, "cannot read " + path.value() + ": " + std::strerror(errno));
  answer_text(reply, buf.str());  // invalid UTF-8 becomes U+FFFD, as a text decoder would
}

void Plugins::write_text_file(const Json& args, Reply& reply) {
  Args a("plugin:fs|write_text_file", args);
  Result<std::string> path = a.text("path");
  if (!path.ok()) return reply(false, path.error());
  Result<std::string> contents = a.text("contents");
  if (!contents.ok()) return reply(false, contents.error());
  if (!allowed(path.value())) {
    return reply(false, "access denied: " + path.value() + " was not chosen in a file dialog");
  }
  // Opening truncates an existing file, so the arguments and the access check must be settled
  // before this line.
  std::ofstream out(path.value(), std::ios::binary | std::ios::trunc);
  if (out) out.write(contents.value().data(), static_cast<std::streamsize>(contents.value().size()));
  // Pushes the buffered bytes out now, so that a failure such as a full disk is seen by the test
  // below; in the destructor it would go unnoticed.
  if (out) out.flush();
  if (!out) return reply(false, "cannot write " + path.value() + ": " + std::strerror(errno));
  reply(true, "null");
}

void Plugins::open_url(const Json& args, Reply& reply) {
  Args a("plugin:opener|open_url", args);
  Result<std::string> url = a.text("url");
  if (!url.ok()) return reply(false, url.error());
  gchar* scheme = g_uri_parse_scheme(url.value().c_str());
  std::string s = scheme != nullptr ? scheme : "";
  g_free(scheme);
  for (char& c : s) c = static_cast<char>(g_ascii_tolower(c));
  bool openable = false;
  for (const char* ok : kOpenableSchemes) openable = openable || s == ok;
  if (!openable) return reply(false, "not allowed to open url " + url.value());
  if (seam_ != nullptr) {
    // The seam returns an empty string for success, otherwise the error text.
    std::string err = seam_->desktop_request("open_url", url.value());
    return err.empty() ? reply(true, "null") : reply(false, err);
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.value().c_str(), nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "cannot open " + url.value();
    g_clear_error(&error);
    return reply(false, text);
  }
  reply(true, "null");
}

void Plugins::reveal_item_in_dir(const Json& args, Reply& reply) {
  Args a("plugin:opener|reveal_item_in_dir", args);
  Result<std::string> path = a.text("path");
  if (!path.ok()) return reply(false, path.error());
  std::error_code ec;
  // Made absolute because the seam and the file URI below need a path that does not depend on the
  // working directory.
  const fs::path item = fs::absolute(path.value(), ec);
  if (ec || !fs::exists(item, ec)) return reply(false, "cannot reveal " + path.value() + ": no such file or directory");
  if (seam_ != nullptr) {
    std::string err = seam_->desktop_request("reveal_item_in_dir", item.string());
    return err.empty() ? reply(true, "null") : reply(false, err);
  }
  GFile* file = g_file_new_for_path(item.c_str());
  gchar* uri = g_file_get_uri(file);
  GFile* parent = g_file_get_parent(file);
  // The root has no parent, so its own URI serves as the folder.
  gchar* folder_uri = parent != nullptr ? g_file_get_uri(parent) : g_strdup(uri);
  g_object_unref(file);
  if (parent != nullptr) g_object_unref(parent);

  // The file manager's own interface selects the item; without one, open its folder.
  bool shown = false;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    const gchar* uris[] = {uri, nullptr};
    // Blocks the caller for at most 3000 ms. A null result, from a timeout or because no file
    // manager offers the interface, leads to the folder fallback.
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    if (result != nullptr) {
      shown = true;
      g_variant_unref(result);
    }
    g_object_unref(bus);
  }
  std::string failure;
  if (!shown) {
    GError* error = nullptr;
    // The call fails as a whole only if this fallback fails too; an empty failure text means
    // success.
    if (!g_app_info_launch_default_for_uri(folder_uri, nullptr, &error)) {
      failure = error != nullptr ? error->message : "cannot reveal " + path.value();
      g_clear_error(&error);
    }
  }
  g_free(uri);
  g_free(folder_uri);
  if (!failure.empty()) return reply(false, failure);
  reply(true, "null");
}

}  // namespace vdb::shell
