//! Helpers shared by the end-to-end tests.

/// The name of the clone whose body is running: the function enclosing a marker item.
macro_rules! clone_name {
    () => {{
        fn marker() {}
        let path = std::any::type_name_of_val(&marker);
        let mut parts = path.rsplit("::");
        parts.next();
        parts.next().unwrap()
    }};
}
