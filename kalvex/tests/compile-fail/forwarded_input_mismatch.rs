// Input that the helper macro's pattern refuses is reported by the compiler, at the user's
// own token: the forwarding form keeps the spans of what it forwards.
pub mod clone {
    #[allow(unused)]
    mod __kalvex {
        macro_rules! target_cfg_f {
            { $cfg:meta } => { true };
        }
        pub(crate) use target_cfg_f;
    }

    pub fn f() -> bool {
        kalvex::target_cfg_f!(target_feature = "avx", unix)
    }
}
