// The quick XML reader of the xlsx reader.
#include "export/quick_xml.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/text.h"

namespace orv::xlsx_reader {
namespace {

using Table = std::array<bool, 256>;

// Bytes that character data holds as they are.
constexpr Table plain_text() {
  // Carriage return is left out because it has to become a line feed, and ']' because it may begin
  // "]]>", which character data must not contain. Bytes from 0x80 up are left out too, so that
  // utf8() checks them.
  Table t{};
  t['\t'] = t['\n'] = true;
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  t['<'] = t['&'] = t[']'] = false;
  return t;
}
// Bytes that an attribute value holds as they are (the quote aside).
constexpr Table plain_value() {
  // Tab and line feed are left out, unlike in plain_text, because an attribute value turns them
  // into spaces.
  Table t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  t['<'] = t['&'] = false;
  return t;
}
constexpr Table kText = plain_text();
constexpr Table kValue = plain_value();

bool name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool name_char(char c) {
  return name_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':';
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view local_of(std::string_view qname) {
  // Cutting at the first colon is enough, since name() lets through one colon at most.
  const auto colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// Characters the quick reader takes beyond ASCII: XML characters, less the noncharacters and
// the byte order mark, which it leaves to QXmlStreamReader.
bool taken(std::uint32_t cp) {
  if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;
  // Matches the last two code points of every plane, such as U+FFFE and U+1FFFF.
  if ((cp & 0xFFFE) == 0xFFFE) return false;
  if (cp == 0xFEFF) return false;
  return cp <= 0x10FFFF;
}

// Counts "\r\n" as one break, at its line feed, and a lone '\r' as one: "a\r\nb\rc" has two.
long long breaks(const char* p, const char* end) {
  long long n = 0;
  for (; p < end; ++p) {
    if (*p == '\n') {
      ++n;
    } else if (*p == '\r' && (p + 1 == end || p[1] != '\n')) {
      ++n;
    }
  }
  return n;
}

// Whether [p, end) is UTF-8 throughout. QXmlStreamReader decodes a whole document before it
// reads it and refuses any that is not.
bool utf8_throughout(const unsigned char* p, const unsigned char* end) {
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    std::size_t n = 0;
    // The narrower bounds below shut out overlong forms (after E0 and F0), surrogates (after ED)
    // and values above U+10FFFF (after F4).
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (*p >= 0xC2 && *p <= 0xDF) {
      n = 2;
    } else if (*p >= 0xE0 && *p <= 0xEF) {
      n = 3;
      if (*p == 0xE0) lo = 0xA0;
      if (*p == 0xED) hi = 0x9F;
    } else if (*p >= 0xF0 && *p <= 0xF4) {
      n = 4;
      if (*p == 0xF0) lo = 0x90;
      if (*p == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < n || p[1] < lo || p[1] > hi) return false;
    for (std::size_t i = 2; i < n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += n;
  }
  return true;
}

}  // namespace

// p_ and end_ are computed from begin_. Members are initialised in the order of their declaration,
// so the class must declare begin_ before both.
QuickXml::QuickXml(const QByteArray& doc)
    : doc_(doc), begin_(doc.constData()), p_(begin_), end_(begin_ + doc.size()) {}

// Lines count from 1. The document is scanned from its start on each call, so the cost grows with
// pos.
long long QuickXml::line_at(std::size_t pos) const { return 1 + breaks(begin_, begin_ + pos); }

bool QuickXml::starts(std::string_view s) const {
  return static_cast<std::size_t>(end_ - p_) >= s.size() && std::string_view(p_, s.size()) == s;
}

void QuickXml::whitespace() {
  while (p_ < end_ && is_space(*p_)) ++p_;
}

// Returns a view into the document. The code after a failed test, here and in the other methods,
// relies on stop() not returning.
std::string_view QuickXml::name() {
  const char* s = p_;
  if (p_ >= end_ || !name_start(*p_)) stop();
  ++p_;
  int colons = 0;
  while (p_ < end_ && name_char(*p_)) {
    if (*p_ == ':') {
      // One colon is allowed, with a name on both sides: "a:b" passes, "a:", "a:1" and "a:b:c"
      // stop.
      if (++colons > 1 || p_ + 1 >= end_ || !name_start(p_[1])) stop();
    }
    ++p_;
  }
  // A name that goes on in other characters is left to QXmlStreamReader.
  if (p_ < end_ && static_cast<unsigned char>(*p_) >= 0x80) stop();
  return {s, static_cast<std::size_t>(p_ - s)};
}

// Moves p_ over one multi-byte character without storing it; callers that want the bytes copy them
// from where p_ stood. At least one byte must be left on entry.
void QuickXml::utf8() {
  const auto* u = reinterpret_cast<const unsigned char*>(p_);
  const std::size_t left = static_cast<std::size_t>(end_ - p_);
  std::uint32_t cp = 0;
  std::size_t n = 0;
  if (u[0] >= 0xC2 && u[0] < 0xE0) {
    n = 2, cp = u[0] & 0x1F;
  } else if (u[0] >= 0xE0 && u[0] < 0xF0) {
    n = 3, cp = u[0] & 0x0F;
  } else if (u[0] >= 0xF0 && u[0] < 0xF5) {
    n = 4, cp = u[0] & 0x07;
  } else {
    stop();
  }
  if (left < n) stop();
  for (std::size_t i = 1; i < n; ++i) {
    if ((u[i] & 0xC0) != 0x80) stop();
    cp = (cp << 6) | (u[i] & 0x3F);
  }
  // Two-byte forms need no test for overlong encoding, because first bytes C0 and C1 were already
  // refused above.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || !taken(cp)) stop();
  p_ += n;
}

// Appends the character that the reference stands for. In "&#x41;" ref is "#x41" and digits is
// "41", so cp is 4 * 16 + 1 = 65 and 'A' is added.
void QuickXml::reference(std::string& out) {
  ++p_;  // '&'
  const char* s = p_;
  while (p_ < end_ && *p_ != ';' && p_ - s < 12) ++p_;
  if (p_ >= end_ || *p_ != ';') stop();
  const std::string_view ref(s, static_cast<std::size_t>(p_ - s));
  ++p_;
  if (ref == "lt") return out.push_back('<');
  if (ref == "gt") return out.push_back('>');
  if (ref == "amp") return out.push_back('&');
  if (ref == "apos") return out.push_back('\'');
  if (ref == "quot") return out.push_back('"');
  if (ref.size() < 2 || ref[0] != '#') stop();
  const bool hex = ref[1] == 'x';
  const std::string_view digits = ref.substr(hex ? 2 : 1);
  // Seven hexadecimal digits need 28 bits, so cp cannot overflow before taken() checks its range.
  if (digits.empty() || digits.size() > 7) stop();
  std::uint32_t cp = 0;
  for (const char c : digits) {
    int d = 0;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      stop();
    }
    cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
  }
  if (!taken(cp)) stop();
  text::append_utf8(out, cp);
}

char QuickXml::value_quote() {
  whitespace();
  if (p_ >= end_ || *p_ != '=') stop();
  ++p_;
  whitespace();
  if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) stop();
  // The opening quote is consumed and returned, because the value ends only at the same character
  // and may contain the other one.
  return *p_++;
}

// Steps over one character inside a comment or processing instruction, where markup characters
// have no meaning. They and '\r' are missing from kText and so are admitted here by name; other
// control bytes stop.
void QuickXml::body_char() {
  const char c = *p_;
  if (static_cast<unsigned char>(c) >= 0x80) {
    utf8();
  } else if (kText[static_cast<unsigned char>(c)] || c == '\r' || c == '<' || c == '&' ||
             c == ']') {
    ++p_;
  } else {
    stop();
  }
}

void QuickXml::comment() {
  p_ += 4;  // "<!--"
  for (;;) {
    if (p_ >= end_) stop();
    const char c = *p_;
    // XML allows "--" in a comment only as part of its end, so "--->" stops as well.
    if (c == '-' && p_ + 1 < end_ && p_[1] == '-') {
      if (p_ + 2 >= end_ || p_[2] != '>') stop();
      p_ += 3;
      return;
    }
    body_char();
  }
}

void QuickXml::pi() {
  p_ += 2;  // "<?"
  const std::string_view target = name();
  // The name "xml" is reserved in any mix of case, so an XML declaration anywhere but at the very
  // start stops here. Longer names such as "xml-stylesheet" pass.
  if (target.find(':') != std::string_view::npos || target.size() == 3) {
    std::string lower(target);
    for (auto& c : lower) c = ascii_lower(c);
    if (lower == "xml" || target.find(':') != std::string_view::npos) stop();
  }
  if (starts("?>")) {
    p_ += 2;
    return;
  }
  if (p_ >= end_ || !is_space(*p_)) stop();
  for (;;) {
    if (p_ >= end_) stop();
    const char c = *p_;
    if (c == '?' && p_ + 1 < end_ && p_[1] == '>') {
      p_ += 2;
      return;
    }
    body_char();
  }
}

// Skips what may stand outside the root element. Anything else is left at p_ without complaint, so
// each caller must check what comes next.
void QuickXml::misc() {
  for (;;) {
    whitespace();
    if (starts("<!--")) {
      comment();
    } else if (starts("<?")) {
      pi();
    } else {
      return;
    }
  }
}

// Runs once, before the first start tag, and leaves p_ on the '<' of the root. The offsets it
// records on the way let rest() copy the declaration and the document type.
void QuickXml::prolog() {
  if (!utf8_throughout(reinterpret_cast<const unsigned char*>(begin_),
                       reinterpret_cast<const unsigned char*>(end_))) {
    stop();
  }
  if (starts("\xEF\xBB\xBF")) p_ += 3;
  if (starts("<?xml") && p_ + 5 < end_ && is_space(p_[5])) {
    p_ += 5;
    // version, then encoding and standalone, each optional, in that order
    const auto pseudo = [&](std::string_view key) -> std::string_view {
      // An absent item puts p_ back, so that the next key can be tried with its leading blank
      // intact. An item with an empty value stops, so an empty result means absent.
      const char* back = p_;
      whitespace();
      if (p_ == back || !starts(key)) {
        p_ = back;
        return {};
      }
      p_ += key.size();
      const char quote = value_quote();
      const char* s = p_;
      while (p_ < end_ && *p_ != quote && *p_ != '<' && *p_ != '>') ++p_;
      if (p_ >= end_ || *p_ != quote) stop();
      const std::string_view value(s, static_cast<std::size_t>(p_ - s));
      ++p_;
      if (value.empty()) stop();
      return value;
    };
    if (pseudo("version") != "1.0") stop();
    const std::string_view encoding = pseudo("encoding");
    if (!encoding.empty()) {
      std::string lower(encoding);
      for (auto& c : lower) c = ascii_lower(c);
      if (lower != "utf-8") stop();
    }
    const std::string_view standalone = pseudo("standalone");
    if (!standalone.empty() && standalone != "yes" && standalone != "no") stop();
    whitespace();
    if (!starts("?>")) stop();
    p_ += 2;
  }
  // Also covers a byte order mark, so rest() repeats it together with the declaration.
  decl_end_ = pos();
  misc();
  if (starts("<!DOCTYPE")) doctype();
  // Text before the root stops here. The check also lets start_tag() step over '<' without looking
  // at it.
  if (p_ >= end_ || *p_ != '<' || p_ + 1 >= end_ || !name_start(p_[1])) stop();
}

void QuickXml::doctype() {
  doctype_begin_ = pos();
  p_ += 9;  // "<!DOCTYPE"
  if (p_ >= end_ || !is_space(*p_)) stop();
  whitespace();
  name();
  // An external identifier only: declarations of the document's own are left to
  // QXmlStreamReader.
  const auto literal = [&] {
    if (p_ >= end_ || !is_space(*p_)) stop();
    whitespace();
    if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) stop();
    const char quote = *p_++;
    while (p_ < end_ && *p_ != quote) {
      const char c = *p_++;
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') ||
                         std::string_view(" -()+,./:=?;!*#@$_%~").find(c) != std::string_view::npos;
      if (!plain) stop();
    }
    if (p_ >= end_) stop();
    ++p_;
  };
  // Without an identifier, as in "<!DOCTYPE a>", p_ returns to the end of the name. PUBLIC takes
  // two quoted literals, SYSTEM one, each with a blank before it.
  const char* back = p_;
  whitespace();
  if (starts("SYSTEM")) {
    p_ += 6;
    literal();
  } else if (starts("PUBLIC")) {
    p_ += 6;
    literal();
    literal();
  } else {
    p_ = back;
  }
  whitespace();
  // A '[' that opens declarations inside the document type stops here.
  if (p_ >= end_ || *p_ != '>') stop();
  ++p_;
  doctype_end_ = pos();
  misc();
}

// bindings_ holds prefixes without their namespace names, so this tells that a prefix is declared
// but not what it stands for.
bool QuickXml::bound(std::string_view prefix) const {
  return std::find(bindings_.rbegin(), bindings_.rend(), prefix) != bindings_.rend();
}

void QuickXml::start_tag() {
  const std::size_t tag_begin = pos();
  ++p_;  // '<'
  const std::string_view qname = name();
  // Declarations in this tag are pushed above this mark. close() cuts bindings_ back to it, which
  // ends their scope with the element.
  const std::size_t bindings_before = bindings_.size();
  attrs_.clear();
  bool empty = false;
  bool default_ns = false;
  for (;;) {
    // Blanks must separate attributes, so a="1"b="2" stops, while '>' and "/>" may follow
    // directly.
    const bool spaced = p_ < end_ && is_space(*p_);
    whitespace();
    if (p_ >= end_) stop();
    if (*p_ == '>') {
      ++p_;
      break;
    }
    if (*p_ == '/') {
      if (p_ + 1 >= end_ || p_[1] != '>') stop();
      p_ += 2;
      empty = true;
      break;
    }
    if (!spaced) stop();
    Attribute a;
    a.qname = name();
    const char quote = value_quote();
    const char* s = p_;
    while (p_ < end_ && kValue[static_cast<unsigned char>(*p_)] && *p_ != quote) ++p_;
    // A value made only of plain bytes stays a view into the document. Any other is built in a
    // buffer from attr_text_, starting with the plain part already passed.
    if (p_ < end_ && *p_ == quote) {
      a.value = {s, static_cast<std::size_t>(p_ - s)};
    } else {
      if (attr_text_.size() <= attrs_.size()) attr_text_.resize(attrs_.size() + 1);
      std::string& buf = attr_text_[attrs_.size()];
      buf.assign(s, static_cast<std::size_t>(p_ - s));
      for (;;) {
        if (p_ >= end_) stop();
        const char c = *p_;
        if (c == quote) break;
        if (kValue[static_cast<unsigned char>(c)]) {
          buf.push_back(c);
          ++p_;
        } else if (c == '&') {
          reference(buf);
        } else if (c == '\t' || c == '\n') {
          buf.push_back(' ');
          ++p_;
        } else if (c == '\r') {
          buf.push_back(' ');
          ++p_;
          // "\r\n" counts as one line break and so gives one space, not two.
          if (p_ < end_ && *p_ == '\n') ++p_;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
          const char* u = p_;
          utf8();
          buf.append(u, static_cast<std::size_t>(p_ - u));
        } else {
          stop();
        }
      }
      a.value = buf;
    }
    ++p_;  // the closing quote
    if (a.qname == "xmlns") {
      if (default_ns) stop();
      default_ns = true;
      continue;
    }
    if (a.qname.starts_with("xmlns:")) {
      const std::string_view prefix = a.qname.substr(6);
      // Only prefixes from this tag are searched: declaring one twice in a tag stops, while
      // redeclaring one from an outer element is allowed.
      if (a.value.empty() || prefix == "xml" || prefix == "xmlns" ||
          std::find(bindings_.begin() + static_cast<std::ptrdiff_t>(bindings_before),
                    bindings_.end(), prefix) != bindings_.end()) {
        stop();
      }
      bindings_.push_back(prefix);
      continue;
    }
    const auto colon = a.qname.find(':');
    a.prefixed = colon != std::string_view::npos;
    a.local = a.prefixed ? a.qname.substr(colon + 1) : a.qname;
    attrs_.push_back(a);
  }
  // Names: prefixes declared, no attribute twice (nor two of one local name in namespaces).
  const auto prefix_of = [](std::string_view q) { return q.substr(0, q.find(':')); };
  // Checked only after the whole tag is read, because a declaration may follow its use, as in <x:a
  // x:b="1" xmlns:x="u">.
  if (qname.find(':') != std::string_view::npos) {
    const auto prefix = prefix_of(qname);
    if (prefix == "xml" || prefix == "xmlns" || !bound(prefix)) stop();
  }
  for (const auto& a : attrs_) {
    if (a.prefixed) {
      const auto prefix = prefix_of(a.qname);
      if (prefix == "xmlns" || (prefix != "xml" && !bound(prefix))) stop();
    }
  }
  const auto clash = [](const Attribute& a, const Attribute& b) {
    // Two prefixes may stand for the same namespace, which bindings_ cannot tell, so x:id beside
    // y:id is treated as a duplicate.
    return a.qname == b.qname || (a.prefixed && b.prefixed && a.local == b.local);
  };
  if (attrs_.size() <= 16) {
    for (std::size_t i = 0; i < attrs_.size(); ++i) {
      for (std::size_t j = i + 1; j < attrs_.size(); ++j) {
        if (clash(attrs_[i], attrs_[j])) stop();
      }
    }
  } else {
    std::vector<std::string_view> keys;
    // Sorting avoids comparing every pair in a long list. The keys catch everything that clash
    // does, and also a bare id beside x:id.
    for (const auto& a : attrs_) keys.push_back(a.prefixed ? a.local : a.qname);
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) stop();
  }
  // The two offsets enclose the whole tag text, which rest() copies to reopen this element.
  open_.push_back({tag_begin, pos(), qname, bindings_before});
  if (!root_seen_) {
    root_seen_ = true;
    root_begin_ = tag_begin;
    root_end_ = pos();
    root_qname_ = qname;
    root_empty_ = empty;
  }
  // <a/> counts as a start and an end: this call reports the start, and the next readNext() closes
  // the element without reading on.
  pending_end_ = empty;
  kind_ = Kind::start;
  local_ = local_of(qname);
  token_end_ = pos();
}

void QuickXml::end_tag() {
  p_ += 2;  // "</"
  const std::string_view qname = name();
  whitespace();
  // Names are compared with their prefix, and an end tag with nothing open stops.
  if (p_ >= end_ || *p_ != '>' || open_.empty() || open_.back().qname != qname) stop();
  ++p_;
  close();
}

// Shared by written end tags and empty elements. local_ and the bindings count come from the top
// entry of open_, so both are used before it is popped.
void QuickXml::close() {
  kind_ = Kind::end;
  local_ = local_of(open_.back().qname);
  bindings_.resize(open_.back().bindings);
  open_.pop_back();
  token_end_ = pos();
}

// Consumes text, comments, processing instructions and CDATA up to the next tag, leaving p_ on its
// '<'. With a null out the text is dropped but still checked just as strictly.
void QuickXml::content(std::string* out) {
  for (;;) {
    const char* s = p_;
    while (p_ < end_ && kText[static_cast<unsigned char>(*p_)]) ++p_;
    if (out) out->append(s, static_cast<std::size_t>(p_ - s));
    // Content lies inside an open element, so the document may not end here.
    if (p_ >= end_) stop();
    const char c = *p_;
    if (c == '<') {
      if (p_ + 1 < end_ && p_[1] != '!' && p_[1] != '?') return;  // a tag
      if (starts("<!--")) {
        comment();
      } else if (starts("<?")) {
        pi();
      } else if (starts("<![CDATA[")) {
        p_ += 9;
        for (;;) {
          if (p_ >= end_) stop();
          const char d = *p_;
          if (d == ']' && starts("]]>")) {
            p_ += 3;
            break;
          }
          if (d == '\r') {
            if (out) out->push_back('\n');
            ++p_;
            if (p_ < end_ && *p_ == '\n') ++p_;
          } else if (static_cast<unsigned char>(d) >= 0x80) {
            const char* u = p_;
            utf8();
            if (out) out->append(u, static_cast<std::size_t>(p_ - u));
          } else if (kText[static_cast<unsigned char>(d)] || d == '<' || d == '&' || d == ']') {
            // References are not resolved in CDATA: "&amp;" there stays five characters.
            if (out) out->push_back(d);
            ++p_;
          } else {
            stop();
          }
        }
      } else if (starts("<!")) {
        stop();
      } else {
        return;
      }
    } else if (c == '&') {
      if (out) {
        reference(*out);
      } else {
        // The reference is decoded even when its text is unwanted, so that a bad one still stops.
        scratch_.clear();
        reference(scratch_);
      }
    } else if (c == '\r') {
      if (out) out->push_back('\n');
      ++p_;
      if (p_ < end_ && *p_ == '\n') ++p_;
    } else if (c == ']') {
      if (starts("]]>")) stop();
      if (out) out->push_back(']');
      ++p_;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      const char* u = p_;
      utf8();
      if (out) out->append(u, static_cast<std::size_t>(p_ - u));
    } else {
      stop();
    }
  }
}

// Moves to the next start or end tag and skips text between them. <a><b/>x</a> gives start a,
// start b, end b, end a, and one more call finds the end of the document and sets done_.
void QuickXml::readNext() {
  if (done_) return;
  // Must come before the test for an empty open_: an element such as <b/> is still on the stack
  // until close() runs.
  if (pending_end_) {
    pending_end_ = false;
    close();
    return;
  }
  if (!root_seen_) {
    prolog();
    start_tag();
    return;
  }
  if (open_.empty()) {
    misc();
    // After the root only blanks, comments and processing instructions may follow, so a second
    // root element or stray text stops.
    if (p_ != end_) stop();
    done_ = true;
    kind_ = Kind::none;
    token_end_ = pos();
    return;
  }
  content(nullptr);
  if (p_ + 1 < end_ && p_[1] == '/') {
    end_tag();
  } else {
    start_tag();
  }
}

bool QuickXml::hasAttribute(std::string_view qname) const {
  if (kind_ != Kind::start) return false;
  return std::any_of(attrs_.begin(), attrs_.end(),
                     [&](const Attribute& a) { return a.qname == qname; });
}

// A missing attribute and an empty one both give an empty view; hasAttribute() tells them apart.
// Attributes are visible only while the current token is a start tag.
std::string_view QuickXml::value(std::string_view qname) const {
  if (kind_ != Kind::start) return {};
  for (const auto& a : attrs_) {
    if (a.qname == qname) return a.value;
  }
  return {};
}

// Finds r:id by "id" whatever its prefix, and passes over a bare id. At most one attribute can
// match, since start_tag() refuses two prefixed ones with the same local name.
std::string_view QuickXml::namespacedValue(std::string_view local) const {
  std::string_view out;
  if (kind_ != Kind::start) return out;
  for (const auto& a : attrs_) {
    if (a.prefixed && a.local == local) out = a.value;
  }
  return out;
}

// Must be called on a start tag and leaves the reader on the matching end tag.
std::string_view QuickXml::readElementText() {
  if (kind_ != Kind::start) return {};
  if (pending_end_) {
    readNext();
    return {};
  }
  const char* s = p_;
  while (p_ < end_ && kText[static_cast<unsigned char>(*p_)]) ++p_;
  std::string_view text;
  // Plain text that runs straight to the end tag, such as "12.5", is returned as a view without
  // copying. Text with references, comments, CDATA or non-ASCII characters is gathered in text_,
  // which the next such call overwrites.
  if (starts("</")) {
    text = {s, static_cast<std::size_t>(p_ - s)};
  } else {
    text_.assign(s, static_cast<std::size_t>(p_ - s));
    content(&text_);
    text = text_;
  }
  // A child element: QXmlStreamReader refuses it.
  if (!starts("</")) stop();
  end_tag();
  return text;
}

// Starts at depth 1 for the element whose start tag was just read and ends on its end tag. An
// empty element needs one step, because its end comes from pending_end_.
void QuickXml::skipCurrentElement() {
  int depth = 1;
  while (depth > 0) {
    readNext();
    if (done_) stop();
    if (isEndElement()) {
      --depth;
    } else if (isStartElement()) {
      ++depth;
    }
  }
}

// Notes where the reader stands, so that rest() can later build a document that goes on from here.
void QuickXml::mark() {
  mark_pos_ = pos();
  mark_depth_ = open_.size();
  mark_after_root_ = root_seen_ && open_.empty();
}

// Builds a document from the declaration, the document type, the start tags open at the mark and
// everything after it. Those tags are read from open_, so the elements open at mark() must still
// be open now.
QByteArray QuickXml::rest() const {
  if (mark_pos_ == 0) return doc_;
  std::string head(begin_, decl_end_);
  head.append(begin_ + doctype_begin_, doctype_end_ - doctype_begin_);
  for (std::size_t i = 0; i < mark_depth_; ++i) {
    head.append(begin_ + open_[i].tag_begin, open_[i].tag_end - open_[i].tag_begin);
  }
  // Past the root nothing is open, yet a document needs a root element. Its start tag is repeated,
  // with an end tag unless it was written as an empty element.
  if (mark_after_root_) {
    head.append(begin_ + root_begin_, root_end_ - root_begin_);
    if (!root_empty_) head += "</" + std::string(root_qname_) + ">";
  }
  const long long padding = line_at(mark_pos_) - 1 - breaks(head.data(), head.data() + head.size());
  head.append(static_cast<std::size_t>(std::max(0LL, padding)), '\n');
  QByteArray out;
  out.reserve(
      static_cast<qsizetype>(head.size() + (static_cast<std::size_t>(end_ - begin_) - mark_pos_)));
  out.append(head.data(), static_cast<qsizetype>(head.size()));
  out.append(begin_ + mark_pos_,
             static_cast<qsizetype>(end_ - begin_) - static_cast<qsizetype>(mark_pos_));
  return out;
}

}  // namespace orv::xlsx_reader
