// The C++ half of the bridge: decoding the host's token buffers and encoding the result.
//
// Buffer format (little-endian), one record per token tree in depth-first order:
//   0 Ident      u8 raw, u32 span, u32 len, bytes (the name without `r#`)
//   1 Punct      u8 char, u8 spacing (0 alone, 1 joint), u32 span
//   2 Literal    u32 span, u32 len, bytes (the literal's source text)
//   3 GroupOpen  u8 delimiter (0 paren, 1 brace, 2 bracket, 3 none), u32 span, u32 close span
//                (the output form has no close span)
//   4 GroupClose
// in the input only:
//   8 GroupWithheld  u8 delimiter, u32 span, u32 close span: a group whose contents the host
//                did not send (the groups nested in the body of a function given to `kalvex`,
//                `target` or `inherit_target`, which no rule reads; the attribute brackets at
//                the top of the body are sent; a body that does not start with an attribute
//                may be withheld whole). It stands for one tree and may only go back as an
//                InputRef.
//  10 WithheldRun    u32 span (of its first tree): the trees of a function body given to
//                `kalvex`, `target` or `inherit_target` from the first one that is not part of
//                an attribute at the top of the body, which the host did not send. It stands
//                for one tree (one number, decoded as a withheld parenthesis group) and may
//                only go back as an InputRef, for which the host puts back all of those trees.
// and, in the output only:
//   5 InputRef   u32 origin: the host's input tree number `origin`, handed back unchanged
//   6 Text       u32 len, bytes: source text of tokens that all carry the call-site span
//   7 StrLiteral u32 span, u32 len, bytes: a string literal made from its value (printable
//                ASCII without `"` or `\`, so that escaping it changes nothing): the host
//                builds it without asking the compiler to lex it
//   9 TextRef    u32 n: the tokens of Text record number n (counting from 0) again
// Input trees are numbered in record order across both input streams: that number is the
// token's origin. Input spans are indices into the host's span table; output spans are the raw
// values of Span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tokens/error.hpp"
#include "tokens/tokens.hpp"

namespace kalvex::bridge {

struct Decoded {
  TokenStream stream;
  uint32_t next_origin;  // the number of the next tree, for the following stream
};

// Decodes one input stream; malformed buffers give an error value (they never crash).
Result<Decoded> decode(std::string_view buffer, uint32_t first_origin);

// Encodes a stream. Unchanged input tokens become InputRef records; runs of created tokens with
// the call-site span become Text records where the compiler's lexer gives them back unchanged.
std::string encode(const TokenStream& stream);

// Encodes a stream record by record, without InputRef or Text (tests and the decoder's round trip).
std::string encode_plain(const TokenStream& stream);

}  // namespace kalvex::bridge

extern "C" {
struct KalvexBuffer {
  uint8_t* ptr;
  size_t len;
  uint32_t status;  // 0: tokens; 1: the expansion failed, ptr holds the message
};

// Runs macro number `macro_id` (its position in the macro table) on the encoded streams
// (`args` is empty for function-like macros).
KalvexBuffer kalvex_expand(uint32_t macro_id, const uint8_t* args, size_t args_len,
                           const uint8_t* item, size_t item_len);
void kalvex_free(KalvexBuffer buffer);
}
