// "Export Results to Excel": save dialog, the engine's workbook, status and console texts.
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <fmt/format.h>

#include <cstdint>
#include <mutex>
#include <utility>

#include "core/cancel.h"
#include "core/error.h"
#include "core/log.h"
#include "export/turbofan_excel_export.h"
#include "export/turbojet_ab_excel_export.h"
#include "export/turbojet_excel_export.h"
#include "export/turboprop_excel_export.h"
#include "platform/widgets/dialogs.h"
#include "platform/workers.h"
#include "ui/ui_thread.h"
#include "windows/analysis_window_base.h"

namespace orv::windows {
namespace {

// The trace with at most `max_frames` context frames.
std::string short_trace(const std::exception& e, std::size_t max_frames) {
  // Only the program's own Error carries frames. For any other exception the cast gives null and
  // the result is just the heading and the closing line with kind and message.
  std::string out = "Traceback (most recent call last):\n";
  if (const auto* oe = dynamic_cast<const Error*>(&e)) {
    const auto& frames = oe->frames();
    // Frames are taken from the front of the list: with max_frames 3 and five frames, 0 to 2 are
    // printed and 3 and 4 are left out.
    for (std::size_t i = 0; i < frames.size() && i < max_frames; ++i)
      out += "  " + frames[i] + "\n";
  }
  return out + error_kind(e) + ": " + e.what() + "\n";
}

// The last component of `path`.
std::string file_name(const std::string& path) {
  // Works on the text alone, so the file need not exist yet: "/tmp/a.xlsx" gives "a.xlsx".
  return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

// The exports writing on workers, each with the source that gives it up.
struct Writing {
  std::uint64_t id;
  std::string path;
  // Copies of a stop_source share one stop state, so a request made on this copy reaches the token
  // the worker handed to the export.
  std::stop_source stop;
};

// Guards the list below and the id counter in begin_writing. The UI thread adds entries and
// workers remove them.
std::mutex& writing_mutex() {
  static std::mutex m;
  return m;
}

// Hands out a bare reference, so callers must hold writing_mutex() for as long as they use it.
std::vector<Writing>& writing() {
  static std::vector<Writing> w;
  return w;
}

// Returns the id that end_writing needs. Ids start at 1 and are not reused, so two exports to the
// same path keep separate entries. Appending keeps the list oldest first.
std::uint64_t begin_writing(const std::string& path, const std::stop_source& stop) {
  static std::uint64_t next_id = 0;
  std::lock_guard lock(writing_mutex());
  writing().push_back({++next_id, path, stop});
  return next_id;
}

// Removes by id, not by path. An id that is no longer listed removes nothing.
void end_writing(std::uint64_t id) {
  std::lock_guard lock(writing_mutex());
  std::erase_if(writing(), [id](const Writing& w) { return w.id == id; });
}

// The four console texts of the turbofan and turboprop windows.
std::vector<std::string> export_error_block(const std::exception& e) {
  return {
      "--- EXPORT ERROR ---\n",
      "An error occurred while writing the Excel file: " + error_kind(e) + ": " + e.what() + "\n",
      trace(e) + "\n", "--------------------\n"};
}

}  // namespace

// The fields are filled by position and nearly all are strings, so two swapped lines would still
// compile. Keep the order of ExportTexts.
ExportTexts turbojet_export_texts() {
  return {turbojet_excel_export::export_results_to_excel,
          "turbojet_results_",
          "Save Full Results to Excel",
          "Excel files (*.xlsx)",
          "Export cancelled by user.",
          "Export cancelled.\n",
          "Exporting data to ",
          "Results exported successfully to ",
          "Error during Excel export: ",
          [](const std::exception& e) {
            return std::vector<std::string>{"--- EXPORT ERROR ---\n" + std::string(e.what()) +
                                            "\n" + trace(e) + "\n"};
          },
          "No results available to export.",
          "Export Error: No results data found.\n"};
}

ExportTexts turbojet_ab_export_texts() {
  return {turbojet_ab_excel_export::export_results_to_excel,
          "turbojet_ab_results_",
          "Save Turbojet (AB) Results",
          "Excel files (*.xlsx)",
          "",
          "Export cancelled by user.\n",
          "Exporting to ",
          "Exported to ",
          "Export Error: ",
          [](const std::exception& e) {
            // Only the first three frames go to the console here; the other windows print trace(e)
            // instead.
            return std::vector<std::string>{"--- GUI EXPORT ERROR ---\n" + error_kind(e) + ": " +
                                            e.what() + "\n" + short_trace(e, 3) +
                                            "\n--------------------"};
          },
          "No results to export.",
          "Export Error: No results to export. Please run analysis first.\n"};
}

ExportTexts turbofan_export_texts() {
  return {turbofan_excel_export::export_results_to_excel,
          "turbofan_results_",
          "Save Full Results to Excel",
          "Excel files (*.xlsx);;All files (*.*)",
          "Export cancelled by user.",
          "Export cancelled.\n",
          "Exporting data to ",
          "Results exported successfully to ",
          "Error during Excel export: ",
          export_error_block,
          "No results available to export.",
          "Export Error: No results data found.\n"};
}

ExportTexts turboprop_export_texts() {
  // Starts from the turbofan texts, so a change of wording there changes this window too. Only the
  // workbook function and the file prefix differ.
  ExportTexts t = turbofan_export_texts();
  t.export_results_to_excel = turboprop_excel_export::export_results_to_excel;
  t.file_prefix = "turboprop_results_";
  return t;
}

// Copies the paths under the lock, so the caller can go through them while workers take their
// entries out.
std::vector<std::string> workbooks_being_written() {
  std::lock_guard lock(writing_mutex());
  std::vector<std::string> paths;
  for (const Writing& w : writing()) paths.push_back(w.path);
  return paths;
}

void give_up_workbooks() {
  // request_stop() runs any callbacks registered on the token right here, with the lock held, so
  // such a callback must not call into this list. Entries stay listed until each worker calls
  // end_writing.
  std::lock_guard lock(writing_mutex());
  for (Writing& w : writing()) w.stop.request_stop();
}

void AnalysisWindowBase::export_to_excel() {
  // One export at a time, and none while a run may still replace the results.
  if (exporting_ || running_) return;
  const ExportTexts& t = variant_.export_texts;
  if (refuse_without_results(t.no_results_status, t.no_results_console)) return;
  export_results();
}

void AnalysisWindowBase::export_results() {
  const ExportTexts& t = variant_.export_texts;
  // The stamp is precise to the second, so proposed names sort by time, and two exports within the
  // same second propose the same name.
  const std::string stamp = QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss").toStdString();
  dialogs::FileRequest request;
  request.title = t.dialog_title;
  request.filter = t.filter;
  request.default_suffix = "xlsx";
  request.initial_name = t.file_prefix + stamp + ".xlsx";
  const std::optional<std::string> filepath = dialogs::provider().save_file(nullptr, request);
  // A closed dialog and an empty path are both treated as a cancel. Nothing has been marked busy
  // yet, so there is nothing to undo.
  if (!filepath || filepath->empty()) {
    if (!t.cancelled_status.empty()) _update_status(t.cancelled_status, "b");
    write_to_console(t.cancelled_console);
    return;
  }
  _update_status(t.exporting_status + file_name(*filepath) + "...", "b");
  // Set before the start, so that _on_export_finished undoes the same state whether a worker posts
  // it or the catch below calls it.
  set_export_busy(true);
  try {
    start_export(*filepath);
  } catch (...) {
    // No worker could be started: report it as a failed export.
    _on_export_finished(*filepath, std::current_exception());
  }
}

// Copies everything the worker needs out of the window first, because the window may be destroyed
// while the workbook is still being written.
void AnalysisWindowBase::start_export(const std::string& filepath) {
  QPointer<AnalysisWindowBase> self = self_;
  const ConsoleWriter console = detached_console_writer();
  const ExcelExport write = variant_.export_texts.export_results_to_excel;
  // For a window that is gone when the export ends.
  const std::string prefix = variant_.console_fallback_prefix;
  const std::string done_text = variant_.export_texts.success_status + filepath + "\n";
  const std::string failed_text = variant_.export_texts.error_status;
  const std::stop_source give_up;
  // Registered before the worker starts; otherwise a quick worker could call end_writing before
  // its entry existed, and the entry would then stay for good.
  const std::uint64_t id = begin_writing(filepath, give_up);
  try {
    // The worker holds the results too: they stay alive if the window closes meanwhile.
    workers::start([self, console, write, filepath, results = results_, prefix, done_text,
                    failed_text, give_up, id](std::stop_token worker_stop) {
      // Worker thread: writes the workbook only; the window is reached through posted calls.
      // The program's end gives the export up as well.
      std::stop_callback relay(worker_stop,
                               [source = give_up]() mutable { source.request_stop(); });
      // The console gets the text at once on the worker thread. The progress label is a widget, so
      // its update is posted to the UI thread, where the window is tested again.
      const ConsoleWriter progress = [self, console](const std::string& text) {
        console(text);
        ui::post_to_ui([self, text] {
          if (self && !self->closed()) self->show_export_step(text);
        });
      };
      // An exception must not leave the worker, so it is kept here and rethrown on the UI thread
      // by _on_export_finished.
      std::exception_ptr error;
      try {
        if (!write) throw RuntimeError("no workbook export is set for this window");
        // This one token covers both reasons to stop: give_up_workbooks() and, through the relay,
        // the worker's own stop.
        write(filepath, *results, progress, give_up.get_token());
      } catch (const RunCancelled&) {
        // Said here: when the program ends, posted calls no longer run.
        const std::string text =
            fmt::format("the export was given up, so '{}' was not written", filepath);
        log::out("Workbook export: " + text + ".\n");
        // Turned into an ordinary error, so an open window shows its failure texts for an export
        // that was given up.
        error = std::make_exception_ptr(RuntimeError(text));
      } catch (...) {
        error = std::current_exception();
      }
      // Done on the worker, not in the posted call, so the entry goes even if that call never
      // runs.
      end_writing(id);
      ui::post_to_ui([self, filepath, error, prefix, done_text, failed_text] {
        if (self && !self->closed()) {
          self->_on_export_finished(filepath, error);
        } else {
          log::err(prefix + (error ? failed_text + error_message(error) + "\n" : done_text));
        }
      });
    });
  } catch (...) {
    // No worker exists to remove the entry, so it is removed here before export_results reports
    // the error.
    end_writing(id);
    throw;
  }
}

void AnalysisWindowBase::_on_export_finished(const std::string& filepath,
                                             std::exception_ptr error) {
  const ExportTexts& t = variant_.export_texts;
  // Comes first, so receivers of export_finished find the window no longer busy.
  set_export_busy(false);
  if (!error) {
    _update_status(t.success_status + file_name(filepath), "g");
    emit export_finished(true);
    return;
  }
  const auto report_failure = [&](const std::exception& e) {
    _update_status(t.error_status + e.what(), "r");
    for (const std::string& text : t.error_console(e)) write_to_console(text);
  };
  try {
    // Rethrowing restores the exception's real type, which short_trace needs to find its frames.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    report_failure(e);
  } catch (...) {
    report_failure(RuntimeError("unknown error"));
  }
  emit export_finished(false);
}

// --- Progress of a running export ---

QWidget* AnalysisWindowBase::build_export_progress(QWidget* parent) {
  export_progress_ = new QWidget(parent);
  export_progress_->setObjectName("export_progress");
  auto* row = new QHBoxLayout(export_progress_);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(10);
  export_progress_bar_ = new QProgressBar(export_progress_);
  export_progress_bar_->setObjectName("export_progress_bar");
  export_progress_bar_->setRange(0, 0);  // busy: how long a sheet takes is not known
  export_progress_bar_->setTextVisible(false);
  export_progress_bar_->setFixedSize(160, 12);
  row->addWidget(export_progress_bar_);
  export_progress_label_ = new ui::ElidedLabel(QString(), export_progress_);  // quotes the path
  export_progress_label_->setObjectName("export_progress_label");
  row->addWidget(export_progress_label_, 1);
  export_progress_->hide();
  export_clock_ = new QTimer(this);
  export_clock_->setInterval(1000);
  // An empty step changes only the seconds; the last step stays in the line.
  connect(export_clock_, &QTimer::timeout, this, [this] { show_export_step(std::string()); });
  return export_progress_;
}

void AnalysisWindowBase::set_export_busy(bool busy) {
  exporting_ = busy;
  run_button_->setEnabled(!busy);
  export_button_->setEnabled(!busy && has_results());
  if (busy) {
    setCursor(Qt::BusyCursor);
    // Clears the previous export's last step and restarts the clock before the first line is
    // composed, as show_export_step reads both.
    export_step_.clear();
    export_elapsed_.start();
    show_export_step(std::string());
    export_progress_->show();
    export_clock_->start();
  } else {
    export_clock_->stop();
    export_progress_->hide();
    unsetCursor();
  }
}

void AnalysisWindowBase::show_export_step(const std::string& step) {
  // Drops steps that arrive when no export is under way.
  if (!exporting_) return;
  // The export's own line without its frame of blanks and dashes.
  const auto first = step.find_first_not_of(" -\n");
  if (first != std::string::npos) {
    // "--- Sheet 2 ---\n" has its first kept character at 4 and its last at 10, so 7 characters
    // remain: "Sheet 2". A text of dashes and blanks alone leaves the earlier step in place.
    export_step_ = step.substr(first, step.find_last_not_of(" -\n") + 1 - first);
  }
  // Whole seconds, rounded down: 2999 ms shows as 2 s.
  const qint64 seconds = export_elapsed_.elapsed() / 1000;
  std::string line = fmt::format("Writing the workbook ({} s)", seconds);
  if (!export_step_.empty()) line += ": " + export_step_;
  export_progress_label_->setText(QString::fromStdString(line));
}

}  // namespace orv::windows
