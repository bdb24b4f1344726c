// "Export Results to Excel": save dialog, the engine's workbook, status and console texts.
#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include "core/error.h"
#include "export/turbofan_excel_export.h"
#include "export/turbojet_ab_excel_export.h"
#include "export/turbojet_excel_export.h"
#include "export/turboprop_excel_export.h"
#include "platform/widgets/dialogs.h"
#include "windows/analysis_window_base.h"

namespace orv::windows {
namespace {

// The trace with at most `max_frames` context frames.
std::string short_trace(const std::exception& e, std::size_t max_frames) {
  std::string out = "Traceback (most recent call last):\n";
  if (const auto* oe = dynamic_cast<const Error*>(&e)) {
    const auto& frames = oe->frames();
    for (std::size_t i = 0; i < frames.size() && i < max_frames; ++i)
      out += "  " + frames[i] + "\n";
  }
  return out + error_kind(e) + ": " + e.what() + "\n";
}

// The four console texts of the turbofan and turboprop windows.
std::vector<std::string> export_error_block(const std::exception& e) {
  return {
      "--- EXPORT ERROR ---\n",
      "An error occurred while writing the Excel file: " + error_kind(e) + ": " + e.what() + "\n",
      trace(e) + "\n", "--------------------\n"};
}

}  // namespace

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
  ExportTexts t = turbofan_export_texts();
  t.export_results_to_excel = turboprop_excel_export::export_results_to_excel;
  t.file_prefix = "turboprop_results_";
  return t;
}

void AnalysisWindowBase::export_to_excel() {
  const ExportTexts& t = variant_.export_texts;
  if (refuse_without_results(t.no_results_status, t.no_results_console)) return;
  export_results();
}

void AnalysisWindowBase::export_results() {
  const ExportTexts& t = variant_.export_texts;
  const std::string stamp = QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss").toStdString();
  dialogs::FileRequest request;
  request.title = t.dialog_title;
  request.filter = t.filter;
  request.default_suffix = "xlsx";
  request.initial_name = t.file_prefix + stamp + ".xlsx";
  const std::optional<std::string> filepath = dialogs::provider().save_file(nullptr, request);
  if (!filepath || filepath->empty()) {
    if (!t.cancelled_status.empty()) _update_status(t.cancelled_status, "b");
    write_to_console(t.cancelled_console);
    return;
  }
  const std::string name = QFileInfo(QString::fromStdString(*filepath)).fileName().toStdString();
  const auto report_failure = [&](const std::exception& e) {
    _update_status(t.error_status + e.what(), "r");
    for (const std::string& text : t.error_console(e)) write_to_console(text);
  };
  try {
    _update_status(t.exporting_status + name + "...", "b");
    const RecordPtr results = results_;  // kept alive while the workbook is written
    t.export_results_to_excel(*filepath, *results,
                              [this](const std::string& text) { write_to_console(text); });
    _update_status(t.success_status + name, "g");
  } catch (const std::exception& e) {
    report_failure(e);
  } catch (...) {
    report_failure(RuntimeError("unknown error"));
  }
}

}  // namespace orv::windows
