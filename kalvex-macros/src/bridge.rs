//! The Rust half of the bridge: flattens `proc_macro` token streams into the byte format that the
//! C++ core reads, calls it through one C function, and rebuilds `proc_macro` tokens from its
//! answer. Input trees are kept in a table so that a tree the core hands back unchanged is
//! returned as the compiler's own handle, not rebuilt.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::fmt::Write as _;
use std::str::FromStr;

#[repr(C)]
struct KalvexBuffer {
    ptr: *mut u8,
    len: usize,
    status: u32,
}

extern "C" {
    fn kalvex_expand(
        macro_id: u32,
        args: *const u8,
        args_len: usize,
        item: *const u8,
        item_len: usize,
    ) -> KalvexBuffer;
    fn kalvex_free(buffer: KalvexBuffer);
}

const IDENT: u8 = 0;
const PUNCT: u8 = 1;
const LITERAL: u8 = 2;
const GROUP_OPEN: u8 = 3;
const GROUP_CLOSE: u8 = 4;
const INPUT_REF: u8 = 5;
const TEXT: u8 = 6;

const CALL_SITE: u32 = 0xFFFF_FFFF;
const MIXED_SITE: u32 = 0xFFFF_FFFE;
const MIXED_LOCATED: u32 = 0x8000_0000;

/// The host's side of one call: input spans and trees by number.
#[derive(Default)]
struct Tables {
    spans: Vec<Span>,
    trees: Vec<TokenTree>,
}

impl Tables {
    fn span(&mut self, span: Span) -> u32 {
        self.spans.push(span);
        (self.spans.len() - 1) as u32
    }

    fn flatten(&mut self, stream: TokenStream, out: &mut Vec<u8>) {
        for tree in stream {
            self.trees.push(tree.clone());
            match tree {
                TokenTree::Ident(ident) => {
                    out.push(IDENT);
                    let mut text = String::new();
                    let _ = write!(text, "{ident}");
                    let (raw, name) = match text.strip_prefix("r#") {
                        Some(name) => (1u8, name),
                        None => (0u8, text.as_str()),
                    };
                    out.push(raw);
                    let span = self.span(ident.span());
                    put_u32(out, span);
                    put_bytes(out, name.as_bytes());
                }
                TokenTree::Punct(punct) => {
                    out.push(PUNCT);
                    out.push(punct.as_char() as u8);
                    out.push(u8::from(punct.spacing() == Spacing::Joint));
                    let span = self.span(punct.span());
                    put_u32(out, span);
                }
                TokenTree::Literal(lit) => {
                    out.push(LITERAL);
                    let span = self.span(lit.span());
                    put_u32(out, span);
                    let mut text = String::new();
                    let _ = write!(text, "{lit}");
                    put_bytes(out, text.as_bytes());
                }
                TokenTree::Group(group) => {
                    out.push(GROUP_OPEN);
                    out.push(match group.delimiter() {
                        Delimiter::Parenthesis => 0,
                        Delimiter::Brace => 1,
                        Delimiter::Bracket => 2,
                        Delimiter::None => 3,
                    });
                    let span = self.span(group.span());
                    put_u32(out, span);
                    let close = self.span(group.span_close());
                    put_u32(out, close);
                    self.flatten(group.stream(), out);
                    out.push(GROUP_CLOSE);
                }
            }
        }
    }

    fn resolve(&self, raw: u32) -> Span {
        match raw {
            CALL_SITE => Span::call_site(),
            MIXED_SITE => Span::mixed_site(),
            r if r & MIXED_LOCATED != 0 => {
                Span::mixed_site().located_at(self.spans[(r & !MIXED_LOCATED) as usize])
            }
            r => self.spans[r as usize],
        }
    }

    fn rebuild(&self, buf: &[u8]) -> TokenStream {
        let mut r = Reader { buf, pos: 0 };
        // One builder per open group: pending trees, and finished streams (from text records).
        let mut stack: Vec<(Delimiter, Span, Builder)> = Vec::new();
        let mut top = Builder::default();
        while r.pos < buf.len() {
            let tag = r.u8();
            let tree = match tag {
                IDENT => {
                    let raw = r.u8() != 0;
                    let span = self.resolve(r.u32());
                    let name = r.str();
                    Some(TokenTree::Ident(if raw {
                        Ident::new_raw(name, span)
                    } else {
                        Ident::new(name, span)
                    }))
                }
                PUNCT => {
                    let ch = r.u8() as char;
                    let spacing = if r.u8() != 0 { Spacing::Joint } else { Spacing::Alone };
                    let mut p = Punct::new(ch, spacing);
                    p.set_span(self.resolve(r.u32()));
                    Some(TokenTree::Punct(p))
                }
                LITERAL => {
                    let span = self.resolve(r.u32());
                    let text = r.str();
                    let mut lit = Literal::from_str(text).unwrap_or_else(|_| {
                        panic!("kalvex: internal error: `{text}` is not a literal")
                    });
                    lit.set_span(span);
                    Some(TokenTree::Literal(lit))
                }
                GROUP_OPEN => {
                    let delim = match r.u8() {
                        0 => Delimiter::Parenthesis,
                        1 => Delimiter::Brace,
                        2 => Delimiter::Bracket,
                        _ => Delimiter::None,
                    };
                    let span = self.resolve(r.u32());
                    stack.push((delim, span, Builder::default()));
                    None
                }
                GROUP_CLOSE => {
                    let (delim, span, builder) = stack.pop().expect("kalvex: unbalanced output");
                    let mut g = Group::new(delim, builder.finish());
                    g.set_span(span);
                    Some(TokenTree::Group(g))
                }
                INPUT_REF => Some(self.trees[r.u32() as usize].clone()),
                TEXT => {
                    let text = r.str();
                    let stream = TokenStream::from_str(text).unwrap_or_else(|_| {
                        panic!("kalvex: internal error: generated text does not lex: {text}")
                    });
                    let b = stack.last_mut().map(|s| &mut s.2).unwrap_or(&mut top);
                    b.stream(stream);
                    None
                }
                _ => panic!("kalvex: internal error: malformed output buffer"),
            };
            if let Some(tree) = tree {
                stack.last_mut().map(|s| &mut s.2).unwrap_or(&mut top).trees.push(tree);
            }
        }
        assert!(stack.is_empty(), "kalvex: unbalanced output");
        top.finish()
    }
}

#[derive(Default)]
struct Builder {
    trees: Vec<TokenTree>,
    streams: Vec<TokenStream>,
}

impl Builder {
    fn stream(&mut self, s: TokenStream) {
        if !self.trees.is_empty() {
            self.streams.push(self.trees.drain(..).collect());
        }
        self.streams.push(s);
    }

    fn finish(mut self) -> TokenStream {
        if self.streams.is_empty() {
            return self.trees.into_iter().collect();
        }
        if !self.trees.is_empty() {
            self.streams.push(self.trees.into_iter().collect());
        }
        self.streams.into_iter().collect()
    }
}

struct Reader<'a> {
    buf: &'a [u8],
    pos: usize,
}

impl<'a> Reader<'a> {
    fn u8(&mut self) -> u8 {
        let v = self.buf[self.pos];
        self.pos += 1;
        v
    }
    fn u32(&mut self) -> u32 {
        let b = &self.buf[self.pos..self.pos + 4];
        self.pos += 4;
        u32::from_le_bytes([b[0], b[1], b[2], b[3]])
    }
    fn str(&mut self) -> &'a str {
        let len = self.u32() as usize;
        let bytes = &self.buf[self.pos..self.pos + len];
        self.pos += len;
        std::str::from_utf8(bytes).expect("kalvex: internal error: output is not UTF-8")
    }
}

fn put_u32(out: &mut Vec<u8>, v: u32) {
    out.extend_from_slice(&v.to_le_bytes());
}

fn put_bytes(out: &mut Vec<u8>, b: &[u8]) {
    put_u32(out, b.len() as u32);
    out.extend_from_slice(b);
}

/// Runs macro number `id` of the table on its input streams (`args` is `None` for function-like
/// macros). A failure of the expansion becomes a panic carrying the core's message.
pub fn expand(id: u32, args: Option<TokenStream>, item: TokenStream) -> TokenStream {
    let mut tables = Tables::default();
    let mut args_buf = Vec::new();
    if let Some(args) = args {
        tables.flatten(args, &mut args_buf);
    }
    let mut item_buf = Vec::with_capacity(1024);
    tables.flatten(item, &mut item_buf);

    // SAFETY: the buffers outlive the call; the core copies what it keeps and returns a buffer
    // that it allocated and that we give back to it exactly once.
    let result = unsafe {
        kalvex_expand(id, args_buf.as_ptr(), args_buf.len(), item_buf.as_ptr(), item_buf.len())
    };
    let bytes: Vec<u8> = if result.ptr.is_null() {
        Vec::new()
    } else {
        // SAFETY: ptr/len describe the core's live allocation.
        unsafe { std::slice::from_raw_parts(result.ptr, result.len) }.to_vec()
    };
    let status = result.status;
    // SAFETY: returned exactly once, as received.
    unsafe { kalvex_free(result) };
    match status {
        0 => tables.rebuild(&bytes),
        1 => panic!("{}", String::from_utf8_lossy(&bytes)),
        _ => panic!("kalvex: out of memory while expanding the macro"),
    }
}
