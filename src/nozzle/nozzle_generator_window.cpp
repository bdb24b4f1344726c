// The nozzle tool window shared by the four engine variants.
#include "nozzle/nozzle_generator_window.h"

#include <fmt/format.h>

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <exception>

#include "core/error.h"
#include "core/text.h"
#include "figures/widgets/figure_window.h"
#include "nozzle/stl_file.h"
#include "platform/widgets/dialogs.h"

namespace orv::nozzle {

namespace geo = nozzle_geometry;

namespace {

// These two sweeps fill the menus entry by entry in the constructor, and get_areas() passes the
// menu positions back as [i, j]. Sorting, filtering or merging duplicates in a menu would
// therefore make the tool read another flight point's areas.
const std::string kAltKey = "Alt_vec";
const std::string kMachKey = "Mach_vec";

// The lead runs straight into the error text, so callers end it with their own ": ". The closing
// newline matters because the console appends text unchanged.
std::string failure_text(const std::string& lead, const std::exception& e) {
  return lead + e.what() + "\n" + trace(e) + "\n";
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The parameters are moved into the members, so the body must read variant_, host_ and results_
// and not the arguments. results_ is dereferenced while the menus are filled and must not be null.
NozzleGeneratorWindow::NozzleGeneratorWindow(NozzleVariant variant, QWidget* master,
                                             NozzleHost host, RecordPtr analysis_results)
    : QWidget(master, Qt::Dialog),
      variant_(std::move(variant)),
      host_(std::move(host)),
      results_(std::move(analysis_results)) {
  // Closing destroys the object, so it has to be created with new, and a raw pointer kept by a
  // caller dangles once the user closes the window.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("nozzle_generator_window");
  setWindowTitle(qs(variant_.window_title));
  setFixedSize(variant_.size);

  auto* grid = new QGridLayout(this);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);

  auto* heading = new QLabel(qs(variant_.heading), this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  grid->addWidget(heading, 0, 0, 1, 2, Qt::AlignCenter);

  // Without a nozzle choice the radio buttons are never created and their pointers stay null,
  // which core_button() and bypass_button() then return.
  if (variant_.nozzle_choice) {
    auto* radio_frame = new QFrame(this);
    radio_frame->setObjectName("radio_frame");
    auto* row = new QHBoxLayout(radio_frame);
    core_button_ = new QRadioButton("Core Nozzle", radio_frame);
    bypass_button_ = new QRadioButton("Bypass Nozzle", radio_frame);
    core_button_->setChecked(true);
    nozzle_group_ = new QButtonGroup(this);
    nozzle_group_->addButton(core_button_);
    nozzle_group_->addButton(bypass_button_);
    row->addWidget(core_button_);
    row->addWidget(bypass_button_);
    // clicked follows a user's click but not setChecked(), so code that switches the nozzle
    // programmatically has to call update_display_data() itself.
    connect(core_button_, &QRadioButton::clicked, this, [this] { update_display_data(); });
    connect(bypass_button_, &QRadioButton::clicked, this, [this] { update_display_data(); });
    grid->addWidget(radio_frame, 1, 0, 1, 2, Qt::AlignCenter);
  }

  // Row 1 is reserved for the radio buttons, so the rows passed here start at 2 in every variant;
  // without a nozzle choice row 1 just stays empty.
  auto add_row = [&](int r, const char* label, QWidget* control) {
    grid->addWidget(new QLabel(label, this), r, 0, Qt::AlignRight);
    grid->addWidget(control, r, 1, Qt::AlignLeft);
  };
  alt_menu_ = new QComboBox(this);
  alt_menu_->setObjectName("alt_menu");
  for (double a : geo::sweep(*results_, kAltKey).data()) alt_menu_->addItem(qs(geo::alt_text(a)));
  mach_menu_ = new QComboBox(this);
  mach_menu_->setObjectName("mach_menu");
  for (double m : geo::sweep(*results_, kMachKey).data()) {
    mach_menu_->addItem(qs(geo::mach_text(m)));
  }
  // No signal is connected to this field: the text is read only when a plot or export starts, and
  // editing it changes neither the readout nor figures already drawn.
  length_entry_ = new QLineEdit("3.0", this);
  length_entry_->setObjectName("length_entry");
  add_row(2, "Altitude (m):", alt_menu_);
  add_row(3, "Mach Number:", mach_menu_);
  add_row(4, "Length / Exit Radius:", length_entry_);

  info_label_ = new QLabel("Select parameters...", this);
  info_label_->setObjectName("info_label");
  info_label_->setWordWrap(true);
  // Wraps at 400 px: lines shorter than that stay whole (a word-wrapped label would otherwise
  // take a narrow width of its own choosing and clip the readout).
  info_label_->setFixedWidth(400);
  info_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  grid->addWidget(info_label_, 5, 0, 1, 2, Qt::AlignCenter);

  auto* button_frame = new QFrame(this);
  button_frame->setObjectName("button_frame");
  auto* buttons = new QHBoxLayout(button_frame);
  plot_2d_button_ = new QPushButton("Generate 2D Profile", button_frame);
  plot_3d_button_ = new QPushButton("Generate 3D Surface", button_frame);
  export_button_ = new QPushButton("Export STL", button_frame);
  for (QPushButton* b : {plot_2d_button_, plot_3d_button_, export_button_}) buttons->addWidget(b);
  connect(plot_2d_button_, &QPushButton::clicked, this, [this] { plot_2d(); });
  connect(plot_3d_button_, &QPushButton::clicked, this, [this] { plot_3d(); });
  connect(export_button_, &QPushButton::clicked, this, [this] { export_stl(); });
  grid->addWidget(button_frame, 6, 0, 1, 2, Qt::AlignCenter);

  // The readout is filled once by hand, after the menus and info_label_ exist. Adding the first
  // item to an empty combo box already changes its index, so connecting earlier would run the
  // update on a half-built window.
  update_display_data();
  connect(alt_menu_, &QComboBox::currentIndexChanged, this, [this] { update_display_data(); });
  connect(mach_menu_, &QComboBox::currentIndexChanged, this, [this] { update_display_data(); });
}

// The flag is tested first because core_button_ is null in variants without a choice. The result
// selects areas, figure names, titles and the file prefix, so all of them follow the radio button
// at the moment of the call.
std::string NozzleGeneratorWindow::nozzle_type() const {
  if (!variant_.nozzle_choice) return {};
  return core_button_->isChecked() ? "Core" : "Bypass";
}

// close() delivers closeEvent(), which does the figure clean-up, so this path and the title bar's
// close button behave alike.
void NozzleGeneratorWindow::on_close() { close(); }

// The list holds QPointers, which turn null when a window is destroyed elsewhere. Dropping those
// first keeps the list from growing as plots are repeated.
void NozzleGeneratorWindow::track_figure(figures::FigureWindow& window) {
  std::erase_if(figures_, [](const auto& w) { return w.isNull(); });
  figures_.push_back(&window);
}

// Works from the tracked windows and not from figure names, so it also reaches figures of the
// nozzle type that is not selected now.
void NozzleGeneratorWindow::close_figures() {
  auto& registry = figures::FigureRegistry::instance();
  for (const auto& window : figures_) {
    if (window) registry.close(window.data());
  }
  figures_.clear();
}

// Figures are looked up by the names of the current nozzle type only. After plotting Core and
// switching to Bypass, closing the tool leaves the Core figures open; close_figures() is the call
// that covers both.
void NozzleGeneratorWindow::closeEvent(QCloseEvent* event) {
  auto& registry = figures::FigureRegistry::instance();
  registry.close(variant_.figure_2d(nozzle_type()));
  registry.close(variant_.figure_3d(nozzle_type()));
  event->accept();
}

geo::Areas NozzleGeneratorWindow::get_areas() const {
  const int i = alt_menu_->currentIndex(), j = mach_menu_->currentIndex();
  // A combo box without a selection reports -1, which the cast to std::size_t below would turn
  // into a huge index. The exception ends up in the handler that each caller in this class has
  // around the call.
  if (i < 0 || j < 0) throw IndexError("no flight point is selected");
  return variant_.areas(*results_, static_cast<std::size_t>(i), static_cast<std::size_t>(j),
                        nozzle_type());
}

// Ends in one of three states: areas in the theme's colour, an orange notice for unusable areas,
// or a red error text. Each branch sets both text and style, so no colour lingers from the
// previous point. Standard exceptions are caught here because the constructor and Qt signal
// handlers call this directly.
void NozzleGeneratorWindow::update_display_data() {
  try {
    const geo::Areas a = get_areas();
    if (!geo::usable(a)) {
      info_label_->setText("N/A for selected flight condition.");
      info_label_->setStyleSheet("color: orange;");
      return;
    }
    const double R_in = geo::radius_of(a.A_in), R_t = geo::radius_of(a.A_t),
                 R_e = geo::radius_of(a.A_e);
    std::string info;
    if (variant_.nozzle_choice) info = "Selected Nozzle: " + nozzle_type() + "\n";
    info +=
        fmt::format("{}{} m²  |  Radius: {} m\n{}{} m²  |  Radius: {} m\n{}{} m²   |  Radius: {} m",
                    variant_.inlet_label, text::fixed(a.A_in, 4), text::fixed(R_in, 3),
                    variant_.throat_label, text::fixed(a.A_t, 4), text::fixed(R_t, 3),
                    variant_.exit_label, text::fixed(a.A_e, 4), text::fixed(R_e, 3));
    info_label_->setText(qs(info));
    info_label_->setStyleSheet(QString());  // the theme's label colour
  } catch (const std::exception& e) {
    info_label_->setText(qs(std::string("Error updating data: ") + e.what()));
    info_label_->setStyleSheet("color: red;");
  }
}

// Turns the typed length factor and the areas into dimensions, then into the contour. A refused
// length is reported here, so callers return silently on an empty result and add no message of
// their own.
std::optional<geo::Profile> NozzleGeneratorWindow::profile(const geo::Areas& a) const {
  const geo::LengthFactor f = geo::length_factor(length_entry_->text().toStdString(), a);
  if (!f.refusal.empty()) {
    host_.write_to_console(f.refusal + "\n");
    host_.update_status(f.refusal, "r");
    return std::nullopt;
  }
  const geo::Dimensions d = geo::dimensions(a, f.value);
  return geo::generate_nozzle_profile(d.R_in, d.R_t, d.R_e, d.L);
}

// Areas, usability and length are settled before the registry is touched, so a refused input
// leaves an earlier figure on screen.
void NozzleGeneratorWindow::plot_2d() {
  try {
    const geo::Areas a = get_areas();
    if (!geo::usable(a)) {
      host_.write_to_console(kNoPlotData);
      return;
    }
    const std::optional<geo::Profile> p = profile(a);
    if (!p) return;
    // The profile holds only the upper wall; negating each radius gives the lower one, so a point
    // at y = 0.4 is also drawn at -0.4.
    std::vector<double> lower(p->y.size());
    for (std::size_t k = 0; k < p->y.size(); ++k) lower[k] = -p->y[k];

    const std::string name = variant_.figure_2d(nozzle_type());
    auto& registry = figures::FigureRegistry::instance();
    // A window still open under this name goes first, so repeating the plot replaces the drawing
    // instead of adding curves to it.
    registry.close(name);
    // The dark look belongs to this figure only.
    figures::FigureWindow& window = registry.figure(name, {.style = "dark_background"});
    // Registered before anything is drawn, so close_figures() still finds the window if a drawing
    // call throws.
    track_figure(window);
    figures::Figure& fig = window.figure();
    figures::Axes2D& ax = fig.add_subplot(1, 1, 1);
    ax.plot(p->x, p->y, "c-");
    ax.plot(p->x, lower, "c-");
    ax.axhline(0, {.color = "gray", .linewidth = 0.5, .linestyle = "--"});
    // One metre takes the same length on both axes; otherwise the wall angles would look
    // distorted.
    ax.set_aspect("equal", "box");
    ax.set_title(variant_.title_2d(nozzle_type()));
    ax.set_xlabel("Axial Distance (m)");
    ax.set_ylabel("Radius (m)");
    ax.grid(true, {.color = "gray", .linestyle = ":", .linewidth = 0.5});
    fig.tight_layout();
    window.show();
    window.draw_idle();
  } catch (const std::exception& e) {
    // Plot failures go to the console only, while a failed export also sets the status line.
    host_.write_to_console(failure_text("Error plotting 2D nozzle: ", e));
  }
}

void NozzleGeneratorWindow::plot_3d() {
  try {
    const geo::Areas a = get_areas();
    if (!geo::usable(a)) {
      host_.write_to_console(kNoPlotData);
      return;
    }
    const std::optional<geo::Profile> p = profile(a);
    if (!p) return;
    // The surface is computed before the old figure is closed, so an exception here leaves that
    // figure in place.
    const geo::SurfaceGrid g = geo::revolve(*p);

    const std::string name = variant_.figure_3d(nozzle_type());
    auto& registry = figures::FigureRegistry::instance();
    registry.close(name);
    figures::FigureWindow& window = registry.figure(name);
    track_figure(window);
    figures::Figure& fig = window.figure();
    figures::Axes3D& ax = fig.add_subplot_3d(1, 1, 1);
    // Strides of 1 use every row and column of the grid, so the drawn surface is not thinned out.
    ax.plot_surface(g.x, g.y, g.z,
                    {.cmap = "viridis", .rstride = 1, .cstride = 1, .antialiased = true});
    ax.set_title(variant_.title_3d(nozzle_type()));
    ax.set_xlabel("Axial (m)");
    ax.set_ylabel("Y (m)");
    ax.set_zlabel("Z (m)");
    ax.set_equal_spans();
    fig.tight_layout();
    window.show();
    window.draw_idle();
  } catch (const std::exception& e) {
    host_.write_to_console(failure_text("Error plotting 3D nozzle: ", e));
  }
}

// Built from the menu texts as displayed: prefix "turbojet_nozzle_" with items "10000" and "0.8"
// gives "turbojet_nozzle_10000m_0.8M.stl".
std::string NozzleGeneratorWindow::default_filename() const {
  return variant_.file_prefix(nozzle_type()) + alt_menu_->currentText().toStdString() + "m_" +
         mach_menu_->currentText().toStdString() + "M.stl";
}

void NozzleGeneratorWindow::export_stl() {
  host_.write_to_console("--- Starting STL Export ---\n");
  try {
    const geo::Areas a = get_areas();
    if (!geo::usable(a)) {
      host_.write_to_console("Export failed: No valid nozzle data for this flight condition.\n");
      host_.update_status("Export failed: No data.", "orange");
      return;
    }
    const std::optional<geo::Profile> p = profile(a);
    if (!p) return;
    // The mesh is finished before the dialog opens, so bad geometry is reported without first
    // asking for a file name.
    const std::vector<geo::Facet> facets = geo::mesh_facets(geo::revolve(*p));
    const auto path = dialogs::provider().save_file(nullptr, {.title = "Save Nozzle as STL",
                                                              .filter = "STL files (*.stl)",
                                                              .default_suffix = "stl",
                                                              .initial_name = default_filename(),
                                                              .initial_dir = {}});
    // No path and an empty path both count as cancelling, and nothing is written.
    if (!path || path->empty()) {
      host_.write_to_console("STL export cancelled by user.\n");
      host_.update_status("STL export cancelled.", "b");
      return;
    }
    // Only the bare file name goes into the STL header and the messages; the write itself uses the
    // full path. Success is reported after write() returns, and an exception from it skips to the
    // handler below.
    const std::string base = QFileInfo(qs(*path)).fileName().toStdString();
    stl_file::write(*path, stl_file::bytes(facets, stl_file::header_now(base)));
    host_.write_to_console("Nozzle geometry successfully exported to " + base + "\n");
    host_.update_status("Exported STL to " + base, "g");
  } catch (const std::exception& e) {
    host_.write_to_console(failure_text("Error exporting STL file: ", e));
    host_.update_status(std::string("Error exporting STL: ") + e.what(), "r");
  }
}

// Checks the sweeps before building the window, since an empty one would leave a menu without a
// selection. The results are dereferenced at once and must not be null.
NozzleGeneratorWindow* open_tool(NozzleVariant variant, QWidget* master, NozzleHost host,
                                 RecordPtr analysis_results) {
  const bool empty = geo::sweep(*analysis_results, kAltKey).size() == 0 ||
                     geo::sweep(*analysis_results, kMachKey).size() == 0;
  if (empty) {
    // The host is used here while it is still intact; further down it is moved into the window.
    host.update_status("No Data", "orange");
    host.write_to_console("Nozzle generation failed: No Data\n");
    return nullptr;
  }
  // The window belongs to master when there is one, and deletes itself on closing either way.
  // Callers must not delete it after that, and should hold the result in a QPointer if they keep
  // it.
  auto* w = new NozzleGeneratorWindow(std::move(variant), master, std::move(host),
                                      std::move(analysis_results));
  w->show();
  return w;
}

}  // namespace orv::nozzle
