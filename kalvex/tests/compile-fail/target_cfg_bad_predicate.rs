// A predicate whose list contents are not meta items is refused at those contents, in the
// clone that rewrites it; the item under the attribute is not emitted.
use kalvex::{kalvex, target_cfg, target_cfg_attr, target_cfg_f};

#[kalvex(targets("x86_64+avx2"))]
pub fn in_target_cfg() -> u32 {
    #[target_cfg(all(1 + 2))]
    fn inner() -> u32 {
        1
    }
    0
}

#[kalvex(targets("x86_64+avx2"))]
pub fn nested_deeper() -> u32 {
    #[target_cfg_attr(any(unix, not(target_feature = "avx2", "sse")), inline)]
    fn inner() -> u32 {
        1
    }
    inner()
}

#[kalvex(targets("x86_64+avx2"))]
pub fn in_target_cfg_f() -> bool {
    target_cfg_f!(not(=))
}
