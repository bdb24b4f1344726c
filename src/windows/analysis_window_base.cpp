// The analysis window shared by the four engine variants.
#include "windows/analysis_window_base.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "core/cancel.h"
#include "core/error.h"
#include "core/log.h"
#include "core/text.h"
#include "figures/widgets/figure_window.h"
#include "platform/platform.h"
#include "platform/workers.h"
#include "ui/child_window.h"
#include "ui/resources.h"
#include "ui/tactile_feedback.h"
#include "ui/ui_thread.h"
#include "windows/calculation_progress_popup.h"
#include "windows/console_feed.h"
#include "windows/engine_diagram.h"

namespace orv::windows {

namespace {

// Time between show() in the constructor and the diagram load. The timer fires from the event
// loop, so the window can be laid out and painted before the load takes its time.
constexpr int kDiagramDelayMs = 200;
constexpr int kConsoleHeight = 150;
constexpr int kEntryWidth = 120;
constexpr int kParameterWidth = 480;
// Least width of the grid's right column. The panel itself asks for more: kParameterWidth 480 plus
// the 15 pixel margins that padded() puts on both sides makes 510, so a change to this value has
// no effect until it exceeds 510.
constexpr int kParameterMinColumn = 500;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Lowers ASCII letters for comparing colour codes. The lambda takes unsigned char because
// std::tolower is undefined for negative values, which the bytes of a UTF-8 character would be as
// plain char.
std::string lower_case(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Closes the figures of the window's own nozzle tool: those of other windows, the mission
// and the noise tools stay open.
void close_own_figures(QWidget* nozzle_window) {
  // The cast gives null both for a null pointer and for a window of another type, so callers may
  // pass the nozzle window without checking that one was ever opened.
  if (auto* tool = qobject_cast<nozzle::NozzleGeneratorWindow*>(nozzle_window))
    tool->close_figures();
}

void print_console_fallback(const std::string& prefix, const std::string& message) {
  log::err(prefix + message + "\n");
}

// Queues one console text for `window` in `feed`; the first text after a take posts the call
// that takes them all. A window that is gone or closed by the time the call runs has no
// console, so the texts go to standard error behind `prefix`.
void post_console(const std::shared_ptr<ConsoleFeed>& feed, QPointer<AnalysisWindowBase> window,
                  const std::string& prefix, const std::string& message) {
  // Example: a solver writes three lines before the UI thread gets to run. The first add() returns
  // true and posts the call, the other two return here, and that one call takes all three. A
  // chatty solver thus cannot fill the event queue with one call per line.
  if (!feed->add(message)) return;
  ui::post_to_ui([feed, window, prefix] {
    const std::vector<std::string> texts = feed->take();
    if (window && !window->closed()) {
      // Joined first, so that the box does one insertion and one scroll for the whole batch. The
      // window pointer is tested and used inside the posted call, on the UI thread, where the
      // window is also destroyed.
      std::string joined;
      for (const auto& t : texts) joined += t;
      window->write_to_console(joined);
    } else {
      for (const auto& t : texts) print_console_fallback(prefix, t);
    }
  });
}

// True when a grid of thrust was computed and none of its cells holds a number.
bool no_point_solved(const Record& results) {
  // A record without F_total, or with something other than an array there, is not judged and gives
  // false. Cells {nan, nan} give true, {nan, 812.5} gives false, and an array with no cells gives
  // true, because none_of holds for an empty range.
  if (!results.contains("F_total")) return false;
  const Value& thrust = results.at("F_total");
  if (!std::holds_alternative<Array>(thrust)) return false;
  const auto cells = std::get<Array>(thrust).data();
  return std::none_of(cells.begin(), cells.end(), [](double f) { return std::isfinite(f); });
}

Outcome no_point_solved_outcome() {
  const std::string message =
      "No operating point was solved: every point of the sweep failed. Check the inputs.";
  // hand_over is false, so _on_analysis_finished leaves the result buttons disabled and does not
  // call the completion callback. The empty last text means that nothing goes to standard output.
  return Outcome{false, message, "orange", "\n--- NO OPERATING POINT SOLVED ---\n" + message + "\n",
                 ""};
}

// A widget that holds `child` with the given margins around it.
QWidget* padded(QWidget* child, const QMargins& margins, QWidget* parent,
                Qt::Alignment alignment = {}) {
  // Takes over `child`: the holder becomes its parent and deletes it with itself, so callers may
  // build the child without a parent. With the default empty alignment the child fills the holder;
  // with a given one it keeps its own size at that side.
  auto* holder = new QWidget(parent);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(margins);
  layout->setSpacing(0);
  child->setParent(holder);
  layout->addWidget(child, 0, alignment);
  return holder;
}

// Colours of the themed look, light or dark.
struct Look {
  const char* panel;    // scrollable parameter frame
  const char* caption;  // its caption
  const char* filled;   // filled section panels
  const char* entry_bg;
  const char* entry_border;
  const char* text;
  const char* console_bg;
  const char* button;
  const char* button_hover;
  const char* button_disabled;
  const char* button_disabled_text;
};

// The initialisers below are positional, so a new member of Look needs its value at the same place
// in both tables. The tables are static, which keeps the returned reference and its pointers valid
// for the whole run.
const Look& look(bool dark) {
  static const Look light{"#dbdbdb", "#c4c4c4", "#cfcfcf", "#F9F9FA", "#979DA2", "#1a1a1a",
                          "#F9F9FA", "#3B8ED0", "#36719F", "#a9c4dc", "#eef3f8"};
  static const Look night{"#2b2b2b", "#3b3b3b", "#333333", "#343638", "#565B5E", "#DCE4EE",
                          "#1D1E1E", "#1F6AA5", "#144870", "#2c4359", "#8a96a3"};
  return dark ? night : light;
}

}  // namespace

// --- Table helpers ---

std::string default_text(const WindowVariant& variant, const std::string& key) {
  // The first entry with the key wins, and an unknown key gives an empty text.
  for (const auto& [k, v] : variant.defaults) {
    if (k == key) return v;
  }
  return {};
}

std::string conversion_error_text(const std::string& text) {
  return fmt::format("could not convert '{}' to a number", text);
}

std::string error_message(const std::exception_ptr& error) {
  // An exception_ptr cannot be looked into directly, so the error is thrown again and caught here
  // to reach its text. The null test has to come first, as rethrowing a null pointer is undefined.
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string error_kind_name(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return error_kind(e);
  } catch (...) {
    return "RuntimeError";
  }
}

// --- Shared form blocks and texts ---

FormSection flight_conditions_section(const QMargins& margins) {
  using R = FormRow;
  // The keys in the rows do more than name the fields: each becomes the object name of its entry,
  // the key in params_ and the name under which run_analysis_callback hands the number to the
  // solver. Renaming one here renames the solver's input.
  return {"panel_flight",
          "Flight Conditions Range",
          true,
          "frame_flight_scaling",
          margins,
          {R::heading("Mach Range (Start:Step:End)", 5), R::field("mach_start", "Start:"),
           R::field("mach_step", "Step:"), R::field("mach_end", "End:"),
           R::heading("Altitude Range (m) (Start:Step:End)", 10), R::field("alt_start", "Start:"),
           R::field("alt_step", "Step:"), R::field("alt_end", "End:")}};
}

// Has the same group name as flight_conditions_section. When a variant lists the two next to each
// other, build_parameter_panel therefore stacks them in one common frame.
FormSection reference_scaling_section(const std::string& heading, const QMargins& margins) {
  return {"panel_scaling",
          heading,
          true,
          "frame_flight_scaling",
          margins,
          {FormRow::field("target_thrust_des", "Target Design Thrust (N):"),
           FormRow::field("alt_des", "Design Altitude (m):"),
           FormRow::field("mach_des", "Design Mach:")}};
}

// The iteration limits go through the same parse as the other fields, so the solver receives them
// as floating-point numbers: an entry of 50 arrives as 50.0.
std::vector<FormRow> numerical_rows() {
  using R = FormRow;
  return {R::field("tolerance", "Mach Convergence Tol:"),
          R::field("max_iter", "Max Mach Iterations:"),
          R::field("turbine_tol", "Turbine Temp Tol (K):"),
          R::field("max_iter_turb", "Max Turbine Iterations:"),
          R::field("R", "Gas Constant R (J/kg\u00b7K):"),
          R::field("LHV", "Fuel LHV (J/kg):")};
}

// Example: key "alt_des" with the text "10km" gives the status: Invalid input for alt_des: "10km".
// Must be a number. The console gets the same sentence behind "Input Error: " and with a line end.
InputErrorTexts invalid_number_texts(const std::string& key, const std::string& text) {
  const std::string message =
      fmt::format("Invalid input for {}: \"{}\". Must be a number.", key, text);
  return InputErrorTexts{"Input Error: " + message + "\n", message};
}

Outcome plots_or_export_outcome(const Record&) {
  return Outcome{true, "Analysis complete. Click \"Show Plots\" or \"Export Results\".", "g",
                 "--- Analysis Complete ---\n", ""};
}

Outcome failure_with_kind_outcome(const std::exception_ptr& error) {
  const std::string text = error_message(error);
  const std::string message = fmt::format("Error ({}): {}", error_kind_name(error), text);
  return Outcome{false, message, "r", "\n--- ERROR ---\n" + message + "\n",
                 "Thread Error: " + text + "\n"};
}

LaunchErrorTexts launch_error_with_kind(const std::string& kind, const std::string& message,
                                        const std::string& trace) {
  const std::string status = "Error launching plot process: " + kind + ": " + message;
  return LaunchErrorTexts{status, "--- PLOT LAUNCH ERROR ---\nError: " + status + "\nTraceback:\n" +
                                      trace + "\n-----------------------\n"};
}

ShowPlotsTexts separate_window_show_plots() {
  ShowPlotsTexts t;
  t.start_status = "Launching plots in a separate window...";
  t.no_results_status = "No analysis results available to plot.";
  t.no_results_console = "No analysis results available to plot.\n";
  t.failure = launch_error_with_kind;
  return t;
}

// --- Construction ---

AnalysisWindowBase::AnalysisWindowBase(WindowVariant variant, QWidget* master,
                                       AnalysisCompleteCallback callback)
    : QWidget(master, ui::child_window_flags(master)),
      variant_(std::move(variant)),
      on_analysis_complete_callback_(std::move(callback)),
      results_(std::make_shared<const Record>()),
      self_(this),
      console_feed_(std::make_shared<ConsoleFeed>()) {
  // results_ starts as an empty record rather than null, so code that reads it before the first
  // run finds a valid object. has_results() tests for both cases.
  ui::SoundManager::initialize();
  setWindowTitle(qs(variant_.window_title));
  // Must come before build_layout(), because _create_label_entry fills the fields from defaults_.
  // The startup lines in turn must come after it, since write_to_console needs the console box
  // that it makes.
  defaults_ = variant_.defaults;
  build_layout();
  for (const auto& line : variant_.startup_console) write_to_console(line);
  maximize();
  show();
  if (master) raise();
  // With `this` as the timer's context the call is dropped if the window is destroyed within the
  // delay. A window that is closed but not yet deleted is caught by the closed_ test in
  // load_and_play_diagram_gif.
  QTimer::singleShot(kDiagramDelayMs, this, [this] {
    ui::guarded("Error in the diagram load", [this] { load_and_play_diagram_gif(); });
  });
}

AnalysisWindowBase::~AnalysisWindowBase() {
  // Also reached when a parent deletes the window without _on_close() having run. closed_ is set
  // first, so that a text written during the teardown goes to standard error and not to the box.
  // The worker is asked to stop but not waited for; it holds nothing that needs this window alive.
  closed_ = true;
  run_stop_.request_stop();
  if (diagram_) diagram_->stop_gif_animation();
}

void AnalysisWindowBase::maximize() {
  if (QGuiApplication::primaryScreen()) {
    setWindowState(windowState() | Qt::WindowMaximized);
    return;
  }
  log::out(variant_.maximize_failed_message + "\n");
  resize(variant_.fallback_size);
}

// Compares the palette's own colours instead of asking for a theme name. A #2b2b2b window
// (lightness 43) with #DCE4EE text (229) is dark; equal values count as light.
bool AnalysisWindowBase::dark_appearance() const {
  const QPalette p = QApplication::palette();
  return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
}

void AnalysisWindowBase::build_layout() {
  const Look& l = look(dark_appearance());
  // The second rule finds the console by its object name, so "console_output" here and in the
  // setObjectName call below must stay the same.
  setStyleSheet(
      QString("QLineEdit { background: %1; border: 2px solid %2; border-radius: 6px; color: %3;"
              " padding: 3px 6px; }"
              "QPlainTextEdit#console_output { background: %4; color: %3; border: none;"
              " border-radius: 6px; padding: 4px; }")
          .arg(l.entry_bg, l.entry_border, l.text, l.console_bg));

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  // Extra width is shared 3:1. At 2400 pixels the columns get about 1800 and 600; at 1600 a
  // quarter would be 400, less than the parameter panel needs, so the panel keeps its least width
  // and the diagram gives way.
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnMinimumWidth(1, kParameterMinColumn);
  grid->setRowStretch(0, 1);
  grid->setRowStretch(1, 0);
  grid->setRowStretch(2, 0);

  // Built before the console exists. A message that the diagram writes while it is being
  // constructed finds no console_output_ and goes to standard error behind the variant's fallback
  // prefix.
  grid->addWidget(build_diagram_area(), 0, 0);
  grid->addWidget(build_parameter_panel(), 0, 1);
  grid->addWidget(padded(build_status_bar(), QMargins(10, 5, 10, 10), this), 1, 0, 1, 2);

  auto* console = new QPlainTextEdit;
  console->setObjectName("console_output");
  console->setFixedHeight(kConsoleHeight);
  console->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  console->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  console->setReadOnly(true);
  // Selectable and copyable, without a text caret (keyboard selection would draw one).
  console->setTextInteractionFlags(Qt::TextSelectableByMouse);
  console_output_ = console;
  grid->addWidget(padded(console, QMargins(10, 10, 10, 10), this), 2, 0, 1, 2);
}

QWidget* AnalysisWindowBase::build_diagram_area() {
  media_frame_ = new QFrame(this);
  media_frame_->setObjectName("media_frame");
  auto* outer = new QVBoxLayout(media_frame_);
  outer->setContentsMargins(15 + 5, 15 + 5, 15 + 5, 15 + 5);

  gif_container_ = new QFrame(media_frame_);
  gif_container_->setObjectName("gif_container");
  gif_container_->setStyleSheet(
      "#gif_container { background-color: #262626; border: 2px solid #666666;"
      " border-radius: 20px; }");
  outer->addWidget(gif_container_);
  auto* inner = new QVBoxLayout(gif_container_);
  inner->setContentsMargins(10, 10, 10, 10);

  media_label_ = new QLabel(gif_container_);
  media_label_->setObjectName("media_label");
  media_label_->setAlignment(Qt::AlignCenter);
  // The label takes whatever room the layout has, regardless of the picture in it. With a normal
  // policy the current frame's size would act as a size hint, and a large frame could keep the
  // window from being made smaller.
  media_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  media_label_->setMinimumSize(1, 1);
  media_label_->setStyleSheet("background: transparent;");
  inner->addWidget(media_label_);

  const std::string gif_path = ui::resource_path(variant_.diagram_file);
  diagram_ = new EngineDiagram(
      gif_container_, media_label_, gif_path, [this](const std::string& m) { write_to_console(m); },
      this, variant_.diagram_settings);
  return media_frame_;
}

QWidget* AnalysisWindowBase::build_parameter_panel() {
  const Look& l = look(dark_appearance());
  auto* frame = new QFrame;
  frame->setObjectName("parameter_frame");
  frame->setMinimumWidth(kParameterWidth);
  frame->setStyleSheet(
      QString("#parameter_frame { background-color: %1; border-radius: 6px; }").arg(l.panel));
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(4);

  auto* caption = new QLabel("Parameters", frame);
  caption->setObjectName("parameter_caption");
  caption->setAlignment(Qt::AlignCenter);
  caption->setStyleSheet(QString("#parameter_caption { background-color: %1; color: %2;"
                                 " border-radius: 6px; padding: 4px; }")
                             .arg(l.caption, l.text));
  column->addWidget(caption);

  auto* scroll = new QScrollArea(frame);
  scroll->setObjectName("parameter_scroll");
  // The content follows the width of the viewport. As the horizontal bar is switched off, a row
  // wider than the panel would be cut off with no way to scroll to it.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet("#parameter_scroll { background: transparent; }");
  column->addWidget(scroll, 1);

  auto* content = new QWidget;
  content->setObjectName("parameter_content");
  content->setAttribute(Qt::WA_StyledBackground, true);
  content->setStyleSheet("#parameter_content { background: transparent; }");
  auto* blocks = new QVBoxLayout(content);
  blocks->setContentsMargins(0, 0, 0, 0);
  blocks->setSpacing(0);

  QWidget* group_frame = nullptr;
  std::string group_name;
  bool first_block = true;
  // Neighbouring sections with the same non-empty group share one frame. Groups "a", "a", "", "a"
  // give a frame with two sections, a section standing alone, and then a second frame: the empty
  // group resets group_frame, so a later "a" does not join the first one.
  for (const auto& section : variant_.sections) {
    if (!section.group.empty() && section.group == group_name && group_frame) {
      group_frame->layout()->addWidget(
          padded(build_section(section, nullptr), section.margins, group_frame));
      continue;
    }
    group_name = section.group;
    if (section.group.empty()) {
      group_frame = nullptr;
      blocks->addWidget(padded(build_section(section, nullptr), section.margins, content));
    } else {
      auto* frame_group = new QFrame(content);
      frame_group->setObjectName(qs(section.group));
      auto* stack = new QVBoxLayout(frame_group);
      // The topmost group has no top margin, so that it sits directly under the "Parameters"
      // caption.
      stack->setContentsMargins(first_block ? QMargins(5, 0, 5, 5) : QMargins(5, 5, 5, 5));
      stack->setSpacing(0);
      stack->addWidget(padded(build_section(section, nullptr), section.margins, frame_group));
      group_frame = frame_group;
      blocks->addWidget(frame_group);
    }
    first_block = false;
  }
  // Takes up the spare height below the last block; without it the blocks would be spread over a
  // tall panel.
  blocks->addStretch(1);
  scroll->setWidget(content);
  return padded(frame, QMargins(15, 15, 15, 15), this);
}

// Builds one panel: the heading in grid row 0, then one grid row per form row from 1 on. Callers
// pass no parent because padded() adopts the panel. The section's name goes into a style selector,
// so it has to be usable as a Qt object name there.
QWidget* AnalysisWindowBase::build_section(const FormSection& section, QWidget* parent) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(qs(section.name));
  if (section.filled) {
    panel->setStyleSheet(QString("#%1 { background-color: %2; border-radius: 6px; }")
                             .arg(qs(section.name), look(dark_appearance()).filled));
  }
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 0);

  auto* heading = new QLabel(qs(section.heading), panel);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  heading->setContentsMargins(10, 5, 10, 10);
  heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  grid->addWidget(heading, 0, 0, 1, 2);

  int row = 1;
  for (const auto& r : section.rows) {
    if (r.key.empty()) {
      auto* sub = new QLabel(qs(r.label), panel);
      sub->setContentsMargins(10, r.top_margin, 10, 0);
      sub->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      grid->addWidget(sub, row, 0, 1, 2);
    } else {
      _create_label_entry(panel, row, r.label, r.key);
    }
    ++row;
  }
  return panel;
}

void AnalysisWindowBase::_create_label_entry(QWidget* parent, int row,
                                             const std::string& label_text,
                                             const std::string& param_key) {
  // The cast is unchecked: the parent must already have a QGridLayout. build_section sets one
  // before it adds its rows.
  auto* grid = static_cast<QGridLayout*>(parent->layout());
  auto* label = new QLabel(qs(label_text), parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setContentsMargins(10, 5, 5, 5);
  grid->addWidget(label, row, 0);

  auto* entry = new QLineEdit(parent);
  entry->setObjectName(qs(param_key));
  entry->setFixedWidth(kEntryWidth);
  std::string text;
  // There is no break, so with a repeated key the last default wins.
  for (const auto& [k, v] : defaults_) {
    if (k == param_key) text = v;
  }
  entry->setText(qs(text));
  // setText leaves the cursor at the end, which would scroll a long value so that its first digits
  // are hidden.
  entry->setCursorPosition(0);
  grid->addWidget(padded(entry, QMargins(0, 5, 10, 5), parent), row, 1, Qt::AlignLeft);

  // params_ holds a key once. If a second row uses the same key, its field takes over the existing
  // place, and the later field is the one that entry() and the run read. The position in params_,
  // which sets the order in which inputs are checked, stays that of the first.
  for (auto& [k, e] : params_) {
    if (k == param_key) {
      e = entry;
      return;
    }
  }
  params_.emplace_back(param_key, entry);
}

QWidget* AnalysisWindowBase::build_status_bar() {
  const Look& l = look(dark_appearance());
  auto* bar = new QWidget;
  bar->setObjectName("status_button_frame");
  bar->setStyleSheet(QString("QPushButton { background-color: %1; color: #DCE4EE; border: none;"
                             " border-radius: 6px; padding: 7px 12px; }"
                             "QPushButton:hover { background-color: %2; }"
                             "QPushButton:disabled { background-color: %3; color: %4; }")
                         .arg(l.button, l.button_hover, l.button_disabled, l.button_disabled_text));
  auto* grid = new QGridLayout(bar);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(20);
  grid->setVerticalSpacing(10);
  // The buttons stand in columns 1 to 4; the empty outer columns keep them centred. Of ten shares
  // each button column gets two and each outer one gets one, so about 200 and 100 of 1000 pixels
  // before spacing.
  const int weights[] = {1, 2, 2, 2, 2, 1};
  for (int c = 0; c < 6; ++c) grid->setColumnStretch(c, weights[c]);

  // Messages quote file names, user input and error texts: elided, they never widen the window.
  status_label_ = new ui::ElidedLabel("Ready. Adjust parameters and click 'Run Analysis'.", bar);
  status_label_->setObjectName("status_label");
  status_label_->setAlignment(Qt::AlignCenter);
  status_label_->setContentsMargins(10, 5, 10, 5);
  grid->addWidget(status_label_, 0, 0, 1, 6);
  grid->addWidget(build_export_progress(bar), 2, 0, 1, 6);

  // Every command runs inside ui::guarded, since Qt does not support exceptions that leave a slot.
  // `text` is captured as a bare pointer and read at each click, so it must be a string literal or
  // otherwise outlive the button.
  auto make_button = [&](const char* text, int column, bool enabled, auto command) {
    auto* b = new QPushButton(text, bar);
    b->setEnabled(enabled);
    b->setMinimumHeight(34);
    connect(b, &QPushButton::clicked, this,
            [text, command] { ui::guarded(std::string("Error in ") + text, command); });
    grid->addWidget(b, 1, column);
    ui::add_tactile_feedback(b);
    return b;
  };
  run_button_ = make_button("Run Analysis", 1, true, [this] { run_analysis_callback(); });
  QFont f = run_button_->font();
  f.setBold(true);
  f.setPixelSize(14);
  run_button_->setFont(f);
  run_button_->setObjectName("run_button");
  show_plots_button_ = make_button("Show Plots", 2, false, [this] { show_plots_callback(); });
  show_plots_button_->setObjectName("show_plots_button");
  generate_nozzle_button_ =
      make_button("Generate Nozzle", 3, false, [this] { generate_nozzle_callback(); });
  generate_nozzle_button_->setObjectName("generate_nozzle_button");
  export_button_ = make_button("Export Results to Excel", 4, false, [this] { export_to_excel(); });
  export_button_->setObjectName("export_button");
  return bar;
}

// Gives null for a key that has no field in this variant, so the caller has to test the result.
QLineEdit* AnalysisWindowBase::entry(const std::string& key) const {
  for (const auto& [k, e] : params_) {
    if (k == key) return e;
  }
  return nullptr;
}

// --- Console and status line ---

void AnalysisWindowBase::write_to_console(const std::string& message) {
  if (!console_output_ || closed_) {
    print_console_fallback(variant_.console_fallback_prefix, message);
    return;
  }
  try {
    QPlainTextEdit* box = console_output_;
    // insertPlainText writes at the cursor and replaces a selection. The user can select console
    // text with the mouse, so without this move new output would land in the middle of the old or
    // overwrite the selected part.
    box->moveCursor(QTextCursor::End);
    box->insertPlainText(qs(message));
    box->moveCursor(QTextCursor::End);
    box->ensureCursorVisible();
    box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
  } catch (const std::exception& e) {
    log::err(variant_.console_error_prefix + e.what() + "\n");
  }
}

// Reads members of the window, so the window must be alive during the call. Code that may outlive
// it, such as the solver's worker, takes detached_console_writer() instead.
void AnalysisWindowBase::write_to_console_thread_safe(const std::string& message) {
  post_console(console_feed_, self_, variant_.console_fallback_prefix, message);
}

ConsoleWriter AnalysisWindowBase::detached_console_writer() const {
  // Captures copies and not `this`: the shared feed and the prefix stay valid after the window is
  // gone, and the guarded pointer then reads as null in the posted call.
  return [self = self_, feed = console_feed_,
          prefix = variant_.console_fallback_prefix](const std::string& message) {
    post_console(feed, self, prefix, message);
  };
}

void AnalysisWindowBase::write_warning_summary() {
  for (const auto& line : console_feed_->take_summary()) write_to_console(line);
}

std::string AnalysisWindowBase::status_colour(const std::string& color_code) const {
  // The appearance is asked of the toolkit only for a window with a master.
  const bool dark = parentWidget() != nullptr && dark_appearance();
  const std::string fallback = dark ? "white" : "black";
  // Codes are compared without regard to case, so "G" and "g" both give green. The built-in codes
  // are tested before the variant's extra ones, which therefore cannot redefine them; a code found
  // in neither gives the plain text colour.
  const std::string code = lower_case(color_code);
  if (code == "g") return "green";
  if (code == "r") return "red";
  if (code == "b") return "#3366CC";
  if (code == "orange") return "orange";
  for (const auto& extra : variant_.extra_colours) {
    if (lower_case(extra.code) == code) return dark ? extra.dark : extra.light;
  }
  return fallback;
}

void AnalysisWindowBase::_update_status(const std::string& message, const std::string& color_code) {
  const std::string colour = status_colour(color_code);
  if (status_label_ && !closed_) {
    status_label_->setText(qs(message));
    status_label_->setStyleSheet(QString("color: %1;").arg(qs(colour)));
    // Paints at once instead of at the next turn of the event loop. Callers often go on with work
    // that blocks this thread, such as writing the results file in show_plots_callback, and the
    // text would otherwise appear only after it.
    status_label_->repaint();
  } else {
    write_to_console(variant_.status_fallback_prefix + message + "\n");
  }
}

// --- Run and hand-over ---

void AnalysisWindowBase::set_result_buttons_enabled(bool enabled) {
  export_button_->setEnabled(enabled);
  show_plots_button_->setEnabled(enabled);
  generate_nozzle_button_->setEnabled(enabled);
}

void AnalysisWindowBase::run_analysis_callback() {
  if (closed_ || running_ || exporting_) return;  // one run at a time, none while exporting
  if (console_output_) {
    console_output_->clear();
    for (const auto& line : variant_.run_console) write_to_console(line);
  }
  // Disabled before the inputs are read. After a refused input the run button comes back, but
  // these stay off until a later run hands over its results.
  set_result_buttons_enabled(false);
  run_button_->setEnabled(false);
  if (!variant_.keep_results_at_run_start) results_ = std::make_shared<const Record>();
  console_feed_->take_summary();  // warnings are counted per run
  close_own_figures(nozzle_window_);
  _update_status("Running analysis...", "b");
  write_to_console(variant_.run_start_console);

  Record p;
  // The first field that is not a number ends the attempt, before a popup or worker exists, so
  // this path needs no clean-up beyond the run button. The fields are checked in the order of
  // params_.
  for (const auto& [key, entry] : params_) {
    const std::string text = entry->text().toStdString();
    const std::optional<double> value = orv::text::parse_float(text);
    if (!value) {
      const InputErrorTexts err = variant_.input_error(key, text);
      write_to_console(err.console);
      _update_status(err.status, "r");
      run_button_->setEnabled(true);
      return;
    }
    p.set(key, *value);
  }

  progress_popup_ = new CalculationProgressPopup(this);
  progress_popup_->repaint();
  // Set before the worker starts and cleared in _on_analysis_finished, which the failure path
  // below calls directly. While it is set, a second click on "Run Analysis" returns at the top.
  running_ = true;
  try {
    start_worker(std::move(p));
  } catch (...) {
    // No thread could be started: report it as a failed run.
    _on_analysis_finished(nullptr, std::current_exception());
  }
}

void AnalysisWindowBase::start_worker(Record p) {
  // Everything that the worker needs is copied out of the window here, because the window may be
  // closed and deleted while the solver still runs.
  QPointer<AnalysisWindowBase> self = self_;
  Solver solver = variant_.solver;
  const std::string analyzer_type = variant_.analyzer_type;
  run_stop_ = workers::start(
      [self, writer = detached_console_writer(), solver, analyzer_type,
       p = std::move(p)](std::stop_token stop) {
        // Worker thread: runs the solver only; the window is reached through posted calls.
        RecordPtr finished;
        std::exception_ptr error;
        try {
          if (!solver) throw RuntimeError("no solver is set for this window");
          Record r = solver(p, writer, stop);
          r.set("input_parameters", p);
          // The tag travels with the results into the file for the viewer, whose plot_file chooses
          // the plotting by "analyzer_type" and refuses a record without it.
          r.set("analyzer_type", analyzer_type);
          finished = std::make_shared<const Record>(std::move(r));
        } catch (const RunCancelled&) {
          return;  // stopped: the window closed or the program ends; nothing is handed over
        } catch (...) {
          error = std::current_exception();
          finished.reset();
        }
        // A solver may finish normally although a stop came in late; its result is dropped as
        // well.
        if (stop.stop_requested()) return;
        ui::post_to_ui([self, finished, error] {
          if (self && !self->closed()) self->_on_analysis_finished(finished, error);
        });
      });
}

void AnalysisWindowBase::_on_analysis_finished(RecordPtr results, std::exception_ptr error) {
  // Runs on the UI thread, either from the worker's posted call or directly when no worker could
  // start. The popup is closed and the run button is enabled before the results are judged, so
  // both happen for success and failure alike.
  running_ = false;
  if (progress_popup_) progress_popup_->safe_close();
  run_button_->setEnabled(true);
  write_warning_summary();
  if (results && !error) {
    Outcome outcome = variant_.success_outcome(*results);
    // The grid is tested just for an outcome that would hand over; one that already declines keeps
    // its own status and console text.
    if (outcome.hand_over && no_point_solved(*results)) {
      // Nothing usable: keep no results, so that the result actions refuse.
      outcome = no_point_solved_outcome();
    } else {
      // `results` is null after the move, so everything below has to use results_. The callback
      // gets the same shared, constant record and not a copy.
      results_ = std::move(results);
    }
    _update_status(outcome.status, outcome.colour);
    write_to_console(outcome.console);
    if (!outcome.stdout_text.empty()) log::out(outcome.stdout_text);
    if (outcome.hand_over) {
      set_result_buttons_enabled(true);
      if (on_analysis_complete_callback_) {
        on_analysis_complete_callback_(results_, variant_.analyzer_type);
      }
    }
    return;
  }
  // Leaves results_ and the result buttons as the start of the run set them; the buttons are
  // therefore still disabled.
  const Outcome outcome = variant_.failure_outcome(error);
  _update_status(outcome.status, outcome.colour);
  write_to_console(outcome.console);
  if (!outcome.stdout_text.empty()) log::out(outcome.stdout_text);
}

// --- Result actions ---

ViewerLauncher& viewer_launcher() {
  // One launcher for the whole program, returned by reference so that its two functions can be
  // replaced. show_plots_callback asks for it at each click, so a replacement takes effect with
  // the next one.
  static ViewerLauncher launcher{
      [] { return platform::program_dir(); },
      [](const std::string& program, const std::vector<std::string>& args, std::string* why) {
        return platform::start_detached(program, args, why);
      }};
  return launcher;
}

bool AnalysisWindowBase::has_results() const {
  // A failure record (`error`) is kept as the results but backs no action.
  return results_ && !results_->empty() && !results_->contains("error");
}

// Returns true when it has refused, so callers leave with "if (refuse...) return". The flag sets
// whether the console or the status line is written first.
bool AnalysisWindowBase::refuse_without_results(const std::string& status,
                                                const std::string& console, bool console_first) {
  if (has_results()) return false;
  if (console_first) write_to_console(console);
  _update_status(status, "orange");
  if (!console_first) write_to_console(console);
  return true;
}

void AnalysisWindowBase::show_plots_callback() {
  const ShowPlotsTexts& texts = variant_.show_plots;
  const auto no_results = [&] {
    return refuse_without_results(texts.no_results_status, texts.no_results_console,
                                  texts.no_results_console_first);
  };
  // A variant tests for results either here, before anything is written, or after the launch
  // texts. In the second case the user sees the launch banner in the console first, and the
  // refusal then replaces the launch status.
  if (texts.results_test_first && no_results()) return;
  if (texts.banner_before_status) {
    write_to_console("--- Launching Plots in Detached Process ---\n");
    _update_status(texts.start_status, "b");
  } else {
    _update_status(texts.start_status, "b");
    write_to_console("--- Launching Plots in Detached Process ---\n");
  }
  if (!texts.results_test_first && no_results()) return;

  std::string temp_file_path;
  bool started = false;
  try {
    ContextFrame frame("in show_plots_callback");
    const ViewerLauncher& launcher = viewer_launcher();
    const QString launcher_exe_path =
        QDir(qs(launcher.program_dir())).filePath(QString(VIEWER_FILE_NAME));
    // Tested before the results are written, so a missing viewer costs no serialisation and leaves
    // no temporary file behind.
    if (!QFileInfo::exists(launcher_exe_path)) throw FileNotFoundError(VIEWER_MISSING_TEXT);
    {
      // A large record takes a moment to write: a busy cursor says so.
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
      struct Restore {
        // The destructor puts the cursor back also when writing the file throws. The enclosing
        // block ends before the viewer is started, so the busy cursor covers the writing alone.
        ~Restore() { QGuiApplication::restoreOverrideCursor(); }
      } restore;
      temp_file_path = platform::write_results_temp_file(*results_);
    }
    write_to_console("Serialized results to temporary file: " + temp_file_path + "\n");
    std::string why;
    started = launcher.start(launcher_exe_path.toStdString(), {temp_file_path}, &why);
    if (!started) {
      throw OSError(fmt::format("Could not start '{}': {}", launcher_exe_path.toStdString(), why));
    }
    _update_status("Plots launched in a new window.", "g");
    write_to_console("--- Plot process launched successfully. ---\n");
  } catch (const std::exception& e) {
    // No viewer owns a file whose viewer did not start.
    if (!started && !temp_file_path.empty()) QFile::remove(qs(temp_file_path));
    const LaunchErrorTexts report = texts.failure ? texts.failure(error_kind(e), e.what(), trace(e))
                                                  : LaunchErrorTexts{e.what(), trace(e)};
    _update_status(report.status, "r");
    write_to_console(report.console);
  }
  if (texts.repaint_after && !closed_) repaint();
}

// --- Diagram and closing ---

void AnalysisWindowBase::load_and_play_diagram_gif() {
  // The delayed load can fire between _on_close() and the actual deletion, when the diagram's
  // widgets are already on their way out.
  if (closed_ || !diagram_) return;
  diagram_->load_and_play_diagram_gif();
}

void AnalysisWindowBase::update_gif_frame() {
  if (diagram_) diagram_->update_gif_frame();
}

void AnalysisWindowBase::stop_gif_animation() {
  if (diagram_) diagram_->stop_gif_animation();
}

void AnalysisWindowBase::_on_close() {
  // Closing can be asked for several times, by the window's own close event and by the standalone
  // root; everything after this line runs once.
  if (closed_) return;
  run_stop_.request_stop();
  // Written while closed_ is still false, so it goes to the console box and not to standard error.
  write_to_console(variant_.closing_console);
  try {
    stop_gif_animation();
    if (media_label_) media_label_->deleteLater();
    if (gif_container_) {
      gif_container_->hide();
      gif_container_->deleteLater();
    }
    // Has to precede the deletion of the nozzle window, which is the way to its figures.
    close_own_figures(nozzle_window_);
    if (nozzle_window_) {
      nozzle_window_->hide();
      nozzle_window_->deleteLater();
    }
    hide();
    if (dummy_root_) dummy_root_->deleteLater();  // takes this window with it
  } catch (const std::exception& e) {
    write_to_console(variant_.close_error_prefix + e.what() + "\n");
    hide();
  } catch (...) {
    write_to_console(variant_.close_error_prefix + "unknown error\n");
    hide();
  }
  // From here on console texts go to standard error and a completion notice does nothing.
  closed_ = true;
  // The root's deletion may already be pending and destroy this window first. That is no double
  // deletion, as Qt discards the deferred deletes of an object that is destroyed.
  deleteLater();
}

void AnalysisWindowBase::closeEvent(QCloseEvent* event) {
  _on_close();
  event->accept();
}

// --- Standalone start ---

namespace {

// The plain root window of a standalone start; its close request goes to the analysis window.
class StandaloneRoot : public QWidget {
 public:
  StandaloneRoot() { resize(200, 200); }
  QPointer<AnalysisWindowBase> window;

 protected:
  void closeEvent(QCloseEvent* event) override {
    // The root never closes by itself; it goes by deletion. _on_close() schedules that through
    // dummy_root_, and the root's destroyed signal then ends the loop in run_standalone. The other
    // branch deletes it directly when the analysis window is gone or already closed.
    event->ignore();
    if (window && !window->closed()) {
      window->_on_close();
    } else {
      deleteLater();
    }
  }
};

}  // namespace

void AnalysisWindowBase::run_standalone(
    const std::function<AnalysisWindowBase*(QWidget* root)>& make_window) {
  std::unique_ptr<QApplication> own_app;
  if (!QCoreApplication::instance()) {
    // QApplication keeps a reference to argc and the argv pointer for as long as it lives, so they
    // are static and not locals of this block.
    static int argc = 1;
    static char name[] = "Tavrune";
    static char* argv[] = {name, nullptr};
    own_app = std::make_unique<QApplication>(argc, argv);
  }
  auto* root = new StandaloneRoot;
  root->setAttribute(Qt::WA_DeleteOnClose, false);
  AnalysisWindowBase* window = nullptr;
  try {
    window = make_window(root);
  } catch (...) {
    // Also deletes whatever make_window had already attached to the root before it failed.
    delete root;
    throw;
  }
  // Without this link _on_close() would not delete the root, and the loop below would not end when
  // the user closes the analysis window.
  window->set_dummy_root_for_standalone(root);
  root->window = window;
  if (!window->variant().hide_standalone_root) {
    root->show();
    window->raise();
  }
  QEventLoop loop;
  QObject::connect(root, &QObject::destroyed, &loop, &QEventLoop::quit);
  loop.exec();
  if (own_app) {
    // Workers post calls to the UI thread, so they are stopped and joined while the application
    // object still exists. With an application made by the caller neither step happens here, and
    // its workers go on.
    workers::stop_and_join_all();
    own_app.reset();
  }
}

}  // namespace orv::windows
