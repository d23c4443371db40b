//! Sets of CPU features, as the code that kalvex generates names them.
//!
//! Inside a versioned function, `selected_target!()` evaluates to a [`TargetFeatures`]: the
//! features enabled for the whole compilation together with the features of the clone that is
//! running. This module is that value's home; it is small on purpose.

use std::borrow::Cow;
use std::fmt;

/// A set of CPU feature names, such as `"avx"` or `"sse4.1"`.
///
/// Names are the ones `#[target_feature(enable = "...")]` and `cfg(target_feature = "...")`
/// use; the set does not check them against any list, so it can hold any name. It keeps its
/// names sorted (by byte value) and without duplicates, which makes equality, [`iter`] and
/// [`Display`](fmt::Display) independent of the order in which names were added.
///
/// The value is cheap: the sets that generated code builds (the compilation's features, and a
/// clone's features, already written in sorted order) borrow static data and allocate nothing;
/// only a union that neither side already contains, or names given out of order, allocate.
///
/// ```
/// // What `selected_target!()` expands to in the clone for x86_64+avx+sse4.1:
/// let selected = kalvex::target_features::TargetFeatures::enabled_for_target()
///     .with(kalvex::target_features::target_features!("avx", "sse4.1"));
/// assert!(selected.contains("avx"));
/// assert!(selected.contains("sse4.1"));
/// ```
///
/// [`iter`]: TargetFeatures::iter
#[derive(Clone, PartialEq, Eq, Hash, Default)]
pub struct TargetFeatures {
    // Sorted by byte value, no duplicates.
    names: Cow<'static, [&'static str]>,
}

impl TargetFeatures {
    /// The features enabled for the compilation of this crate: those for which
    /// `cfg!(target_feature = "...")` holds, among the features that this library knows for the
    /// target architecture (the stable target features of x86/x86_64, aarch64, loongarch,
    /// s390x, RISC-V and WebAssembly, and the common ones of arm and PowerPC). Features implied
    /// by an enabled feature are enabled too, as rustc reports them.
    ///
    /// The result is fixed when the crate is compiled (by `-C target-cpu` and
    /// `-C target-feature`); it is not a run-time detection of the CPU.
    ///
    /// ```
    /// use kalvex::target_features::TargetFeatures;
    ///
    /// let enabled = TargetFeatures::enabled_for_target();
    /// assert_eq!(enabled.contains("sse2"), cfg!(target_feature = "sse2"));
    /// ```
    pub fn enabled_for_target() -> TargetFeatures {
        TargetFeatures { names: Cow::Borrowed(ENABLED) }
    }

    /// The union of `self` and `other`.
    ///
    /// Allocates only when each side holds a name that the other lacks.
    ///
    /// ```
    /// use kalvex::target_features::target_features;
    ///
    /// let both = target_features!("avx", "sse4.1").with(target_features!("avx2", "avx"));
    /// assert_eq!(both, target_features!("avx", "avx2", "sse4.1"));
    /// ```
    pub fn with(self, other: TargetFeatures) -> TargetFeatures {
        let (a, b) = (&*self.names, &*other.names);
        let union_len = merge(a, b, |_| ());
        if union_len == a.len() {
            return self;
        }
        if union_len == b.len() {
            return other;
        }
        let mut names = Vec::with_capacity(union_len);
        merge(a, b, |name| names.push(name));
        TargetFeatures { names: Cow::Owned(names) }
    }

    /// Whether the set holds the feature `name` (compared exactly, case included).
    ///
    /// ```
    /// use kalvex::target_features::target_features;
    ///
    /// let set = target_features!("avx2", "fma");
    /// assert!(set.contains("fma"));
    /// assert!(!set.contains("avx"));
    /// ```
    pub fn contains(&self, name: &str) -> bool {
        self.names.binary_search(&name).is_ok()
    }

    /// The feature names, sorted by byte value, each once.
    ///
    /// ```
    /// use kalvex::target_features::target_features;
    ///
    /// let set = target_features!("sse4.1", "avx", "sse4.1");
    /// assert_eq!(set.iter().collect::<Vec<_>>(), ["avx", "sse4.1"]);
    /// ```
    pub fn iter(&self) -> Iter<'_> {
        self.names.iter().copied()
    }

    /// The set of exactly the names given; the expansion of [`target_features!`].
    #[doc(hidden)]
    pub fn __from_static(names: &'static [&'static str]) -> TargetFeatures {
        if names.windows(2).all(|w| w[0] < w[1]) {
            return TargetFeatures { names: Cow::Borrowed(names) };
        }
        let mut names = names.to_vec();
        names.sort_unstable();
        names.dedup();
        TargetFeatures { names: Cow::Owned(names) }
    }
}

/// The iterator of [`TargetFeatures::iter`].
pub type Iter<'a> = std::iter::Copied<std::slice::Iter<'a, &'static str>>;

impl<'a> IntoIterator for &'a TargetFeatures {
    type Item = &'static str;
    type IntoIter = Iter<'a>;

    /// Same as [`TargetFeatures::iter`].
    ///
    /// ```
    /// use kalvex::target_features::target_features;
    ///
    /// let mut names = Vec::new();
    /// for name in &target_features!("avx", "fma") {
    ///     names.push(name);
    /// }
    /// assert_eq!(names, ["avx", "fma"]);
    /// ```
    fn into_iter(self) -> Iter<'a> {
        self.iter()
    }
}

/// The names in sorted order, separated by `,` and nothing else (no spaces): the way the
/// library writes a clone's feature list. The empty set prints as nothing.
///
/// ```
/// use kalvex::target_features::target_features;
///
/// assert_eq!(target_features!("sse4.1", "avx", "avx2").to_string(), "avx,avx2,sse4.1");
/// assert_eq!(target_features!().to_string(), "");
/// ```
impl fmt::Display for TargetFeatures {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        for (i, name) in self.iter().enumerate() {
            if i > 0 {
                f.write_str(",")?;
            }
            f.write_str(name)?;
        }
        Ok(())
    }
}

/// `TargetFeatures(["avx", "sse4.1"])`: the sorted names as a list of strings.
///
/// ```
/// use kalvex::target_features::target_features;
///
/// let set = target_features!("sse4.1", "avx");
/// assert_eq!(format!("{set:?}"), r#"TargetFeatures(["avx", "sse4.1"])"#);
/// ```
impl fmt::Debug for TargetFeatures {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.debug_tuple("TargetFeatures").field(&&*self.names).finish()
    }
}

/// Calls `out` with each name of the union of two sorted, duplicate-free lists, in order, and
/// returns how many there were.
fn merge(a: &[&'static str], b: &[&'static str], mut out: impl FnMut(&'static str)) -> usize {
    let (mut i, mut j, mut n) = (0, 0, 0);
    while i < a.len() || j < b.len() {
        let name = if j == b.len() || (i < a.len() && a[i] < b[j]) {
            i += 1;
            a[i - 1]
        } else if i == a.len() || b[j] < a[i] {
            j += 1;
            b[j - 1]
        } else {
            i += 1;
            j += 1;
            a[i - 1]
        };
        out(name);
        n += 1;
    }
    n
}

/// A [`TargetFeatures`] holding exactly the given names: zero or more string literals,
/// separated by commas. Order and repetition do not matter.
///
/// ```
/// use kalvex::target_features::{target_features, TargetFeatures};
///
/// let set = target_features!("avx", "sse4.1");
/// assert_eq!(set.to_string(), "avx,sse4.1");
/// assert_eq!(target_features!(), TargetFeatures::default());
/// ```
#[doc(hidden)]
#[macro_export]
macro_rules! __target_features {
    ($($name:literal),* $(,)?) => {
        $crate::target_features::TargetFeatures::__from_static(&[$($name),*])
    };
}

#[doc(inline)]
pub use crate::__target_features as target_features;

// The known features of the architecture being compiled for, each with whether it is enabled.
// Written in byte order (checked below at compile time), so that the enabled ones form a sorted
// list without sorting. Only the running architecture's table is compiled: the others' names
// are never spelled in a `cfg!` of this build.
macro_rules! feature_table {
    ($($name:literal)*) => {
        &[$(($name, cfg!(target_feature = $name))),*]
    };
}

#[cfg(any(target_arch = "x86", target_arch = "x86_64"))]
const KNOWN: &[(&str, bool)] = feature_table!(
    "adx" "aes" "avx" "avx2" "avx512bf16" "avx512bitalg" "avx512bw" "avx512cd" "avx512dq"
    "avx512f" "avx512fp16" "avx512ifma" "avx512vbmi" "avx512vbmi2" "avx512vl" "avx512vnni"
    "avx512vp2intersect" "avx512vpopcntdq" "avxifma" "avxneconvert" "avxvnni" "avxvnniint16"
    "avxvnniint8" "bmi1" "bmi2" "cmpxchg16b" "ermsb" "f16c" "fma" "fxsr" "gfni" "kl" "lzcnt"
    "movbe" "pclmulqdq" "popcnt" "rdrand" "rdseed" "rtm" "sha" "sha512" "sm3" "sm4" "sse" "sse2"
    "sse3" "sse4.1" "sse4.2" "sse4a" "ssse3" "tbm" "vaes" "vpclmulqdq" "widekl" "xsave" "xsavec"
    "xsaveopt" "xsaves"
);

#[cfg(any(target_arch = "aarch64", target_arch = "arm64ec"))]
const KNOWN: &[(&str, bool)] = feature_table!(
    "aes" "bf16" "bti" "crc" "dit" "dotprod" "dpb" "dpb2" "f32mm" "f64mm" "fcma" "fhm" "flagm"
    "fp16" "frintts" "i8mm" "jsconv" "lor" "lse" "mte" "neon" "paca" "pacg" "pan" "pmuv3" "rand"
    "ras" "rcpc" "rcpc2" "rdm" "sb" "sha2" "sha3" "sm4" "spe" "ssbs" "sve" "sve2" "sve2-aes"
    "sve2-bitperm" "sve2-sha3" "sve2-sm4" "tme" "vh"
);

// arm and PowerPC target features are not stable for `#[target_feature]`; rustc still knows
// the names, and `cfg!` reports the ones the target enables.
#[cfg(target_arch = "arm")]
const KNOWN: &[(&str, bool)] = feature_table!(
    "aclass" "aes" "crc" "d32" "dotprod" "dsp" "fp16" "i8mm" "mclass" "neon" "rclass" "sha2"
    "thumb-mode" "thumb2" "trustzone" "v5te" "v6" "v6k" "v6t2" "v7" "v8" "vfp2" "vfp3" "vfp4"
    "virtualization"
);

#[cfg(any(target_arch = "loongarch32", target_arch = "loongarch64"))]
const KNOWN: &[(&str, bool)] = feature_table!("d" "f" "frecipe" "lasx" "lbt" "lsx" "lvz");

#[cfg(target_arch = "s390x")]
const KNOWN: &[(&str, bool)] = feature_table!(
    "miscellaneous-extensions-2" "miscellaneous-extensions-3" "miscellaneous-extensions-4"
    "nnp-assist" "vector" "vector-enhancements-1" "vector-enhancements-2" "vector-enhancements-3"
    "vector-packed-decimal" "vector-packed-decimal-enhancement"
    "vector-packed-decimal-enhancement-2" "vector-packed-decimal-enhancement-3"
);

#[cfg(any(target_arch = "powerpc", target_arch = "powerpc64"))]
const KNOWN: &[(&str, bool)] = feature_table!(
    "altivec" "partword-atomics" "power10-vector" "power8-altivec" "power8-crypto"
    "power8-vector" "power9-altivec" "power9-vector" "quadword-atomics" "vsx"
);

#[cfg(any(target_arch = "riscv32", target_arch = "riscv64"))]
const KNOWN: &[(&str, bool)] = feature_table!(
    "a" "b" "c" "d" "e" "f" "m" "v" "za128rs" "za64rs" "zaamo" "zabha" "zacas" "zalrsc" "zama16b"
    "zawrs" "zba" "zbb" "zbc" "zbkb" "zbkc" "zbkx" "zbs" "zca" "zcb" "zcmop" "zfh" "zfhmin"
    "zic64b" "zicbom" "zicbop" "zicboz" "ziccamoa" "ziccif" "zicclsm" "ziccrse" "zicntr" "zicond"
    "zicsr" "zifencei" "zihintntl" "zihintpause" "zihpm" "zimop" "zk" "zkn" "zknd" "zkne" "zknh"
    "zkr" "zks" "zksed" "zksh" "zkt" "ztso"
);

#[cfg(any(target_arch = "wasm32", target_arch = "wasm64"))]
const KNOWN: &[(&str, bool)] = feature_table!(
    "atomics" "bulk-memory" "extended-const" "multivalue" "mutable-globals" "nontrapping-fptoint"
    "reference-types" "relaxed-simd" "sign-ext" "simd128" "tail-call"
);

#[cfg(not(any(
    target_arch = "x86",
    target_arch = "x86_64",
    target_arch = "aarch64",
    target_arch = "arm64ec",
    target_arch = "arm",
    target_arch = "loongarch32",
    target_arch = "loongarch64",
    target_arch = "s390x",
    target_arch = "powerpc",
    target_arch = "powerpc64",
    target_arch = "riscv32",
    target_arch = "riscv64",
    target_arch = "wasm32",
    target_arch = "wasm64",
)))]
const KNOWN: &[(&str, bool)] = &[];

const _: () = assert!(strictly_sorted(KNOWN), "feature table out of byte order");

const ENABLED_COUNT: usize = {
    let (mut i, mut n) = (0, 0);
    while i < KNOWN.len() {
        n += KNOWN[i].1 as usize;
        i += 1;
    }
    n
};

const ENABLED_ARRAY: [&str; ENABLED_COUNT] = {
    let mut out = [""; ENABLED_COUNT];
    let (mut i, mut n) = (0, 0);
    while i < KNOWN.len() {
        if KNOWN[i].1 {
            out[n] = KNOWN[i].0;
            n += 1;
        }
        i += 1;
    }
    out
};

static ENABLED: &[&str] = &ENABLED_ARRAY;

const fn strictly_sorted(table: &[(&str, bool)]) -> bool {
    let mut i = 1;
    while i < table.len() {
        if !str_less(table[i - 1].0, table[i].0) {
            return false;
        }
        i += 1;
    }
    true
}

const fn str_less(a: &str, b: &str) -> bool {
    let (a, b) = (a.as_bytes(), b.as_bytes());
    let mut i = 0;
    while i < a.len() && i < b.len() {
        if a[i] != b[i] {
            return a[i] < b[i];
        }
        i += 1;
    }
    a.len() < b.len()
}

#[cfg(test)]
mod tests {
    use super::*;

    fn names(set: &TargetFeatures) -> Vec<&'static str> {
        set.iter().collect()
    }

    #[test]
    fn macro_sorts_and_deduplicates() {
        let cases: &[(TargetFeatures, &[&str])] = &[
            (target_features!(), &[]),
            (target_features!("avx"), &["avx"]),
            (target_features!("sse4.1", "avx"), &["avx", "sse4.1"]),
            (target_features!("avx", "avx", "avx2", "avx",), &["avx", "avx2"]),
            // Byte order: '.' < digits < letters.
            (
                target_features!("sse4a", "sse4.2", "sse4.1", "sse"),
                &["sse", "sse4.1", "sse4.2", "sse4a"],
            ),
        ];
        for (set, expected) in cases {
            assert_eq!(names(set), *expected);
        }
    }

    #[test]
    fn union() {
        let cases: &[(&[&'static str], &[&'static str], &[&str])] = &[
            (&[], &[], &[]),
            (&["avx"], &[], &["avx"]),
            (&[], &["avx"], &["avx"]),
            (&["avx", "sse4.1"], &["avx"], &["avx", "sse4.1"]),
            (&["avx"], &["avx", "sse4.1"], &["avx", "sse4.1"]),
            (&["avx", "fma"], &["avx2", "sse4.1"], &["avx", "avx2", "fma", "sse4.1"]),
            (&["b", "d"], &["a", "c", "e"], &["a", "b", "c", "d", "e"]),
            (&["a", "c"], &["b", "c", "d"], &["a", "b", "c", "d"]),
        ];
        for &(a, b, expected) in cases {
            let (a, b) = (TargetFeatures::__from_static(a), TargetFeatures::__from_static(b));
            assert_eq!(names(&a.clone().with(b.clone())), expected, "{a} with {b}");
            assert_eq!(names(&b.clone().with(a.clone())), expected, "{b} with {a}");
        }
    }

    #[test]
    fn equality_ignores_how_the_set_was_built() {
        let borrowed = target_features!("avx", "sse4.1");
        let owned = target_features!("sse4.1", "avx", "avx");
        assert!(matches!(borrowed.names, Cow::Borrowed(_)));
        assert!(matches!(owned.names, Cow::Owned(_)));
        assert_eq!(borrowed, owned);
        assert_eq!(TargetFeatures::default(), target_features!());
        assert_ne!(borrowed, target_features!("avx"));
    }

    #[test]
    fn enabled_for_target_follows_cfg() {
        let enabled = TargetFeatures::enabled_for_target();
        assert!(enabled.iter().collect::<Vec<_>>().windows(2).all(|w| w[0] < w[1]));
        for &(name, on) in KNOWN {
            assert_eq!(enabled.contains(name), on, "{name}");
        }
        // Features the baseline x86_64 target always enables.
        if cfg!(target_arch = "x86_64") {
            assert!(enabled.contains("sse2") && enabled.contains("fxsr"));
        }
        // The union with features already enabled is the enabled set itself.
        let again = enabled.clone().with(TargetFeatures::__from_static(ENABLED));
        assert_eq!(again, enabled);
    }

    #[test]
    fn contains_is_exact() {
        let set = target_features!("avx2", "sse4.1");
        assert!(set.contains("avx2") && set.contains("sse4.1"));
        for name in ["avx", "AVX2", "sse4", "sse4.1 ", ""] {
            assert!(!set.contains(name), "{name:?}");
        }
    }
}
