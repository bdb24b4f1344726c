// Insertion-ordered keyed records: the inputs and results that cross modules.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/array.h"

namespace orv {

using Key = std::variant<std::string, std::int64_t>;

// Key as shown in messages: 'name' for text keys, the number for integer keys.
std::string key_repr(const Key& key);

class Value;

// Map from key to value that keeps insertion order. Lookups are linear: records are small.
// A record held by a shared pointer (a RecordPtr) can hand out owners of itself
// (weak_from_this), so that views of its arrays keep it alive instead of copying them.
class Record : public std::enable_shared_from_this<Record> {
 public:
  using Entry = std::pair<Key, Value>;
  using const_iterator = std::vector<Entry>::const_iterator;

  Record();
  Record(const Record&);
  Record(Record&&) noexcept;
  Record& operator=(const Record&);
  Record& operator=(Record&&) noexcept;
  ~Record();

  bool contains(const Key& key) const;
  std::size_t size() const;
  bool empty() const;

  const Value& at(const Key& key) const;  // KeyError "'name'"
  Value& at(const Key& key);
  const Value* find(const Key& key) const;  // nullptr when absent

  void set(Key key, Value value);  // replaces in place, else appends
  // Builds a record from entries kept in their order, in time linear in their number.
  // KeyError naming the first key that repeats an earlier one.
  static Record from_entries(std::vector<Entry> entries);
  bool erase(const Key& key);

  // Typed accessors: KeyError when missing, TypeError on a wrong kind.
  double number(const Key& key) const;  // double, integer or bool
  // As number(), or `fallback` when the key is missing; one lookup.
  double number_or(const Key& key, double fallback) const;
  bool boolean(const Key& key) const;
  std::int64_t integer(const Key& key) const;
  const std::string& text(const Key& key) const;
  const std::vector<std::string>& texts(const Key& key) const;
  const Array& array(const Key& key) const;
  const BoolArray& bools(const Key& key) const;
  const Record& record(const Key& key) const;

  std::vector<Key> keys() const;

  const_iterator begin() const;
  const_iterator end() const;

  friend bool operator==(const Record& a, const Record& b);

 private:
  std::vector<Entry> entries_;
};

using ValueBase = std::variant<std::monostate, bool, std::int64_t, double, std::string,
                               std::vector<std::string>, Array, BoolArray, Record>;

// One value of a record. A std::variant, so std::get and std::holds_alternative apply.
class Value : public ValueBase {
 public:
  using ValueBase::ValueBase;
  using ValueBase::operator=;
  Value() = default;
  Value(int v) : ValueBase(static_cast<std::int64_t>(v)) {}
  Value(const char* v) : ValueBase(std::string(v)) {}

  const ValueBase& base() const { return *this; }
  // Kind name for messages: "none", "bool", "int", "float", "str", "list", "array",
  // "bool array", "record".
  const char* kind_name() const;
};

bool operator==(const Value& a, const Value& b);

using RecordPtr = std::shared_ptr<const Record>;

// Receives one console text that already ends in its newline.
using ConsoleWriter = std::function<void(const std::string&)>;

// Hands `text` to `writer` when one is set; an empty writer drops it.
inline void write_console(const ConsoleWriter& writer, const std::string& text) {
  if (writer) writer(text);
}

}  // namespace orv
