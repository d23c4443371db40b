// Error values (a problem in the user's input) and failures (the expansion fails outright).
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "tokens.hpp"

namespace kalvex {

// One message over a span range: the first and the last token it covers.
struct Error {
  std::string message;
  Span start;
  Span end;

  Error(std::string msg, Span span) : message(std::move(msg)), start(span), end(span) {}
  Error(std::string msg, Span first, Span last)
      : message(std::move(msg)), start(first), end(last) {}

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

// A value or an error value.
template <class T>
class [[nodiscard]] Result {
public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

private:
  std::variant<T, Error> v_;
};

// A result without a value.
struct Ok {};
using Status = Result<Ok>;

// `KX_TRY(auto x, expr);` binds the value of a Result or returns its error from the function.
#define KX_CONCAT_(a, b) a##b
#define KX_CONCAT(a, b) KX_CONCAT_(a, b)
#define KX_TRY_IMPL(r, decl, expr) \
  auto r = (expr);                 \
  if (!r.ok()) return std::move(r).error(); \
  decl = std::move(r).value()
#define KX_TRY(decl, expr) KX_TRY_IMPL(KX_CONCAT(kx_try_, __LINE__), decl, expr)
// `KX_CHECK(expr);` returns the error of a Status (or of any Result) from the function.
#define KX_CHECK(expr)                                         \
  do {                                                         \
    auto kx_check_r = (expr);                                  \
    if (!kx_check_r.ok()) return std::move(kx_check_r).error(); \
  } while (0)

}  // namespace kalvex
