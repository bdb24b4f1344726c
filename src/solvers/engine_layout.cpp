// Public layout of the cycle solvers' results records.
#include "solvers/engine_layout.h"

#include <string>
#include <utility>

namespace orv::engine_layout {

// The switch names every enumerator and has no default, so the throw below it is reached only by a
// value cast from outside the enumeration.
const Layout& layout(Engine engine) {
  switch (engine) {
    case Engine::turbojet: return kTurbojet;
    case Engine::turbojet_ab: return kTurbojetAb;
    case Engine::turbofan: return kTurbofan;
    case Engine::turboprop: return kTurboprop;
  }
  throw std::out_of_range("unknown engine");
}

// Compares the stored slot, not the position in the list, because the two can differ: in the
// turbofan layout slot 3 belongs to station 8, the seventh entry, and slot 2 yields nullptr.
const Station* station_at_slot(const Layout& l, std::size_t slot) {
  for (const Station& s : l.stations) {
    if (s.slot == slot) return &s;
  }
  return nullptr;
}

const ResultKey* find_key(const Layout& l, std::string_view name) {
  for (const ResultKey& k : l.keys) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

// For the turbofan, station 8 maps to 3 and station 9 to 8.
Record station_index_map(const Layout& l) {
  Record m;
  for (const Station& s : l.stations) {
    m.set(Key{std::int64_t{s.number}}, static_cast<std::int64_t>(s.slot));
  }
  return m;
}

namespace {

// One key or element of the wrong kind rejects the whole record; an empty record passes.
bool record_of(const Value& value, bool integer_keys, auto&& element_ok) {
  const auto* r = std::get_if<Record>(&value.base());
  if (r == nullptr) return false;
  for (const auto& [key, v] : *r) {
    if (std::holds_alternative<std::int64_t>(key) != integer_keys || !element_ok(v)) return false;
  }
  return true;
}

}  // namespace

// Alternatives must match exactly, so an integer is not accepted as a number. Axis lengths are not
// compared, only their count.
bool has_form(const Value& value, Form form) {
  const ValueBase& v = value.base();
  const auto* a = std::get_if<Array>(&v);
  const auto* b = std::get_if<BoolArray>(&v);
  const auto grid2 = [](const Value& e) {
    const auto* g = std::get_if<BoolArray>(&e.base());
    return g != nullptr && g->ndim() == 2;
  };
  const auto number = [](const Value& e) { return std::holds_alternative<double>(e.base()); };
  switch (form) {
    case Form::axis: return a != nullptr && a->ndim() == 1;
    case Form::grid: return a != nullptr && a->ndim() == 2;
    case Form::station_grid: return a != nullptr && a->ndim() == 3;
    case Form::flag_grid: return b != nullptr && b->ndim() == 2;
    case Form::station_flags: return record_of(value, true, grid2);
    case Form::station_values: return record_of(value, true, number);
    case Form::named_values: return record_of(value, false, number);
    case Form::number: return std::holds_alternative<double>(v);
    case Form::flag: return std::holds_alternative<bool>(v);
    case Form::texts: return std::holds_alternative<std::vector<std::string>>(v);
  }
  return false;
}

void RecordBuilder::set(std::string_view name, Value value) {
  // The bounds test must come first, as it guards both reads of keys[next_]. A refused value
  // leaves the record and next_ unchanged.
  if (next_ >= layout_->keys.size() || layout_->keys[next_].name != name ||
      !has_form(value, layout_->keys[next_].form)) {
    throw std::logic_error("results key out of layout: " + std::string(name));
  }
  ++next_;
  record_.set(std::string(name), std::move(value));
}

Record RecordBuilder::take() {
  // The next set() must start again from the layout's first key.
  next_ = 0;
  return std::move(record_);
}

}  // namespace orv::engine_layout
