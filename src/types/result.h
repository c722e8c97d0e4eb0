// A value or one error text: the error vocabulary shared by every module.
// The error text is what the user reads, so it is never wrapped or translated
// on its way to the page. Plain value type; as thread-safe as T.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vdb {

// Marks a failure when building a Result: `return Error{"not connected"};`
struct Error {
  std::string text;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error err) : v_(std::in_place_index<1>, std::move(err.text)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }

  const std::string& error() const { return std::get<1>(v_); }
  // Hands the error on to a Result of another type.
  Error take_error() const { return Error{std::get<1>(v_)}; }

 private:
  std::variant<T, std::string> v_;
};

// Result of an operation that has no value: ok, or one error text.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error err) : err_(std::move(err.text)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return err_; }
  Error take_error() const { return Error{err_}; }

 private:
  std::string err_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace vdb
