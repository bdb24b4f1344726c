// N-dimensional row-major arrays of doubles and booleans for results grids.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"

namespace orv {

using Shape = std::vector<std::size_t>;

// Row-major array that owns its data. Booleans are stored as bytes.
template <class T>
class NdArray {
 public:
  using Storage = std::conditional_t<std::is_same_v<T, bool>, std::uint8_t, T>;

  NdArray() = default;
  // ValueError when the shape holds more elements than memory could.
  NdArray(Shape shape, T fill) : shape_(std::move(shape)) {
    data_.assign(element_count(shape_), static_cast<Storage>(fill));
  }

  const Shape& shape() const { return shape_; }
  std::size_t size() const { return data_.size(); }
  std::size_t ndim() const { return shape_.size(); }
  bool empty() const { return data_.empty(); }

  // Element access by flat index or by 1, 2 or 3 indices (no bounds check).
  Storage& operator()(std::size_t i) { return data_[i]; }
  const Storage& operator()(std::size_t i) const { return data_[i]; }
  Storage& operator()(std::size_t i, std::size_t j) { return data_[i * shape_[1] + j]; }
  const Storage& operator()(std::size_t i, std::size_t j) const { return data_[i * shape_[1] + j]; }
  Storage& operator()(std::size_t i, std::size_t j, std::size_t k) {
    return data_[(i * shape_[1] + j) * shape_[2] + k];
  }
  const Storage& operator()(std::size_t i, std::size_t j, std::size_t k) const {
    return data_[(i * shape_[1] + j) * shape_[2] + k];
  }

  std::span<Storage> data() { return data_; }
  std::span<const Storage> data() const { return data_; }

  void fill(T value) { std::fill(data_.begin(), data_.end(), static_cast<Storage>(value)); }

  // Builds a 1-D array from values.
  static NdArray vector(std::vector<T> values) {
    NdArray a;
    a.shape_ = {values.size()};
    a.data_.assign(values.begin(), values.end());
    return a;
  }
  // Builds an array of a shape from flat row-major values; ValueError when the sizes differ.
  static NdArray from_data(Shape shape, std::vector<Storage> values) {
    if (element_count(shape) != values.size()) {
      throw ValueError("Array of shape " + shape_text(shape) + " does not match its " +
                       std::to_string(values.size()) + " values");
    }
    NdArray a;
    a.shape_ = std::move(shape);
    a.data_ = std::move(values);
    return a;
  }

  friend bool operator==(const NdArray& a, const NdArray& b) {
    return a.shape_ == b.shape_ && a.data_ == b.data_;
  }

 private:
  static std::string shape_text(const Shape& shape) {
    std::string out = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
      out += (i ? ", " : "") + std::to_string(shape[i]);
    }
    return out + "]";
  }

  // Product of the dimensions, refused before it wraps or passes what a vector can hold.
  static std::size_t element_count(const Shape& shape) {
    const std::size_t limit = std::vector<Storage>().max_size();
    std::size_t n = 1;
    for (std::size_t d : shape) {
      if (d == 0) return 0;
    }
    for (std::size_t d : shape) {
      if (n > limit / d) throw ValueError("Array of shape " + shape_text(shape) + " is too large");
      n *= d;
    }
    return n;
  }

  Shape shape_;
  std::vector<Storage> data_;
};

using Array = NdArray<double>;
using BoolArray = NdArray<bool>;

}  // namespace orv
