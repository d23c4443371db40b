// The reader of nested options, as written in the argument list of the `kalvex` attribute:
// `name(...)`, `name = "value"`, `a::b`, separated by commas, a trailing comma allowed.
#pragma once

#include "syntax/ast.hpp"
#include "syntax/cursor.hpp"
#include "tokens/function_ref.hpp"

namespace kalvex::syntax {

// Receives the option name and a cursor just after it; reads the option's value (if any) from
// the cursor and returns success or an error. For errors spanning the option, use
// `name.first_span()` and `rest.last_span()` (the last token read so far).
using OptionCallback = FunctionRef<Status(const Path& name, Cursor& rest)>;

// Reads `input` as options: a name (identifiers, keywords included, separated by `::`, an
// optional leading `::`; else "expected identifier"), then the callback; then the input ends,
// or a `,` follows ("expected `,`"), after which the input may end. Empty input: no callback.
// The first error, the parser's or the callback's, is the result.
Status parse_nested_options(const TokenStream& input, const OptionCallback& callback);

}  // namespace kalvex::syntax
