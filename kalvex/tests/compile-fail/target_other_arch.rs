// A function under `target` for another architecture does not exist here: referring to it
// fails (this fixture expects an x86_64 host).
#[kalvex::target("aarch64+neon")]
pub unsafe fn neon_sum(x: u32) -> u32 {
    x
}

pub fn caller() -> u32 {
    unsafe { neon_sum(1) }
}
