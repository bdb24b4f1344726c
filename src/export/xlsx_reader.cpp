// xlsx reading on minizip and expat: each part parsed in pieces as it is inflated.
#include "export/xlsx_reader.h"

#include <QString>

#include <expat.h>
#include <unzip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/error.h"
#include "export/xlsx_values.h"

namespace orv::xlsx_reader {
namespace {

using xlsx_values::in_quotes;
using xlsx_values::SharedStrings;

constexpr std::size_t kMaxRows = MAX_ROWS;
constexpr std::size_t kMaxCols = MAX_COLS;
constexpr int kPiece = 65536;  // bytes inflated and parsed at a time
// The longest piece: one that a part at the unpacked limit fills.
constexpr int kMaxPiece = static_cast<int>(MAX_UNPACKED_BYTES);
constexpr char kNsSeparator = '\x01';  // between namespace and local name in expat's names
// expat's memory for one part. It keeps a block or more for each distinct name of an element
// or attribute and for each namespace declaration, and builds the attributes of a start tag
// whole before the reader sees them: a tag of millions of them took seconds and hundreds of
// megabytes. A workbook part needs a few hundred blocks; its largest are the input buffer and
// the longest token, at most twice the unpacked limit each.
constexpr std::size_t kMaxExpatBlocks = 100000;
constexpr std::size_t kMaxExpatBlock = 2 * MAX_UNPACKED_BYTES + (std::size_t(1) << 20);  // [bytes]

const CellValue kEmpty;

thread_local std::uint64_t t_scanned_bytes = 0;  // detail::scanned_bytes()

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
    index_entries();
  }
  ~Archive() {
    if (zip_) unzClose(zip_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  [[noreturn]] void damaged(const std::string& why) const {
    throw ValueError(fmt::format("Cannot read the workbook '{}': {}", path_, why));
  }

  // Whether the archive has the part `name`.
  bool has(std::string_view name) const { return entry(name) != nullptr; }
  // Opens the part `name` for reading; false when the archive has no such part.
  bool open(std::string_view name) {
    const unz64_file_pos* at = entry(name);
    if (!at) return false;
    if (unzGoToFilePos64(zip_, at) != UNZ_OK || unzOpenCurrentFile(zip_) != UNZ_OK)
      damaged(fmt::format("its part {} cannot be opened", in_quotes(name)));
    open_ = true;
    return true;
  }
  // Inflates up to `size` bytes of the open part `name` into `out`; 0 at its end. Every byte
  // counts towards MAX_UNPACKED_BYTES, those of a part read twice twice.
  int read(const std::string& name, char* out, int size) {
    const int n = unzReadCurrentFile(zip_, out, static_cast<unsigned>(size));
    if (n < 0) damaged(fmt::format("its part {} is damaged (zip error {})", in_quotes(name), n));
    unpacked_ += static_cast<std::size_t>(n);
    if (unpacked_ > MAX_UNPACKED_BYTES) {
      damaged(fmt::format("its parts unpack to more than the {} MiB allowed",
                          MAX_UNPACKED_BYTES >> 20));
    }
    return n;
  }
  // Bytes that may still be inflated, and one more, which goes past the limit.
  int room() const { return static_cast<int>(MAX_UNPACKED_BYTES - unpacked_ + 1); }
  // Closes the open part, read to its end, checking its checksum.
  void close(const std::string& name) {
    open_ = false;
    if (unzCloseCurrentFile(zip_) != UNZ_OK) {
      damaged(fmt::format("its part {} is damaged (checksum mismatch)", in_quotes(name)));
    }
  }
  // Inflates the rest of the open part `name` and closes it, checking its checksum.
  void finish(const std::string& name) {
    std::string rest(kPiece, '\0');
    while (read(name, rest.data(), kPiece) > 0) {
    }
    close(name);
  }
  // Closes the open part, if any, without a check, when its reading failed.
  void abandon() {
    if (open_) unzCloseCurrentFile(zip_);
    open_ = false;
  }

  // Counts the texts held against MAX_TEXT_BYTES.
  void add_text(std::size_t bytes) {
    text_bytes_ += bytes;
    check_text(0);
  }
  // Counts sheet names and the ids and targets of relationships of `bytes` in all that are
  // about to be held, against MAX_TEXT_BYTES of their own, before they are copied.
  void add_names(std::size_t bytes) {
    if (names_bytes_ + bytes > MAX_TEXT_BYTES) {
      damaged(fmt::format("its sheet names and relationships take more than the {} MiB allowed",
                          MAX_TEXT_BYTES >> 20));
    }
    names_bytes_ += bytes;
  }
  // Checks a text that will hold at least `bytes` when read, with the texts held, against
  // MAX_TEXT_BYTES, as its characters arrive: a part in ISO-8859-1 or UTF-16 may grow to
  // twice its bytes in UTF-8.
  void check_text(std::size_t bytes) const {
    if (text_bytes_ + bytes > MAX_TEXT_BYTES) [[unlikely]]
      too_much_text();
  }
  // Checks a text of `bytes` being read that is not held as a text (the value of a number, or
  // a text that its cell leaves out) against MAX_TEXT_BYTES on its own.
  void check_alone(std::size_t bytes) const {
    if (bytes > MAX_TEXT_BYTES) [[unlikely]]
      too_much_text();
  }
  // Counts the cells that hold a value against MAX_CELLS.
  void add_cell() {
    if (++cells_ > MAX_CELLS) {
      damaged(fmt::format("it holds more than the {} cells allowed", MAX_CELLS));
    }
  }

 private:
  // Out of line, so that the checks above stay small enough to inline.
  [[noreturn, gnu::noinline]] void too_much_text() const {
    damaged(fmt::format("its texts take more than the {} MiB allowed", MAX_TEXT_BYTES >> 20));
  }

  // A part name as the archive's directory is searched for it, as minizip's unzLocateFile
  // searches: in ASCII letters of either case; a name of 256 bytes or more is never found.
  static constexpr std::size_t kMaxName = 256;  // minizip's UNZ_MAXFILENAMEINZIP
  static std::string key(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }

  // Walks the directory once: where each part stands, the first of a name kept. Stops, as
  // minizip's search does, at an entry that cannot be read.
  void index_entries() {
    const auto too_many = [this] {
      damaged(fmt::format("it has more than the {} zip entries allowed", MAX_ZIP_ENTRIES));
    };
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip_, &global) != UNZ_OK) damaged("its zip directory cannot be read");
    if (global.number_entry > MAX_ZIP_ENTRIES) too_many();
    // minizip walks on past 65535 entries, the count that a zip without its 64-bit extension
    // gives for any more.
    std::size_t count = 0;
    // minizip ends a name that fits with a NUL and fills the buffer with a longer one.
    char name[kMaxName];
    for (int at = unzGoToFirstFile(zip_); at == UNZ_OK; at = unzGoToNextFile(zip_)) {
      if (++count > MAX_ZIP_ENTRIES) too_many();
      if (unzGetCurrentFileInfo64(zip_, nullptr, name, kMaxName, nullptr, 0, nullptr, 0) !=
          UNZ_OK) {
        break;
      }
      const std::size_t size = strnlen(name, kMaxName);
      if (size == kMaxName) continue;  // too long for a search to find
      unz64_file_pos pos{};
      if (unzGetFilePos64(zip_, &pos) != UNZ_OK) break;
      entries_.try_emplace(key(std::string_view(name, size)), pos);
    }
  }
  const unz64_file_pos* entry(std::string_view name) const {
    if (name.size() >= kMaxName) return nullptr;
    const auto it = entries_.find(key(name));
    return it == entries_.end() ? nullptr : &it->second;
  }

  std::string path_;
  unzFile zip_ = nullptr;
  std::unordered_map<std::string, unz64_file_pos> entries_;  // by key()
  bool open_ = false;                                        // a part is open for reading
  std::size_t unpacked_ = 0;
  std::size_t text_bytes_ = 0;
  std::size_t names_bytes_ = 0;
  std::size_t cells_ = 0;
};

// Line breaks (CR LF, CR, LF) in `n` bytes at `p`, in units of one byte or of two (UTF-16,
// big-endian or not).
long long breaks(const unsigned char* p, int n, int unit, bool big_endian) {
  long long count = 0;
  const auto at = [&](int i) -> unsigned {
    if (unit == 1) return p[i];
    return big_endian ? (p[i] << 8u) | p[i + 1] : p[i] | (p[i + 1] << 8u);
  };
  for (int i = 0; i + unit <= n; i += unit) {
    const unsigned c = at(i);
    if (c == '\n' || (c == '\r' && (i + 2 * unit > n || at(i + unit) != '\n'))) ++count;
  }
  return count;
}

// Whether `a` is `upper` in letters of either case.
bool same_letters(std::string_view a, std::string_view upper) {
  return a.size() == upper.size() &&
         std::equal(a.begin(), a.end(), upper.begin(), [](char c, char u) {
           return (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) == u;
         });
}

// What expat may allocate for the part it parses, against kMaxExpatBlocks and kMaxExpatBlock.
struct ExpatBudget {
  std::size_t blocks = 0;  // live
  bool exceeded = false;
  // The part is refused: expat gets no more memory, so that the start tag it is building, of
  // many attributes perhaps, is left at once.
  bool refused = false;
};

// The budget of the part whose parser runs on this thread: expat's allocation functions take
// no argument of their own.
thread_local ExpatBudget* t_budget = nullptr;

// Charges expat's allocations to `budget` while it lives.
class Charging {
 public:
  explicit Charging(ExpatBudget& budget) : previous_(std::exchange(t_budget, &budget)) {}
  ~Charging() { t_budget = previous_; }
  Charging(const Charging&) = delete;
  Charging& operator=(const Charging&) = delete;

 private:
  ExpatBudget* previous_;
};

bool within_budget(std::size_t size, bool new_block) {
  ExpatBudget* b = t_budget;
  if (!b) return true;
  if (b->refused) return false;
  if (size > kMaxExpatBlock || (new_block && b->blocks >= kMaxExpatBlocks)) {
    b->exceeded = true;
    return false;
  }
  if (new_block) ++b->blocks;
  return true;
}

void* expat_malloc(std::size_t size) {
  if (!within_budget(size, true)) return nullptr;
  void* out = std::malloc(size);
  if (!out && t_budget) --t_budget->blocks;
  return out;
}
void* expat_realloc(void* block, std::size_t size) {
  if (!block) return expat_malloc(size);
  return within_budget(size, false) ? std::realloc(block, size) : nullptr;
}
void expat_free(void* block) {
  if (block && t_budget && t_budget->blocks > 0) --t_budget->blocks;
  std::free(block);
}

const XML_Memory_Handling_Suite kExpatMemory = {&expat_malloc, &expat_realloc, &expat_free};

// One part of the archive read through expat, with namespaces: every form of XML it reads on
// one path, in pieces as the part is inflated. The events go to a handler `h` with
//   void start(const char* local, const char** attributes);
//   void end();  // of the element last started that is still open
//   void text(std::string_view text);
// Elements are named by their local name; attributes in a namespace as "namespace\x01local".
// A part that declares a document type is refused there: no workbook part has one, and its
// declarations (entities, default attributes) buy work that the part's bytes do not bound.
class XmlPart {
 public:
  XmlPart(Archive& zip, std::string name) : zip_(zip), name_(std::move(name)) { create(nullptr); }
  ~XmlPart() {
    Charging charging(budget_);
    XML_ParserFree(parser_);
  }
  XmlPart(const XmlPart&) = delete;
  XmlPart& operator=(const XmlPart&) = delete;

  // Reads the part to its end through `h`; false when the archive has no such part. Throws
  // the first refusal, of the XML or of the handler.
  template <class H>
  bool read(H& h) {
    if (!zip_.open(name_)) return false;
    handler_ = &h;
    set_handlers<H>();
    Charging charging(budget_);
    try {
      // What was read of a part that opens with an XML declaration, until expat has read it:
      // a part that names UTF-8 or UTF-16 in another spelling is parsed again from it.
      std::string head;
      bool keep_head = false;
      int size = kPiece;
      std::uint64_t unfinished = 0;  // bytes fed since the piece that held the last event
      for (bool first = true;; first = false) {
        // No more than may still be inflated: expat's buffer holds the piece and what is left
        // of the last, at most twice the unpacked limit.
        size = std::min(size, zip_.room());
        char* piece = static_cast<char*>(XML_GetBuffer(parser_, size));
        if (!piece) {
          if (budget_.exceeded) refuse();
          throw std::bad_alloc();
        }
        const int n = zip_.read(name_, piece, size);
        if (first) {
          note_encoding(reinterpret_cast<const unsigned char*>(piece), n);
          keep_head = opens_with_declaration(reinterpret_cast<const unsigned char*>(piece), n);
        }
        if (keep_head) head.append(piece, static_cast<std::size_t>(n));
        const std::uint64_t events = events_;
        unfinished += static_cast<std::uint64_t>(n);
        t_scanned_bytes += unfinished;
        bool parsed = XML_ParseBuffer(parser_, n, n == 0) == XML_STATUS_OK;
        if (!parsed && keep_head && reopen_in_declared_encoding<H>()) {
          t_scanned_bytes += head.size();
          parsed = XML_Parse(parser_, head.data(), static_cast<int>(head.size()), n == 0) ==
                   XML_STATUS_OK;
        }
        if (!parsed) {
          // As when each part was unpacked whole before it was read: a part that is damaged,
          // or that goes past the limit, is refused for that before its content is.
          zip_.finish(name_);
          refuse();
        }
        if (n == 0) break;
        // expat 2.5 scans a token that a piece leaves unfinished again from its start with
        // the next piece: while the pieces end no token, each is twice as long as the last,
        // so that a long token is scanned a few times over, not once for every 64 KiB.
        if (events_ != events) {
          unfinished = static_cast<std::uint64_t>(n);  // a token may begin in this piece
          size = kPiece;
          keep_head = false;
          std::string().swap(head);
        } else {
          size = std::min(2 * size, kMaxPiece);
        }
      }
    } catch (...) {
      zip_.abandon();
      throw;
    }
    zip_.close(name_);
    return true;
  }

  // Refuses the workbook: the part "has `why`", at the line where the current event ends.
  [[noreturn]] void bad(const std::string& why) const {
    zip_.damaged(fmt::format("its part {} has {} (line {})", in_quotes(name_), why, line()));
  }
  [[noreturn]] void damaged(const std::string& why) const { zip_.damaged(why); }

 private:
  // A parser for the part in `encoding`, or in the encoding the part tells when null.
  void create(const XML_Char* encoding) {
    budget_ = ExpatBudget();
    Charging charging(budget_);
    parser_ = XML_ParserCreate_MM(encoding, &kExpatMemory, &kNsSeparator);
    if (!parser_) throw std::bad_alloc();
    XML_SetUserData(parser_, this);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
    // Newer expat defers such scans itself.
    XML_SetReparseDeferralEnabled(parser_, XML_TRUE);
#endif
    XML_SetUnknownEncodingHandler(parser_, &XmlPart::on_unknown_encoding, this);
    XML_SetStartDoctypeDeclHandler(parser_, &XmlPart::on_document_type);
    XML_SetStartNamespaceDeclHandler(parser_, &XmlPart::on_namespace);
    XML_SetDefaultHandlerExpand(parser_, &XmlPart::on_default);
  }

  template <class H>
  void set_handlers() {
    XML_SetElementHandler(parser_, &XmlPart::on_start<H>, &XmlPart::on_end<H>);
    XML_SetCharacterDataHandler(parser_, &XmlPart::on_text<H>);
  }

  // After expat refused the encoding that the XML declaration names: where the name is
  // "UTF-8" or "UTF-16" but for case and the hyphen ("UTF8", "utf16"), a new parser reads the
  // part in that encoding, and true; false for every other name and refusal. A name of the
  // other width than the part's first bytes is refused as expat refuses "UTF-16" there.
  template <class H>
  bool reopen_in_declared_encoding() {
    if (error_ || XML_GetErrorCode(parser_) != XML_ERROR_UNKNOWN_ENCODING) return false;
    const int unit = same_letters(encoding_, "UTF8") ? 1 : same_letters(encoding_, "UTF16") ? 2 : 0;
    if (unit == 0) return false;
    if (unit != unit_) {
      damaged(fmt::format("its part {} is not well-formed XML (line {}: {})", in_quotes(name_),
                          XML_GetCurrentLineNumber(parser_),
                          XML_ErrorString(XML_ERROR_INCORRECT_ENCODING)));
    }
    XML_ParserFree(parser_);
    parser_ = nullptr;
    create(unit == 1 ? "UTF-8" : "UTF-16");
    set_handlers<H>();
    depth_ = 0;
    namespaced_ = 0;
    return true;
  }

  // Whether `n` bytes at `p` open with "<?xml", after a byte order mark, in the code units
  // that note_encoding found.
  bool opens_with_declaration(const unsigned char* p, int n) const {
    int i = 0;
    if (unit_ == 1 && n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3;
    if (unit_ == 2 && n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE)))
      i = 2;
    for (const char c : std::string_view("<?xml")) {
      if (i + unit_ > n) return false;
      const unsigned u = unit_ == 1    ? p[i]
                         : big_endian_ ? (p[i] << 8u) | p[i + 1]
                                       : p[i] | (p[i + 1] << 8u);
      if (u != static_cast<unsigned char>(c)) return false;
      i += unit_;
    }
    return true;
  }

  // Line where the current event ends.
  long long line() const {
    long long n = static_cast<long long>(XML_GetCurrentLineNumber(parser_));
    int offset = 0, size = 0;
    const char* context = XML_GetInputContext(parser_, &offset, &size);
    const int count = XML_GetCurrentByteCount(parser_);
    if (context && count > 0 && offset >= 0 && offset + count <= size) {
      n += breaks(reinterpret_cast<const unsigned char*>(context) + offset, count, unit_,
                  big_endian_);
    }
    return n;
  }

  // UTF-16 is told by its byte order mark or by its first '<', as expat tells it.
  void note_encoding(const unsigned char* p, int n) {
    if (n < 2) return;
    if ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0 && p[1] == '<')) {
      unit_ = 2;
      big_endian_ = true;
    } else if ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == '<' && p[1] == 0)) {
      unit_ = 2;
    }
  }

  [[noreturn]] void refuse() {
    if (error_) std::rethrow_exception(error_);
    const XML_Error code = XML_GetErrorCode(parser_);
    const auto line = XML_GetCurrentLineNumber(parser_);
    if (budget_.exceeded) {
      damaged(
          fmt::format("its part {} has more attributes, names or namespace declarations "
                      "than the reader allows (line {})",
                      in_quotes(name_), line));
    }
    if (code == XML_ERROR_UNKNOWN_ENCODING && !encoding_.empty()) {
      damaged(
          fmt::format("its part {} is in the encoding {}, which is not read (UTF-8, "
                      "UTF-16, ISO-8859-1 and US-ASCII are)",
                      in_quotes(name_), in_quotes(encoding_)));
    }
    damaged(fmt::format("its part {} is not well-formed XML (line {}: {})", in_quotes(name_), line,
                        XML_ErrorString(code)));
  }

  // Runs `f` on the part behind expat's `data` unless a refusal came before; a refusal stops
  // the parsing, and read() throws it.
  template <class F>
  static void guarded(void* data, F&& f) {
    auto* self = static_cast<XmlPart*>(data);
    ++self->events_;
    if (self->error_) return;
    try {
      f(*self);
    } catch (...) {
      self->error_ = std::current_exception();
      self->budget_.refused = true;
      XML_StopParser(self->parser_, XML_FALSE);
    }
  }

  // The local name of an element: its namespace name, if any, is at most MAX_NAMESPACE_CHARS
  // long (on_namespace).
  static const char* local(const XML_Char* name) {
    const char* sep = std::strrchr(name, kNsSeparator);
    return sep ? sep + 1 : name;
  }

  // Counts the names of the attributes in a namespace against MAX_NAMESPACED_ATTRIBUTE_BYTES:
  // expat copies and hashes the namespace name of each, as long as it is, so that a part of
  // many such attributes took seconds even under names of common length.
  [[gnu::noinline]] void count_namespaced(const XML_Char** attributes) {
    for (const XML_Char** a = attributes; *a; a += 2) {
      const char* sep = std::strchr(*a, kNsSeparator);
      if (!sep) [[likely]]
        continue;
      namespaced_ += static_cast<std::size_t>(sep - *a) + 1 + std::strlen(sep + 1);
      if (namespaced_ > MAX_NAMESPACED_ATTRIBUTE_BYTES) [[unlikely]]
        too_many_namespaced();
    }
  }
  // Out of line, so that the count above stays small.
  [[noreturn, gnu::noinline, gnu::cold]] void too_many_namespaced() const {
    bad(fmt::format("attributes in namespaces whose names take more than the {} MiB allowed",
                    MAX_NAMESPACED_ATTRIBUTE_BYTES >> 20));
  }

  template <class H>
  static void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    guarded(data, [&](XmlPart& self) {
      if (++self.depth_ > MAX_DEPTH) {
        self.damaged(
            fmt::format("its part {} nests elements deeper than the {} levels "
                        "allowed (line {})",
                        in_quotes(self.name_), MAX_DEPTH, self.line()));
      }
      if (*attributes) self.count_namespaced(attributes);
      static_cast<H*>(self.handler_)->start(local(name), attributes);
    });
  }
  template <class H>
  static void XMLCALL on_end(void* data, const XML_Char*) {
    guarded(data, [&](XmlPart& self) {
      --self.depth_;
      static_cast<H*>(self.handler_)->end();
    });
  }
  template <class H>
  static void XMLCALL on_text(void* data, const XML_Char* s, int len) {
    guarded(data, [&](XmlPart& self) {
      static_cast<H*>(self.handler_)->text(std::string_view(s, static_cast<std::size_t>(len)));
    });
  }
  // Markup without a handler of its own (the XML declaration, comments, processing
  // instructions): read, and counted as an event.
  static void XMLCALL on_default(void* data, const XML_Char*, int) {
    guarded(data, [](XmlPart&) {});
  }
  static void XMLCALL on_document_type(void* data, const XML_Char*, const XML_Char*,
                                       const XML_Char*, int) {
    guarded(data, [](XmlPart& self) {
      self.bad("a document type declaration, which workbook parts do not have");
    });
  }
  // A namespace name is refused past MAX_NAMESPACE_CHARS: every element in it and every
  // attribute in it cost as much work again. Called before the start tag that declares it has
  // its attributes expanded.
  static void XMLCALL on_namespace(void* data, const XML_Char*, const XML_Char* uri) {
    guarded(data, [uri](XmlPart& self) {
      std::size_t chars = 0;
      for (const XML_Char* c = uri; c && *c; ++c) {
        if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80 && ++chars > MAX_NAMESPACE_CHARS) {
          self.bad(fmt::format("a namespace name of more than the {} characters allowed",
                               MAX_NAMESPACE_CHARS));
        }
      }
    });
  }
  static int XMLCALL on_unknown_encoding(void* data, const XML_Char* name, XML_Encoding*) {
    static_cast<XmlPart*>(data)->encoding_ = name ? name : "";
    return XML_STATUS_ERROR;
  }

  Archive& zip_;
  std::string name_;
  ExpatBudget budget_;
  XML_Parser parser_ = nullptr;
  void* handler_ = nullptr;
  std::size_t depth_ = 0;       // elements open
  std::uint64_t events_ = 0;    // handlers called: tokens that expat has read
  std::size_t namespaced_ = 0;  // bytes of the names of attributes in a namespace
  std::exception_ptr error_;
  std::string encoding_;  // an encoding expat does not read, as the part names it
  int unit_ = 1;          // bytes of a code unit
  bool big_endian_ = false;
};

// Inlined, so that the comparison with a literal name folds to a few instructions: it runs for
// every element.
[[gnu::always_inline]] inline bool named(const char* local, const char* name) {
  return local[0] == name[0] && std::strcmp(local, name) == 0;
}

// The value of the attribute `name` (outside any namespace), or nullptr.
const char* attribute(const XML_Char** attributes, const char* name) {
  for (const XML_Char** a = attributes; *a; a += 2) {
    if (named(a[0], name)) return a[1];
  }
  return nullptr;
}
std::string_view value(const XML_Char** attributes, const char* name) {
  const char* v = attribute(attributes, name);
  return v ? std::string_view(v) : std::string_view();
}
// The value of the last attribute in a namespace whose local name is `local`, or empty.
std::string_view namespaced_value(const XML_Char** attributes, const char* local) {
  std::string_view out;
  for (const XML_Char** a = attributes; *a; a += 2) {
    const char* sep = std::strrchr(a[0], kNsSeparator);
    if (sep && named(sep + 1, local)) out = a[1];
  }
  return out;
}

// Folder part of a part name ("xl/workbook.xml" -> "xl/").
std::string folder_of(const std::string& part) {
  const auto slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Appends the segments of the path `path` to the part name that `out` holds from `begin` on:
// ".." takes the last segment away, "." and empty segments are left out.
void append_segments(std::string& out, std::size_t begin, std::string_view path) {
  while (!path.empty()) {
    const auto slash = std::min(path.find('/'), path.size());
    const std::string_view segment = path.substr(0, slash);
    path.remove_prefix(std::min(slash + 1, path.size()));
    if (segment == "..") {
      const auto last = std::string_view(out).substr(begin).rfind('/');
      out.resize(last == std::string::npos ? begin : begin + last);
    } else if (!segment.empty() && segment != ".") {
      if (out.size() > begin) out += '/';
      out += segment;
    }
  }
}

// Appends to `out` a relationship target resolved against the folder of its source part (""
// for the package).
void append_resolved(std::string& out, const std::string& folder, std::string_view target) {
  const std::size_t begin = out.size();
  out.reserve(begin + folder.size() + target.size());
  if (target.empty() || target[0] != '/') append_segments(out, begin, folder);
  append_segments(out, begin, target);
}

// What a relationship names, of the parts the reader reads.
enum class Kind : std::uint8_t { other, office_document, shared_strings };

Kind kind_of(std::string_view type) {
  if (type.ends_with("/officeDocument")) return Kind::office_document;
  if (type.ends_with("/sharedStrings")) return Kind::shared_strings;
  return Kind::other;
}

// The relationships of a part by id, the last of an id kept; their ids and targets held one
// after another in one buffer, so that many small ones take little more than their bytes.
class Relationships {
 public:
  struct Entry {
    std::uint32_t at;  // of the id in bytes_, the target right after it
    std::uint32_t id_size;
    std::uint32_t target_size;
    Kind kind;
  };

  // Adds the relationship `id` of `kind` whose target is `target` resolved against `folder`,
  // counted against the names and targets the workbook may hold.
  void add(Archive& zip, std::string_view id, Kind kind, const std::string& folder,
           std::string_view target) {
    zip.add_names(id.size() + folder.size() + target.size());
    const std::size_t at = bytes_.size();
    bytes_ += id;
    append_resolved(bytes_, folder, target);
    entries_.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(id.size()),
                        static_cast<std::uint32_t>(bytes_.size() - at - id.size()), kind});
  }
  // Orders them by id once all are added.
  void finish() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [&](const Entry& a, const Entry& b) { return id(a) < id(b); });
    // Of an id written more than once, the last.
    const auto last = std::unique(entries_.rbegin(), entries_.rend(),
                                  [&](const Entry& a, const Entry& b) { return id(a) == id(b); });
    entries_.erase(entries_.begin(), last.base());
  }

  // By id.
  const std::vector<Entry>& entries() const { return entries_; }
  // The relationship `id`, or nullptr.
  const Entry* find(std::string_view wanted) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), wanted,
                                     [&](const Entry& e, std::string_view i) { return id(e) < i; });
    return it != entries_.end() && id(*it) == wanted ? &*it : nullptr;
  }
  std::string_view id(const Entry& e) const {
    return std::string_view(bytes_).substr(e.at, e.id_size);
  }
  std::string target(const Entry& e) const {
    return bytes_.substr(e.at + e.id_size, e.target_size);
  }

 private:
  std::string bytes_;
  std::vector<Entry> entries_;
};

// Reads the <Relationship> elements of the part `rels`, in their order, through
// `f(id, kind, target)`, the target as written; false when there is no such part.
template <class F>
bool each_relationship(Archive& zip, const std::string& rels, F&& f) {
  struct Reader {
    F& f;
    void start(const char* local, const XML_Char** attributes) {
      if (!named(local, "Relationship")) return;
      f(value(attributes, "Id"), kind_of(value(attributes, "Type")), value(attributes, "Target"));
    }
    void end() {}
    void text(std::string_view) {}
  } reader{f};
  XmlPart xml(zip, rels);
  return xml.read(reader);
}

// Relationships of `part` by id, from its .rels part (none when there is none), their
// targets resolved against its folder.
Relationships relationships(Archive& zip, const std::string& part) {
  const std::string folder = folder_of(part);
  Relationships out;
  each_relationship(zip, folder + "_rels/" + part.substr(folder.size()) + ".rels",
                    [&](std::string_view id, Kind kind, std::string_view target) {
                      out.add(zip, id, kind, folder, target);
                    });
  out.finish();
  return out;
}

// The workbook part: of the package relationships (_rels/.rels) that name one, the first as
// written whose part the package holds, else the first; "xl/workbook.xml" where none names one.
std::string workbook_part(Archive& zip) {
  std::optional<std::string> held, first;
  each_relationship(zip, "_rels/.rels", [&](std::string_view, Kind kind, std::string_view target) {
    if (kind != Kind::office_document || held) return;
    zip.add_names(target.size());
    std::string part;
    append_resolved(part, "", target);
    if (zip.has(part)) {
      held = std::move(part);
    } else if (!first) {
      first = std::move(part);
    }
  });
  if (held) return *held;
  return first ? *first : "xl/workbook.xml";
}

// The bytes that a text being read holds at least once its _xHHHH_ escapes are decoded: each
// "_x" may begin an escape, of 7 bytes for one (or 14 for 4).
class HeldSize {
 public:
  void add(std::string_view s) {
    if (s.empty()) return;
    raw_ += s.size();
    if (after_underscore_ && s.front() == 'x') ++marks_;
    for (auto at = s.find("_x"); at != std::string_view::npos; at = s.find("_x", at + 2)) ++marks_;
    after_underscore_ = s.back() == '_';
  }
  std::size_t at_least() const { return raw_ - std::min(raw_, 6 * marks_); }

 private:
  std::size_t raw_ = 0;
  std::size_t marks_ = 0;  // "_x" seen
  bool after_underscore_ = false;
};

// The text of a shared or inline string (<si> or <is>) from the events inside its element: its
// <t> runs, phonetic runs (<rPh>) left out; checked against the text limit as it grows, with
// the texts held where it is `kept` as a text, else on its own.
class RichText {
 public:
  RichText(const Archive& zip, const XmlPart& xml, bool kept) : zip_(zip), xml_(xml), kept_(kept) {}
  void start(const char* local) {
    if (skip_ > 0) {
      ++skip_;
    } else if (in_t_) {
      xml_.bad(fmt::format("an element {} inside a text", in_quotes(local)));
    } else if (named(local, "rPh")) {
      skip_ = 1;
    } else if (named(local, "t")) {
      in_t_ = true;
      run_start_ = out_.size();
      run_ = HeldSize();
    } else {
      ++depth_;
    }
  }
  // Whether this end is that of the string's own element.
  bool end() {
    if (skip_ > 0) {
      --skip_;
      return false;
    }
    if (in_t_) {
      in_t_ = false;
      decode_run();
      return false;
    }
    return --depth_ == 0;
  }
  void text(std::string_view s) {
    if (!in_t_) return;
    out_ += s;
    run_.add(s);
    const std::size_t held = run_start_ + run_.at_least();
    if (kept_) {
      zip_.check_text(held);
    } else {
      zip_.check_alone(held);
    }
  }
  // The string, once its element has ended.
  std::string take() { return std::move(out_); }

 private:
  // Decodes the escapes of the <t> run just ended, whole: expat may hand its text over in
  // pieces that split an escape.
  void decode_run() {
    if (out_.find("_x", run_start_) == std::string::npos) return;
    const std::string run = out_.substr(run_start_);
    out_.resize(run_start_);
    xlsx_values::append_decoded(out_, run);
  }

  const Archive& zip_;
  const XmlPart& xml_;
  bool kept_;
  std::string out_;
  int depth_ = 1;  // elements open, the string's own included
  int skip_ = 0;   // elements open in a phonetic run
  bool in_t_ = false;
  std::size_t run_start_ = 0;  // where the text of the <t> being read begins in out_
  HeldSize run_;               // of that text
};

SharedStrings shared_strings(Archive& zip, const std::string& part) {
  XmlPart xml(zip, part);
  struct Reader {
    Archive& zip;
    const XmlPart& xml;
    SharedStrings out;
    std::optional<RichText> string;  // the <si> being read
    void start(const char* local, const XML_Char**) {
      if (string) {
        string->start(local);
      } else if (named(local, "si")) {
        string.emplace(zip, xml, true);
      }
    }
    void end() {
      if (string && string->end()) {
        const std::string text = string->take();
        string.reset();
        zip.add_text(text.size());
        out.push_back(text);
      }
    }
    void text(std::string_view s) {
      if (string) string->text(s);
    }
  } reader{zip, xml, {}, {}};
  if (!xml.read(reader)) zip.damaged(fmt::format("it has no part {}", in_quotes(part)));
  return std::move(reader.out);
}

// Parses "B3" into (row 2, column 1); false when it is no cell name within the sheet limits.
bool parse_cell_name(std::string_view ref, std::size_t& row, std::size_t& col) {
  const std::size_t size = ref.size();
  std::size_t i = 0, c = 0, r = 0;
  while (i < size && ref[i] >= 'A' && ref[i] <= 'Z') {
    c = c * 26 + static_cast<std::size_t>(ref[i] - 'A' + 1);
    if (c > kMaxCols) return false;
    ++i;
  }
  const std::size_t letters = i;
  while (i < size && ref[i] >= '0' && ref[i] <= '9') {
    r = r * 10 + static_cast<std::size_t>(ref[i] - '0');
    if (r > kMaxRows) return false;
    ++i;
  }
  if (letters == 0 || i == letters || i != size || r == 0) return false;
  row = r - 1;
  col = c - 1;
  return true;
}

bool digits_only(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A row number as QString::toULongLong reads it; plain digits without Qt.
qulonglong row_number(std::string_view r, bool& ok) {
  if (r.size() <= 9 && digits_only(r)) {
    qulonglong n = 0;
    for (const char c : r) n = n * 10 + static_cast<qulonglong>(c - '0');
    ok = true;
    return n;
  }
  if (r.size() > 64) {
    // Read as Qt reads it, without its copies of a long text: a byte order mark at the start
    // (which QString::fromUtf8 leaves out) and ASCII white space around it left out, then a
    // "+" and leading zeros, before at most 64 digits.
    if (r.starts_with("\xEF\xBB\xBF")) r.remove_prefix(3);
    while (!r.empty() && ascii_space(r.front())) r.remove_prefix(1);
    while (!r.empty() && ascii_space(r.back())) r.remove_suffix(1);
    if (!r.empty() && r.front() == '+') r.remove_prefix(1);
    while (r.size() > 1 && r[0] == '0' && r[1] >= '0' && r[1] <= '9') r.remove_prefix(1);
    if (r.empty() || r.front() < '0' || r.front() > '9' || r.size() > 64) {
      ok = false;
      return 0;
    }
  }
  return QString::fromUtf8(r.data(), static_cast<qsizetype>(r.size())).toULongLong(&ok);
}

// The cells of a worksheet part, from its <row> and <c> elements wherever they stand.
class SheetReader {
 public:
  SheetReader(Archive& zip, const XmlPart& xml, const SharedStrings& strings)
      : zip_(zip), xml_(xml), strings_(strings) {}

  void start(const char* local, const XML_Char** attributes) {
    if (skip_ > 0) {
      ++skip_;
    } else if (inline_) {
      inline_->start(local);
    } else if (in_v_) {
      xml_.bad(fmt::format("an element {} inside the value of cell {}", in_quotes(local),
                           cell_name(cell_.row, cell_.col)));
    } else if (in_cell_) {
      if (named(local, "v")) {
        in_v_ = true;
        has_v_ = true;
        v_.clear();
        if (v_kind_ == Held::decoded) v_held_ = HeldSize();
      } else if (named(local, "is")) {
        inline_.emplace(zip_, xml_, type_ == "inlineStr");
      } else {
        skip_ = 1;  // formula and extensions
      }
    } else if (named(local, "row")) {
      row(value(attributes, "r"));
    } else if (named(local, "c")) {
      begin_cell(attributes);
    }
  }

  void end() {
    if (skip_ > 0) {
      --skip_;
    } else if (inline_) {
      if (inline_->end()) {
        inline_text_ = inline_->take();
        inline_.reset();
      }
    } else if (in_v_) {
      in_v_ = false;
    } else if (in_cell_) {
      end_cell();  // the cell's own end: its children are read whole above
    }
  }

  void text(std::string_view s) {
    if (inline_) {
      inline_->text(s);
    } else if (in_v_) {
      v_ += s;
      // Checked as the cell will hold it: the value of a number, a truth value or an index on
      // its own, a formula's text result with its escapes decoded.
      if (v_kind_ == Held::alone) [[likely]] {
        zip_.check_alone(v_.size());
      } else if (v_kind_ == Held::as_written) {
        zip_.check_text(v_.size());
      } else {
        v_held_.add(s);
        zip_.check_text(v_held_.at_least());
      }
    }
  }

  std::vector<Cell> take_cells() { return std::move(cells_); }

 private:
  void row(std::string_view r) {
    if (!r.empty()) {
      bool ok = false;
      const qulonglong n = row_number(r, ok);
      if (!ok || n == 0 || n > kMaxRows) xml_.bad(fmt::format("a bad row number {}", in_quotes(r)));
      next_row_ = n - 1;
    }
    if (next_row_ >= kMaxRows) xml_.bad(fmt::format("more than {} rows", kMaxRows));
    this_row_ = next_row_++;
    next_col_ = 0;
  }

  void begin_cell(const XML_Char** attributes) {
    cell_ = Cell();
    const std::string_view ref = value(attributes, "r");
    if (ref.empty()) {
      if (next_col_ >= kMaxCols) {
        xml_.bad(fmt::format("a row of more than {} columns", kMaxCols));
      }
      cell_.row = this_row_;
      cell_.col = next_col_;
    } else if (!parse_cell_name(ref, cell_.row, cell_.col)) {
      xml_.bad(fmt::format("a bad cell reference {}", in_quotes(ref)));
    }
    next_col_ = cell_.col + 1;
    const char* t = attribute(attributes, "t");
    type_ = t ? t : "n";
    v_kind_ = held_as(t);
    in_cell_ = true;
    has_v_ = false;
    inline_text_.reset();
  }

  // How the <v> of a cell of type `t` (none for a number) is held while it is read.
  enum class Held { alone, as_written, decoded };
  static Held held_as(const char* t) {
    if (t && t[0] == 's' && t[1] == 't' && t[2] == 'r' && t[3] == '\0') return Held::decoded;
    if (t && t[0] == 'e' && t[1] == '\0') return Held::as_written;
    return Held::alone;  // a date ("d") may hold a number
  }

  void end_cell() {
    in_cell_ = false;
    try {
      cell_.value = xlsx_values::cell_value(type_, has_v_ ? &v_ : nullptr,
                                            inline_text_ ? &*inline_text_ : nullptr, strings_);
    } catch (const xlsx_values::BadValue& e) {
      xml_.bad(fmt::format("{} in cell {}", e.what(), cell_name(cell_.row, cell_.col)));
    }
    if (std::holds_alternative<std::monostate>(cell_.value)) return;
    zip_.add_cell();
    // Every text a cell holds counts, a shared string once for each cell that uses it.
    if (const auto* t = std::get_if<std::string>(&cell_.value)) zip_.add_text(t->size());
    if (const auto* e = std::get_if<CellError>(&cell_.value)) zip_.add_text(e->code.size());
    cells_.push_back(std::move(cell_));
  }

  Archive& zip_;
  const XmlPart& xml_;
  const SharedStrings& strings_;
  std::vector<Cell> cells_;
  std::size_t next_row_ = 0;  // for rows and cells without a reference
  std::size_t this_row_ = 0;
  std::size_t next_col_ = 0;
  // The cell being read.
  bool in_cell_ = false;
  Cell cell_;
  std::string type_;
  bool has_v_ = false;
  bool in_v_ = false;
  std::string v_;  // the text of its <v>
  Held v_kind_ = Held::alone;
  HeldSize v_held_;
  std::optional<RichText> inline_;  // its <is> being read
  std::optional<std::string> inline_text_;
  int skip_ = 0;  // elements open in a child of the cell that holds no value
};

std::vector<Cell> sheet_cells(Archive& zip, const std::string& part, const SharedStrings& strings) {
  XmlPart xml(zip, part);
  SheetReader reader(zip, xml, strings);
  if (!xml.read(reader)) zip.damaged(fmt::format("it has no part {}", in_quotes(part)));
  return reader.take_cells();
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

Workbook read_workbook(const std::string& path) {
  t_scanned_bytes = 0;
  Archive zip(path);
  const std::string book_part = workbook_part(zip);
  const Relationships rels = relationships(zip, book_part);
  // Of more than one shared strings relationship, the last by id: the one whose strings were
  // kept when each was read.
  const Relationships::Entry* strings_rel = nullptr;
  for (const auto& rel : rels.entries()) {
    if (rel.kind == Kind::shared_strings) strings_rel = &rel;
  }
  const SharedStrings strings =
      strings_rel ? shared_strings(zip, rels.target(*strings_rel)) : SharedStrings();

  struct Reader {
    Archive& zip;
    const Relationships& rels;
    // Name and relationship: a target is copied as its sheet is read, not for every sheet
    // that names it.
    std::vector<std::pair<std::string, const Relationships::Entry*>> sheets;
    void start(const char* local, const XML_Char** attributes) {
      if (!named(local, "sheet")) return;
      const std::string_view name = value(attributes, "name");
      const Relationships::Entry* rel = rels.find(namespaced_value(attributes, "id"));
      if (!rel) {
        zip.damaged(fmt::format("the sheet {} names no part of the workbook", in_quotes(name)));
      }
      if (sheets.size() == MAX_SHEETS) {
        zip.damaged(fmt::format("it has more than the {} sheets allowed", MAX_SHEETS));
      }
      zip.add_names(name.size());
      sheets.emplace_back(name, rel);
    }
    void end() {}
    void text(std::string_view) {}
  } reader{zip, rels, {}};
  XmlPart xml(zip, book_part);
  if (!xml.read(reader)) zip.damaged(fmt::format("it has no part {}", in_quotes(book_part)));

  Workbook book;
  for (const auto& [name, rel] : reader.sheets) {
    book.sheets.emplace_back(name, sheet_cells(zip, rels.target(*rel), strings));
  }
  return book;
}

namespace detail {
std::uint64_t scanned_bytes() { return t_scanned_bytes; }
}  // namespace detail

}  // namespace orv::xlsx_reader
