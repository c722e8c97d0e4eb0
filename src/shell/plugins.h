// The shell's plugin operations the page calls through invoke: file dialogs,
// the Yes/No box, reading and writing text files the user picked, opening
// addresses, revealing files, and the Downloads folder. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <set>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "shell/shell_seam.h"
#include "types/json.h"

namespace vdb::shell {

class Plugins {
 public:
  // `parent` owns the dialogs; `seam` (tests only) may be null.
  Plugins(GtkWindow* parent, ShellSeam* seam) : parent_(parent), seam_(seam) {}
  Plugins(const Plugins&) = delete;
  Plugins& operator=(const Plugins&) = delete;

  // True when `name` is a plugin operation ("plugin:..."); `reply` is then
  // called exactly once, at once or when the user closes the dialog.
  bool handle(std::string_view name, const Json& args, Reply reply);

 private:
  void dialog_file(bool save, const Json& args, Reply reply);
  void dialog_ask(const Json& args, Reply reply);
  void read_text_file(const Json& args, Reply& reply);
  void write_text_file(const Json& args, Reply& reply);
  void open_url(const Json& args, Reply& reply);
  void reveal_item_in_dir(const Json& args, Reply& reply);
  // Remembers a path a dialog returned, so the page may read or write it.
  void allow(const std::string& path);
  bool allowed(const std::string& path) const;

  GtkWindow* parent_;
  ShellSeam* seam_;
  std::set<std::string> allowed_paths_;
};

}  // namespace vdb::shell
