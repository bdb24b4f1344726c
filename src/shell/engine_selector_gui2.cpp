// The engine-selector main window and Tavrune's start-up sequence.
#include "shell/engine_selector_gui2.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <optional>

#include "core/error.h"
#include "core/log.h"
#include "core/text.h"
#include "mission/mission_analysis.h"
#include "noise/noise_emissions_analyzer.h"
#include "platform/platform.h"
#include "platform/termination_signals.h"
#include "platform/widgets/dialogs.h"
#include "platform/workers.h"
#include "report/pdf_report_generator.h"
#include "shell/appearance.h"
#include "shell/data_visualizer.h"
#include "shell/eula.h"
#include "shell/progress_dialog.h"
#include "shell/range_calculator.h"
#include "shell/shell_resources.h"
#include "shell/splash_screens.h"
#include "shell/tooltip.h"
#include "ui/tactile_feedback.h"
#include "ui/ui_thread.h"
#include "windows/export_action.h"
#include "windows/turbofan_analyzer2.h"
#include "windows/turbojet_ab_analyzer2.h"
#include "windows/turbojet_analyzer2.h"
#include "windows/turboprop_analyzer2.h"

namespace orv::engine_selector_gui2 {

using shell_resources::open_picture;

namespace {

// Builds the main window of the program and runs it from start-up to exit status. run() watches
// for signals, then either does an update check alone or goes through the licence agreement and
// two splash screens to setup_ui(), which decodes the cockpit animation behind a loading overlay
// until finish_setup() takes it away. Launched engine modules hand their record back through a
// callback into last_results_, which the report, mission and noise commands need. The report is
// written on a worker thread that reaches the window through a polled queue. Closing deletes the
// window, and its destruction ends the event loop.
QString qs(const std::string& s) { return QString::fromStdString(s); }

void say(const std::string& line) { log::out(line + "\n"); }

// Sizes are in pixels, not points, so the text keeps its proportion to the pixel heights and
// margins used in the layouts.
QFont ui_font(const char* family, int pixel_size, bool bold = false) {
  QFont f(family);
  f.setPixelSize(pixel_size);
  f.setBold(bold);
  return f;
}

// This is the style-sheet counterpart of ui_font(), for buttons whose whole look comes from a
// style sheet, where a font set on the widget could be overridden.
QString font_css(const char* family, int pixel_size, bool bold) {
  return QString("font-family: '%1'; font-size: %2px; font-weight: %3;")
      .arg(family)
      .arg(pixel_size)
      .arg(bold ? "bold" : "normal");
}

// The label belongs to `parent`. Its transparent background lets the card or panel behind it show
// through.
QLabel* coloured_label(const QString& text, QWidget* parent, const QFont& font,
                       const QString& colour) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->setStyleSheet(QString("QLabel { color: %1; background: transparent; }").arg(colour));
  return label;
}

// Wrap width for an error text in a panel: its width less 20 px, or 200 px when narrower.
int wrap_width_for(const QWidget* panel) {
  // A panel of 450 px gives 430. A null panel, or one of 20 px or less that has no real size yet,
  // gives 200, so the result is always positive.
  const int w = panel ? panel->width() : 0;
  return w > 20 ? w - 20 : 200;
}

QSize primary_screen_size() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen a fixed size stands in, so the frame sizes worked out from it stay above
  // zero: 1920 x 1080 becomes a cockpit area of 1536 x 1080.
  return screen ? screen->geometry().size() : QSize(1920, 1080);
}

constexpr const char* kNotAvailableTitle = "Not Available";

// Runs a button command: a failure that escapes it is reported on standard error with its
// trace, and the window stays usable.
template <class F>
void guarded(const F& command) noexcept {
  // The callers are Qt slots, and an exception must not travel through Qt's event loop. That is
  // why the wrapper is noexcept and hands the command on to a handler that reports.
  ui::guarded("Exception in a command of the main window", command);
}

// Today's date as YYYYMMDD, local time.
std::string today_yyyymmdd() { return QDate::currentDate().toString("yyyyMMdd").toStdString(); }

}  // namespace

// --- Default modules ---

Services default_services() {
  // Each entry is a replaceable function. The window tests an entry before use and treats an empty
  // one as a module that is not available, so a caller may leave some unset.
  Services s;
  s.turbofan = [](QWidget* master_window, AnalysisCompleteCallback callback) {
    windows::launch_turbofan_analysis_gui(master_window, std::move(callback));
  };
  s.turbojet = [](QWidget* master_window, AnalysisCompleteCallback callback) {
    windows::launch_turbojet_analysis_gui(master_window, std::move(callback));
  };
  s.turbojet_ab = [](QWidget* master_window, AnalysisCompleteCallback callback) {
    windows::launch_turbojet_ab_analysis_gui(master_window, std::move(callback));
  };
  s.turboprop = [](QWidget* master_window, AnalysisCompleteCallback callback) {
    windows::launch_turboprop_analysis_gui(master_window, std::move(callback));
  };
  s.visualizer_3d = [](QWidget* master_window, AnalysisCompleteCallback callback) {
    data_visualizer::launch_3d_data_visualizer_gui(master_window, std::move(callback));
  };
  s.mission_analysis = [](QWidget* master_window, const RecordPtr& last_results) {
    mission_analysis::launch_mission_analysis_gui(master_window, last_results);
  };
  s.generate_full_report = [](const std::string& filepath, const RecordPtr& results,
                              const std::string& unit_system, const ProgressCallback& progress) {
    // The generator takes the record by reference, so a null pointer has to be stopped before it
    // is dereferenced. In a report job this error travels back to the window as an "error"
    // message.
    if (!results) throw ValueError("No results to report");
    pdf_report_generator::generate_full_report(filepath, *results, unit_system, progress);
  };
  s.noise_emissions = [](QWidget* master_window, const RecordPtr& last_results) {
    noise_emissions_analyzer::launch_noise_emissions_gui(master_window, last_results);
  };
  s.open_document = [](const std::string& path) { return platform::open_document(path); };
  // The outcome is returned as well as the end callback passed on, because run_update_only()
  // decides from it whether to enter an event loop.
  s.check_for_updates = [](QWidget* parent_window, update_checker::DownloadEnd on_download_end) {
    return update_checker::check_for_updates(parent_window, update_checker::default_settings(),
                                             std::move(on_download_end));
  };
  return s;
}

// --- Frame preparation ---

CockpitFit cockpit_fit(int screen_w, int screen_h) {
  // Works out two sizes: the area that the animation covers and the smaller size at which its
  // frames are stored. A 1920 x 1080 screen gives a target of 1536 x 1080; the ratio is the
  // smaller of 0.833 and 0.667, so frames are stored at 1024 x 720 and stretched when painted.
  CockpitFit fit;
  fit.target_w = static_cast<int>(screen_w * 0.8);
  fit.target_h = screen_h;
  fit.high_dpi = screen_w > 2000;
  // The wider the screen, the more each repaint costs. Above 2000 px a frame stays for at least 40
  // ms, at most 25 frames a second; otherwise the floor is 30 ms.
  fit.min_frame_delay_ms = fit.high_dpi ? 40 : 30;
  double scale_ratio = 1.0;
  // The ratio drops below 1 when either side is over its limit, and one ratio for both sides keeps
  // the shape. A target within 1280 x 720 is stored at full size, so frames are not enlarged here.
  if (fit.target_w > 1280 || fit.target_h > 720) {
    scale_ratio = std::min(1280.0 / fit.target_w, 720.0 / fit.target_h);
  }
  fit.render_w = static_cast<int>(fit.target_w * scale_ratio);
  fit.render_h = static_cast<int>(fit.target_h * scale_ratio);
  return fit;
}

int cockpit_frame_delay_ms(int stated_ms, int min_frame_delay_ms) {
  // Only a negative delay counts as not stated. A stated 0 passes this line and is raised by the
  // next one: with a floor of 30, both 0 and 20 give 30, while 100 stays 100.
  const int duration = stated_ms < 0 ? shell_resources::DEFAULT_GIF_FRAME_DELAY_MS : stated_ms;
  return duration > min_frame_delay_ms ? duration : min_frame_delay_ms;
}

int main_frame_delay_ms(int stated_ms) {
  return cockpit_frame_delay_ms(stated_ms, MAIN_GIF_MIN_DELAY_MS);
}

// --- PictureLabel ---

PictureLabel::PictureLabel(QWidget* parent) : QWidget(parent) {
  // The widget paints its picture and message but not the area around them, so Qt must not assume
  // that every pixel is covered.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  // With the Ignored policy the layout alone decides the size. Otherwise the widget's own size
  // hint would take part in the layout.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

// A new picture also removes the message, so an error text lasts until the next frame arrives. The
// picture is kept at its own resolution and scaled to `display_size` when painted.
void PictureLabel::set_picture(const QPixmap& picture, QSize display_size) {
  picture_ = picture;
  display_size_ = display_size;
  message_.clear();
  update();
}

// The picture is left in place, so the message is drawn over the last frame if there is one.
void PictureLabel::set_message(const QString& text, const QString& colour, int wrap_width) {
  message_ = text;
  message_colour_ = colour;
  wrap_width_ = wrap_width;
  update();
}

void PictureLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!picture_.isNull()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // An invalid display size means that the picture is drawn at its own size.
    const QSize s = display_size_.isValid() ? display_size_ : picture_.size();
    // The target is centred and may be larger than the widget. A display width of 1536 in a widget
    // of 1440 starts at x = -48, which cuts 48 px from each side.
    const QRect target((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(),
                       s.height());
    p.drawPixmap(target, picture_);
  }
  if (!message_.isEmpty()) {
    p.setPen(QColor(message_colour_));
    QFont f = font();
    f.setPixelSize(14);
    p.setFont(f);
    // The text box is no wider than the widget and at least 1 px wide, even before the first
    // layout when the widget may have no width.
    const int w = std::min(wrap_width_, std::max(width(), 1));
    const QRect box((width() - w) / 2, 0, w, height());
    p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, message_);
  }
}

// --- EngineSelectorApp: construction and layout ---

EngineSelectorApp::EngineSelectorApp(Services services)
    : QWidget(nullptr),
      services_(std::move(services)),
      main_player_(new ui::GifPlayer(this, ui::GifPlayer::Order::ping_pong)),
      cockpit_player_(new ui::GifPlayer(this)) {
  // The style sheet set in setup_ui() selects the window by this name, which keeps its background
  // colour from spreading to the child widgets.
  setObjectName("EngineSelectorApp");
  // Closing must not delete the window by itself: closeEvent() can refuse, and _on_closing() does
  // the deletion once the players have stopped.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The window exists hidden from the start, because the licence dialog and the splash screens
  // need it as their parent before its contents are built.
  hide();
}

EngineSelectorApp::~EngineSelectorApp() = default;

void EngineSelectorApp::setup_ui(std::function<void()> on_ready) {
  // The contents are built once. A second call returns here and its callback is dropped.
  if (ui_built_) return;
  ui_built_ = true;
  // The callback is stored because readiness comes later, in finish_setup(), when the cockpit
  // frames are decoded or have failed to load.
  on_ready_ = std::move(on_ready);

  setWindowTitle("Orvalis™");
  setStyleSheet(
      QString("#EngineSelectorApp { background-color: %1; }").arg(appearance::colours().window));

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  // Width is shared 1 to 3 between the controls and the cockpit, but the left panel's minimum of
  // 480 px takes precedence on a narrow window.
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 3);
  grid->setRowStretch(0, 1);
  grid->addWidget(build_left_panel(), 0, 0);
  build_cockpit_panel();
  grid->addWidget(cockpit_gif_panel_, 0, 1);
  // The overlay is built after the panels so that it lies above them, and it stays outside the
  // grid so that it can cover the whole window.
  build_loading_overlay();

  maximize();
  show();
  loading_overlay_->raise();
  // repaint() draws at once instead of waiting for the event loop, so the loading text is on
  // screen before the frame loading begins.
  loading_overlay_->repaint();
  // This has to come last. If the file cannot be opened, the call runs finish_setup() straight
  // away, which deletes the overlay and calls the ready callback.
  load_and_play_cockpit_gif();
}

QWidget* EngineSelectorApp::build_left_panel() {
  auto* left_panel_frame = new QFrame(this);
  left_panel_frame->setObjectName("left_panel_frame");
  left_panel_frame->setStyleSheet("#left_panel_frame { background-color: #2B2B2B; }");
  left_panel_frame->setMinimumWidth(480);
  auto* column = new QVBoxLayout(left_panel_frame);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* media_holder = new QWidget(left_panel_frame);
  auto* media_margins = new QVBoxLayout(media_holder);
  media_margins->setContentsMargins(15, 10, 15, 5);
  media_display_panel_ = new QFrame(media_holder);
  media_display_panel_->setObjectName("media_display_panel");
  media_display_panel_->setStyleSheet(
      "#media_display_panel { background-color: #3B3B3B; border: 1px solid #4D4D4D; "
      "border-radius: 10px; }");
  media_display_panel_->setFixedHeight(200);
  media_display_panel_->setMinimumWidth(450);
  auto* media_grid = new QGridLayout(media_display_panel_);
  media_grid->setContentsMargins(5, 5, 5, 5);
  media_label_ = new QLabel(media_display_panel_);
  media_label_->setObjectName("media_label");
  media_label_->setAlignment(Qt::AlignCenter);
  media_label_->setStyleSheet("QLabel { background: transparent; }");
  // The label ignores the size of its pixmap, so changing frames cannot resize the panel.
  media_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  media_grid->addWidget(media_label_, 0, 0);
  media_margins->addWidget(media_display_panel_);
  column->addWidget(media_holder, 0);

  // The animation is started only now because both its frames and its error text go into
  // media_label_.
  load_and_play_main_gif();

  left_scroll_frame_ = new QScrollArea(left_panel_frame);
  left_scroll_frame_->setObjectName("left_scroll_frame");
  left_scroll_frame_->setWidgetResizable(true);
  left_scroll_frame_->setFrameShape(QFrame::NoFrame);
  left_scroll_frame_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const auto& c = appearance::colours();
  left_scroll_frame_->setStyleSheet(
      QString(
          "QScrollArea { background: transparent; }"
          "QScrollBar:vertical { background: transparent; width: 12px; margin: 4px 2px; }"
          "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 30px; }"
          "QScrollBar::handle:vertical:hover { background: %2; }"
          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
          .arg(c.scrollbar, c.scrollbar_hover));
  auto* content = new QWidget();
  content->setObjectName("left_scroll_content");
  content->setStyleSheet("#left_scroll_content { background: transparent; }");
  auto* blocks = new QVBoxLayout(content);
  blocks->setContentsMargins(15, 0, 15, 0);
  blocks->setSpacing(0);
  blocks->addSpacing(10);
  blocks->addWidget(build_engine_card(content));
  blocks->addSpacing(10);
  blocks->addWidget(build_post_card(content));
  blocks->addSpacing(10);
  blocks->addWidget(build_unit_bar(content));
  blocks->addSpacing(10);
  blocks->addWidget(build_range_panel(content));
  blocks->addSpacing(15);
  blocks->addStretch(1);
  left_scroll_frame_->setWidget(content);
  // The range changes when the content or the view gets a new height, which can move the answer
  // rows. The slot tests for the timer, so a change that comes before the timer exists does no
  // harm.
  connect(left_scroll_frame_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          [this] { follow_range_answer(); });
  // This timer has no slot of its own. It marks a span of time: while it is active,
  // follow_range_answer() keeps scrolling the answer rows into view; afterwards the user's scroll
  // position is left alone.
  range_answer_follow_ = new QTimer(this);
  range_answer_follow_->setSingleShot(true);
  range_answer_follow_->setInterval(RANGE_ANSWER_FOLLOW_MS);
  // setWidget() turns on background filling for the content, so both calls have to follow it or
  // the panel colour would be covered.
  left_scroll_frame_->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  column->addWidget(left_scroll_frame_, 1);
  return left_panel_frame;
}

// Makes the button and files it under its text in buttons_, where button() finds it. Connecting it
// is left to the caller, and a second button with the same text would replace the first in the
// map.
QPushButton* EngineSelectorApp::large_button(QWidget* parent, const QString& text,
                                             const QString& face, const QString& hover) {
  auto* b = new QPushButton(text, parent);
  b->setFixedHeight(40);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(appearance::button_style(face, hover, appearance::colours().button_text, 6,
                                            "#666666", 1, font_css("Roboto", 14, true)));
  buttons_[text.toStdString()] = b;
  return b;
}

namespace {

// Returns the card and passes its layout out through `body`, already holding the heading and the
// separator, so the caller just appends buttons below them.
QFrame* make_card(QWidget* parent, const char* name, const QString& heading, QVBoxLayout*& body) {
  auto* card = new QFrame(parent);
  // The name doubles as the style-sheet selector, so the border and the rounded corners apply to
  // the card and not to the frames and labels inside it.
  card->setObjectName(name);
  card->setStyleSheet(QString("#%1 { background-color: #3B3B3B; border: 1px solid #4D4D4D; "
                              "border-radius: 10px; }")
                          .arg(name));
  body = new QVBoxLayout(card);
  body->setContentsMargins(15, 12, 15, 15);
  body->setSpacing(0);
  auto* title = coloured_label(heading, card, ui_font("Roboto", 13, true), "#D9D9D9");
  title->setAlignment(Qt::AlignCenter);
  body->addWidget(title);
  body->addSpacing(5);
  auto* separator = new QFrame(card);
  separator->setFixedHeight(2);
  separator->setStyleSheet("QFrame { background-color: #595959; border: none; }");
  body->addWidget(separator);
  body->addSpacing(10);
  return card;
}

}  // namespace

QWidget* EngineSelectorApp::build_engine_card(QWidget* parent) {
  QVBoxLayout* body = nullptr;
  QFrame* card = make_card(parent, "engine_card", "ENGINE SIMULATION MODULES", body);
  const std::pair<const char*, void (EngineSelectorApp::*)()> engines[] = {
      {"TURBOFAN ANALYSIS", &EngineSelectorApp::launch_turbofan_module},
      {"TURBOJET ANALYSIS", &EngineSelectorApp::launch_turbojet_module},
      {"TURBOJET (AB) ANALYSIS", &EngineSelectorApp::launch_turbojet_ab_module},
      {"TURBOPROP ANALYSIS", &EngineSelectorApp::launch_turboprop_module},
  };
  bool first = true;
  for (const auto& [text, command] : engines) {
    if (!first) body->addSpacing(8);
    first = false;
    QPushButton* b = large_button(card, text, "#1F538D", "#14375E");
    // The slot copies the member pointer, because the loop variable is gone by the time a click
    // arrives. The click then runs the launch method on this window inside guarded().
    connect(b, &QPushButton::clicked, this,
            [this, command = command] { guarded([&] { (this->*command)(); }); });
    ui::add_tactile_feedback(b);
    body->addWidget(b);
  }
  return card;
}

QWidget* EngineSelectorApp::build_post_card(QWidget* parent) {
  QVBoxLayout* body = nullptr;
  QFrame* card = make_card(parent, "post_card", "POST-PROCESSING & REPORTS", body);
  QPushButton* visualizer = large_button(card, "3D Data Visualizer", "#2FA572", "#1E7B50");
  connect(visualizer, &QPushButton::clicked, this,
          [this] { guarded([this] { launch_3d_visualizer_module(); }); });
  ui::add_tactile_feedback(visualizer);
  body->addWidget(visualizer);
  body->addSpacing(8);
  pdf_report_button_ = large_button(card, "Generate PDF Report", "#D35400", "#A04000");
  // There is nothing to report before the first analysis. _receive_analysis_results() enables the
  // button.
  pdf_report_button_->setEnabled(false);
  connect(pdf_report_button_, &QPushButton::clicked, this,
          [this] { guarded([this] { _generate_pdf_report(); }); });
  ui::add_tactile_feedback(pdf_report_button_);
  body->addWidget(pdf_report_button_);
  return card;
}

QWidget* EngineSelectorApp::build_unit_bar(QWidget* parent) {
  auto* unit_settings_frame = new QWidget(parent);
  auto* outer = new QVBoxLayout(unit_settings_frame);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QFrame(unit_settings_frame);
  bar->setObjectName("unit_bar");
  bar->setStyleSheet("#unit_bar { background-color: #3B3B3B; border-radius: 6px; }");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(14);
  row->addWidget(
      coloured_label("Global Unit System:", bar, ui_font("Roboto", 12, true), "#C0C0C0"));
  const auto& c = appearance::colours();
  // Border and content add up to the same indicator size in both states: 10 + 2 x 3 = 16 px
  // unchecked and 6 + 2 x 5 = 16 px checked, so the row does not shift when the choice changes.
  const QString radio_css =
      QString(
          "QRadioButton { color: #C0C0C0; background: transparent; spacing: 6px; }"
          "QRadioButton::indicator { width: 16px; height: 16px; border-radius: 8px; }"
          "QRadioButton::indicator:unchecked { border: 3px solid %1; background: transparent; "
          "width: 10px; height: 10px; }"
          "QRadioButton::indicator:unchecked:hover { border-color: %3; }"
          "QRadioButton::indicator:checked { border: 5px solid %2; background: #E5E5E5; "
          "width: 6px; height: 6px; }")
          .arg("#949A9F", c.button, c.button_hover);
  // The group makes the two radio buttons exclude each other, whatever widget they sit in.
  unit_group_ = new QButtonGroup(this);
  si_radio_ = new QRadioButton("SI", bar);
  imperial_radio_ = new QRadioButton("Imperial", bar);
  for (QRadioButton* r : {si_radio_, imperial_radio_}) {
    r->setFont(ui_font("Roboto", 12));
    r->setStyleSheet(radio_css);
    r->setCursor(Qt::PointingHandCursor);
    unit_group_->addButton(r);
    row->addWidget(r);
    // toggled() fires on a change of selection only.
    connect(r, &QRadioButton::toggled, this, [this](bool checked) {
      // A switch makes both buttons emit toggled(), one with false and one with true. Acting on
      // true alone converts the panel once.
      if (checked) guarded([this] { _toggle_units(); });
    });
  }
  // The slot is already connected, so this calls _toggle_units() during construction. It changes
  // nothing, because unit_map_ stays empty until finish_setup().
  si_radio_->setChecked(true);
  row->addStretch(1);
  outer->addWidget(bar);
  return unit_settings_frame;
}

QWidget* EngineSelectorApp::build_range_panel(QWidget* parent) {
  auto* range_analysis_frame = new QFrame(parent);
  range_analysis_frame->setObjectName("range_analysis_frame");
  range_analysis_frame->setStyleSheet(
      QString("#range_analysis_frame { background-color: #333333; border: 1px solid %1; "
              "border-radius: 8px; }")
          .arg(appearance::colours().frame_border));
  auto* grid = new QGridLayout(range_analysis_frame);
  grid->setContentsMargins(10, 10, 10, 12);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(0);
  grid->setColumnStretch(1, 1);

  auto* title = coloured_label("Flight Range Analysis", range_analysis_frame,
                               ui_font("Roboto", 15, true), "#FFFFFF");
  title->setAlignment(Qt::AlignCenter);
  title->setContentsMargins(0, 0, 0, 15);
  grid->addWidget(title, 0, 0, 1, 2);

  int row = 1;
  // Captions start in SI, in step with the SI button that is checked at the start. The order of
  // INPUT_KEYS sets the rows on screen and the order of range_inputs_.
  for (const auto& key : range_calculator::INPUT_KEYS) {
    auto* caption = coloured_label(qs(range_calculator::si_caption(key)), range_analysis_frame,
                                   ui_font("Roboto", 12), "#C0C0C0");
    caption->setContentsMargins(0, 5, 5, 5);
    // The key serves as object name and as the lookup key for the entry and its caption, so
    // range_input() and _toggle_units() can pair the two.
    auto* entry = new QLineEdit(range_analysis_frame);
    entry->setObjectName(qs(key));
    entry->setFixedHeight(28);
    entry->setStyleSheet(appearance::entry_style());
    entry->setFont(ui_font("Roboto", 13));
    grid->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(entry, row, 1);
    grid->setRowMinimumHeight(row, 38);
    range_inputs_.emplace_back(key, entry);
    range_input_labels_[key] = caption;
    ++row;
  }

  auto* button_holder = new QWidget(range_analysis_frame);
  auto* button_row = new QVBoxLayout(button_holder);
  button_row->setContentsMargins(0, 15, 0, 15);
  const auto& c = appearance::colours();
  calculate_button_ = new QPushButton("Calculate Max Range", button_holder);
  calculate_button_->setFixedHeight(32);
  calculate_button_->setCursor(Qt::PointingHandCursor);
  calculate_button_->setStyleSheet(appearance::button_style(
      c.button, c.button_hover, c.button_text, 6, QString(), 0, font_css("Roboto", 13, false)));
  connect(calculate_button_, &QPushButton::clicked, this,
          [this] { guarded([this] { calculate_flight_range(); }); });
  ui::add_tactile_feedback(calculate_button_);
  buttons_["Calculate Max Range"] = calculate_button_;
  button_row->addWidget(calculate_button_);
  grid->addWidget(button_holder, row++, 0, 1, 2);

  for (const auto& key : range_calculator::RESULT_KEYS) {
    auto* caption = coloured_label(qs(range_calculator::si_caption(key)), range_analysis_frame,
                                   ui_font("Roboto", 11), "#C0C0C0");
    caption->setContentsMargins(0, 2, 5, 2);
    auto* value =
        coloured_label("---", range_analysis_frame, ui_font("Roboto", 11, true), "#FFFFFF");
    value->setObjectName(qs(key));
    value->setContentsMargins(0, 2, 0, 2);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(value, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
    // Stored in RESULT_KEYS order, because calculate_flight_range() fills these labels by position
    // and not by key.
    range_results_labels_.emplace_back(key, value);
    // The filter tells the window when one of these two rows moves or changes size, so that the
    // scroll position can follow while the layout settles.
    if (key == "range_km" || key == "range_nm") value->installEventFilter(this);
    range_result_text_labels_[key] = caption;
    ++row;
  }
  return range_analysis_frame;
}

// The picture label fills the panel through the layout. The round and the icon buttons are plain
// children without a layout place, so they float over the animation where place_cockpit_buttons()
// puts them.
void EngineSelectorApp::build_cockpit_panel() {
  cockpit_gif_panel_ = new QFrame(this);
  cockpit_gif_panel_->setObjectName("cockpit_gif_panel");
  cockpit_gif_panel_->setStyleSheet(
      "#cockpit_gif_panel { background-color: #000000; border: none; }");
  auto* fill = new QGridLayout(cockpit_gif_panel_);
  fill->setContentsMargins(0, 0, 0, 0);
  cockpit_gif_label_ = new PictureLabel(cockpit_gif_panel_);
  cockpit_gif_label_->setObjectName("cockpit_gif_label");
  fill->addWidget(cockpit_gif_label_, 0, 0);

  const auto& c = appearance::colours();
  help_button_ = new QPushButton("?", cockpit_gif_panel_);
  help_button_->setObjectName("help_button");
  help_button_->setFixedSize(35, 35);
  help_button_->setCursor(Qt::PointingHandCursor);
  // A radius of 17 on a button of 35 x 35 px makes it a circle.
  help_button_->setStyleSheet(appearance::button_style("#800080", c.button_hover, "#FFFFFF", 17,
                                                       "#FFFFFF", 1, font_css("Roboto", 18, true)));
  connect(help_button_, &QPushButton::clicked, this,
          [this] { guarded([this] { open_help_documentation(); }); });
  new tooltip::Tooltip(help_button_, "View Help Documents");
  ui::add_tactile_feedback(help_button_);
  buttons_["?"] = help_button_;

  QPixmap mission_icon, noise_icon;
  bool icons_ok = false;
  // The two icons are loaded as a pair. A failure with either one skips the line that sets
  // icons_ok, and both buttons then show their fallback text, so they keep a common look.
  try {
    const std::string mission_path =
        shell_resources::resource_path(shell_resources::MISSION_ANALYSIS_ICON_FILENAME);
    const std::string noise_path =
        shell_resources::resource_path(shell_resources::NOISE_EMISSIONS_ICON_FILENAME);
    const QImage mission = open_picture(mission_path)->frame(0);
    const QImage noise = open_picture(noise_path)->frame(0);
    mission_icon = QPixmap::fromImage(
        mission.scaled(128, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    noise_icon =
        QPixmap::fromImage(noise.scaled(128, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    icons_ok = true;
  } catch (const std::exception& e) {
    say(std::string("Error loading button icons: ") + e.what() +
        ". Buttons will have text fallback.");
    log::err(trace(e));
  }
  const QString icon_button_css =
      "QPushButton { background: transparent; border: none; border-radius: 12px; color: #FFFFFF; "
      "font-family: 'DejaVu Sans'; font-size: 28px; }"
      "QPushButton:hover { background-color: rgba(255, 255, 255, 28); }"
      "QPushButton:disabled { color: #8A8A8A; }";
  // With icons the button is 140 px wide, which leaves 6 px around the 128 px picture for the
  // hover colour. The text form is smaller, 96 x 60. Either way it starts disabled until an
  // analysis has delivered results.
  const auto make_icon_button = [&](const QPixmap& icon, const char* fallback, const char* name) {
    auto* b = new QPushButton(cockpit_gif_panel_);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(icon_button_css);
    if (icons_ok) {
      b->setIcon(QIcon(icon));
      b->setIconSize(QSize(128, 128));
      b->setFixedSize(140, 140);
    } else {
      b->setText(fallback);
      b->setFixedSize(96, 60);
    }
    b->setEnabled(false);
    return b;
  };
  mission_analysis_button_ = make_icon_button(mission_icon, "✈ ➪", "mission_analysis_button");
  connect(mission_analysis_button_, &QPushButton::clicked, this,
          [this] { guarded([this] { launch_mission_analysis_module(); }); });
  new tooltip::Tooltip(mission_analysis_button_,
                       "Mission Analysis Module \n(Run an engine analysis first)");
  ui::add_tactile_feedback(mission_analysis_button_);
  noise_emissions_button_ = make_icon_button(noise_icon, "⚛", "noise_emissions_button");
  connect(noise_emissions_button_, &QPushButton::clicked, this,
          [this] { guarded([this] { launch_noise_emissions_module(); }); });
  new tooltip::Tooltip(noise_emissions_button_,
                       "Noise and Emissions Modeling \n(Run an engine analysis first)");
  ui::add_tactile_feedback(noise_emissions_button_);

  update_button_ = new QPushButton("✔", cockpit_gif_panel_);
  update_button_->setObjectName("update_button");
  update_button_->setFixedSize(35, 35);
  update_button_->setCursor(Qt::PointingHandCursor);
  update_button_->setStyleSheet(appearance::button_style(
      "#008000", "#006400", "#FFFFFF", 17, "#FFFFFF", 1, font_css("DejaVu Sans", 22, false)));
  connect(update_button_, &QPushButton::clicked, this,
          [this] { guarded([this] { _check_for_updates_handler(); }); });
  new tooltip::Tooltip(update_button_, "Check for Updates");
  ui::add_tactile_feedback(update_button_);
  buttons_["✔"] = update_button_;

  // The floating buttons have no layout to move them, so the filter places them again when the
  // panel is resized or shown.
  cockpit_gif_panel_->installEventFilter(this);
  place_cockpit_buttons();
}

void EngineSelectorApp::place_cockpit_buttons() {
  if (!cockpit_gif_panel_) return;
  const int w = cockpit_gif_panel_->width();
  const int h = cockpit_gif_panel_->height();
  // Puts the point (ax, ay) of the button, as a fraction of its size, on the point (relx, rely) of
  // the panel. In a panel of 1000 x 600 the help button of 35 px gets x = 980 - 35 = 945 and y =
  // 12. raise() keeps it above the picture.
  const auto at = [&](QPushButton* b, double relx, double rely, double ax, double ay) {
    if (!b) return;
    const int x = static_cast<int>(relx * w - ax * b->width());
    const int y = static_cast<int>(rely * h - ay * b->height());
    b->move(x, y);
    b->raise();
  };
  at(help_button_, 0.98, 0.02, 1.0, 0.0);
  at(mission_analysis_button_, 0.98, 0.35, 1.0, 0.5);
  at(noise_emissions_button_, 0.98, 0.55, 1.0, 0.5);
  at(update_button_, 0.98, 0.98, 1.0, 1.0);
}

void EngineSelectorApp::build_loading_overlay() {
  loading_overlay_ = new QFrame(this);
  loading_overlay_->setObjectName("loading_overlay");
  loading_overlay_->setStyleSheet("#loading_overlay { background-color: #000000; }");
  loading_overlay_->setAutoFillBackground(true);
  loading_label_ = coloured_label("Initializing Graphics Engine...", loading_overlay_,
                                  ui_font("Arial", 21, true), "#FFFFFF");
  // The label is in no layout, so it has to take its text's size here; resizeEvent() uses that
  // size to centre it.
  loading_label_->adjustSize();
  loading_progress_ = new QProgressBar(loading_overlay_);
  // The bar counts in thousandths, so the progress stays smooth with many frames.
  loading_progress_->setRange(0, 1000);
  loading_progress_->setValue(0);
  loading_progress_->setTextVisible(false);
  loading_progress_->setFixedWidth(400);
  loading_progress_->setStyleSheet(appearance::progress_style());
  loading_progress_->adjustSize();
  // The overlay covers the window's present size here, and resizeEvent() keeps it covering later
  // sizes.
  loading_overlay_->setGeometry(rect());
  loading_overlay_->raise();
}

void EngineSelectorApp::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // After finish_setup() the three overlay pointers are null and a resize is left to the layout.
  if (loading_overlay_) {
    loading_overlay_->setGeometry(rect());
    const int w = width(), h = height();
    if (loading_label_) {
      loading_label_->move(static_cast<int>(0.5 * w - loading_label_->width() / 2.0),
                           static_cast<int>(0.45 * h - loading_label_->height() / 2.0));
    }
    if (loading_progress_) {
      // The bar is centred on the middle of the window and the text sits at 45 % of the height,
      // above it. In a window 1600 px wide the bar of 400 px starts at x = 600.
      loading_progress_->move(static_cast<int>(0.5 * w - loading_progress_->width() / 2.0),
                              static_cast<int>(0.5 * h - loading_progress_->height() / 2.0));
    }
  }
}

// Watches the cockpit panel and the two range rows. It passes events on to the base class instead
// of consuming them, so the watched widgets still handle them themselves.
bool EngineSelectorApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cockpit_gif_panel_ &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    place_cockpit_buttons();
  }
  if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) &&
      (watched == range_result("range_km") || watched == range_result("range_nm"))) {
    follow_range_answer();
  }
  return QWidget::eventFilter(watched, event);
}

void EngineSelectorApp::maximize() {
  if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
    // While the window is still hidden it gets the available area as its geometry, so it opens at
    // that size even where the maximised state takes effect later.
    if (!isVisible()) setGeometry(s->availableGeometry());
  }
  setWindowState(windowState() | Qt::WindowMaximized);
  if (!(windowState() & Qt::WindowMaximized)) {
    // Second way: the whole available screen area.
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (s) setGeometry(s->availableGeometry());
    // Both ways are exhausted at this point. The window stays usable at whatever size it has, so
    // the failure is just printed.
    if (!s || geometry() != s->availableGeometry()) say("Maximization failed.");
  }
}

// Both endings of the cockpit loading, success and failure, lead here. The work is done once, and
// not after closing has begun.
void EngineSelectorApp::finish_setup() {
  if (ui_ready_ || closing_) return;
  if (loading_overlay_) {
    loading_overlay_->hide();
    // Deletion is left to the event loop, since this can run from within the loading that was
    // still updating the overlay's bar.
    loading_overlay_->deleteLater();
  }
  // The label and the bar are children of the overlay and go with it. resizeEvent() and the frame
  // callback test these pointers, so they have to be null from now on.
  loading_overlay_ = nullptr;
  loading_label_ = nullptr;
  loading_progress_ = nullptr;
  // From here on _toggle_units() converts; before this its map is empty and it returns.
  _setup_unit_conversion_maps();
  ui_ready_ = true;
  if (on_ready_) {
    // The callback is moved out before it is called, so on_ready_ is already empty whatever the
    // callback does with the window.
    auto ready = std::move(on_ready_);
    on_ready_ = nullptr;
    ready();
  }
}

// --- Accessors ---

QPushButton* EngineSelectorApp::button(const std::string& text) const {
  const auto it = buttons_.find(text);
  return it == buttons_.end() ? nullptr : it->second;
}

QRadioButton* EngineSelectorApp::unit_radio(const std::string& system) const {
  if (system == "SI") return si_radio_;
  if (system == "Imperial") return imperial_radio_;
  // An unknown system gives nullptr, and set_unit_system() then changes nothing.
  return nullptr;
}

QLineEdit* EngineSelectorApp::range_input(const std::string& key) const {
  // The entries are kept as a list because their order matters elsewhere, so the lookup goes
  // through them one by one. An unknown key gives nullptr.
  for (const auto& [k, e] : range_inputs_) {
    if (k == key) return e;
  }
  return nullptr;
}

QLabel* EngineSelectorApp::range_input_label(const std::string& key) const {
  const auto it = range_input_labels_.find(key);
  return it == range_input_labels_.end() ? nullptr : it->second;
}

QLabel* EngineSelectorApp::range_result(const std::string& key) const {
  for (const auto& [k, l] : range_results_labels_) {
    if (k == key) return l;
  }
  return nullptr;
}

QLabel* EngineSelectorApp::range_result_text_label(const std::string& key) const {
  const auto it = range_result_text_labels_.find(key);
  return it == range_result_text_labels_.end() ? nullptr : it->second;
}

// --- Module launching and results hand-over ---

AnalysisCompleteCallback EngineSelectorApp::completion_callback() {
  // A module may keep this callback longer than the window lives. The QPointer turns null when the
  // window is destroyed, and a late result is then dropped instead of reaching a deleted object.
  QPointer<EngineSelectorApp> self(this);
  return [self](const RecordPtr& results, const std::string& analyzer_type) {
    if (self) self->_receive_analysis_results(results, analyzer_type);
  };
}

void EngineSelectorApp::report_not_available(const std::string& what) {
  const std::string text = what + " is not available yet in this version of Tavrune.";
  say(text);
  dialogs::information(this, kNotAvailableTitle, text);
}

void EngineSelectorApp::report_launch_error(const std::string& module_name,
                                            const std::exception& e) {
  const std::string message = fmt::format("Failed to launch {}:\n\nError: {}\n\nTraceback:\n{}",
                                          module_name, e.what(), trace(e));
  say("Error launching " + module_name + " module: " + message);
  dialogs::error(this, "Launch Error", message);
}

// The common path for the engine modules and the visualizer: an empty launcher gives a notice, and
// an error thrown while the module opens is shown with its trace. The window passes itself as the
// parent and a fresh completion callback.
void EngineSelectorApp::launch_module(const ModuleLauncher& module_launcher_func,
                                      const std::string& module_name) {
  if (!module_launcher_func) {
    report_not_available(module_name);
    return;
  }
  say("Launching " + module_name + " GUI (as module)...");
  try {
    module_launcher_func(this, completion_callback());
    say(module_name + " GUI module launched.");
  } catch (const std::exception& e) {
    report_launch_error(module_name, e);
  }
}

void EngineSelectorApp::launch_turbofan_module() {
  launch_module(services_.turbofan, "Turbofan Analyzer");
}
void EngineSelectorApp::launch_turbojet_module() {
  launch_module(services_.turbojet, "Turbojet Analyzer");
}
void EngineSelectorApp::launch_turbojet_ab_module() {
  launch_module(services_.turbojet_ab, "Turbojet (AB) Analyzer");
}
void EngineSelectorApp::launch_turboprop_module() {
  launch_module(services_.turboprop, "Turboprop Analyzer");
}
void EngineSelectorApp::launch_3d_visualizer_module() {
  // The visualizer is started like the engine modules, but its launch function ignores the
  // callback, so opening it leaves last_results_ as it is.
  launch_module(services_.visualizer_3d, "3D Data Visualizer");
}

void EngineSelectorApp::launch_mission_analysis_module() {
  // The button is disabled before the first result, yet this test is still needed:
  // _receive_analysis_results() enables it whatever pointer it was given, a null one included.
  if (!last_results_) {
    dialogs::warning(this, "No Data",
                     "Please run an engine analysis before starting a mission analysis.");
    return;
  }
  if (!services_.mission_analysis) {
    report_not_available("Mission Analysis");
    return;
  }
  say("Launching Mission Analysis GUI (as module)...");
  try {
    services_.mission_analysis(this, last_results_);
    say("Mission Analysis GUI module launched.");
  } catch (const std::exception& e) {
    report_launch_error("Mission Analysis", e);
  }
}

void EngineSelectorApp::launch_noise_emissions_module() {
  // This takes the same precaution as the mission module: without a record there is nothing to
  // model, and the user is told what to do first.
  if (!last_results_) {
    dialogs::warning(this, "No Data",
                     "Please run an engine analysis before modeling noise and emissions.");
    return;
  }
  if (!services_.noise_emissions) {
    report_not_available("Noise & Emissions");
    return;
  }
  say("Launching Noise & Emissions GUI (as module)...");
  try {
    services_.noise_emissions(this, last_results_);
    say("Noise & Emissions GUI module launched.");
  } catch (const std::exception& e) {
    report_launch_error("Noise & Emissions", e);
  }
}

void EngineSelectorApp::_receive_analysis_results(const RecordPtr& results,
                                                  const std::string& analyzer_type) {
  say("Received results from " + analyzer_type + " analyzer.");
  // The newest analysis replaces the one before, so the report, mission and noise commands work on
  // whichever module finished last.
  last_results_ = results;
  last_analyzer_type_ = analyzer_type;
  // The buttons are enabled before the message box opens, so they already match its text. They are
  // not disabled again later.
  if (pdf_report_button_) pdf_report_button_->setEnabled(true);
  if (noise_emissions_button_) noise_emissions_button_->setEnabled(true);
  if (mission_analysis_button_) mission_analysis_button_->setEnabled(true);
  dialogs::information(this, "Analysis Complete",
                       analyzer_type +
                           " analysis is complete.\nYou can now generate a PDF report or run "
                           "advanced modules.");
}

void EngineSelectorApp::_generate_pdf_report() {
  if (!last_results_) {
    dialogs::warning(this, "No Data", "Please run an engine analysis before generating a report.");
    return;
  }
  if (!services_.generate_full_report) {
    report_not_available("PDF report generation");
    return;
  }
  // The length is worked out before a file name is asked for, so the user does not choose a place
  // for a report that will be refused.
  const std::size_t pages = pdf_report_generator::report_page_count(*last_results_);
  if (pages > pdf_report_generator::MAX_REPORT_PAGES) {
    dialogs::warning(
        this, "Report Too Long",
        "The report of these results would have " + text::grouped(double(pages), 0) +
            " pages, more than the limit of " +
            text::grouped(double(pdf_report_generator::MAX_REPORT_PAGES), 0) +
            ".\nRun the analysis with fewer altitudes or Mach numbers to get a report.");
    return;
  }
  dialogs::FileRequest request;
  request.title = "Save PDF Report As";
  request.filter = "PDF files (*.pdf)";
  request.default_suffix = "pdf";
  // The suggested name joins the analyzer type, "_Report_" and today's date; without a type it
  // simply starts with "_Report_".
  request.initial_name = last_analyzer_type_.value_or("") + "_Report_" + today_yyyymmdd() + ".pdf";
  const std::optional<std::string> chosen = dialogs::provider().save_file(this, request);
  if (!chosen || chosen->empty()) return;
  const std::string filepath = *chosen;

  // The dialog can be destroyed while the worker is still running. The QPointer lets the poll
  // notice that and go on without it.
  QPointer<progress_dialog::ProgressDialog> progress_dialog =
      new progress_dialog::ProgressDialog(this);
  // The flag is shared by the worker and the poll, so it lives until the later of the two lets go
  // of it, even if the window is closed meanwhile.
  auto thread_ended = std::make_shared<std::atomic<bool>>(false);
  // A queue of the job's own: an item posted late can only ever reach this job's poll.
  auto queue = std::make_shared<ReportQueue>();
  progress_queue_ = queue;
  // The worker gets everything it needs here; it never reaches back into the window.
  workers::start([q = queue, generate = services_.generate_full_report, filepath,
                  results = last_results_, unit_system = unit_system_var(), thread_ended] {
    // This runs on the worker thread, so it just posts a message. The dialog itself is updated by
    // process_queue() on the window's side.
    const ProgressCallback progress_callback = [q](double value, const std::string& text) {
      q->push({"progress", value, text, {}, {}});
    };
    // Each path through this block ends by posting either "done" or "error". The last handler is
    // there because an exception that leaves a thread function would end the whole program.
    try {
      generate(filepath, results, unit_system, progress_callback);
      q->push({"done", 0, {}, {}, {}});
    } catch (const std::exception& e) {
      q->push({"error", 0, {}, e.what(), trace(e)});
    } catch (...) {
      q->push({"error", 0, {}, "unknown error", "unknown error\n"});
    }
    // The flag is set after the final message has been posted. process_queue() relies on this
    // order when it takes the flag as a sign that nothing more will come.
    thread_ended->store(true);
  });
  // The poll holds its own copies of the queue and the flag, so it stays tied to this job even if
  // progress_queue_ later points to another one. Returning false ends it.
  ui::start_polling(this, [this, queue, thread_ended, progress_dialog, filepath] {
    return process_queue(queue, thread_ended, progress_dialog, filepath);
  });
}

bool EngineSelectorApp::process_queue(const std::shared_ptr<ReportQueue>& queue,
                                      const std::shared_ptr<std::atomic<bool>>& thread_ended,
                                      QPointer<progress_dialog::ProgressDialog> dialog,
                                      const std::string& filepath) {
  // Read before draining: once the worker has ended, this drain sees everything it posted.
  const bool ended = thread_ended->load();
  // The dialog is deleted right away, so it is gone before a message box opens. If it has already
  // been destroyed, this does nothing.
  const auto close_dialog = [&dialog] {
    if (dialog) delete dialog.data();
  };
  // One poll takes everything that is waiting, so the dialog catches up when several progress
  // messages have gathered. "done" or "error" ends the job at once.
  while (std::optional<ReportProgressMessage> item = queue->try_pop()) {
    if (item->type == "progress") {
      if (dialog) dialog->update_progress(item->value, item->text);
    } else if (item->type == "done") {
      close_dialog();
      dialogs::information(this, "Success", "PDF report saved to:\n" + filepath);
      return false;
    } else if (item->type == "error") {
      close_dialog();
      dialogs::error(this, "PDF Generation Error",
                     "An unexpected error occurred:\n\n" + item->error);
      log::out(item->traceback);
      return false;
    }
  }
  // While the worker is running, an empty queue just means waiting for the next poll.
  if (!ended) return true;
  // The worker has ended and this drain found no final message. Closing the dialog and stopping
  // keeps the poll from running on without end.
  close_dialog();
  return false;
}

void EngineSelectorApp::_check_for_updates_handler() {
  if (!services_.check_for_updates) {
    report_not_available("Checking for updates");
    return;
  }
  try {
    // No end callback is given here: the main window is open and the program goes on however a
    // download ends, unlike in run_update_only().
    services_.check_for_updates(this, {});
  } catch (const std::exception& e) {
    say(std::string("An error occurred while running the update checker: ") + e.what());
    log::err(trace(e));
    dialogs::error(
        this, "Update Error",
        std::string("A critical error occurred while trying to check for updates.\n\n") + e.what());
  }
}

// --- Units and range ---

std::string EngineSelectorApp::unit_system_var() const {
  // SI is the answer also before the radio buttons have been built.
  return imperial_radio_ && imperial_radio_->isChecked() ? "Imperial" : "SI";
}

void EngineSelectorApp::set_unit_system(const std::string& system) {
  // Checking the button emits toggled(), so a call from code converts the panel just as a click
  // does.
  if (QRadioButton* r = unit_radio(system)) r->setChecked(true);
}

void EngineSelectorApp::_setup_unit_conversion_maps() {
  unit_map_ = range_calculator::unit_conversion_map();
}

void EngineSelectorApp::_toggle_units() {
  const std::string new_system = unit_system_var();
  // units_in_panel_ records the units that the entries are in. Without this test a repeated call
  // for the same system would convert numbers that are already converted.
  if (new_system == units_in_panel_ || unit_map_.empty()) return;
  units_in_panel_ = new_system;
  for (const auto& [key, entry] : range_inputs_) {
    if (!unit_map_.contains(key)) continue;
    const Record& units = unit_map_.record(key);
    // The record holds a caption under the name of each system. The caption changes even when the
    // entry below is empty or has no factor to convert by.
    range_input_labels_[key]->setText(qs(units.text(new_system)));
    const std::string text = entry->text().toStdString();
    if (text.empty() || !units.contains("factor")) continue;
    // When the text cannot be converted there is no value, and what the user typed stays as it is.
    if (auto converted =
            range_calculator::converted_entry_text(text, units.number("factor"), new_system)) {
      entry->setText(qs(*converted));
    }
  }
  for (const auto& [key, caption] : range_result_text_labels_) {
    if (unit_map_.contains(key)) caption->setText(qs(unit_map_.record(key).text(new_system)));
  }
  // Results are not converted. They go back to "---" so that no number stands under a caption with
  // another unit, and the user calculates again.
  for (const auto& [key, value] : range_results_labels_) value->setText("---");
}

void EngineSelectorApp::calculate_flight_range() {
  // Texts are matched to rows by position. The loop stops at the shorter of the two lists, so a
  // short list leaves the remaining rows as they were.
  const auto set_labels = [this](const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size() && i < range_results_labels_.size(); ++i) {
      range_results_labels_[i].second->setText(qs(texts[i]));
    }
  };
  try {
    std::array<std::string, 6> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      QLineEdit* entry = range_input(range_calculator::INPUT_KEYS[i]);
      // A missing entry counts as an empty text, which leaves the judgement of the input to
      // calculate().
      texts[i] = entry ? entry->text().toStdString() : std::string();
    }
    const auto report = range_calculator::calculate(texts, unit_system_var());
    // A title marks a report that has something to tell the user. The labels are filled in either
    // case, because the report brings texts for them too.
    if (!report.box_title.empty()) dialogs::error(this, report.box_title, report.box_text);
    set_labels(report.labels);
  } catch (const std::exception& e) {
    dialogs::error(this, "Calculation Error",
                   std::string("An unexpected error occurred: ") + e.what());
    // One "Error" for each result key, so no row keeps a number from an earlier calculation.
    set_labels(std::vector<std::string>(range_calculator::RESULT_KEYS.size(), "Error"));
  }
  // The answer rows may lie below the screen edge in the scrolling column: bring them in, and
  // again whenever they or the column's range change while the layout settles.
  range_answer_follow_->start();
  // The timer has to be started first, because this method returns at once while the timer is not
  // active.
  follow_range_answer();
}

void EngineSelectorApp::follow_range_answer() {
  // A layout pass can send many move and resize events. The posted flag folds them into a single
  // scroll per turn of the event loop.
  if (!range_answer_follow_ || !range_answer_follow_->isActive() || range_scroll_posted_) return;
  range_scroll_posted_ = true;
  // After the layout requests already pending: the rows then stand where they are drawn.
  QTimer::singleShot(0, this, [this] {
    // The flag is cleared before scrolling, so a layout change set off by the scroll itself can
    // post another one.
    range_scroll_posted_ = false;
    if (!left_scroll_frame_) return;
    // The last row asked for wins when the view cannot hold both, so range_km comes second. The 10
    // is the vertical margin kept around the row.
    for (const char* key : {"range_nm", "range_km"}) {
      if (QLabel* row = range_result(key)) left_scroll_frame_->ensureWidgetVisible(row, 0, 10);
    }
  });
}

// --- Media-panel animation ---

void EngineSelectorApp::load_and_play_main_gif() {
  const std::string gif_path = shell_resources::resource_path(shell_resources::MAIN_MEDIA_FILENAME);
  // The path is copied into this handler because decode_frames() receives it too and may call it
  // after this function has returned.
  const auto failed = [this, gif_path](const std::exception& e) { main_gif_failed(gif_path, e); };
  try {
    main_player_->open(open_picture(gif_path));
    // A file can open and still hold nothing to show. Frames and size are tested here so that both
    // cases end in the same error text as a file that does not open.
    if (main_player_->total_frames() == 0) {
      throw OSError("GIF '" + gif_path + "' reported 0 frames.");
    }
    const QSize native = main_player_->picture()->size();
    if (native.width() == 0 || native.height() == 0) {
      throw OSError("GIF dimensions are zero for " + gif_path + ".");
    }
  } catch (const std::exception& e) {
    failed(e);
    return;
  }
  const auto show = [this](const QPixmap& frame) {
    // A QLabel shows either a text or a pixmap, so the text goes before the frame is set.
    media_label_->setText(QString());
    media_label_->setPixmap(frame);
  };
  const auto step_failed = [this](const std::exception& e) -> std::optional<int> {
    // An index out of step with the frames is taken as passing: the handler answers with a default
    // delay so that playback can go on. Other errors write a message into the panel and give no
    // delay.
    if (dynamic_cast<const IndexError*>(&e)) return shell_resources::DEFAULT_GIF_FRAME_DELAY_MS;
    say(std::string("Error updating main GIF frame: ") + e.what());
    log::err(trace(e));
    media_label_->setText("GIF playback error.");
    media_label_->setStyleSheet("QLabel { color: #FF0000; background: transparent; }");
    return std::nullopt;
  };
  // The first function prepares each frame and the second settles its delay. No per-frame callback
  // is given, since the panel shows nothing until the frames are ready and playback starts.
  main_player_->decode_frames(
      [](const QImage& rgba) {
        QPixmap picture = QPixmap::fromImage(
            rgba.scaled(MAIN_GIF_RENDER_SIZE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // Each frame holds 1.5 pixels per layout unit, so a picture 600 px wide takes up 400
        // units. This keeps it sharp on scaled displays.
        picture.setDevicePixelRatio(1.5);
        return picture;
      },
      main_frame_delay_ms, {}, [this, show, step_failed] { main_player_->play(show, step_failed); },
      failed, /*stepwise=*/false);
}

void EngineSelectorApp::main_gif_failed(const std::string& gif_path, const std::exception& e) {
  const std::string message =
      "Error loading/pre-processing main GIF '" + gif_path + "':\n" + e.what();
  say(message);
  log::err(trace(e));
  media_label_->setText(qs(message));
  media_label_->setWordWrap(true);
  media_label_->setMaximumWidth(wrap_width_for(media_display_panel_));
  media_label_->setStyleSheet("QLabel { color: #FFA500; background: transparent; }");
  // The player gives up its picture, and the error text stays in the label in place of the
  // animation.
  main_player_->close();
}

void EngineSelectorApp::update_main_gif_frame() { main_player_->step(); }

// --- Cockpit animation ---

void EngineSelectorApp::load_and_play_cockpit_gif() {
  // The path is kept in a member because cockpit_load_failed() names it and can run long after
  // this function has returned.
  cockpit_gif_path_ = shell_resources::resource_path(shell_resources::COCKPIT_GIF_FILENAME);
  try {
    cockpit_player_->open(open_picture(cockpit_gif_path_));
    if (cockpit_player_->total_frames() == 0) {
      throw OSError("GIF '" + cockpit_gif_path_ + "' reported 0 frames.");
    }
    const QSize screen = primary_screen_size();
    cockpit_fit_ = cockpit_fit(screen.width(), screen.height());
    if (cockpit_fit_.high_dpi) {
      say(fmt::format(
          "High-DPI screen detected ({}px). Throttling background animation to ~25 FPS.",
          screen.width()));
    }
  } catch (const std::exception& e) {
    cockpit_load_failed(e);
    // A missing animation must not hold up the program. Without this call the overlay would cover
    // the window for good and the ready callback would not run.
    finish_setup();
    return;
  }
  // The lambdas below run later, so they capture this local copy by value.
  const CockpitFit fit = cockpit_fit_;
  const QSize display(fit.target_w, fit.target_h);
  // Frames are stored at the render size and stretched to the display size as they are painted.
  // This saves memory on large screens.
  const auto show = [this, display](const QPixmap& frame) {
    cockpit_gif_label_->set_picture(frame, display);
  };
  const auto step_failed = [this](const std::exception& e) -> std::optional<int> {
    if (dynamic_cast<const IndexError*>(&e)) {
      // The position is printed to help find the cause, and the returned delay lets playback
      // continue.
      say(fmt::format("IndexError in cockpit GIF: index {}, total {}",
                      cockpit_player_->current_index(), cockpit_player_->total_frames()));
      return shell_resources::DEFAULT_GIF_FRAME_DELAY_MS;
    }
    say(std::string("Error updating cockpit GIF frame: ") + e.what());
    log::err(trace(e));
    cockpit_gif_label_->set_message("Cockpit GIF error.", "red",
                                    wrap_width_for(cockpit_gif_panel_));
    return std::nullopt;
  };
  cockpit_player_->decode_frames(
      [fit](const QImage& rgba) {
        return QPixmap::fromImage(rgba.scaled(fit.render_w, fit.render_h, Qt::IgnoreAspectRatio,
                                              Qt::SmoothTransformation));
      },
      [fit](int stated) { return cockpit_frame_delay_ms(stated, fit.min_frame_delay_ms); },
      [this, show](int index, const QPixmap& frame) {
        show(frame);
        // The bar goes away with the overlay, so it is tested for each frame. Index 24 of 100
        // frames gives 1000 x 25 / 100 = 250, a quarter of the bar.
        if (loading_progress_) {
          loading_progress_->setValue(
              static_cast<int>(1000.0 * (index + 1) / cockpit_player_->total_frames()));
        }
      },
      [this, show, step_failed] {
        // Playback is started before the overlay is removed, so the window is uncovered with the
        // animation already going.
        cockpit_player_->play(show, step_failed);
        finish_setup();
      },
      [this](const std::exception& e) {
        // An error in the middle of decoding ends like a failed opening: the message goes into the
        // panel and the window still becomes ready.
        cockpit_load_failed(e);
        finish_setup();
      },
      /*stepwise=*/true);
}

void EngineSelectorApp::cockpit_load_failed(const std::exception& e) {
  const std::string message =
      "Error loading/pre-processing cockpit GIF '" + cockpit_gif_path_ + "':\n" + e.what();
  say(message);
  log::err(trace(e));
  // The text is drawn by the PictureLabel itself, over the last frame if some were already
  // decoded.
  cockpit_gif_label_->set_message(qs(message), "orange", wrap_width_for(cockpit_gif_panel_));
  cockpit_player_->close();
}

void EngineSelectorApp::update_cockpit_gif_frame() { cockpit_player_->step(); }

// --- Display scaling and help ---

void EngineSelectorApp::check_display_scaling() {
  try {
    // Qt processes are always aware of the display scaling; what is left is to report it.
    if (!QGuiApplication::primaryScreen()) throw RuntimeError("no screen is attached");
    const platform::DisplayScale scale = platform::display_scale();
    // Adding 0.5 rounds to the nearest whole number. A logical 96 dpi with a pixel ratio of 1.5
    // gives 144, which is reported as 144 / 96 = 150 %; exactly 96 means no scaling and prints
    // nothing.
    const int dpi = static_cast<int>(scale.logical_dpi * scale.device_pixel_ratio + 0.5);
    if (dpi != 96) {
      say(fmt::format("Windows Scale detected: {}%", static_cast<int>(dpi / 96.0 * 100.0)));
    }
  } catch (const std::exception& e) {
    say(std::string("An error occurred during display scaling check: ") + e.what());
  }
}

void EngineSelectorApp::open_help_documentation() {
  try {
    const QString program_folder = qs(shell_resources::base_folder());
    const std::string dest_pdf_path =
        QDir(program_folder).filePath(shell_resources::USER_MANUAL_FILENAME).toStdString();
    if (!QFileInfo::exists(qs(dest_pdf_path))) {
      say("'" + dest_pdf_path + "' not found. Attempting to extract from bundle.");
      // This build has no bundle extraction folder: the program folder is the only source.
      const std::string source_pdf_path = dest_pdf_path;
      if (!QFileInfo::exists(qs(source_pdf_path))) {
        const std::string fatal =
            "FATAL ERROR: 'UserManual.pdf' could not be found in the application bundle. Please "
            "reinstall the program.";
        say(fatal);
        dialogs::error(this, "Resource Missing", fatal);
        return;
      }
    }
    // canonicalFilePath() gives an empty text for a file that does not exist, so the existence
    // test has to come before it.
    const std::string resolved = QFileInfo(qs(dest_pdf_path)).canonicalFilePath().toStdString();
    // A service that is not set is treated like one that could not start a viewer, and both end in
    // the error box below.
    if (!services_.open_document || !services_.open_document(resolved)) {
      throw OSError("no program could be started to show '" + resolved + "'");
    }
    say("Attempting to open '" + dest_pdf_path + "'");
  } catch (const std::exception& e) {
    const std::string message = std::string(
                                    "An unexpected error occurred while trying to open the help "
                                    "documentation.\n\nError: ") +
                                e.what();
    say(message);
    log::err(trace(e));
    dialogs::error(this, "Error", message);
  }
}

// --- Closing ---

void EngineSelectorApp::_on_closing() {
  // The close event can arrive more than once before the deletion is carried out, so the steps
  // below run for the first one only.
  if (closing_) return;
  closing_ = true;
  say("Closing application...");
  // Playback is stopped first, so no frame is drawn into a window that is going away.
  main_player_->reset();
  cockpit_player_->reset();
  hide();
  // The deletion waits until the close event has been handled. The destroyed signal it sends is
  // what makes run() leave its event loop.
  deleteLater();
}

bool EngineSelectorApp::may_quit() {
  const std::vector<std::string> paths = windows::workbooks_being_written();
  // Nothing is asked once closing has begun or when no workbook is being written.
  if (closing_ || paths.empty()) return true;
  std::string text = paths.size() == 1 ? "A workbook is still being written:\n"
                                       : "Workbooks are still being written:\n";
  for (const std::string& path : paths) text += "\n" + path;
  text +=
      "\n\nQuit now and discard it? The workbook is then not written, and a file of that name "
      "from before stays as it was.\n\nChoose No to keep Tavrune open until the workbook is "
      "written.";
  // A "No" leaves the workbooks alone and keeps the window open. Only after a "Yes" are they given
  // up, so a refused close has no side effect.
  if (!dialogs::provider().ask_yes_no(this, QUIT_WHILE_WRITING_TITLE, text)) return false;
  windows::give_up_workbooks();
  return true;
}

void EngineSelectorApp::closeEvent(QCloseEvent* event) {
  if (!may_quit()) {
    // Ignoring the event is how Qt is told to leave the window open.
    event->ignore();
    return;
  }
  event->accept();
  _on_closing();
}

// --- Start-up ---

namespace {

// Status of an end by a signal, as the shells report it.
int signal_status(int signal) { return 128 + signal; }

// What the program prints when a signal ends it.
void say_closing(int signal) {
  say(std::string("Received ") + platform::signal_name(signal) + ": closing application.");
}

// The signals that end the program: `signalled` is the last one the event loop has seen.
struct Termination {
  // Zero stands for "no signal so far". The watcher's callback sets it from within an event loop,
  // status() at other times.
  int signalled = 0;
  // This is optional because setting up the watch can fail; run() then goes on without it.
  std::optional<platform::TerminationSignals> watch;

  // 128 + the signal once one has come, also one that stopped a request before any event
  // loop saw it; else 0.
  int status() {
    // A signal may come while no event loop is running to deliver it, so the watcher is asked
    // directly. Storing it in `signalled` makes sure that the closing line is printed once.
    if (!signalled && watch && watch->received()) {
      signalled = watch->received();
      say_closing(signalled);
    }
    return signalled ? signal_status(signalled) : 0;
  }
};

// Exit status of the update-only start: 128 + the signal when one ended it, else 1 when the
// check or its download failed, else 0. A signal ends it in every phase: a request under
// way stops at once, a box it closes ends the check, and the download stops with its dialog.
int run_update_only(const UpdateChecker& check_for_updates, Termination& termination) {
  if (!check_for_updates) {
    say("Checking for updates is not available in this build of Tavrune.");
    return 0;
  }
  // The check needs a parent for its dialogs, but no main window exists in this mode, so a hidden
  // widget takes that part.
  auto* temp_root = new QWidget();
  temp_root->hide();
  // Nothing is elevated here: the check and the installer run with the user's own rights.
  say(UPDATE_ONLY_START_TEXT);
  // Starting from "failed" makes an exception below count as a failure, which gives status 1.
  UpdateOutcome outcome = UpdateOutcome::failed;
  try {
    // A download that fails or is cancelled leaves nothing on screen to keep the program
    // open for.
    outcome = check_for_updates(temp_root, [](UpdateOutcome end) {
      // These calls end the event loop further down. The number passed becomes the return value of
      // exec() and so the exit status.
      if (end == UpdateOutcome::failed) QCoreApplication::exit(1);
      if (end == UpdateOutcome::cancelled) QCoreApplication::exit(0);
    });
  } catch (const std::exception& e) {
    say(std::string("An error occurred while running the update checker: ") + e.what());
    log::err(trace(e));
  }
  // Once the installer runs, the check ends the loop itself with status 0.
  int status = outcome == UpdateOutcome::failed ? 1 : 0;
  // The loop is needed only while a download runs in the background. It is not entered after a
  // signal, because the request to leave came before there was a loop to end.
  if (outcome == UpdateOutcome::download_started && !termination.status())
    status = QApplication::exec();
  delete temp_root;  // a download still under way stops with its dialog
  // A signal outranks the result of the check, so a download cut off by it is not reported as an
  // ordinary failure or success.
  if (const int by_signal = termination.status()) return by_signal;
  return status;
}

}  // namespace

// Each return carries the exit status of the program. The steps build on one another: signals
// first, then the update-only branch, the licence, the splash screens and at last the main loop.
int run(const QStringList& arguments, StartupOptions options) {
  // SIGTERM, SIGINT and SIGHUP end the event loops as closing does: the windows, their workers
  // and a download under way go after the loop, and nothing is left half-done.
  Termination termination;
  try {
    // The watcher's callback both records the signal and ends the loop. The record is needed
    // because the licence wait and the main loop are separate, and the code after each has to know
    // why it ended.
    termination.watch.emplace([&termination](int signal) {
      say_closing(signal);
      termination.signalled = signal;
      QCoreApplication::exit(signal_status(signal));
    });
  } catch (const std::exception& e) {
    say(std::string("Termination signals are not watched: ") + e.what());
  }
  ui::SoundManager::initialize(true);
  // The update-only start leaves before the appearance and the main window are set up, as it needs
  // neither.
  if (arguments.contains("--perform-update")) {
    return run_update_only(options.services.check_for_updates, termination);
  }

  appearance::set_appearance_mode("System");
  appearance::set_default_color_theme("blue");
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
    appearance::apply(*app);
  // Between the licence dialog, the splash screens and the main window there are moments with no
  // window open. Qt would otherwise end the program at the first of them.
  QApplication::setQuitOnLastWindowClosed(false);

  // The window deletes itself on closing, so it is held through a QPointer and tested before later
  // use.
  QPointer<EngineSelectorApp> main_app = new EngineSelectorApp(options.services);
  eula::EulaRecord eula_record;
  bool eula_agreed = eula_record.check_eula_exists();
  if (!eula_agreed) {
    say("EULA agreement not found. Displaying EULA.");
    auto* eula_dialog = new eula::EulaDialog(main_app, &eula_record);
    // A loop of its own makes the start-up wait here without blocking the dialog. It ends when the
    // dialog is destroyed, so merely hiding the dialog would not be enough.
    QEventLoop wait;
    // The answer is copied out because the dialog is gone when it is used. If the dialog ends
    // without an answer, eula_agreed keeps its false.
    QObject::connect(eula_dialog, &eula::EulaDialog::finished,
                     [&eula_agreed](bool agreed) { eula_agreed = agreed; });
    QObject::connect(eula_dialog, &QObject::destroyed, &wait, &QEventLoop::quit);
    // The hook has to be called before the wait, as the dialog no longer exists afterwards.
    if (options.on_eula_dialog) options.on_eula_dialog(eula_dialog);
    wait.exec();
  }
  // A signal ends the licence wait as well. It is tested before the answer, so the status names
  // the signal and not a refusal.
  if (termination.signalled) {
    delete main_app.data();
    return signal_status(termination.signalled);
  }
  if (!eula_agreed) {
    say("EULA was not accepted. Exiting application.");
    // No event loop will run after this, so the window is deleted directly and not through
    // deleteLater().
    delete main_app.data();
    return 0;
  }

  const int media_splash_ms = options.media_splash_duration_ms;
  const int scaling_delay_ms = options.display_scaling_delay_ms;
  auto on_ready = options.on_main_window_ready;
  const auto show_main_window = [main_app, scaling_delay_ms, on_ready] {
    // The window may have been destroyed while a splash screen was showing, in which case the
    // chain stops here.
    if (!main_app) return;
    say("Splash sequence finished. Setting up main UI...");
    try {
      main_app->setup_ui([main_app, scaling_delay_ms, on_ready] {
        if (!main_app) return;
        try {
          main_app->showMaximized();
        } catch (const std::exception&) {
        }
        // The window is the timer's context object, so the timer does not fire once the window has
        // been destroyed. That is why the slot uses main_app without testing it.
        QTimer::singleShot(scaling_delay_ms, Qt::PreciseTimer, main_app, [main_app, on_ready] {
          main_app->check_display_scaling();
          if (on_ready) on_ready(main_app);
        });
      });
    } catch (const std::exception& e) {
      // Without its main window the program would run on with nothing on screen.
      say(std::string("Error setting up the main window: ") + e.what());
      log::err(trace(e));
      dialogs::error(nullptr, "Error",
                     std::string("The main window could not be set up:\n\n") + e.what());
      // The destruction of the window sends the quit that ends the main loop, so the program
      // closes after the message.
      main_app->deleteLater();
    }
  };
  // The second link of the chain: the picture splash calls this when it is done, and the animated
  // splash then calls show_main_window. The functions are defined in reverse order because each
  // one captures the next.
  const auto show_gif_splash = [main_app, media_splash_ms, show_main_window] {
    if (!main_app) return;
    new splash_screens::GifSplashScreen(main_app, shell_resources::SPLASH_MEDIA_FILENAME,
                                        media_splash_ms, show_main_window);
  };
  const std::string splash_image_full_path =
      shell_resources::resource_path(shell_resources::SPLASH_IMAGE_FILENAME);
  new splash_screens::SplashScreen(main_app, splash_image_full_path, options.splash_duration_ms,
                                   show_gif_splash);

  // The queued connection lets the destruction finish first and has the quit handled by the
  // running loop.
  const auto quit_when_closed =
      QObject::connect(main_app, &QObject::destroyed, QCoreApplication::instance(),
                       &QCoreApplication::quit, Qt::QueuedConnection);
  const int status = QApplication::exec();
  // The loop has ended: deleting the window now must not leave a quit for a later loop.
  QObject::disconnect(quit_when_closed);
  // After a signal the loop ends with the window still there. Deleting it here takes its child
  // windows along before the program returns.
  if (main_app) delete main_app.data();
  // A normal close gives 0. The loop's own status counts only after a signal, where it is 128 plus
  // the signal's number.
  return termination.signalled ? status : 0;
}

}  // namespace orv::engine_selector_gui2
