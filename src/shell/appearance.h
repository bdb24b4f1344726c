// The shell's look: appearance mode ("System", "Light", "Dark") and the "blue" colour theme,
// applied process-wide before any window exists.
#pragma once

#include <QString>

#include <string>

class QApplication;

namespace orv::appearance {

// Colours of the theme for the appearance in force, as "#RRGGBB".
struct ThemeColours {
  QString window;           // top-level window background
  QString frame;            // frame background
  QString frame_border;     // frame border
  QString text;             // label and entry text
  QString text_disabled;    // text of a disabled button
  QString button;           // button face
  QString button_hover;     // button face under the pointer
  QString button_text;      // button text
  QString entry;            // entry field background
  QString entry_border;     // entry field border
  QString progress_track;   // empty part of a progress bar
  QString progress_bar;     // filled part of a progress bar
  QString scrollbar;        // scroll bar handle
  QString scrollbar_hover;  // scroll bar handle under the pointer
  QString radio_border;     // ring of an unchecked radio button
};

// "System" follows the desktop's light or dark setting; "Light" and "Dark" force one.
void set_appearance_mode(const std::string& mode);
// Only "blue" is known; any other name keeps "blue".
void set_default_color_theme(const std::string& theme);

// Applies style, palette and font substitutions ("Roboto", "Arial", "tahoma" map to
// installed families) to `app`.
void apply(QApplication& app);

bool dark();
const ThemeColours& colours();

// Style sheet of a push button with the given face, hover face, text colour, corner radius
// [px], border colour (empty: none) and font.
QString button_style(const QString& face, const QString& hover, const QString& text, int radius,
                     const QString& border, int border_width, const QString& font_css);

// Style sheet of a theme entry field and of a theme progress bar.
QString entry_style();
QString progress_style();

}  // namespace orv::appearance
