//! A description of what a macro of the table hands the compiler, token by token, for kalvex's
//! own golden expansion test (`kalvex/tests/golden.rs`). It runs the same bridge as the real
//! macros, in the same kind of call, so it sees exactly the trees the compiler would receive.

use proc_macro::{Delimiter, Literal, Spacing, Span, TokenStream, TokenTree};
use std::collections::HashMap;
use std::fmt::Write as _;

/// `ID (ARGS) {ITEM}` for an attribute macro, `ID {INPUT}` for a function-like one: expands macro
/// number ID of the table and gives a string literal with one line per output token: its kind,
/// text, spacing or delimiter, and where its span comes from (`call` and `mixed` for the call
/// and mixed sites, `in N` for the span of input tree N, counting trees depth-first from 0 across
/// ARGS then ITEM; `mixed@in N` for the mixed site located at input tree N).
pub fn dump(input: TokenStream) -> TokenStream {
    let mut trees = input.into_iter();
    let id: u32 = match trees.next() {
        Some(TokenTree::Literal(l)) => l.to_string().parse().expect("dump: macro number"),
        _ => panic!("dump: expected a macro number"),
    };
    let groups: Vec<TokenStream> = trees
        .map(|t| match t {
            TokenTree::Group(g) => g.stream(),
            _ => panic!("dump: expected groups"),
        })
        .collect();
    let (args, item) = match groups.len() {
        1 => (None, groups[0].clone()),
        2 => (Some(groups[0].clone()), groups[1].clone()),
        _ => panic!("dump: expected (ARGS) {{ITEM}} or {{INPUT}}"),
    };
    let mut spans = Spans::default();
    if let Some(args) = &args {
        spans.number(args.clone());
    }
    spans.number(item.clone());
    let out = crate::bridge::expand(id, args, item);
    let mut text = String::new();
    spans.describe(out, 0, &mut text);
    TokenTree::Literal(Literal::string(&text)).into()
}

/// Input spans by location, and the contexts of the call and mixed sites.
#[derive(Default)]
struct Spans {
    input: HashMap<String, usize>,
    count: usize,
}

/// A span's syntax context and location, from its debug form `#CTXT bytes(LO..HI)`.
fn parts(span: Span) -> (String, String) {
    let d = format!("{span:?}");
    match d.split_once(' ') {
        Some((ctxt, loc)) => (ctxt.to_string(), loc.to_string()),
        None => (String::new(), d),
    }
}

impl Spans {
    fn number(&mut self, stream: TokenStream) {
        for t in stream {
            let (_, loc) = parts(t.span());
            self.input.entry(loc).or_insert(self.count);
            self.count += 1;
            if let TokenTree::Group(g) = t {
                self.number(g.stream());
            }
        }
    }

    fn kind(&self, span: Span) -> String {
        let (ctxt, loc) = parts(span);
        let (call_ctxt, call_loc) = parts(Span::call_site());
        let (mixed_ctxt, _) = parts(Span::mixed_site());
        let site = if ctxt == call_ctxt {
            ""
        } else if ctxt == mixed_ctxt {
            "mixed"
        } else {
            "?"
        };
        let at = match self.input.get(&loc) {
            Some(n) if ctxt != call_ctxt && ctxt != mixed_ctxt => return format!("in {n}"),
            Some(n) => format!("in {n}"),
            None if loc == call_loc => {
                return if site.is_empty() { "call".into() } else { site.into() }
            }
            None => "elsewhere".into(),
        };
        if site.is_empty() {
            format!("call@{at}")
        } else {
            format!("{site}@{at}")
        }
    }

    fn describe(&self, stream: TokenStream, depth: usize, out: &mut String) {
        for t in stream {
            for _ in 0..depth {
                out.push_str("  ");
            }
            let span = self.kind(t.span());
            match t {
                TokenTree::Ident(i) => {
                    let _ = writeln!(out, "ident {i} @{span}");
                }
                TokenTree::Punct(p) => {
                    let spacing = if p.spacing() == Spacing::Joint { "joint" } else { "alone" };
                    let _ = writeln!(out, "punct {} {spacing} @{span}", p.as_char());
                }
                TokenTree::Literal(l) => {
                    let _ = writeln!(out, "literal {l} @{span}");
                }
                TokenTree::Group(g) => {
                    let (open, close) = match g.delimiter() {
                        Delimiter::Parenthesis => ("(", ")"),
                        Delimiter::Brace => ("{", "}"),
                        Delimiter::Bracket => ("[", "]"),
                        Delimiter::None => ("none-group", "end-none"),
                    };
                    let _ = writeln!(out, "{open} @{span}");
                    self.describe(g.stream(), depth + 1, out);
                    for _ in 0..depth {
                        out.push_str("  ");
                    }
                    let _ = writeln!(out, "{close}");
                }
            }
        }
    }
}
