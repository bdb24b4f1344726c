// N-dimensional row-major arrays of doubles and booleans for results grids.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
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

// Read-only 2-D grid of doubles that shares the storage it looks at: a whole 2-D array, or
// the [i, j] slice at one index of a 3-D array's last axis. Copies share that storage and keep
// it alive, so a grid shown in many places is held once.
class GridView {
 public:
  GridView() = default;
  // Takes over a 2-D array; ValueError for another number of dimensions.
  explicit GridView(Array a) {
    auto held = std::make_shared<const Array>(std::move(a));
    *this = GridView(held, *held);
  }
  // Looks at a 2-D array that `owner` keeps alive (the record or array holding it).
  GridView(std::shared_ptr<const void> owner, const Array& a) : owner_(std::move(owner)) {
    if (a.ndim() != 2) throw ValueError("A grid view needs a 2-dimensional array");
    base_ = a.data().data();
    rows_ = a.shape()[0];
    cols_ = a.shape()[1];
    row_stride_ = cols_;
  }
  // The [i, j] slice at `k` of a 3-D array's last axis, which `owner` keeps alive; IndexError
  // for k beyond that axis.
  static GridView slice(std::shared_ptr<const void> owner, const Array& a, std::size_t k) {
    if (a.ndim() != 3) throw IndexError("too many indices for array");
    if (k >= a.shape()[2]) {
      throw IndexError("index " + std::to_string(k) + " is out of bounds for axis 2 with size " +
                       std::to_string(a.shape()[2]));
    }
    GridView v;
    v.owner_ = std::move(owner);
    v.rows_ = a.shape()[0];
    v.cols_ = a.shape()[1];
    v.col_stride_ = a.shape()[2];
    v.row_stride_ = v.cols_ * v.col_stride_;
    v.base_ = a.size() ? a.data().data() + k : nullptr;
    return v;
  }

  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  Shape shape() const { return {rows_, cols_}; }
  std::size_t size() const { return rows_ * cols_; }
  std::size_t ndim() const { return 2; }
  double operator()(std::size_t i, std::size_t j) const {
    return base_[i * row_stride_ + j * col_stride_];
  }
  // Address of element [0, 0] in the shared storage (nullptr when empty).
  const double* origin() const { return size() ? base_ : nullptr; }
  // A copy of the elements, row by row.
  Array copy() const {
    Array out({rows_, cols_}, 0.0);
    for (std::size_t i = 0; i < rows_; ++i)
      for (std::size_t j = 0; j < cols_; ++j) out(i, j) = (*this)(i, j);
    return out;
  }

 private:
  std::shared_ptr<const void> owner_;
  const double* base_ = nullptr;
  std::size_t rows_ = 0, cols_ = 0, row_stride_ = 0, col_stride_ = 1;
};

}  // namespace orv
