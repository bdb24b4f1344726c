// Appearance mode and colour theme of the shell.
#include "shell/appearance.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

namespace orv::appearance {

namespace {

// Keeps the stored mode and the light-or-dark decision in one process-wide object and derives the
// look from it. Setting a mode only records it; apply() turns it into the dark flag and then
// installs the style, palette and font substitutions. The flag selects one of two colour tables,
// which the style sheet builders read when called, so a string built earlier keeps the colours of
// its time. Until apply() has run, the flag is false and the light table is used.
struct Settings {
  std::string mode = "System";
  bool dark = false;
};

Settings& settings() {
  static Settings s;
  return s;
}

// The strings are matched to ThemeColours by position, so a field added or moved there needs the
// same change in both tables.
const ThemeColours kLight = {"#EBEBEB", "#DBDBDB", "#A6A6A6", "#242424", "#9A9A9A",
                             "#3B8ED0", "#36719F", "#DCE4EE", "#F9F9FA", "#979DA2",
                             "#939BA2", "#3B8ED0", "#8C8C8C", "#666666", "#3E454A"};
const ThemeColours kDark = {"#242424", "#2B2B2B", "#474747", "#D6D6D6", "#8A8A8A",
                            "#1F6AA5", "#144870", "#DCE4EE", "#343638", "#565B5E",
                            "#4A4D50", "#1F6AA5", "#696969", "#878787", "#949A9F"};

bool desktop_is_dark() {
  // The platform's own palette, before ours replaces it.
  const QColor window = QGuiApplication::palette().color(QPalette::Window);
  // Lightness runs from 0 to 255: a #EBEBEB window gives 235 and counts as light, #242424 gives 36
  // and counts as dark.
  return window.lightness() < 128;
}

QPalette theme_palette(const ThemeColours& c) {
  QPalette p;
  const QColor window(c.window), text(c.text), base(c.entry), button(c.frame);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(c.frame));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Highlight, QColor(c.button));
  p.setColor(QPalette::HighlightedText, QColor(c.button_text));
  p.setColor(QPalette::ToolTipBase, QColor("#FFFFE0"));
  p.setColor(QPalette::ToolTipText, Qt::black);
  p.setColor(QPalette::PlaceholderText, QColor(c.text_disabled));
  p.setColor(QPalette::Link, QColor(c.button));
  // The calls above without a group set the colour for all groups, so the disabled colours must
  // come after them or they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(c.text_disabled));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(c.text_disabled));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(c.text_disabled));
  return p;
}

}  // namespace

void set_appearance_mode(const std::string& mode) { settings().mode = mode; }

void set_default_color_theme(const std::string&) {}

void apply(QApplication& app) {
  Settings& s = settings();
  if (s.mode == "Dark") {
    s.dark = true;
  } else if (s.mode == "Light") {
    s.dark = false;
  } else {
    // Any mode other than "Dark" and "Light" ends here, not just "System". The flag must be
    // settled before colours() is called for the palette below.
    s.dark = desktop_is_dark();
  }
  // An unavailable style gives null, and the application then keeps the style it has; otherwise
  // the application takes ownership.
  if (QStyle* fusion = QStyleFactory::create("Fusion")) app.setStyle(fusion);
  app.setPalette(theme_palette(colours()));
  QFont::insertSubstitutions("Roboto", {"Liberation Sans", "DejaVu Sans"});
  QFont::insertSubstitutions("Arial", {"Liberation Sans", "DejaVu Sans"});
  QFont::insertSubstitutions("tahoma", {"DejaVu Sans", "Liberation Sans"});
}

bool dark() { return settings().dark; }

const ThemeColours& colours() { return settings().dark ? kDark : kLight; }

QString button_style(const QString& face, const QString& hover, const QString& text, int radius,
                     const QString& border, int border_width, const QString& font_css) {
  const QString border_css = border.isEmpty()
                                 ? QString("border: none;")
                                 : QString("border: %1px solid %2;").arg(border_width).arg(border);
  // Each arg() call fills the lowest-numbered places still open: face and text take %1 and %2, the
  // radius %3, and the last call %4 to %7. The order of the calls therefore has to follow the
  // numbering.
  return QString(
             "QPushButton { background-color: %1; color: %2; border-radius: %3px; %4 %5 "
             "padding: 0px 6px; }"
             "QPushButton:hover { background-color: %6; }"
             "QPushButton:disabled { color: %7; }")
      .arg(face, text)
      .arg(radius)
      .arg(border_css, font_css, hover, colours().text_disabled);
}

QString entry_style() {
  const ThemeColours& c = colours();
  return QString(
             "QLineEdit { background-color: %1; color: %2; border: 2px solid %3; "
             "border-radius: 6px; padding: 0px 6px; selection-background-color: %4; }")
      .arg(c.entry, c.text, c.entry_border, c.button);
}

QString progress_style() {
  const ThemeColours& c = colours();
  return QString(
             "QProgressBar { background-color: %1; border: none; border-radius: 4px; "
             "max-height: 8px; min-height: 8px; }"
             "QProgressBar::chunk { background-color: %2; border-radius: 4px; }")
      .arg(c.progress_track, c.progress_bar);
}

}  // namespace orv::appearance
