// End-user licence agreement: the per-user acceptance record and the first-run dialog.
#pragma once

#include <QWidget>

#include <string>

class QCloseEvent;
class QPlainTextEdit;
class QPushButton;

namespace orv::eula {

inline constexpr const char* APP_DATA_DIR_NAME = "Nembrik";
inline constexpr const char* APP_DATA_SUBDIR_NAME = "Orvalis";
inline constexpr const char* EULA_AGREED_FILENAME = "EULA_agreed.txt";
inline constexpr const char* EULA_FILENAME = "EULA.txt";

// Written to the program folder and shown when "EULA.txt" is missing.
extern const char* const PLACEHOLDER_EULA_TEXT;

// The acceptance record: its mere existence means the user accepted the agreement.
class EulaRecord {
 public:
  EulaRecord();
  // A record kept at `eula_path` instead of the per-user folder.
  explicit EulaRecord(std::string eula_path);

  // The per-user folder of the program (…/Nembrik/Orvalis under the user's data location);
  // <program folder>/Nembrik/Orvalis stands in, with a printed warning, when the data
  // location is unknown or its parent folder is missing. Creates nothing.
  std::string _get_app_data_path() const;
  // True when a file or folder exists at eula_path().
  bool check_eula_exists() const;
  // Creates the record's folder and writes `eula_content` as UTF-8, atomically: the record
  // appears complete or not at all.
  // Prints "EULA agreement saved to: <path>" and returns true, or prints
  // "Error saving EULA file: <reason>" and returns false.
  bool save_eula(const std::string& eula_content) const;

  const std::string& eula_path() const { return eula_path_; }

 private:
  std::string eula_path_;
};

// Modal, top-most dialog that shows the agreement and records the answer.
class EulaDialog : public QWidget {
  Q_OBJECT

 public:
  // Builds and shows the dialog over `parent` and returns at once; the caller waits until
  // the dialog is destroyed and then reads agreed() (kept by the caller before that).
  EulaDialog(QWidget* parent, const EulaRecord* eula_record);

  bool agreed() const { return agreed_; }
  const std::string& eula_content() const { return eula_content_; }

  // "I Agree": saves the shown text; closes the dialog on success, else shows "File Error".
  void _agree();
  // "I Disagree" and the window's close control: closes the dialog, not agreed.
  void _disagree();
  void _on_close();

  QPushButton* agree_button() const { return agree_button_; }
  QPushButton* disagree_button() const { return disagree_button_; }
  QPlainTextEdit* text_box() const { return text_box_; }

  static constexpr int kWidth = 600;
  static constexpr int kHeight = 500;

 signals:
  // Emitted once, when the dialog closes, with the answer.
  void finished(bool agreed);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void load_text();
  void finish();

  const EulaRecord* eula_record_;
  bool agreed_ = false;
  bool finished_ = false;
  std::string eula_content_;
  QPlainTextEdit* text_box_ = nullptr;
  QPushButton* agree_button_ = nullptr;
  QPushButton* disagree_button_ = nullptr;
};

}  // namespace orv::eula
