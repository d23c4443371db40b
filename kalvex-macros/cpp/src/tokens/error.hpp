// Error values (a problem in the user's input) and failures (the expansion fails outright).
#pragma once

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "tokens/tokens.hpp"

namespace kalvex {

// One message over a span range: the first and the last token it covers.
struct Error {
  std::string message;
  Span start;
  Span end;

  Error(std::string msg, Span span) : message(std::move(msg)), start(span), end(span) {}
  Error(std::string msg, Span first, Span last)
      : message(std::move(msg)), start(first), end(last) {}
  // Out of line (error.cpp), as the error paths of the parsers are many.
  Error(const Error& o);
  Error(Error&& o) noexcept;
  Error& operator=(const Error& o);
  Error& operator=(Error&& o) noexcept;
  ~Error();

  // `::core::compile_error! { "message" }`: the path carries the start span, the braces and the
  // literal the end span, so that the compiler underlines the whole range.
  TokenStream to_compile_error() const;
};

// The expansion fails outright: the bridge turns this into a panic with the same message.
class Failure : public std::exception {
public:
  explicit Failure(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }

private:
  std::string message_;
};

namespace detail {
// An error on its way from one result to another: only its pointer moves.
struct ErrorBox {
  std::unique_ptr<Error> error;
  operator Error() &&;
};
// Out of line, so that the error paths of every parse function stay a few instructions.
std::unique_ptr<Error> box_error(Error&& error);
std::unique_ptr<Error> box_error(const Error& error);
[[noreturn]] void result_has_no_value();
}  // namespace detail

// A value or an error value. Hand-written rather than a std::variant<T, Error>: the error sits
// behind a pointer, so that passing it up (KX_TRY, KX_CHECK) moves one pointer, and the code that
// every `KX_TRY` expands to stays small.
template <class T>
class [[nodiscard]] Result {
public:
  Result(T value) : has_value_(true) { new (&value_) T(std::move(value)); }
  Result(Error error) : error_(detail::box_error(std::move(error))), has_value_(false) {}
  Result(detail::ErrorBox error) : error_(std::move(error.error)), has_value_(false) {}
  Result(const Result& o) : has_value_(o.has_value_) {
    if (has_value_) {
      new (&value_) T(o.value_);
    } else if (o.error_) {
      error_ = detail::box_error(*o.error_);
    }
  }
  Result(Result&& o) noexcept(std::is_nothrow_move_constructible_v<T>)
      : error_(std::move(o.error_)), has_value_(o.has_value_) {
    if (has_value_) new (&value_) T(std::move(o.value_));
  }
  Result& operator=(const Result& o) {
    if (this != &o) {
      Result copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  Result& operator=(Result&& o) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this != &o) {
      reset();
      error_ = std::move(o.error_);
      has_value_ = o.has_value_;
      if (has_value_) new (&value_) T(std::move(o.value_));
    }
    return *this;
  }
  ~Result() { reset(); }

  bool ok() const { return has_value_; }
  explicit operator bool() const { return ok(); }

  T& value() & { return checked(); }
  const T& value() const& { return const_cast<Result*>(this)->checked(); }
  T&& value() && { return std::move(checked()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }
  // The error, handed on to the caller's result without copying (KX_TRY, KX_CHECK).
  detail::ErrorBox forward_error() && { return detail::ErrorBox{std::move(error_)}; }

private:
  T& checked() {
    if (!has_value_) detail::result_has_no_value();
    return value_;
  }
  void reset() {
    if (has_value_) {
      value_.~T();
      has_value_ = false;
    }
  }

  union {
    T value_;
  };
  std::unique_ptr<Error> error_;
  bool has_value_;
};

// A result without a value.
struct Ok {};
using Status = Result<Ok>;

// `KX_TRY(auto x, expr);` binds the value of a Result or returns its error from the function.
#define KX_CONCAT_(a, b) a##b
#define KX_CONCAT(a, b) KX_CONCAT_(a, b)
#define KX_TRY_IMPL(r, decl, expr)                  \
  auto r = (expr);                                  \
  if (!r.ok()) return std::move(r).forward_error(); \
  decl = std::move(r).value()
#define KX_TRY(decl, expr) KX_TRY_IMPL(KX_CONCAT(kx_try_, __LINE__), decl, expr)
// `KX_CHECK(expr);` returns the error of a Status (or of any Result) from the function.
#define KX_CHECK(expr)                                                  \
  do {                                                                  \
    auto kx_check_r = (expr);                                           \
    if (!kx_check_r.ok()) return std::move(kx_check_r).forward_error(); \
  } while (0)

}  // namespace kalvex
