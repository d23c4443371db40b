//! `inherit_target` hands the helper module of the clone around it the whole function, printed
//! back from what it parsed. Here a hand-written `__kalvex` module stands in for the clone's:
//! its `inherit_target` keeps the function and records how it was printed.

/// Whitespace carries no meaning in a printed item, and rustc's printer places it by its own
/// rules: compare without it.
fn squeeze(s: &str) -> String {
    s.split_whitespace().collect()
}

mod everything {
    #[allow(unused_macros)]
    mod __kalvex {
        macro_rules! inherit_target {
            { $f:item } => {
                pub(crate) const PRINTED: &str = stringify!($f);
                $f
            };
        }
        pub(crate) use inherit_target;
    }

    #[kalvex::inherit_target]
    /// Adds the pair to the value.
    #[must_use]
    #[allow(clippy::needless_lifetimes)]
    pub(crate) unsafe extern "Rust" fn add<'a, T: Copy + From<u8> + std::ops::Add<Output = T>>(
        x: &'a T,
        (a, mut b): (u8, u8),
    ) -> T
    where
        T: Default,
    {
        #![allow(unused_mut)]
        *x + T::from(a) + T::from(b)
    }
}

#[test]
fn the_whole_function_is_forwarded() {
    assert_eq!(
        squeeze(everything::PRINTED),
        squeeze(
            r#"#[doc = " Adds the pair to the value."]
            #[must_use]
            #[allow(clippy::needless_lifetimes)]
            pub(crate) unsafe extern "Rust" fn add<'a, T: Copy + From<u8> + std::ops::Add<Output = T>>(
                x: &'a T,
                (a, mut b): (u8, u8),
            ) -> T
            where
                T: Default,
            {
                #![allow(unused_mut)]
                *x + T::from(a) + T::from(b)
            }"#
        )
    );
    // SAFETY: `add` has no safety requirement of its own; it is `unsafe` only to show that the
    // qualifier is forwarded.
    assert_eq!(unsafe { everything::add(&10u32, (1, 2)) }, 13);
}
