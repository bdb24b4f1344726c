// A quick reader of the XML that workbook writers produce, for the xlsx reader: UTF-8 without
// declarations in a document type, elements, attributes, texts, CDATA sections, comments and
// processing instructions. It checks the document as strictly as QXmlStreamReader does, or more;
// where it meets anything it does not take (damage included), it throws Handover, and the document
// is read on from the last mark by QXmlStreamReader, on the text that rest() gives.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv::xlsx_reader {

// Thrown where the quick reader stops.
struct Handover {};

class QuickXml {
 public:
  explicit QuickXml(const QByteArray& doc);

  bool atEnd() const { return done_; }
  void readNext();
  bool isStartElement() const { return kind_ == Kind::start; }
  bool isEndElement() const { return kind_ == Kind::end; }
  // Whether the current element's local name is `local`.
  bool named(std::string_view local) const { return local_ == local; }
  // The value of the current start element's attribute of qualified name `qname`; empty when
  // it has none. Valid until the next read.
  bool hasAttribute(std::string_view qname) const;
  std::string_view value(std::string_view qname) const;
  // The value of the last attribute in a namespace whose local name is `local`, or empty.
  std::string_view namespacedValue(std::string_view local) const;
  // The text of the current start element, up to its end; valid until the next read.
  std::string_view readElementText();
  void skipCurrentElement();
  // Line of the end of the current token, counted as QXmlStreamReader counts.
  long long lineNumber() const { return line_at(token_end_); }

  // The next token begins an item that can be read again from its start.
  void mark();
  // A document that QXmlStreamReader reads from the last mark on as it reads the whole one:
  // the declaration and the start tags of the elements open at the mark, as many line breaks
  // as stand before it, and the rest of the document. After rest_skip() start elements, its
  // tokens are those of the whole document after the mark, at the same lines.
  QByteArray rest() const;
  int rest_skip() const { return static_cast<int>(mark_depth_) + (mark_after_root_ ? 1 : 0); }

 private:
  enum class Kind { none, start, end };
  struct Attribute {
    std::string_view qname, local;
    bool prefixed = false;
    std::string_view value;
  };
  struct Open {
    std::size_t tag_begin, tag_end;
    std::string_view qname;
    std::size_t bindings;  // namespace bindings before this element's own
  };

  [[noreturn]] static void stop() { throw Handover{}; }
  long long line_at(std::size_t pos) const;
  std::size_t pos() const { return static_cast<std::size_t>(p_ - begin_); }
  void prolog();
  // Skips character data, comments and processing instructions up to the next tag; with `out`,
  // appends the text (CDATA sections included) to it.
  void content(std::string* out);
  void misc();     // whitespace, comments and PIs outside the root element
  void doctype();  // a document type without declarations of its own
  // Steps over "=" and the opening quote of an attribute value, with the blanks around "=";
  // the quote.
  char value_quote();
  // Steps over one character of a comment or processing instruction; stops at any other.
  void body_char();
  void comment();
  void pi();
  void start_tag();
  void end_tag();
  std::string_view name();
  void whitespace();
  void close();  // ends the innermost open element
  bool starts(std::string_view s) const;
  bool is_space(char c) const { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  // Appends the character of the reference at p_ ('&' ... ';') to `out`.
  void reference(std::string& out);
  // Checks one UTF-8 sequence starting at p_ and steps over it.
  void utf8();
  bool bound(std::string_view prefix) const;

  QByteArray doc_;
  const char* begin_;
  const char* p_;
  const char* end_;
  std::size_t decl_end_ = 0;  // end of the BOM and XML declaration
  std::size_t doctype_begin_ = 0, doctype_end_ = 0;
  Kind kind_ = Kind::none;
  bool done_ = false;
  bool root_seen_ = false;
  bool pending_end_ = false;  // an empty-element tag gives its end next
  std::size_t token_end_ = 0;
  std::string_view local_;
  std::vector<Attribute> attrs_;
  std::vector<std::string> attr_text_;  // decoded values, by attribute
  std::vector<Open> open_;
  std::vector<std::string_view> bindings_;  // declared prefixes, innermost last
  std::string text_;
  std::string scratch_;
  std::size_t root_begin_ = 0, root_end_ = 0;
  std::string_view root_qname_;
  bool root_empty_ = false;
  std::size_t mark_pos_ = 0, mark_depth_ = 0;
  bool mark_after_root_ = false;
};

}  // namespace orv::xlsx_reader
