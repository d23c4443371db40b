// `selected_target!` takes no input: the forwarding form reports the first token itself, so
// that nothing reaches the helper module.
pub mod clone {
    #[allow(unused)]
    mod __kalvex {
        macro_rules! selected_target {
            {} => { () }
        }
        pub(crate) use selected_target;
    }

    pub fn f() {
        let _ = kalvex::selected_target!(x);
    }
}
