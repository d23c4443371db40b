/*
 * Copies and boxes the errors that a failed `Result` carries, and turns an error into the tokens
 * of a `compile_error!` call for the compiler to report.
 */
#include "tokens/error.hpp"

#include "tokens/literal.hpp"

namespace kalvex {

Error::Error(const Error& o) = default;
Error::Error(Error&& o) noexcept = default;
Error& Error::operator=(const Error& o) = default;
Error& Error::operator=(Error&& o) noexcept = default;
Error::~Error() = default;

namespace detail {
// Moves the error out of its box, so the pointer has to be set.
ErrorBox::operator Error() && { return std::move(*error); }
std::unique_ptr<Error> box_error(Error&& error) {
  return std::make_unique<Error>(std::move(error));
}
std::unique_ptr<Error> box_error(const Error& error) { return std::make_unique<Error>(error); }
void result_has_no_value() {
  throw Failure("kalvex: internal error: a result without a value was read");
}
}  // namespace detail

TokenStream Error::to_compile_error() const {
  TokenStream out;
  push_punct(out, "::", start);
  out.push(TokenTree::ident("core", start));
  push_punct(out, "::", start);
  out.push(TokenTree::ident("compile_error", start));
  out.push(TokenTree::punct('!', Spacing::Alone, start));
  TokenStream inner;
  // Escaped on the way, so that quotes or newlines in the message cannot break the literal.
  inner.push(make_string_literal(message, end));
  out.push(TokenTree::group(Delimiter::Brace, std::move(inner), end));
  return out;
}

}  // namespace kalvex
