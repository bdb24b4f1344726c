// Insertion-ordered keyed records.
#include "core/record.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "core/error.h"

namespace orv {

// Keeps a record's entries in one vector, so iteration, keys() and equality follow insertion order
// and a lookup is a linear scan. contains(), at() and number_or() go through find(). The typed
// accessors fetch with at(), which raises KeyError, and then test the kind held, which raises
// TypeError. Keys stay unique because set() replaces an existing entry and from_entries() refuses
// repeats. References and iterators handed out point into the vector, so adding or erasing entries
// can invalidate them.
std::string key_repr(const Key& key) {
  if (const auto* s = std::get_if<std::string>(&key)) return "'" + *s + "'";
  return std::to_string(std::get<std::int64_t>(key));  // integers have no locale form
}

// Defaulted here rather than in the header, because Value, which the entry vector holds, is still
// incomplete where Record is declared.
Record::Record() = default;
Record::Record(const Record&) = default;
Record::Record(Record&&) noexcept = default;
Record& Record::operator=(const Record&) = default;
Record& Record::operator=(Record&&) noexcept = default;
Record::~Record() = default;

bool Record::contains(const Key& key) const { return find(key) != nullptr; }
std::size_t Record::size() const { return entries_.size(); }
bool Record::empty() const { return entries_.empty(); }

const Value* Record::find(const Key& key) const {
  // Variant equality compares the alternative before the content, so the text key '1' and the
  // integer key 1 are different keys.
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.first == key; });
  return it == entries_.end() ? nullptr : &it->second;
}

const Value& Record::at(const Key& key) const {
  if (const Value* v = find(key)) return *v;
  throw KeyError(key_repr(key));
}

// Reuses the const lookup and its KeyError; casting const away is valid because this overload runs
// only on a non-const record.
Value& Record::at(const Key& key) { return const_cast<Value&>(std::as_const(*this).at(key)); }

void Record::set(Key key, Value value) {
  for (auto& e : entries_) {
    if (e.first == key) {
      // The entry keeps its position, so replacing a value does not change the iteration order.
      e.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

// Inserts each index into a hash set that compares the keys behind the indices, so no key is
// copied. With keys a, b, a the insert of index 2 fails and the error names 'a'.
Record Record::from_entries(std::vector<Entry> entries) {
  // Indices into `entries`, hashed and compared by their keys.
  const auto hash = [&](std::size_t i) { return std::hash<Key>{}(entries[i].first); };
  const auto same = [&](std::size_t a, std::size_t b) {
    return entries[a].first == entries[b].first;
  };
  std::unordered_set<std::size_t, decltype(hash), decltype(same)> seen(entries.size(), hash, same);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!seen.insert(i).second) throw KeyError(key_repr(entries[i].first));
  }
  Record out;
  // Must come after the duplicate check, since the hash and equality functions read `entries` by
  // reference.
  out.entries_ = std::move(entries);
  return out;
}

// Returns false when the key is absent. Otherwise the later entries move up by one and keep their
// order.
bool Record::erase(const Key& key) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.first == key; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

namespace {

[[noreturn]] void wrong_kind(const Key& key, const Value& v, const char* wanted) {
  throw TypeError(key_repr(key) + " is " + v.kind_name() + ", not " + wanted);
}

// Requires the exact kind, without conversion: an integer read as bool raises TypeError. The
// reference returned points into the record.
template <class T>
const T& typed(const Record& r, const Key& key, const char* wanted) {
  const Value& v = r.at(key);
  if (const T* p = std::get_if<T>(&v.base())) return *p;
  wrong_kind(key, v, wanted);
}

// Unlike typed(), accepts three kinds. Integers beyond 2^53 in magnitude may be rounded by the
// conversion to double.
double as_number(const Key& key, const Value& v) {
  if (const auto* d = std::get_if<double>(&v.base())) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v.base())) return static_cast<double>(*i);
  if (const auto* b = std::get_if<bool>(&v.base())) return *b ? 1.0 : 0.0;
  wrong_kind(key, v, "a number");
}

}  // namespace

double Record::number(const Key& key) const { return as_number(key, at(key)); }

double Record::number_or(const Key& key, double fallback) const {
  const Value* v = find(key);
  // The fallback covers a missing key only; a present value of a non-numeric kind still raises
  // TypeError.
  return v ? as_number(key, *v) : fallback;
}

bool Record::boolean(const Key& key) const { return typed<bool>(*this, key, "bool"); }
std::int64_t Record::integer(const Key& key) const {
  return typed<std::int64_t>(*this, key, "int");
}
const std::string& Record::text(const Key& key) const {
  return typed<std::string>(*this, key, "str");
}
const std::vector<std::string>& Record::texts(const Key& key) const {
  return typed<std::vector<std::string>>(*this, key, "list");
}
const Array& Record::array(const Key& key) const { return typed<Array>(*this, key, "array"); }
const BoolArray& Record::bools(const Key& key) const {
  return typed<BoolArray>(*this, key, "bool array");
}
const Record& Record::record(const Key& key) const { return typed<Record>(*this, key, "record"); }

std::vector<Key> Record::keys() const {
  std::vector<Key> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.first);
  return out;
}

Record::const_iterator Record::begin() const { return entries_.begin(); }
Record::const_iterator Record::end() const { return entries_.end(); }

// Order counts: records with the same entries inserted in a different order are unequal.
bool operator==(const Record& a, const Record& b) { return a.entries_ == b.entries_; }

// Compares the underlying variants, since == on the Values themselves would call this operator
// again.
bool operator==(const Value& a, const Value& b) { return a.base() == b.base(); }

const char* Value::kind_name() const {
  // Indexed by the variant's alternative, so the names must stay in the order of ValueBase; an
  // std::int64_t has index 2 and gives "int".
  static constexpr const char* names[] = {"none", "bool",  "int",        "float", "str",
                                          "list", "array", "bool array", "record"};
  return names[index()];
}

}  // namespace orv
