#include "bridge.hpp"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <unordered_map>

#include "entries.hpp"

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
  kSavedGroupOpen = 8,
  kTreeRef = 9,
  kRunOpen = 10,
  kRunClose = 11,
  kRunRef = 12,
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

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

void put_bytes(std::string& out, std::string_view s) {
  put_u32(out, uint32_t(s.size()));
  out.append(s);
}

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
        stack.push_back(OpenGroup{Delimiter(delim), Span::from_raw(span), Span::from_raw(close),
                                  int32_t(origin++), {}});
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

bool is_op_char(char c) { return c != 0 && std::strchr("=<>!~+-*/%^&|@.,;:#$?'", c) != nullptr; }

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

void put_leaf(std::string& out, const TokenTree& t) {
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

void put_group_open(std::string& out, const TokenTree& t) {
  out.push_back(char(kGroupOpen));
  out.push_back(char(t.delimiter()));
  put_u32(out, t.span().raw());
}

void append_text(std::string& text, const TokenTree& t);

void append_stream_text(std::string& text, const TokenStream& s) {
  bool glue = true;
  for (const TokenTree& t : s) {
    if (!glue) text.push_back(' ');
    append_text(text, t);
    glue = t.is_punct() && t.spacing() == Spacing::Joint;
  }
}

void append_text(std::string& text, const TokenTree& t) {
  switch (t.kind()) {
    case TokenKind::Ident:
      if (t.is_raw()) text += "r#";
      text += t.text();
      break;
    case TokenKind::Punct:
    case TokenKind::Literal:
      text += t.text();
      break;
    case TokenKind::Group: {
      char open = '(', close = ')';
      if (t.delimiter() == Delimiter::Brace) { open = '{'; close = '}'; }
      if (t.delimiter() == Delimiter::Bracket) { open = '['; close = ']'; }
      text.push_back(open);
      append_stream_text(text, t.stream());
      text.push_back(close);
      break;
    }
  }
}

uint64_t mix(uint64_t h, uint64_t v) {
  h = (h ^ v) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

uint64_t hash_text(const std::string& s) {
  uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
  for (char c : s) h = (h ^ uint8_t(c)) * 0x100000001B3ull;
  return h;
}

// The encoder. The host rebuilds every created token it is sent, and that is most of the cost
// of an expansion that writes the same helper code into many clones; so content that the output
// holds more than once is sent once and referred to afterwards:
//  - a created group met again (same tokens, spans and origins) is saved by the host the first
//    time (SavedGroupOpen) and handed out again by number (TreeRef);
//  - a run of siblings met again is saved as a stream (RunOpen ... RunClose) and appended again
//    by number (RunRef). Runs end at the groups that are written out around shared content.
// Everything else goes as before: unchanged input trees as references, runs of call-site tokens
// as source text where the compiler's lexer gives them back unchanged, the rest record by record.
//
// Content is identified by hashes, computed once per stream object (a group shared between
// places is hashed once) and confirmed by comparison, so that equal hashes never merge different
// content.
class Encoder {
public:
  std::string run(const TokenStream& root) {
    const StreamData& top = data(root);
    count_groups(top);
    for (GroupShape& g : groups_) g.shared = g.count >= 2 && g.tokens >= kMinSharedTokens;
    count_runs(root);
    emit_stream(root);
    return std::move(out_);
  }

private:
  // Smallest shared group and run: referring costs the host about as much as rebuilding a few
  // tokens.
  static constexpr uint32_t kMinSharedTokens = 4;
  static constexpr size_t kMinSharedRun = 3;
  // Fewest tokens sent as one text: lexing a text has a fixed cost per call.
  static constexpr uint32_t kMinTextTokens = 8;

  // What the encoder knows of one stream object.
  struct StreamData {
    const TokenStream* stream = nullptr;
    uint64_t hash = 0;
    uint32_t tokens = 0;            // trees, nested ones included
    std::vector<uint64_t> hashes;   // per sibling
    std::vector<uint32_t> sizes;    // per sibling: its trees, nested ones included
    std::vector<int32_t> groups;    // per sibling: its GroupShape, -1 if not a created group
  };

  // One distinct created group of the output.
  struct GroupShape {
    const TokenTree* first = nullptr;
    const StreamData* contents = nullptr;
    uint32_t tokens = 0;
    uint32_t count = 0;
    int32_t saved = -1;  // the host's number for it, once sent
    bool shared = false;
    // Whether it holds a shared group, so that it is written out around its contents.
    int8_t structured = -1;
    int8_t textable = -1;
  };

  // One distinct run of siblings.
  struct RunShape {
    const TokenStream* stream;
    size_t begin, end;
    uint32_t count = 0;
    int32_t saved = -1;
  };

  // ---- content identity ------------------------------------------------------------------

  static uint64_t leaf_hash(const TokenTree& t) {
    if (t.origin() >= 0) return mix(1, uint64_t(t.origin()));
    uint64_t h = mix(uint64_t(t.kind()) + 2, t.span().raw());
    h = mix(h, uint64_t(t.is_raw()) | uint64_t(t.spacing()) << 1);
    return mix(h, hash_text(t.text()));
  }

  static bool created_group(const TokenTree& t) { return t.is_group() && t.origin() < 0; }

  // Exact comparison behind equal hashes: same tokens, spans, spacing and origins.
  static bool same_tree(const TokenTree& a, const TokenTree& b) {
    if (a.origin() != b.origin() || a.kind() != b.kind() || a.span() != b.span()) return false;
    if (a.origin() >= 0) return true;
    if (a.is_group()) {
      return a.delimiter() == b.delimiter() && a.close_span() == b.close_span() &&
             same_siblings(a.stream(), 0, a.stream().size(), b.stream(), 0);
    }
    return a.is_raw() == b.is_raw() && a.spacing() == b.spacing() && a.text() == b.text();
  }

  static bool same_siblings(const TokenStream& a, size_t begin, size_t end, const TokenStream& b,
                            size_t b_begin) {
    if (&a == &b && begin == b_begin) return true;
    if (b_begin + (end - begin) > b.size()) return false;
    for (size_t i = begin; i < end; ++i) {
      if (!same_tree(a[i], b[b_begin + i - begin])) return false;
    }
    return true;
  }

  // Hashes, sizes and group shapes of a stream's siblings, computed once per stream object.
  // Recursion enters created groups only, whose nesting the parsers and templates that made them
  // have bounded.
  const StreamData& data(const TokenStream& s) {
    auto known = streams_.find(&s);
    if (known != streams_.end()) return *known->second;
    auto d = std::make_unique<StreamData>();
    d->stream = &s;
    d->hash = 0x2545F4914F6CDD1Dull;
    d->hashes.reserve(s.size());
    d->sizes.reserve(s.size());
    d->groups.reserve(s.size());
    for (const TokenTree& t : s) {
      uint64_t h;
      uint32_t size = 1;
      int32_t group = -1;
      if (created_group(t)) {
        const StreamData& inner = data(t.stream());
        h = mix(mix(uint64_t(t.kind()) + 2, t.span().raw()),
                uint64_t(t.delimiter()) | uint64_t(t.close_span().raw()) << 8);
        h = mix(h, inner.hash);
        size += inner.tokens;
        group = intern_group(t, h, inner);
      } else {
        h = leaf_hash(t);
      }
      d->hashes.push_back(h);
      d->sizes.push_back(size);
      d->groups.push_back(group);
      d->hash = mix(d->hash, h);
      d->tokens += size;
    }
    return *streams_.emplace(&s, std::move(d)).first->second;
  }

  int32_t intern_group(const TokenTree& t, uint64_t h, const StreamData& inner) {
    auto range = group_index_.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
      if (same_tree(*groups_[it->second].first, t)) return int32_t(it->second);
    }
    GroupShape g;
    g.first = &t;
    g.contents = &inner;
    g.tokens = 1 + inner.tokens;
    group_index_.emplace(h, groups_.size());
    groups_.push_back(g);
    return int32_t(groups_.size() - 1);
  }

  // ---- counting --------------------------------------------------------------------------

  // How often each created group is met where the encoder writes: a group is entered the first
  // time only, as later occurrences are references (or small enough to be written again whole).
  void count_groups(const StreamData& d) {
    for (int32_t g : d.groups) {
      if (g >= 0 && ++groups_[g].count == 1) count_groups(*groups_[g].contents);
    }
  }

  bool structured(int32_t index) {
    GroupShape& g = groups_[index];
    if (g.structured < 0) {
      bool v = false;
      for (int32_t c : g.contents->groups) {
        if (c >= 0 && (groups_[c].shared || structured(c))) {
          v = true;
          break;
        }
      }
      g.structured = v;
    }
    return g.structured;
  }

  // A break between runs: a group written out around its contents.
  bool is_break(int32_t g) { return g >= 0 && !groups_[g].shared && structured(g); }

  RunShape* run_shape(const StreamData& d, size_t begin, size_t end, bool add) {
    uint64_t h = 0x51ED2701A3C9F45Bull;
    for (size_t i = begin; i < end; ++i) h = mix(h, d.hashes[i]);
    auto range = run_index_.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
      RunShape& r = runs_[it->second];
      if (r.end - r.begin == end - begin && same_siblings(*d.stream, begin, end, *r.stream, r.begin)) {
        return &r;
      }
    }
    if (!add) return nullptr;
    run_index_.emplace(h, runs_.size());
    runs_.push_back(RunShape{d.stream, begin, end});
    return &runs_.back();
  }

  // Counts the runs of every stream the encoder writes out, cut as `emit_stream` cuts them.
  void count_runs(const TokenStream& s) {
    const StreamData& d = data(s);
    size_t begin = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
      if (i < s.size() && !is_break(d.groups[i])) continue;
      if (i - begin >= kMinSharedRun) ++run_shape(d, begin, i, true)->count;
      if (i < s.size()) count_runs(s[i].stream());
      begin = i + 1;
    }
    for (size_t i = 0; i < s.size(); ++i) {
      // A shared group's contents are written once, as a stream of their own.
      const int32_t g = d.groups[i];
      if (g >= 0 && groups_[g].shared && groups_[g].first == &s[i]) count_runs(s[i].stream());
    }
  }

  // ---- writing ---------------------------------------------------------------------------

  void emit_stream(const TokenStream& s) {
    const StreamData& d = data(s);
    size_t begin = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
      if (i < s.size() && !is_break(d.groups[i])) continue;
      emit_run(d, begin, i);
      if (i < s.size()) {
        put_group_open(out_, s[i]);
        emit_stream(s[i].stream());
        out_.push_back(char(kGroupClose));
      }
      begin = i + 1;
    }
  }

  void emit_run(const StreamData& d, size_t begin, size_t end) {
    if (begin == end) return;
    RunShape* r = end - begin >= kMinSharedRun ? run_shape(d, begin, end, false) : nullptr;
    if (!r || r->count < 2) {
      emit_inline(d, begin, end);
      return;
    }
    if (r->saved >= 0) {
      out_.push_back(char(kRunRef));
      put_u32(out_, uint32_t(r->saved));
      return;
    }
    out_.push_back(char(kRunOpen));
    emit_inline(d, begin, end);
    out_.push_back(char(kRunClose));
    r->saved = int32_t(saved_runs_++);
  }

  // Whether a tree may go as (part of) a text: a call-site token that lexes back as itself, or a
  // created group of such tokens that holds nothing shared.
  bool textable(const TokenTree& t, int32_t group) {
    if (t.origin() >= 0 || !t.span().is_call_site()) return false;
    switch (t.kind()) {
      case TokenKind::Ident:
        return true;
      case TokenKind::Punct:
        return is_op_char(t.punct_char());
      case TokenKind::Literal:
        // A leading minus lexes as two tokens; anything else lexes back as one literal.
        return !t.text().empty() && t.text()[0] != '-';
      case TokenKind::Group: {
        if (t.delimiter() == Delimiter::None || !t.close_span().is_call_site()) return false;
        GroupShape& g = groups_[group];
        if (g.textable < 0) {
          bool v = !g.shared && !structured(group);
          if (v) {
            const StreamData& inner = *g.contents;
            std::vector<uint8_t> flags;
            textable_flags(inner, 0, inner.stream->size(), flags);
            for (uint8_t ok : flags) v = v && ok;
          }
          groups_[group].textable = v;
        }
        return groups_[group].textable;
      }
    }
    return false;
  }

  // Textability of each of the siblings [begin, end). A joint punctuation must be followed by
  // text for its spacing to survive, and must not open a comment: decided right to left.
  void textable_flags(const StreamData& d, size_t begin, size_t end, std::vector<uint8_t>& ok) {
    const TokenStream& s = *d.stream;
    ok.assign(end - begin, 0);
    bool next_ok = false;
    for (size_t i = end; i-- > begin;) {
      const TokenTree& c = s[i];
      bool v = textable(c, d.groups[i]);
      if (v && c.is_punct() && c.spacing() == Spacing::Joint) {
        v = i + 1 < end && next_ok &&
            !(c.punct_char() == '/' && (s[i + 1].is_punct('/') || s[i + 1].is_punct('*')));
      }
      ok[i - begin] = v;
      next_ok = v;
    }
  }

  // The siblings [begin, end) without runs: texts where long enough, references, records.
  void emit_inline(const StreamData& d, size_t begin, size_t end) {
    const TokenStream& s = *d.stream;
    std::vector<uint8_t> flags;
    textable_flags(d, begin, end, flags);
    size_t i = begin;
    while (i < end) {
      if (!flags[i - begin]) {
        emit_tree(s[i], d.groups[i]);
        ++i;
        continue;
      }
      size_t j = i;
      uint32_t tokens = 0;
      while (j < end && flags[j - begin]) tokens += d.sizes[j++];
      if (tokens >= kMinTextTokens) {
        text_.clear();
        bool glue = true;
        for (size_t k = i; k < j; ++k) {
          if (!glue) text_.push_back(' ');
          append_text(text_, s[k]);
          glue = s[k].is_punct() && s[k].spacing() == Spacing::Joint;
        }
        out_.push_back(char(kText));
        put_bytes(out_, text_);
      } else {
        for (size_t k = i; k < j; ++k) emit_tree(s[k], d.groups[k]);
      }
      i = j;
    }
  }

  void emit_tree(const TokenTree& t, int32_t group) {
    if (t.origin() >= 0) {
      out_.push_back(char(kInputRef));
      put_u32(out_, uint32_t(t.origin()));
      return;
    }
    if (group < 0) {
      if (t.is_literal() && is_plain_string(t.text())) {
        out_.push_back(char(kStrLiteral));
        put_u32(out_, t.span().raw());
        put_bytes(out_, std::string_view(t.text()).substr(1, t.text().size() - 2));
        return;
      }
      put_leaf(out_, t);
      return;
    }
    GroupShape& g = groups_[group];
    if (g.shared && g.saved >= 0) {
      out_.push_back(char(kTreeRef));
      put_u32(out_, uint32_t(g.saved));
      return;
    }
    const bool save = g.shared;
    out_.push_back(char(save ? kSavedGroupOpen : kGroupOpen));
    out_.push_back(char(t.delimiter()));
    put_u32(out_, t.span().raw());
    if (save) {
      emit_stream(t.stream());
    } else {
      const StreamData& inner = data(t.stream());
      emit_inline(inner, 0, t.stream().size());
    }
    out_.push_back(char(kGroupClose));
    if (save) groups_[group].saved = int32_t(saved_trees_++);
  }

  std::string out_;
  std::string text_;
  // Deques: references to an element stay valid while more are added.
  std::deque<GroupShape> groups_;
  std::deque<RunShape> runs_;
  std::unordered_multimap<uint64_t, size_t> group_index_;
  std::unordered_multimap<uint64_t, size_t> run_index_;
  std::unordered_map<const TokenStream*, std::unique_ptr<StreamData>> streams_;
  uint32_t saved_trees_ = 0;
  uint32_t saved_runs_ = 0;
};

struct Frame {
  const TokenStream* stream;
  size_t index;
};

// Depth-first without recursion: decoded input may nest arbitrarily deep.
template <class Visit>
void walk(const TokenStream& root, std::string& out, Visit&& visit) {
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

std::string encode(const TokenStream& stream) { return Encoder().run(stream); }

std::string encode_plain(const TokenStream& stream) {
  std::string out;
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
  return out;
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
    TokenStream out =
        run_entry(MacroId(macro_id), std::move(a->stream), std::move(i->stream));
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
