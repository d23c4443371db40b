#include "bridge.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "expand/entries.hpp"
#include "tokens/unicode.hpp"

namespace kalvex::bridge {

namespace {

enum Tag : uint8_t {
  kIdent = 0,
  kPunct = 1,
  kLiteral = 2,
  kGroupOpen = 3,
  kGroupClose = 4,
  kInputRef = 5,
  kText = 6,
  kStrLiteral = 7,
  kGroupWithheld = 8,
  kTextRef = 9,
  kWithheldRun = 10,
};

class Reader {
public:
  explicit Reader(std::string_view buf) : buf_(buf) {}
  bool done() const { return pos_ >= buf_.size(); }
  bool u8(uint8_t& out) {
    if (pos_ + 1 > buf_.size()) return false;
    out = static_cast<uint8_t>(buf_[pos_++]);
    return true;
  }
  bool u32(uint32_t& out) {
    if (pos_ + 4 > buf_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) out |= uint32_t(uint8_t(buf_[pos_ + i])) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool bytes(std::string& out) {
    uint32_t len;
    if (!u32(len) || len > buf_.size() - pos_) return false;
    out.assign(buf_.data() + pos_, len);
    pos_ += len;
    return true;
  }

private:
  std::string_view buf_;
  size_t pos_ = 0;
};

// An append-only byte buffer whose appends inline to a bounds check and a store: the encoder
// writes every record and every character of text through it. Growing copies what was written
// and nothing more (a string would also clear the new room first).
class Bytes {
public:
  size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  std::string_view view() const { return {buf_.get(), len_}; }
  std::string_view view(size_t from) const { return {buf_.get() + from, len_ - from}; }
  void clear() { len_ = 0; }
  void push_back(char c) {
    if (len_ == cap_) grow(1);
    buf_[len_++] = c;
  }
  void append(std::string_view s) {
    if (cap_ - len_ < s.size()) grow(s.size());
    if (!s.empty()) std::memcpy(buf_.get() + len_, s.data(), s.size());
    len_ += s.size();
  }
  std::string str() const { return std::string(view()); }

private:
  // Out of line, so that the appends stay small enough to inline.
  [[gnu::noinline]] void grow(size_t extra) {
    const size_t cap = std::max(cap_ * 2, len_ + extra + 1024);
    std::unique_ptr<char[]> bigger(new char[cap]);
    if (len_ != 0) std::memcpy(bigger.get(), buf_.get(), len_);
    buf_ = std::move(bigger);
    cap_ = cap;
  }
  std::unique_ptr<char[]> buf_;
  size_t len_ = 0, cap_ = 0;
};

void put_u32(Bytes& out, uint32_t v) {
  const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                     char((v >> 24) & 0xFF)};
  out.append(std::string_view(b, 4));
}

void put_bytes(Bytes& out, std::string_view s) {
  put_u32(out, uint32_t(s.size()));
  out.append(s);
}

// A map from a stream's address to a small value, open addressing: the encoder asks about every
// group it meets, and a node-based map would allocate for each one it remembers.
template <class V>
class StreamMemo {
public:
  StreamMemo() : slots_(64) {}
  // The value for `key`, default-constructed when it was not there.
  V& operator[](const TokenStream* key) {
    if (2 * (used_ + 1) > slots_.size()) rehash();
    Slot& slot = find(slots_, key);
    if (slot.key == nullptr) {
      slot.key = key;
      ++used_;
    }
    return slot.value;
  }

private:
  struct Slot {
    const TokenStream* key = nullptr;
    V value{};
  };
  static Slot& find(std::vector<Slot>& slots, const TokenStream* key) {
    auto h = reinterpret_cast<uintptr_t>(key);
    h = (h >> 4) * 0x9E3779B97F4A7C15ull;
    const size_t mask = slots.size() - 1;
    for (size_t i = size_t(h >> 32) & mask;; i = (i + 1) & mask) {
      if (slots[i].key == key || slots[i].key == nullptr) return slots[i];
    }
  }
  void rehash() {
    std::vector<Slot> bigger(slots_.size() * 2);
    for (Slot& s : slots_) {
      if (s.key != nullptr) find(bigger, s.key) = std::move(s);
    }
    slots_ = std::move(bigger);
  }
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

struct OpenGroup {
  Delimiter delim;
  Span span;
  Span close;
  int32_t origin;
  TokenStream contents;
};

Error malformed() { return Error("malformed token buffer", Span::call_site()); }

}  // namespace

Result<Decoded> decode(std::string_view buffer, uint32_t first_origin) {
  Reader r(buffer);
  uint32_t origin = first_origin;
  std::vector<OpenGroup> stack;
  TokenStream top;
  auto current = [&]() -> TokenStream& { return stack.empty() ? top : stack.back().contents; };
  while (!r.done()) {
    uint8_t tag;
    if (!r.u8(tag)) return malformed();
    switch (tag) {
      case kIdent: {
        uint8_t raw;
        uint32_t span;
        std::string text;
        if (!r.u8(raw) || !r.u32(span) || !r.bytes(text) || text.empty()) return malformed();
        TokenTree t = TokenTree::ident(std::move(text), Span::from_raw(span), raw != 0);
        t.set_origin(int32_t(origin++));
        current().push(std::move(t));
        break;
      }
      case kPunct: {
        uint8_t ch, spacing;
        uint32_t span;
        if (!r.u8(ch) || !r.u8(spacing) || !r.u32(span) || ch == 0 || ch > 0x7F) return malformed();
        TokenTree t = TokenTree::punct(char(ch), spacing ? Spacing::Joint : Spacing::Alone,
                                       Span::from_raw(span));
        t.set_origin(int32_t(origin++));
        current().push(std::move(t));
        break;
      }
      case kLiteral: {
        uint32_t span;
        std::string text;
        if (!r.u32(span) || !r.bytes(text) || text.empty()) return malformed();
        TokenTree t = TokenTree::literal(std::move(text), Span::from_raw(span));
        t.set_origin(int32_t(origin++));
        current().push(std::move(t));
        break;
      }
      case kGroupOpen: {
        uint8_t delim;
        uint32_t span, close;
        if (!r.u8(delim) || delim > 3 || !r.u32(span) || !r.u32(close)) return malformed();
        stack.push_back(OpenGroup{
            Delimiter(delim), Span::from_raw(span), Span::from_raw(close), int32_t(origin++), {}});
        break;
      }
      case kGroupWithheld: {
        uint8_t delim;
        uint32_t span, close;
        if (!r.u8(delim) || delim > 3 || !r.u32(span) || !r.u32(close)) return malformed();
        TokenTree t = TokenTree::withheld_group(Delimiter(delim), Span::from_raw(span),
                                                Span::from_raw(close));
        t.set_origin(int32_t(origin++));
        current().push(std::move(t));
        break;
      }
      case kWithheldRun: {
        // Stands for the rest of a function body as one opaque tree: a group to the parsers,
        // which read nothing past the body's leading attributes.
        uint32_t span;
        if (!r.u32(span)) return malformed();
        TokenTree t = TokenTree::withheld_group(Delimiter::Parenthesis, Span::from_raw(span),
                                                Span::from_raw(span));
        t.set_origin(int32_t(origin++));
        current().push(std::move(t));
        break;
      }
      case kGroupClose: {
        if (stack.empty()) return malformed();
        OpenGroup g = std::move(stack.back());
        stack.pop_back();
        TokenTree t = TokenTree::group(g.delim, std::move(g.contents), g.span, g.close);
        t.set_origin(g.origin);
        current().push(std::move(t));
        break;
      }
      default:
        return malformed();
    }
    if (origin > uint32_t(INT32_MAX)) return malformed();
  }
  if (!stack.empty()) return malformed();
  return Decoded{std::move(top), origin};
}

namespace {

// Whether a literal's text is a plain string literal the host can make from its value without
// lexing: `"..."` of printable ASCII without quote or backslash (then escaping the value changes
// nothing).
bool is_plain_string(const std::string& text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    char c = text[i];
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
}

void put_leaf(Bytes& out, const TokenTree& t) {
  switch (t.kind()) {
    case TokenKind::Ident:
      out.push_back(char(kIdent));
      out.push_back(t.is_raw() ? 1 : 0);
      put_u32(out, t.span().raw());
      put_bytes(out, t.text());
      break;
    case TokenKind::Punct:
      out.push_back(char(kPunct));
      out.push_back(t.punct_char());
      out.push_back(t.spacing() == Spacing::Joint ? 1 : 0);
      put_u32(out, t.span().raw());
      break;
    case TokenKind::Literal:
      out.push_back(char(kLiteral));
      put_u32(out, t.span().raw());
      put_bytes(out, t.text());
      break;
    case TokenKind::Group:
      break;
  }
}

void put_group_open(Bytes& out, const TokenTree& t) {
  out.push_back(char(kGroupOpen));
  out.push_back(char(t.delimiter()));
  put_u32(out, t.span().raw());
}

// Whether trees can travel as call-site source text. A group's answer depends on all of its
// contents, and the encoder asks again for every stream it enters, so the answers for whole
// streams are remembered (by stream: a group shared between several places is decided once).
class Textability {
public:
  // Whether tree `i` of `s` can travel as text. It depends on the trees after it: a joint
  // punctuation must be followed by text for its spacing to survive, and must not open a
  // comment.
  bool at(const TokenStream& s, size_t i) {
    for (;; ++i) {
      const TokenTree& c = s[i];
      if (!base(c)) return false;
      if (!joint_ok(s, i)) return false;
      if (!(c.is_punct() && c.spacing() == Spacing::Joint)) return true;
    }
  }

private:
  // Whether the tree itself (not its neighbours) can travel as call-site source text. The
  // leaves are decided inline; a group's answer takes a call (it recurses).
  bool base(const TokenTree& t) {
    if (t.origin() >= 0 || t.is_withheld() || !t.span().is_call_site()) return false;
    switch (t.kind()) {
      case TokenKind::Ident:
        return true;
      case TokenKind::Punct:
        return t.punct_char() == '\'' || unicode::is_punct_char(t.punct_char());
      case TokenKind::Literal:
        // A leading minus lexes as two tokens; anything else lexes back as one literal.
        return !t.text().empty() && t.text()[0] != '-';
      case TokenKind::Group:
        return group(t);
    }
    return false;
  }

  [[gnu::noinline]] bool group(const TokenTree& t) {
    return t.delimiter() != Delimiter::None && t.close_span().is_call_site() && all(t.stream());
  }

  // For a joint punctuation at `i`: whether a tree follows that does not make a comment of it.
  static bool joint_ok(const TokenStream& s, size_t i) {
    const TokenTree& c = s[i];
    if (!(c.is_punct() && c.spacing() == Spacing::Joint)) return true;
    if (i + 1 == s.size()) return false;
    return !(c.punct_char() == '/' && (s[i + 1].is_punct('/') || s[i + 1].is_punct('*')));
  }

  // Whether every tree of `s` is textable: then each joint punctuation is followed by text.
  // Recursion only enters created groups, whose nesting the parsers and templates that made
  // them have bounded.
  bool all(const TokenStream& s) {
    if (int8_t known = all_[&s]) return known > 0;
    bool v = true;
    for (size_t i = 0; v && i < s.size(); ++i) v = base(s[i]) && joint_ok(s, i);
    // Looked up again: the recursion may have moved the entry.
    all_[&s] = v ? 1 : -1;
    return v;
  }

  // 1: every tree textable, -1: not, 0: not yet known.
  StreamMemo<int8_t> all_;
};

// Source text of trees that the compiler's lexer gives back as the same trees. Tokens are
// separated by a space only where the lexer needs one: the host pays for every whitespace token
// it lexes. The spacing of punctuation that the host sees is the same either way (a punctuation
// is joint only when glued to the punctuation after it).
class TextWriter {
public:
  bool empty() const { return text_.empty(); }
  std::string_view text() const { return text_.view(); }
  // The one identifier or punctuation that the text holds, if it holds nothing else.
  const TokenTree* single_leaf() const {
    return count_ == 1 && (single_->is_ident() || single_->is_punct()) ? single_ : nullptr;
  }
  void clear() {
    text_.clear();
    prev_ = Prev::Open;
    count_ = 0;
  }

  // Writes a tree of the stream being encoded (counted; the trees inside groups are not).
  void top(const TokenTree& t) {
    if (count_++ == 0) single_ = &t;
    tree(t);
  }

  void tree(const TokenTree& t) {
    if (needs_space(t)) text_.push_back(' ');
    if (t.is_group()) {
      group(t);
      return;
    }
    switch (t.kind()) {
      case TokenKind::Ident:
        if (t.is_raw()) text_.append("r#");
        text_.append(t.text());
        prev_ = Prev::Word;
        break;
      case TokenKind::Literal:
        text_.append(t.text());
        // Whatever follows a string or character literal cannot extend it, except a word (a
        // suffix); a number may grow into a float (`1.`) or take a suffix.
        prev_ = t.text().back() == '"' || t.text().back() == '\'' ? Prev::Quoted : Prev::Number;
        break;
      case TokenKind::Punct:
        text_.push_back(t.punct_char());
        prev_ = t.spacing() == Spacing::Joint ? Prev::JointPunct : Prev::AlonePunct;
        prev_punct_ = t.punct_char();
        break;
      case TokenKind::Group:
        break;
    }
  }

private:
  // A group's text (the space before it is written): out of line, so that writing a leaf stays a
  // light call.
  [[gnu::noinline]] void group(const TokenTree& t) {
    // Groups shared by several places (the helper module's hole-free groups, one feature
    // attribute in every clone) are written once and copied after.
    const bool shared = t.shared_stream().use_count() > 1;
    if (shared) {
      const Written& known = groups_[&t.stream()].by_delimiter[size_t(t.delimiter())];
      if (known.len != 0) {
        text_.append(written_.view().substr(known.at, known.len));
        prev_ = Prev::Close;
        return;
      }
    }
    const size_t start = text_.size();
    char open = '(', close = ')';
    if (t.delimiter() == Delimiter::Brace) {
      open = '{';
      close = '}';
    }
    if (t.delimiter() == Delimiter::Bracket) {
      open = '[';
      close = ']';
    }
    text_.push_back(open);
    prev_ = Prev::Open;
    for (const TokenTree& inner : t.stream()) tree(inner);
    text_.push_back(close);
    prev_ = Prev::Close;
    if (shared) {
      const std::string_view text = text_.view(start);
      groups_[&t.stream()].by_delimiter[size_t(t.delimiter())] = {written_.size(), text.size()};
      written_.append(text);
    }
  }

  enum class Prev { Open, Close, Word, Number, Quoted, JointPunct, AlonePunct };

  bool needs_space(const TokenTree& next) const {
    const bool word = next.is_ident() || next.is_literal();
    switch (prev_) {
      case Prev::Open:
      case Prev::JointPunct:
        return false;
      case Prev::Close:
        return false;
      case Prev::Word:
        // `a b`, `a 1` (a prefix: `b"x"`), `r #x` (a raw identifier: `r#x`).
        return word || next.is_punct('#') || next.is_punct('\'') || next.is_punct('"');
      case Prev::Number:
        // `1 x` (a suffix), `1 .` (a float), `1 e` ...: anything but a delimiter.
        return !next.is_group();
      case Prev::Quoted:
        return word;
      case Prev::AlonePunct:
        // Two punctuation characters side by side would be joint; `'` before a word would start
        // a lifetime or a character, `#` before a literal a guarded string.
        if (next.is_punct() || next.is_literal()) return true;
        return prev_punct_ == '\'' && word;
    }
    return true;
  }

  Bytes text_;
  Prev prev_ = Prev::Open;
  char prev_punct_ = 0;
  size_t count_ = 0;
  const TokenTree* single_ = nullptr;
  // The text of shared groups already written, delimiters included (never empty), by stream
  // and delimiter: its place in `written_`.
  struct Written {
    size_t at = 0, len = 0;
  };
  struct GroupTexts {
    Written by_delimiter[4];
  };
  StreamMemo<GroupTexts> groups_;
  Bytes written_;
};

// Hashes text records by their length and a few samples of their bytes, looked up by view: the
// texts are long, and different ones rarely agree in all of that (equal hashes are compared).
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    uint64_t h = s.size() * 0x9E3779B97F4A7C15ull;
    const size_t step = s.size() / 16 + 1;
    for (size_t i = 0; i < s.size(); i += step) h = (h ^ uint8_t(s[i])) * 0x100000001B3ull;
    if (!s.empty()) h = (h ^ uint8_t(s.back())) * 0x100000001B3ull;
    return size_t(h ^ (h >> 29));
  }
};

struct Frame {
  const TokenStream* stream;
  size_t index;
};

// Depth-first without recursion: decoded input may nest arbitrarily deep.
template <class Visit>
void walk(const TokenStream& root, Bytes& out, Visit&& visit) {
  std::vector<Frame> stack{{&root, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.index == f.stream->size()) {
      stack.pop_back();
      if (!stack.empty()) out.push_back(char(kGroupClose));
      continue;
    }
    const TokenStream& s = *f.stream;
    size_t i = f.index++;
    if (const TokenStream* inner = visit(s, i)) stack.push_back({inner, 0});
  }
}

}  // namespace

std::string encode(const TokenStream& stream) {
  Bytes out;
  TextWriter writer;
  // Texts already sent, by their number: clones for targets with the same features hold the
  // same helper code, which the host then lexes once.
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> texts;
  auto flush = [&] {
    if (writer.empty()) return;
    // A lone identifier or punctuation is cheaper for the host to build than to lex: each
    // text costs it a source file of its own. (A lone punctuation here is alone: a joint one
    // is textable only before more text.)
    if (const TokenTree* leaf = writer.single_leaf()) {
      put_leaf(out, *leaf);
      writer.clear();
      return;
    }
    auto known = texts.find(writer.text());
    if (known == texts.end()) {
      texts.emplace(std::string(writer.text()), uint32_t(texts.size()));
      out.push_back(char(kText));
      put_bytes(out, writer.text());
    } else {
      out.push_back(char(kTextRef));
      put_u32(out, known->second);
    }
    writer.clear();
  };
  Textability textability;
  std::vector<Frame> stack{{&stream, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.index == f.stream->size()) {
      flush();
      stack.pop_back();
      if (!stack.empty()) out.push_back(char(kGroupClose));
      continue;
    }
    const TokenStream& s = *f.stream;
    size_t i = f.index++;
    const TokenTree& t = s[i];
    if (textability.at(s, i)) {
      writer.top(t);
      continue;
    }
    flush();
    if (t.origin() >= 0) {
      out.push_back(char(kInputRef));
      put_u32(out, uint32_t(t.origin()));
    } else if (t.is_withheld()) {
      // Its contents were never sent: only the host's own tree can stand for it.
      throw Failure("kalvex: internal error: a group of the function body was changed");
    } else if (t.is_group()) {
      put_group_open(out, t);
      stack.push_back({&t.stream(), 0});
    } else if (t.is_literal() && is_plain_string(t.text())) {
      out.push_back(char(kStrLiteral));
      put_u32(out, t.span().raw());
      put_bytes(out, std::string_view(t.text()).substr(1, t.text().size() - 2));
    } else {
      put_leaf(out, t);
    }
  }
  return out.str();
}

std::string encode_plain(const TokenStream& stream) {
  Bytes out;
  walk(stream, out, [&](const TokenStream& s, size_t i) -> const TokenStream* {
    const TokenTree& t = s[i];
    if (!t.is_group()) {
      put_leaf(out, t);
      return nullptr;
    }
    put_group_open(out, t);
    put_u32(out, t.close_span().raw());
    return &t.stream();
  });
  return out.str();
}

}  // namespace kalvex::bridge

namespace {

KalvexBuffer make_buffer(const std::string& bytes, uint32_t status) {
  KalvexBuffer b{nullptr, bytes.size(), status};
  b.ptr = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (b.ptr == nullptr) return KalvexBuffer{nullptr, 0, 2};
  if (!bytes.empty()) std::memcpy(b.ptr, bytes.data(), bytes.size());
  return b;
}

}  // namespace

extern "C" KalvexBuffer kalvex_expand(uint32_t macro_id, const uint8_t* args, size_t args_len,
                                      const uint8_t* item, size_t item_len) {
  using namespace kalvex;
  // Nothing may unwind into the host: every exception ends here as a failure message.
  try {
    auto view = [](const uint8_t* p, size_t n) {
      return n == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(p), n);
    };
    auto a = bridge::decode(view(args, args_len), 0);
    if (!a) return make_buffer("kalvex: " + a.error().message, 1);
    auto i = bridge::decode(view(item, item_len), a->next_origin);
    if (!i) return make_buffer("kalvex: " + i.error().message, 1);
    TokenStream out = run_entry(MacroId(macro_id), std::move(a->stream), std::move(i->stream));
    return make_buffer(bridge::encode(out), 0);
  } catch (const Failure& f) {
    return make_buffer(f.message(), 1);
  } catch (const std::bad_alloc&) {
    return make_buffer("kalvex: out of memory while expanding the macro", 1);
  } catch (const std::exception& e) {
    return make_buffer(std::string("kalvex: internal error: ") + e.what(), 1);
  } catch (...) {
    return make_buffer("kalvex: internal error of unknown kind", 1);
  }
}

extern "C" void kalvex_free(KalvexBuffer buffer) { std::free(buffer.ptr); }
