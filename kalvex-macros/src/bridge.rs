//! The Rust half of the bridge: flattens `proc_macro` token streams into the byte format that the
//! C++ core reads, calls it through one C function, and rebuilds `proc_macro` tokens from its
//! answer (format: cpp/src/bridge.hpp). Input trees are kept in a table so that a tree the core
//! hands back unchanged is returned as the compiler's own handle, not rebuilt.
//!
//! This code runs unoptimised in a debug build of the user's crate, so it does little per token:
//! records are written and read with plain byte operations, and whatever can be decided once is
//! decided in the (optimised) core.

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
const STR_LITERAL: u8 = 7;
const GROUP_WITHHELD: u8 = 8;
const TEXT_REF: u8 = 9;
const WITHHELD_RUN: u8 = 10;

/// The attribute macros whose item is a function: `kalvex`, `target`, `inherit_target`. The core
/// reads the body of their function only for the inner attributes at its top, so the groups
/// nested in the body are sent withheld (GROUP_WITHHELD, contents not sent), and a body without
/// attributes at its top is withheld whole. Turning a long body into bridge records would
/// otherwise be most of the cost of such a call, and all of it for tokens that go back
/// unchanged.
const FN_ITEM_MACROS: [u32; 3] =
    [crate::macro_id::KALVEX, crate::macro_id::TARGET, crate::macro_id::INHERIT_TARGET];

const CALL_SITE: u32 = 0xFFFF_FFFF;
const MIXED_SITE: u32 = 0xFFFF_FFFE;
const MIXED_LOCATED: u32 = 0x8000_0000;

/// The host's side of one call: input spans and trees by number.
#[derive(Default)]
struct Tables {
    spans: Vec<Span>,
    trees: Vec<TokenTree>,
    /// The trees of a function body after its leading attributes (WITHHELD_RUN), by the number
    /// of the one tree that stands for them all.
    run: Option<(u32, Vec<TokenTree>)>,
    /// Reused for the text of every identifier and literal.
    text: String,
}

impl Tables {
    fn span(&mut self, span: Span) -> [u8; 4] {
        let n = self.spans.len() as u32;
        self.spans.push(span);
        n.to_le_bytes()
    }

    /// Flattens a function item: everything as `flatten` does, except the groups nested in its
    /// body (the brace group that ends the item), which are withheld, but for the brackets of
    /// attributes (`#[...]`, `#![...]`) written at the top of the body. A body that does not
    /// start with an attribute is withheld whole. An item that does not end with a brace group
    /// (a body from a `$body:block` fragment, no body at all) is flattened whole.
    fn flatten_fn_item(&mut self, item: TokenStream, out: &mut Vec<u8>) {
        let trees: Vec<TokenTree> = item.into_iter().collect();
        let body = match trees.last() {
            Some(TokenTree::Group(g)) if g.delimiter() == Delimiter::Brace => trees.len() - 1,
            _ => trees.len(),
        };
        for (i, tree) in trees.into_iter().enumerate() {
            match tree {
                TokenTree::Group(group) if i == body && starts_without_attribute(&group) => {
                    // Nothing in it for the core to read: the whole body is withheld.
                    self.withheld_group(group, out);
                }
                TokenTree::Group(group) if i == body => {
                    let inner = self.group_open(&group, out);
                    self.trees.push(TokenTree::Group(group));
                    self.flatten_body(inner, out);
                    out.push(GROUP_CLOSE);
                }
                tree => self.tree(tree, out),
            }
        }
    }

    /// A GROUP_WITHHELD record: the group stands for itself, its contents are not sent.
    fn withheld_group(&mut self, group: Group, out: &mut Vec<u8>) {
        let (delim, s, c) = self.group_head(&group);
        out.extend_from_slice(&[
            GROUP_WITHHELD,
            delim,
            s[0],
            s[1],
            s[2],
            s[3],
            c[0],
            c[1],
            c[2],
            c[3],
        ]);
        self.trees.push(TokenTree::Group(group));
    }

    /// The core reads the attributes at the top of the body, and nothing after them: from the
    /// first tree that is not part of one (an attribute's `#`, `!` or brackets), the rest of the
    /// body is one WITHHELD_RUN record, kept here as it came.
    fn flatten_body(&mut self, body: TokenStream, out: &mut Vec<u8>) {
        let mut after_pound = false;
        let mut trees = body.into_iter();
        while let Some(tree) = trees.next() {
            let pound = matches!(&tree, TokenTree::Punct(p) if p.as_char() == '#' || (after_pound && p.as_char() == '!'));
            let brackets = after_pound
                && matches!(&tree, TokenTree::Group(g) if g.delimiter() == Delimiter::Bracket);
            if !pound && !brackets {
                let s = self.span(tree.span());
                out.extend_from_slice(&[WITHHELD_RUN, s[0], s[1], s[2], s[3]]);
                let mut rest = vec![tree];
                rest.extend(trees);
                self.run = Some((self.trees.len() as u32, rest));
                // The run's number in the table; never read.
                self.trees.push(TokenTree::Punct(Punct::new('#', Spacing::Alone)));
                return;
            }
            match tree {
                TokenTree::Group(group)
                    if !(after_pound && group.delimiter() == Delimiter::Bracket) =>
                {
                    self.withheld_group(group, out);
                }
                tree => self.tree(tree, out),
            }
            after_pound = pound;
        }
    }

    fn group_head(&mut self, group: &Group) -> (u8, [u8; 4], [u8; 4]) {
        let delim = match group.delimiter() {
            Delimiter::Parenthesis => 0,
            Delimiter::Brace => 1,
            Delimiter::Bracket => 2,
            Delimiter::None => 3,
        };
        let s = self.span(group.span());
        let c = self.span(group.span_close());
        (delim, s, c)
    }

    /// Writes a group's opening record and returns its contents.
    fn group_open(&mut self, group: &Group, out: &mut Vec<u8>) -> TokenStream {
        let (delim, s, c) = self.group_head(group);
        out.extend_from_slice(&[GROUP_OPEN, delim, s[0], s[1], s[2], s[3], c[0], c[1], c[2], c[3]]);
        group.stream()
    }

    fn flatten(&mut self, stream: TokenStream, out: &mut Vec<u8>) {
        for tree in stream {
            self.tree(tree, out);
        }
    }

    fn tree(&mut self, tree: TokenTree, out: &mut Vec<u8>) {
        {
            match tree {
                TokenTree::Ident(ident) => {
                    self.text.clear();
                    let _ = write!(self.text, "{ident}");
                    let (raw, name) = match self.text.strip_prefix("r#") {
                        Some(name) => (1u8, name),
                        None => (0u8, self.text.as_str()),
                    };
                    let n = self.spans.len() as u32;
                    let s = n.to_le_bytes();
                    let l = (name.len() as u32).to_le_bytes();
                    out.extend_from_slice(&[
                        IDENT, raw, s[0], s[1], s[2], s[3], l[0], l[1], l[2], l[3],
                    ]);
                    out.extend_from_slice(name.as_bytes());
                    self.spans.push(ident.span());
                    self.trees.push(TokenTree::Ident(ident));
                }
                TokenTree::Punct(punct) => {
                    let s = self.span(punct.span());
                    let joint = (punct.spacing() == Spacing::Joint) as u8;
                    out.extend_from_slice(&[
                        PUNCT,
                        punct.as_char() as u8,
                        joint,
                        s[0],
                        s[1],
                        s[2],
                        s[3],
                    ]);
                    self.trees.push(TokenTree::Punct(punct));
                }
                TokenTree::Literal(lit) => {
                    self.text.clear();
                    let _ = write!(self.text, "{lit}");
                    let s = self.span(lit.span());
                    let l = (self.text.len() as u32).to_le_bytes();
                    out.extend_from_slice(&[
                        LITERAL, s[0], s[1], s[2], s[3], l[0], l[1], l[2], l[3],
                    ]);
                    out.extend_from_slice(self.text.as_bytes());
                    self.trees.push(TokenTree::Literal(lit));
                }
                TokenTree::Group(group) => {
                    let inner = self.group_open(&group, out);
                    // The tree is numbered before its contents (record order), and kept as it
                    // came: no clone of the compiler's handle.
                    self.trees.push(TokenTree::Group(group));
                    self.flatten(inner, out);
                    out.push(GROUP_CLOSE);
                }
            }
        }
    }

    fn resolve(&self, raw: u32, call_site: Span) -> Span {
        match raw {
            CALL_SITE => call_site,
            MIXED_SITE => Span::mixed_site(),
            r if r & MIXED_LOCATED != 0 => {
                Span::mixed_site().located_at(self.spans[(r & !MIXED_LOCATED) as usize])
            }
            r => self.spans[r as usize],
        }
    }

    fn rebuild(&self, buf: &[u8]) -> TokenStream {
        let call_site = Span::call_site();
        let mut r = Reader { buf, pos: 0 };
        // The builder of the innermost open group; the enclosing ones wait on the stack.
        let mut cur = Builder::default();
        let mut stack: Vec<Open> = Vec::new();
        // Every text's tokens, for the references to it: lexed once, handed out again.
        let mut texts: Vec<TokenStream> = Vec::new();
        while r.pos < buf.len() {
            let tag = r.u8();
            match tag {
                IDENT => {
                    let raw = r.u8() != 0;
                    let span = self.resolve(r.u32(), call_site);
                    let name = r.str();
                    let ident =
                        if raw { Ident::new_raw(name, span) } else { Ident::new(name, span) };
                    cur.trees.push(TokenTree::Ident(ident));
                }
                PUNCT => {
                    let ch = r.u8() as char;
                    let spacing = if r.u8() != 0 { Spacing::Joint } else { Spacing::Alone };
                    let mut p = Punct::new(ch, spacing);
                    p.set_span(self.resolve(r.u32(), call_site));
                    cur.trees.push(TokenTree::Punct(p));
                }
                LITERAL => {
                    let span = self.resolve(r.u32(), call_site);
                    let text = r.str();
                    let mut lit = Literal::from_str(text).unwrap_or_else(|_| {
                        panic!("kalvex: internal error: `{text}` is not a literal")
                    });
                    lit.set_span(span);
                    cur.trees.push(TokenTree::Literal(lit));
                }
                STR_LITERAL => {
                    let span = self.resolve(r.u32(), call_site);
                    let mut lit = Literal::string(r.str());
                    lit.set_span(span);
                    cur.trees.push(TokenTree::Literal(lit));
                }
                GROUP_OPEN => {
                    let delim = match r.u8() {
                        0 => Delimiter::Parenthesis,
                        1 => Delimiter::Brace,
                        2 => Delimiter::Bracket,
                        _ => Delimiter::None,
                    };
                    let span = self.resolve(r.u32(), call_site);
                    let outer = std::mem::take(&mut cur);
                    stack.push(Open { delim, span, outer });
                }
                GROUP_CLOSE => {
                    let open = stack.pop().expect("kalvex: unbalanced output");
                    let inner = std::mem::replace(&mut cur, open.outer).finish();
                    let mut g = Group::new(open.delim, inner);
                    g.set_span(open.span);
                    cur.trees.push(TokenTree::Group(g));
                }
                INPUT_REF => {
                    let n = r.u32();
                    match &self.run {
                        Some((at, run)) if *at == n => cur.trees.extend(run.iter().cloned()),
                        _ => cur.trees.push(self.trees[n as usize].clone()),
                    }
                }
                TEXT => {
                    let text = r.str();
                    let stream = TokenStream::from_str(text).unwrap_or_else(|_| {
                        panic!("kalvex: internal error: generated text does not lex: {text}")
                    });
                    texts.push(stream.clone());
                    cur.stream(stream);
                }
                TEXT_REF => {
                    let stream = texts[r.u32() as usize].clone();
                    cur.stream(stream);
                }
                _ => panic!("kalvex: internal error: malformed output buffer"),
            }
        }
        assert!(stack.is_empty(), "kalvex: unbalanced output");
        cur.finish()
    }
}

/// Whether a function body certainly does not start with an attribute, told from its source
/// text: walking its trees would make the compiler convert every one of them, only to find the
/// first. The text is the text of the trees only for a group as the compiler's parser made it,
/// the one kind whose delimiters have spans of their own (a group that a macro built has one
/// span for both), and but for the substitutions of a `macro_rules!` transcription, which start
/// with `$`. Whatever is unclear answers no (no source, a `#`, `$`, `/` or non-ASCII character
/// first, an empty body), and the body is walked.
fn starts_without_attribute(body: &Group) -> bool {
    if body.span_open().source_text().as_deref() != Some("{")
        || body.span_close().source_text().as_deref() != Some("}")
    {
        return false;
    }
    let Some(text) = body.span().source_text() else { return false };
    let Some(inner) = text.strip_prefix('{') else { return false };
    // The language's ASCII whitespace; a non-ASCII character (which may be whitespace too)
    // answers no.
    match inner.bytes().find(|b| !matches!(b, b' ' | b'\t' | b'\n' | b'\r' | 0x0B | 0x0C)) {
        Some(b) => b.is_ascii_graphic() && !matches!(b, b'#' | b'$' | b'/' | b'}'),
        None => false,
    }
}

/// An open group of the answer, and the builder it interrupted.
struct Open {
    delim: Delimiter,
    span: Span,
    outer: Builder,
}

/// Trees not yet made into a stream, and finished streams (texts) in order.
#[derive(Default)]
struct Builder {
    trees: Vec<TokenTree>,
    streams: Vec<TokenStream>,
}

impl Builder {
    fn stream(&mut self, s: TokenStream) {
        if !self.trees.is_empty() {
            let trees = std::mem::take(&mut self.trees);
            self.streams.push(trees.into_iter().collect());
        }
        self.streams.push(s);
    }

    fn finish(mut self) -> TokenStream {
        if self.streams.is_empty() {
            return self.trees.into_iter().collect();
        }
        // One text and the trees after it (a clone's body: its helper module, then the body):
        // the trees go onto the text in one call to the compiler, not two.
        if self.streams.len() == 1 && !self.trees.is_empty() {
            let mut stream = self.streams.pop().unwrap();
            stream.extend(self.trees);
            return stream;
        }
        if !self.trees.is_empty() {
            self.streams.push(self.trees.into_iter().collect());
        }
        if self.streams.len() == 1 {
            return self.streams.pop().unwrap();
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
        let p = self.pos;
        let b = self.buf;
        self.pos = p + 4;
        u32::from(b[p])
            | u32::from(b[p + 1]) << 8
            | u32::from(b[p + 2]) << 16
            | u32::from(b[p + 3]) << 24
    }
    fn str(&mut self) -> &'a str {
        let len = self.u32() as usize;
        let bytes = &self.buf[self.pos..self.pos + len];
        self.pos += len;
        std::str::from_utf8(bytes).expect("kalvex: internal error: output is not UTF-8")
    }
}

/// Runs macro number `id` of the table on its input streams (`args` is `None` for function-like
/// macros). A failure of the expansion becomes a panic carrying the core's message.
pub fn expand(id: u32, args: Option<TokenStream>, item: TokenStream) -> TokenStream {
    let mut tables = Tables::default();
    let mut args_buf = Vec::new();
    if let Some(args) = args {
        tables.flatten(args, &mut args_buf);
    }
    let mut item_buf = Vec::with_capacity(4096);
    if FN_ITEM_MACROS.contains(&id) {
        tables.flatten_fn_item(item, &mut item_buf);
    } else {
        tables.flatten(item, &mut item_buf);
    }

    // SAFETY: the buffers outlive the call; the core copies what it keeps and returns a buffer
    // that it allocated and that the guard gives back to it exactly once.
    let answer = Answer(unsafe {
        kalvex_expand(id, args_buf.as_ptr(), args_buf.len(), item_buf.as_ptr(), item_buf.len())
    });
    let bytes = answer.bytes();
    match answer.0.status {
        0 => tables.rebuild(bytes),
        1 => panic!("{}", String::from_utf8_lossy(bytes)),
        _ => panic!("kalvex: out of memory while expanding the macro"),
    }
}

/// The core's answer, given back to it when dropped (also when rebuilding it panics).
struct Answer(KalvexBuffer);

impl Answer {
    fn bytes(&self) -> &[u8] {
        if self.0.ptr.is_null() {
            return &[];
        }
        // SAFETY: ptr/len describe the core's live allocation, which lives as long as `self`.
        unsafe { std::slice::from_raw_parts(self.0.ptr, self.0.len) }
    }
}

impl Drop for Answer {
    fn drop(&mut self) {
        let buffer = KalvexBuffer { ptr: self.0.ptr, len: self.0.len, status: self.0.status };
        // SAFETY: given back exactly once, as received.
        unsafe { kalvex_free(buffer) };
    }
}
