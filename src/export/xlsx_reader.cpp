// xlsx reading on minizip and QXmlStreamReader.
#include "export/xlsx_reader.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <unzip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/error.h"
#include "export/quick_xml.h"
#include "export/xlsx_values.h"

namespace orv::xlsx_reader {
namespace {

constexpr std::size_t kMaxRows = MAX_ROWS;
constexpr std::size_t kMaxCols = MAX_COLS;

const CellValue kEmpty;

std::string str(QStringView s) { return s.toString().toStdString(); }
std::string str(std::string_view s) { return std::string(s); }

// The open archive; every failure names the workbook and what is damaged.
class Archive {
 public:
  explicit Archive(const std::string& path) : path_(path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      throw FileNotFoundError(fmt::format("No such file: '{}'", path));
    }
    if (std::filesystem::is_directory(path, ec)) damaged("it is a folder, not a file");
    zip_ = unzOpen64(path.c_str());
    if (!zip_) damaged("it is not a zip archive");
  }
  ~Archive() {
    if (zip_) unzClose(zip_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  [[noreturn]] void damaged(const std::string& why) const {
    throw ValueError(fmt::format("Cannot read the workbook '{}': {}", path_, why));
  }

  // The unpacked part `name`, or nothing when the archive has no such part. Every part read
  // counts towards MAX_UNPACKED_BYTES, a part read twice twice.
  std::optional<QByteArray> part(const std::string& name) {
    if (unzLocateFile(zip_, name.c_str(), 2) != UNZ_OK) return std::nullopt;
    if (unzOpenCurrentFile(zip_) != UNZ_OK)
      damaged(fmt::format("its part '{}' cannot be opened", name));
    QByteArray data;
    char buffer[65536];
    for (;;) {
      const int n = unzReadCurrentFile(zip_, buffer, sizeof buffer);
      if (n < 0) {
        unzCloseCurrentFile(zip_);
        damaged(fmt::format("its part '{}' is damaged (zip error {})", name, n));
      }
      if (n == 0) break;
      unpacked_ += static_cast<std::size_t>(n);
      if (unpacked_ > MAX_UNPACKED_BYTES) {
        unzCloseCurrentFile(zip_);
        damaged(fmt::format("its parts unpack to more than the {} MiB allowed",
                            MAX_UNPACKED_BYTES >> 20));
      }
      data.append(buffer, n);
    }
    if (unzCloseCurrentFile(zip_) != UNZ_OK) {
      damaged(fmt::format("its part '{}' is damaged (checksum mismatch)", name));
    }
    return data;
  }

  QByteArray required_part(const std::string& name) {
    auto p = part(name);
    if (!p) damaged(fmt::format("it has no part '{}'", name));
    return *p;
  }

  [[noreturn]] void bad_xml(const std::string& part, const QXmlStreamReader& xml) const {
    damaged(fmt::format("its part '{}' is not well-formed XML (line {}: {})", part,
                        xml.lineNumber(), xml.errorString().toStdString()));
  }

  // Counts the texts held against MAX_TEXT_BYTES.
  void add_text(std::size_t bytes) {
    text_bytes_ += bytes;
    if (text_bytes_ > MAX_TEXT_BYTES) {
      damaged(fmt::format("its texts take more than the {} MiB allowed", MAX_TEXT_BYTES >> 20));
    }
  }
  // Counts the cells that hold a value against MAX_CELLS.
  void add_cell() {
    if (++cells_ > MAX_CELLS) {
      damaged(fmt::format("it holds more than the {} cells allowed", MAX_CELLS));
    }
  }

 private:
  std::string path_;
  unzFile zip_ = nullptr;
  std::size_t unpacked_ = 0;
  std::size_t text_bytes_ = 0;
  std::size_t cells_ = 0;
};

// Folder part of a part name ("xl/workbook.xml" -> "xl/").
std::string folder_of(const std::string& part) {
  const auto slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Resolves a relationship target against the folder of its source part.
std::string resolve(const std::string& folder, const std::string& target) {
  std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : folder + target;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    const auto end = std::min(joined.find('/', start), joined.size());
    const std::string piece = joined.substr(start, end - start);
    if (piece == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// QXmlStreamReader behind the interface of QuickXml, which the part readers below are written
// against: it reads what the quick reader hands over, or a whole part. Attributes are asked
// for only right after their start element is read.
class QtXml {
 public:
  // Skips the first `skip` start elements: those that QuickXml::rest() opens again.
  QtXml(QXmlStreamReader& xml, int skip) : xml_(xml) {
    for (int n = 0; n < skip && !xml_.atEnd();) {
      xml_.readNext();
      if (xml_.isStartElement()) ++n;
    }
  }
  bool atEnd() const { return xml_.atEnd(); }
  void readNext() {
    xml_.readNext();
    if (xml_.isStartElement()) {
      attrs_ = xml_.attributes();
    } else if (!attrs_.isEmpty()) {
      attrs_ = QXmlStreamAttributes();
    }
  }
  bool isStartElement() const { return xml_.isStartElement(); }
  bool isEndElement() const { return xml_.isEndElement(); }
  bool named(std::string_view local) const {
    const QStringView name = xml_.name();
    if (name.size() != static_cast<qsizetype>(local.size())) return false;
    for (std::size_t i = 0; i < local.size(); ++i) {
      if (name[static_cast<qsizetype>(i)] != QLatin1Char(local[i])) return false;
    }
    return true;
  }
  bool hasAttribute(std::string_view qname) const { return attrs_.hasAttribute(latin1(qname)); }
  QStringView value(std::string_view qname) const { return attrs_.value(latin1(qname)); }
  std::string namespacedValue(std::string_view local) const {
    std::string out;
    for (const auto& a : attrs_) {
      if (a.name() == latin1(local) && !a.namespaceUri().isEmpty()) out = str(a.value());
    }
    return out;
  }
  std::string readElementText() { return xml_.readElementText().toStdString(); }
  void skipCurrentElement() { xml_.skipCurrentElement(); }
  long long lineNumber() const { return xml_.lineNumber(); }
  void mark() {}

 private:
  static QLatin1StringView latin1(std::string_view s) {
    return QLatin1StringView(s.data(), static_cast<qsizetype>(s.size()));
  }
  QXmlStreamReader& xml_;
  QXmlStreamAttributes attrs_;  // of the start element last read
};

// Reads the part `name` (`data`) through `read(xml)`, which calls xml.mark() where it can be
// called again to read on; quickly where it can, else, from the last mark on, through
// QXmlStreamReader, with the part itself let go. With `quick` false, through QXmlStreamReader
// alone.
template <class Read>
void read_part(Archive& zip, const std::string& name, QByteArray data, Read&& read, bool quick) {
  int skip = 0;
  if (quick) {
    QuickXml xml(data);
    try {
      read(xml);
      return;
    } catch (const Handover&) {
      QByteArray rest = xml.rest();
      skip = xml.rest_skip();
      data = std::move(rest);
    }
  }
  QXmlStreamReader reader(data);
  data = QByteArray();
  QtXml xml(reader, skip);
  read(xml);
  if (reader.hasError()) zip.bad_xml(name, reader);
}

struct Relationship {
  std::string type;
  std::string target;
};

// Relationships of `part` by id, from its .rels part (none when it has no .rels part).
std::map<std::string, Relationship> relationships(Archive& zip, const std::string& part,
                                                  bool quick) {
  const std::string folder = folder_of(part);
  const std::string file = part.substr(folder.size());
  const std::string rels_name = folder + "_rels/" + file + ".rels";
  std::map<std::string, Relationship> out;
  auto data = zip.part(rels_name);
  if (!data) return out;
  read_part(
      zip, rels_name, std::move(*data),
      [&](auto& xml) {
        while (!xml.atEnd()) {
          xml.mark();
          xml.readNext();
          if (xml.isStartElement() && xml.named("Relationship")) {
            out[str(xml.value("Id"))] = {str(xml.value("Type")),
                                         resolve(folder, str(xml.value("Target")))};
          }
        }
      },
      quick);
  return out;
}

// Text of a shared or inline string (<si> or <is>): its <t> runs, phonetic runs left out.
template <class Xml>
std::string rich_text(Xml& xml) {
  std::string out;
  int depth = 1;
  while (depth > 0 && !xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      if (xml.named("rPh")) {
        xml.skipCurrentElement();
      } else if (xml.named("t")) {
        xlsx_values::append_decoded(out, xml.readElementText());
      } else {
        ++depth;
      }
    } else if (xml.isEndElement()) {
      --depth;
    }
  }
  return out;
}

std::vector<std::string> shared_strings(Archive& zip, const std::string& part, bool quick) {
  std::vector<std::string> out;
  read_part(
      zip, part, zip.required_part(part),
      [&](auto& xml) {
        while (!xml.atEnd()) {
          xml.mark();
          xml.readNext();
          if (xml.isStartElement() && xml.named("si")) {
            out.push_back(rich_text(xml));
            zip.add_text(out.back().size());
          }
        }
      },
      quick);
  return out;
}

// Parses "B3" into (row 2, column 1); false when it is no cell name within the sheet limits.
char16_t unit(char c) { return static_cast<unsigned char>(c); }
char16_t unit(QChar c) { return c.unicode(); }

template <class Str>
bool parse_cell_name(Str ref, std::size_t& row, std::size_t& col) {
  const auto size = static_cast<std::size_t>(ref.size());
  std::size_t i = 0, c = 0, r = 0;
  while (i < size && unit(ref[i]) >= u'A' && unit(ref[i]) <= u'Z') {
    c = c * 26 + static_cast<std::size_t>(unit(ref[i]) - u'A' + 1);
    if (c > kMaxCols) return false;
    ++i;
  }
  const std::size_t letters = i;
  while (i < size && unit(ref[i]) >= u'0' && unit(ref[i]) <= u'9') {
    r = r * 10 + static_cast<std::size_t>(unit(ref[i]) - u'0');
    if (r > kMaxRows) return false;
    ++i;
  }
  if (letters == 0 || i == letters || i != size || r == 0) return false;
  row = r - 1;
  col = c - 1;
  return true;
}

// A row number as QString::toULongLong reads it; plain digits without Qt.
qulonglong row_number(std::string_view r, bool& ok) {
  if (!r.empty() && r.size() <= 9 &&
      std::all_of(r.begin(), r.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    qulonglong n = 0;
    for (const char c : r) n = n * 10 + static_cast<qulonglong>(c - '0');
    ok = true;
    return n;
  }
  return QString::fromUtf8(r.data(), static_cast<qsizetype>(r.size())).toULongLong(&ok);
}
qulonglong row_number(QStringView r, bool& ok) { return r.toULongLong(&ok); }

std::vector<Cell> sheet_cells(Archive& zip, const std::string& part,
                              const std::vector<std::string>& strings, bool quick) {
  QByteArray data = zip.required_part(part);
  std::vector<Cell> cells;
  struct Place {
    std::size_t next_row = 0;  // for rows and cells without a reference
    std::size_t this_row = 0;
    std::size_t next_col = 0;
  };
  Place place, marked;
  read_part(
      zip, part, std::move(data),
      [&](auto& xml) {
        using Text = decltype(xml.value(""));
        auto& [next_row, this_row, next_col] = place;
        place = marked;
        auto bad = [&](const std::string& why) {
          zip.damaged(fmt::format("its part '{}' has {} (line {})", part, why, xml.lineNumber()));
        };
        while (!xml.atEnd()) {
          xml.mark();
          marked = place;
          xml.readNext();
          if (!xml.isStartElement()) continue;
          if (xml.named("row")) {
            const Text r = xml.value("r");
            if (!r.empty()) {
              bool ok = false;
              const qulonglong n = row_number(r, ok);
              if (!ok || n == 0 || n > kMaxRows) {
                bad(fmt::format("a bad row number '{}'", str(r)));
              }
              next_row = n - 1;
            }
            if (next_row >= kMaxRows) bad(fmt::format("more than {} rows", kMaxRows));
            this_row = next_row++;
            next_col = 0;
            continue;
          }
          if (!xml.named("c")) continue;
          Cell cell;
          const Text ref = xml.value("r");
          if (ref.empty()) {
            if (next_col >= kMaxCols) bad(fmt::format("a row of more than {} columns", kMaxCols));
            cell.row = this_row;
            cell.col = next_col;
          } else if (!parse_cell_name(ref, cell.row, cell.col)) {
            bad(fmt::format("a bad cell reference '{}'", str(ref)));
          }
          next_col = cell.col + 1;
          const std::string type = xml.hasAttribute("t") ? str(xml.value("t")) : "n";
          std::optional<std::string> v;
          std::optional<std::string> inline_text;
          while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement() && xml.named("c")) break;
            if (!xml.isStartElement()) continue;
            if (xml.named("v")) {
              v = std::string(xml.readElementText());
            } else if (xml.named("is")) {
              inline_text = rich_text(xml);
            } else {
              xml.skipCurrentElement();  // formula and extensions
            }
          }
          try {
            cell.value =
                xlsx_values::cell_value(type, std::move(v), std::move(inline_text), strings);
          } catch (const xlsx_values::BadValue& e) {
            bad(fmt::format("{} in cell {}", e.what(), cell_name(cell.row, cell.col)));
          }
          if (std::holds_alternative<std::monostate>(cell.value)) continue;
          zip.add_cell();
          // A shared string is copied into each cell that uses it; other texts stand in the
          // part.
          if (type == "s") zip.add_text(std::get<std::string>(cell.value).size());
          cells.push_back(std::move(cell));
        }
      },
      quick);
  return cells;
}

}  // namespace

std::string cell_name(std::size_t row, std::size_t col) {
  std::string letters;
  for (std::size_t c = col + 1; c > 0; c = (c - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  return fmt::format("{}{}", letters, row + 1);
}

Sheet::Sheet(std::string name, std::vector<Cell> cells)
    : name_(std::move(name)), cells_(std::move(cells)) {
  const auto before = [](const Cell& a, const Cell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  };
  // Cells mostly come in order, each position once: then they are kept as they are.
  const bool ordered =
      std::adjacent_find(cells_.begin(), cells_.end(), [&](const Cell& a, const Cell& b) {
        return !before(a, b);
      }) == cells_.end();
  if (!ordered) {
    std::stable_sort(cells_.begin(), cells_.end(), before);
    // A position written twice keeps its last value.
    std::vector<Cell> unique;
    unique.reserve(cells_.size());
    for (auto& c : cells_) {
      if (!unique.empty() && unique.back().row == c.row && unique.back().col == c.col) {
        unique.back() = std::move(c);
      } else {
        unique.push_back(std::move(c));
      }
    }
    cells_ = std::move(unique);
  }
  for (const auto& c : cells_) {
    num_rows_ = std::max(num_rows_, c.row + 1);
    num_cols_ = std::max(num_cols_, c.col + 1);
  }
}

std::vector<Cell> Sheet::take_cells() {
  num_rows_ = num_cols_ = 0;
  return std::exchange(cells_, {});
}

const CellValue& Sheet::at(std::size_t row, std::size_t col) const {
  const auto it = std::lower_bound(cells_.begin(), cells_.end(), std::pair(row, col),
                                   [](const Cell& c, const std::pair<std::size_t, std::size_t>& p) {
                                     return c.row != p.first ? c.row < p.first : c.col < p.second;
                                   });
  if (it == cells_.end() || it->row != row || it->col != col) return kEmpty;
  return it->value;
}

std::vector<CellValue> Sheet::row(std::size_t row) const {
  std::vector<CellValue> out(num_cols_);
  auto it = std::lower_bound(cells_.begin(), cells_.end(), row,
                             [](const Cell& c, std::size_t r) { return c.row < r; });
  for (; it != cells_.end() && it->row == row; ++it) out[it->col] = it->value;
  return out;
}

const Sheet* Workbook::find(const std::string& name) const {
  for (const auto& s : sheets) {
    if (s.name() == name) return &s;
  }
  return nullptr;
}

namespace {

Workbook read(const std::string& path, bool quick) {
  Archive zip(path);
  std::string workbook_part = "xl/workbook.xml";
  for (const auto& [id, rel] : relationships(zip, "_rels/.rels", quick)) {
    if (rel.type.ends_with("/officeDocument")) workbook_part = rel.target;
  }
  const auto rels = relationships(zip, workbook_part, quick);
  std::vector<std::string> strings;
  for (const auto& [id, rel] : rels) {
    if (rel.type.ends_with("/sharedStrings")) strings = shared_strings(zip, rel.target, quick);
  }

  std::vector<std::pair<std::string, std::string>> sheets;  // name, part
  read_part(
      zip, workbook_part, zip.required_part(workbook_part),
      [&](auto& xml) {
        while (!xml.atEnd()) {
          xml.mark();
          xml.readNext();
          if (!xml.isStartElement() || !xml.named("sheet")) continue;
          const std::string id = str(xml.namespacedValue("id"));
          const std::string name = str(xml.value("name"));
          const auto rel = rels.find(id);
          if (rel == rels.end()) {
            zip.damaged(fmt::format("the sheet '{}' names no part of the workbook", name));
          }
          if (sheets.size() == MAX_SHEETS) {
            zip.damaged(fmt::format("it has more than the {} sheets allowed", MAX_SHEETS));
          }
          sheets.emplace_back(name, rel->second.target);
        }
      },
      quick);

  Workbook book;
  for (const auto& [name, part] : sheets) {
    book.sheets.emplace_back(name, sheet_cells(zip, part, strings, quick));
  }
  return book;
}

}  // namespace

Workbook read_workbook(const std::string& path) { return read(path, true); }

Workbook read_workbook_through_qt(const std::string& path) { return read(path, false); }

}  // namespace orv::xlsx_reader
