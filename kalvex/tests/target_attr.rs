//! The `target` attribute end to end: the function exists only for its architecture, is compiled
//! with the target's features enabled, and keeps its own attributes, visibility and signature.

#[cfg(target_arch = "x86_64")]
mod kernels {
    use std::arch::x86_64::*;

    /// `sum(a[i] * b[i] + c)` eight lanes at a time with the FMA instruction, which needs the
    /// features the attribute enables.
    #[kalvex::target("x86_64+avx2+fma")]
    #[inline]
    #[must_use]
    pub(crate) unsafe fn fused_sum<'a, T>(a: &'a [f32; 8], b: &[f32; 8], c: T) -> f32
    where
        T: Into<f32> + Copy,
    {
        let prod = _mm256_fmadd_ps(
            _mm256_loadu_ps(a.as_ptr()),
            _mm256_loadu_ps(b.as_ptr()),
            _mm256_set1_ps(c.into()),
        );
        let mut lanes = [0f32; 8];
        _mm256_storeu_ps(lanes.as_mut_ptr(), prod);
        lanes.iter().sum()
    }

    /// The function's own attributes come after the new ones and still apply: this one is
    /// reachable under its exported symbol name.
    #[kalvex::target("x86_64+avx2")]
    #[export_name = "kalvex_target_attr_exported"]
    pub unsafe extern "C" fn exported(x: u32) -> u32 {
        x * 3
    }

    /// A specifier without features: only the architecture condition.
    #[kalvex::target("x86_64")]
    pub fn plain(x: u64) -> u64 {
        x + 1
    }
}

/// For another architecture the function does not exist; unreferenced, it costs nothing.
#[kalvex::target("aarch64+neon")]
#[allow(dead_code)]
unsafe fn neon_only() -> u32 {
    1
}

#[cfg(target_arch = "x86_64")]
#[test]
fn runs_where_the_cpu_has_the_features() {
    assert_eq!(kernels::plain(41), 42);
    if !(std::arch::is_x86_feature_detected!("avx2") && std::arch::is_x86_feature_detected!("fma"))
    {
        eprintln!("skipped: this CPU lacks avx2 or fma");
        return;
    }
    let a = [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0];
    let b = [2.0; 8];
    // SAFETY: avx2 and fma were detected just above.
    let sum = unsafe { kernels::fused_sum(&a, &b, 0.5f32) };
    assert_eq!(sum, 2.0 * 36.0 + 8.0 * 0.5);

    extern "C" {
        fn kalvex_target_attr_exported(x: u32) -> u32;
    }
    // SAFETY: the symbol is `kernels::exported`, whose features (avx2) were detected.
    assert_eq!(unsafe { kalvex_target_attr_exported(14) }, 42);
    assert_eq!(unsafe { kernels::exported(1) }, 3);
}
