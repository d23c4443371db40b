//! Compile-fail tests: every `tests/compile-fail/NAME.rs` must fail to compile against this
//! build of kalvex, and rustc's diagnostics must equal `tests/compile-fail/NAME.stderr`.
//!
//! The fixture is compiled by rustc directly (the `RUSTC` environment variable, else `rustc`)
//! as a library crate, against the `kalvex` rlib that cargo built for this test run. Paths in
//! the output are normalised: the fixture directory becomes `$DIR`, the dependency directory
//! `$DEPS`, the toolchain's sysroot `$SYSROOT`.
//!
//! `KALVEX_BLESS=1 cargo test -p kalvex --test compile_fail` rewrites the `.stderr` files with
//! what rustc printed; read the diff before keeping it.

use std::ffi::OsStr;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::time::SystemTime;

#[test]
fn compile_fail_fixtures() {
    let fixture_dir = Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/compile-fail");
    let deps = deps_dir();
    let kalvex_rlib = newest(&deps, "libkalvex-", ".rlib");
    // Found through `-L dependency=`, by the hash recorded in the rlib; looked up here only to
    // fail clearly when the build left it somewhere else.
    let macros_lib = newest(&deps, "libkalvex_macros-", std::env::consts::DLL_SUFFIX);
    let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let sysroot = sysroot(&rustc);
    let bless = std::env::var_os("KALVEX_BLESS").is_some_and(|v| v == "1");

    let out_dir = std::env::temp_dir().join(format!("kalvex-compile-fail-{}", std::process::id()));
    fs::create_dir_all(&out_dir).unwrap();

    let mut fixtures: Vec<PathBuf> = fs::read_dir(&fixture_dir)
        .unwrap_or_else(|e| panic!("cannot read {}: {e}", fixture_dir.display()))
        .map(|entry| entry.unwrap().path())
        .filter(|p| p.extension() == Some(OsStr::new("rs")))
        .collect();
    fixtures.sort();
    assert!(!fixtures.is_empty(), "no fixtures in {}", fixture_dir.display());

    let mut failures = Vec::new();
    for fixture in &fixtures {
        let name = fixture.file_stem().unwrap().to_str().unwrap().to_owned();
        let output = Command::new(&rustc)
            .arg(fixture)
            .args(["--edition", "2021", "--crate-type", "lib", "--crate-name", "fixture"])
            .args(["--emit", "metadata", "--error-format", "human", "--color", "never"])
            .arg("--extern")
            .arg(format!("kalvex={}", kalvex_rlib.display()))
            .arg("-L")
            .arg(format!("dependency={}", deps.display()))
            .arg("-o")
            .arg(out_dir.join(format!("{name}.rmeta")))
            .output()
            .unwrap_or_else(|e| panic!("cannot run {rustc:?}: {e}"));
        let stderr = String::from_utf8_lossy(&output.stderr);
        let actual =
            normalise(&stderr, &[(&fixture_dir, "$DIR"), (&deps, "$DEPS"), (&sysroot, "$SYSROOT")]);

        match output.status.code() {
            Some(1) => {}
            Some(0) => {
                failures.push(format!("{name}: compiled, but it must fail to compile\n{actual}"));
                continue;
            }
            // Anything else is a crash of rustc (an internal compiler error exits with 101).
            _ => {
                failures.push(format!("{name}: rustc ended with {}\n{actual}", output.status));
                continue;
            }
        }

        let expected_path = fixture.with_extension("stderr");
        if bless {
            fs::write(&expected_path, &actual).unwrap();
            continue;
        }
        let expected = match fs::read_to_string(&expected_path) {
            Ok(text) => normalise(&text, &[]),
            Err(_) => {
                failures.push(format!(
                    "{name}: no {} (run with KALVEX_BLESS=1 to create it); rustc said:\n{actual}",
                    expected_path.display()
                ));
                continue;
            }
        };
        if expected != actual {
            failures.push(format!(
                "{name}: diagnostics differ (- expected, + actual)\n{}",
                diff(&expected, &actual)
            ));
        }
    }
    let _ = fs::remove_dir_all(&out_dir);

    if !failures.is_empty() {
        panic!(
            "{} of {} compile-fail fixtures failed (kalvex: {}, macros: {}):\n\n{}",
            failures.len(),
            fixtures.len(),
            kalvex_rlib.display(),
            macros_lib.display(),
            failures.join("\n")
        );
    }
}

/// The directory cargo put this test's dependencies in: the test binary lives there.
fn deps_dir() -> PathBuf {
    let exe = std::env::current_exe().unwrap();
    let dir = exe.parent().unwrap().to_path_buf();
    assert!(dir.ends_with("deps"), "test binary {} is not in a deps directory", exe.display());
    dir
}

/// The most recently written `PREFIX<hash>SUFFIX` in `dir`: when several builds of a crate
/// coexist (other profiles or flags), the one cargo just made for this run is the newest.
fn newest(dir: &Path, prefix: &str, suffix: &str) -> PathBuf {
    fs::read_dir(dir)
        .unwrap()
        .filter_map(|entry| {
            let entry = entry.ok()?;
            let name = entry.file_name().into_string().ok()?;
            if !name.starts_with(prefix) || !name.ends_with(suffix) {
                return None;
            }
            let modified = entry.metadata().ok()?.modified().unwrap_or(SystemTime::UNIX_EPOCH);
            Some((modified, entry.path()))
        })
        .max()
        .map(|(_, path)| path)
        .unwrap_or_else(|| panic!("no {prefix}*{suffix} in {}", dir.display()))
}

fn sysroot(rustc: &OsStr) -> PathBuf {
    let out = Command::new(rustc).args(["--print", "sysroot"]).output();
    match out {
        Ok(out) if out.status.success() => {
            PathBuf::from(String::from_utf8_lossy(&out.stdout).trim())
        }
        _ => panic!("cannot run {rustc:?} --print sysroot"),
    }
}

/// Replaces each directory prefix by its placeholder, strips trailing whitespace from every
/// line and blank lines from the end; the result ends with one newline.
fn normalise(text: &str, dirs: &[(&Path, &str)]) -> String {
    let mut text = text.replace("\r\n", "\n");
    for (dir, placeholder) in dirs {
        let dir = dir.to_string_lossy();
        if !dir.is_empty() {
            text = text.replace(&*dir, placeholder);
        }
    }
    let mut out: String = text.lines().map(|line| format!("{}\n", line.trim_end())).collect();
    while out.ends_with("\n\n") {
        out.pop();
    }
    if out == "\n" {
        out.clear();
    }
    out
}

/// A line diff from the longest common subsequence: ` ` kept, `-` expected only, `+` actual only.
fn diff(expected: &str, actual: &str) -> String {
    let a: Vec<&str> = expected.lines().collect();
    let b: Vec<&str> = actual.lines().collect();
    // lcs[i][j]: length of the common subsequence of a[i..] and b[j..].
    let mut lcs = vec![vec![0usize; b.len() + 1]; a.len() + 1];
    for i in (0..a.len()).rev() {
        for j in (0..b.len()).rev() {
            lcs[i][j] =
                if a[i] == b[j] { lcs[i + 1][j + 1] + 1 } else { lcs[i + 1][j].max(lcs[i][j + 1]) };
        }
    }
    let (mut i, mut j, mut out) = (0, 0, String::new());
    while i < a.len() || j < b.len() {
        if i < a.len() && j < b.len() && a[i] == b[j] {
            out += &format!("  {}\n", a[i]);
            i += 1;
            j += 1;
        } else if i < a.len() && (j == b.len() || lcs[i + 1][j] >= lcs[i][j + 1]) {
            out += &format!("- {}\n", a[i]);
            i += 1;
        } else {
            out += &format!("+ {}\n", b[j]);
            j += 1;
        }
    }
    out
}
