//! Versioned functions written directly and by `macro_rules!`, under every dispatcher.
#![deny(warnings)]

use kalvex::{kalvex, match_target, selected_target};

/// Written directly, default dispatcher.
#[kalvex(targets("x86_64+avx2+fma", "x86_64+sse4.1"))]
pub fn sum(v: &[f32]) -> f32 {
    v.iter().sum()
}

#[kalvex(targets("x86_64+avx2+fma", "x86_64+sse4.1"), dispatcher = "static")]
pub fn static_double(x: u32) -> u32 {
    x * 2
}

#[kalvex(targets("x86_64+avx2+fma", "x86_64+sse4.1"), dispatcher = "direct")]
pub fn direct_double(x: u32) -> u32 {
    x * 2
}

#[kalvex(targets("x86_64+avx2+fma", "x86_64+sse4.1"), dispatcher = "indirect")]
pub fn indirect_double(x: u32) -> u32 {
    x * 2
}

/// The target the clone that runs was built for.
#[kalvex(targets("x86_64+avx2+fma", "x86_64+sse4.1"))]
pub fn level() -> u32 {
    let _features = selected_target!();
    match_target! {
        "x86_64+avx2+fma" => 2,
        "x86_64+sse4.1" => 1,
        _ => 0,
    }
}

/// The same functions, written by a macro: one per dispatcher.
macro_rules! versioned {
    ($($name:ident => $dispatcher:literal),* $(,)?) => {
        $(
            #[kalvex(targets("x86_64+avx2+fma", "x86_64+sse4.1"), dispatcher = $dispatcher)]
            pub fn $name<'a>(v: &'a [u32]) -> u32 {
                match_target! {
                    "x86_64+avx2+fma" => v.iter().sum::<u32>() + 200,
                    "x86_64+sse4.1" => v.iter().sum::<u32>() + 100,
                    _ => v.iter().sum(),
                }
            }
        )*
    };
}
versioned! {
    macro_default => "default",
    macro_static => "static",
    macro_direct => "direct",
    macro_indirect => "indirect",
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn every_function_runs() {
        assert_eq!(sum(&[1.0, 2.0]), 3.0);
        for f in [static_double, direct_double, indirect_double] {
            assert_eq!(f(21), 42);
        }
        // Built for this CPU, which has the first target's features: the default clone, built
        // with them, runs and sees them.
        let expected =
            if cfg!(all(target_feature = "avx2", target_feature = "fma")) { 2 } else { 0 };
        assert_eq!(level(), expected);
        for f in [macro_default, macro_static, macro_direct, macro_indirect] {
            assert_eq!(f(&[1, 2]) % 100, 3);
        }
    }
}
