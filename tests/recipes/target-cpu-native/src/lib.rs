//! The recipe: the intrinsics go into an `unsafe fn` with the arm's `#[target_feature]`, called
//! in an `unsafe` block. The block is needed wherever the arm is compiled, so it neither goes
//! missing (E0133 in the default clone of a build that enables AVX2) nor stands unused (in the
//! AVX2 clone, whose own features would make a direct intrinsic call safe).

use kalvex::{kalvex, match_target};

/// Sums eight lanes, with AVX2 where the clone or the build has it.
#[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
pub fn sum8(v: &[i32; 8]) -> i32 {
    match_target! {
        "x86_64+avx2" => {
            #[target_feature(enable = "avx2")]
            unsafe fn sum8_avx2(v: &[i32; 8]) -> i32 {
                use std::arch::x86_64::*;
                // SAFETY: `v` holds eight i32, 32 bytes; the load needs no alignment.
                let x = unsafe { _mm256_loadu_si256(v.as_ptr().cast()) };
                let s = _mm256_hadd_epi32(x, x);
                let s = _mm256_hadd_epi32(s, s);
                _mm256_extract_epi32::<0>(s) + _mm256_extract_epi32::<4>(s)
            }
            // SAFETY: this arm is compiled only where AVX2 is enabled: in the AVX2 clone, which
            // runs only on a CPU with AVX2, or in a build for such CPUs.
            unsafe { sum8_avx2(v) }
        },
        _ => v.iter().sum(),
    }
}

/// Which arm `sum8`'s pattern takes, for the tests.
#[kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
pub fn arm() -> &'static str {
    match_target! { "x86_64+avx2" => "avx2", _ => "portable" }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn the_intrinsic_arm_computes_the_sum() {
        for v in [[1, 2, 3, 4, 5, 6, 7, 8], [-5, 0, 1 << 20, 1, -1, 7, 0, -9], [0; 8]] {
            let expected: i32 = v.iter().sum();
            assert_eq!(sum8(&v), expected, "{v:?}");
        }
    }

    #[test]
    fn the_arm_is_the_one_the_cpu_or_the_build_allows() {
        #[cfg(target_arch = "x86_64")]
        let avx2 = std::arch::is_x86_feature_detected!("avx2");
        #[cfg(not(target_arch = "x86_64"))]
        let avx2 = false;
        assert_eq!(arm(), if avx2 { "avx2" } else { "portable" });
    }
}
