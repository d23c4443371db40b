//! Code that kalvex generates must not make the user's crate warn: each snippet here is a
//! correct use of the attribute, compiled by rustc with `-D warnings` against this build of
//! kalvex (found as the compile-fail harness finds it).

use std::path::{Path, PathBuf};
use std::process::Command;

/// Compiles `source` as a library crate with `-D warnings` and the extra rustc flags; returns
/// rustc's diagnostics when it fails.
fn compile_clean(name: &str, source: &str, flags: &[&str]) -> Result<(), String> {
    let exe = std::env::current_exe().unwrap();
    let deps = exe.parent().unwrap();
    let rlib = newest_rlib(deps);
    let dir = std::env::temp_dir().join(format!("kalvex-lints-{}-{name}", std::process::id()));
    std::fs::create_dir_all(&dir).unwrap();
    let file = dir.join(format!("{name}.rs"));
    std::fs::write(&file, source).unwrap();
    let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let output = Command::new(rustc)
        .arg(&file)
        .args(["--edition", "2021", "--crate-type", "lib", "--emit", "metadata", "-D", "warnings"])
        .args(flags)
        .arg("--extern")
        .arg(format!("kalvex={}", rlib.display()))
        .arg("-L")
        .arg(format!("dependency={}", deps.display()))
        .arg("--out-dir")
        .arg(&dir)
        .output()
        .unwrap();
    let _ = std::fs::remove_dir_all(&dir);
    if output.status.success() {
        Ok(())
    } else {
        Err(String::from_utf8_lossy(&output.stderr).into_owned())
    }
}

fn newest_rlib(deps: &Path) -> PathBuf {
    std::fs::read_dir(deps)
        .unwrap()
        .filter_map(|e| e.ok())
        .filter(|e| {
            let n = e.file_name().to_string_lossy().into_owned();
            n.starts_with("libkalvex-") && n.ends_with(".rlib")
        })
        .max_by_key(|e| e.metadata().and_then(|m| m.modified()).ok())
        .map(|e| e.path())
        .expect("no libkalvex rlib next to the test binary")
}

#[test]
fn every_dispatch_method_compiles_clean() {
    let source = r#"
        #[kalvex::kalvex(targets("x86_64+avx2", "x86_64+sse4.1"))]
        pub fn default_method(x: &[u32]) -> u32 {
            x.iter().sum()
        }
        #[kalvex::kalvex(targets("x86_64+avx2", "x86_64+sse4.1"), dispatcher = "static")]
        pub fn static_method(x: &[u32]) -> u32 {
            x.iter().sum()
        }
        #[kalvex::kalvex(targets("x86_64+avx2", "x86_64+sse4.1"), dispatcher = "direct")]
        pub unsafe fn direct_method<'a>(x: &'a [u32], _: u8) -> &'a u32 {
            &x[0]
        }
        #[kalvex::kalvex(targets("x86_64+avx2", "x86_64+sse4.1"), dispatcher = "indirect")]
        pub fn indirect_method((a, b): (u32, u32)) -> u32 {
            a + b
        }
        pub fn conditional() -> bool {
            inner()
        }
        #[kalvex::kalvex(targets("x86_64+avx2"))]
        fn inner() -> bool {
            let m = kalvex::match_target! { "x86_64+avx2" => true, _ => false };
            m && kalvex::target_cfg_f!(target_feature = "avx2")
        }
    "#;
    if let Err(diagnostics) = compile_clean("every_dispatch_method", source, &[]) {
        panic!("{diagnostics}");
    }
}

// The user's body is the tail expression of every clone body, so a body written on one line,
// `{ x * 2 }`, is a block whose only content is a simple expression; the generated code allows
// `unused_braces` on it so that rustc does not point at the user's own braces.
#[test]
fn one_line_body() {
    let source = r#"
        #[kalvex::kalvex(targets("x86_64+avx2"))]
        pub fn double(x: i32) -> i32 { x * 2 }
    "#;
    if let Err(diagnostics) = compile_clean("one_line_body", source, &[]) {
        panic!("{diagnostics}");
    }
}

// In a build that already has the first target's features, the outer guard calls the default
// clone directly and the other clones are never called; rustc reports them as dead code when
// the versioned function comes out of a `macro_rules` expansion.
#[test]
#[ignore = "known: unused clones warn `dead_code` when the build has the target's features and the function comes from a `macro_rules!` expansion"]
fn clones_unused_under_the_guard() {
    let source = r#"
        macro_rules! versioned {
            ($name:ident) => {
                #[kalvex::kalvex(targets("x86_64+avx2"))]
                pub fn $name(x: i32) -> i32 {
                    x + 1
                }
            };
        }
        versioned!(next);
    "#;
    if let Err(diagnostics) =
        compile_clean("clones_unused_under_the_guard", source, &["-C", "target-feature=+avx2"])
    {
        panic!("{diagnostics}");
    }
}
