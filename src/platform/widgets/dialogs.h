// Modal message boxes and file dialogs behind one injectable interface, so tests can answer them.
#pragma once

#include <memory>
#include <optional>
#include <string>

class QMessageBox;
class QWidget;

namespace orv::dialogs {

enum class MessageKind { Information, Warning, Error };

// A save or open file request. `filter` is in Qt's form: "Excel files (*.xlsx)".
struct FileRequest {
  std::string title;
  std::string filter;
  std::string default_suffix;  // "xlsx": added to a name typed without an extension
  std::string initial_name;    // proposed file name, or empty
  std::string initial_dir;     // folder to start in; empty: the last one used, else home
};

class Provider {
 public:
  virtual ~Provider() = default;
  // A modal box over `parent` with one OK button; returns when the user closes it.
  virtual void message(QWidget* parent, MessageKind kind, const std::string& title,
                       const std::string& text) = 0;
  // A modal Yes/No question; true for Yes.
  virtual bool ask_yes_no(QWidget* parent, const std::string& title, const std::string& text) = 0;
  // The chosen path, or nothing when the user cancelled.
  virtual std::optional<std::string> save_file(QWidget* parent, const FileRequest& request) = 0;
  virtual std::optional<std::string> open_file(QWidget* parent, const FileRequest& request) = 0;
};

// The provider in use: the Qt one unless a test installed its own.
Provider& provider();

// Installs `p` (not owned) and returns the one it replaces; nullptr restores the Qt provider.
Provider* set_provider(Provider* p);

// The box the Qt provider shows for a message: its text always as plain text, since server
// and error texts may hold "<", and whole: a word too wide for the box (a long file name) is
// broken across lines, and the box stays within the screen.
std::unique_ptr<QMessageBox> message_box(QWidget* parent, MessageKind kind,
                                         const std::string& title, const std::string& text);

// Shorthands for provider().message(...).
void information(QWidget* parent, const std::string& title, const std::string& text);
void warning(QWidget* parent, const std::string& title, const std::string& text);
void error(QWidget* parent, const std::string& title, const std::string& text);

}  // namespace orv::dialogs
