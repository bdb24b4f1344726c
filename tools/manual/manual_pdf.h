// The user manual's PDF, built from its Markdown chapters: a title page, the contents with page
// numbers, then every chapter from a new page under a running header and a "Page N of M" footer.
#pragma once

#include <string>
#include <vector>

namespace orv::manual_pdf {

struct Sources {
  std::vector<std::string> chapters;  // Markdown files in chapter order
  std::string version;                // the program's version, shown on the title page
};

// A chapter (level 1) or section (level 2) as the contents list it.
struct ContentsEntry {
  int level = 1;
  std::string title;
  int page = 0;  // 1-based page of the whole PDF
};

struct Built {
  std::vector<std::string> inputs;  // every chapter and image file read, in reading order
  std::vector<ContentsEntry> contents;
  int page_count = 0;
};

// Writes the manual to `output` through a QSaveFile. A chapter file that cannot be read, whose
// first line is not a single "# Title" or that holds a second such title, and an image that
// cannot be read, throw an orv::Error naming the file; the output is then left as it was.
// Needs a QGuiApplication and the font Liberation Sans.
Built build_manual(const Sources& sources, const std::string& output);

// Ninja depfile text: "output: input input ...\n", with spaces, '#' and '$' escaped.
std::string depfile_text(const std::string& output, const std::vector<std::string>& inputs);

// The command line of manual_builder: --output PDF [--depfile FILE] [--version TEXT] CHAPTER...
// Errors go to standard error, naming the file at fault; returns the exit status.
int run_builder(const std::vector<std::string>& args);

}  // namespace orv::manual_pdf
