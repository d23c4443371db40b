//! Builds the C++ core of the macros into a static archive and links it with the C++ standard
//! library. No Rust dependency: the compiler named by `CXX` (else `c++`) does the work, one unit
//! per thread. Objects are reused when neither their sources nor the flags changed.

use std::env;
use std::fs;
use std::io::{self, Write};
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::time::SystemTime;

fn main() {
    let manifest_dir = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").unwrap());
    let src_dir = manifest_dir.join("cpp").join("src");
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").unwrap());
    let obj_dir = out_dir.join("obj");
    fs::create_dir_all(&obj_dir).expect("cannot create the object directory");

    println!("cargo:rerun-if-env-changed=CXX");
    println!("cargo:rerun-if-env-changed=CXXFLAGS");
    println!("cargo:rerun-if-env-changed=AR");
    println!("cargo:rerun-if-changed={}", src_dir.display());

    let mut sources = Vec::new();
    collect_sources(&src_dir, &mut sources);
    sources.sort();
    for file in all_files(&src_dir) {
        println!("cargo:rerun-if-changed={}", file.display());
    }

    let cxx = env::var("CXX").unwrap_or_else(|_| "c++".to_string());
    check_compiler(&cxx);

    let mut flags: Vec<String> = vec![
        "-std=c++20".into(),
        "-O2".into(),
        "-fPIC".into(),
        "-fvisibility=hidden".into(),
        "-Wall".into(),
        "-Wextra".into(),
        "-MMD".into(),
    ];
    if let Ok(extra) = env::var("CXXFLAGS") {
        flags.extend(extra.split_whitespace().map(str::to_string));
    }
    flags.push(format!("-I{}", src_dir.display()));

    // A change of compiler or flags invalidates every object.
    let stamp = format!("{}\n{}", cxx, flags.join(" "));
    let stamp_path = obj_dir.join("flags.stamp");
    let flags_changed = fs::read_to_string(&stamp_path).map(|s| s != stamp).unwrap_or(true);

    let units: Vec<(PathBuf, PathBuf)> = sources
        .iter()
        .map(|src| {
            let rel = src.strip_prefix(&src_dir).unwrap();
            let name = rel.to_string_lossy().replace(['/', '\\'], "_");
            (src.clone(), obj_dir.join(format!("{}.o", name.trim_end_matches(".cpp"))))
        })
        .collect();

    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or_else(|| std::thread::available_parallelism().map(|n| n.get()).unwrap_or(4))
        .max(1);
    let next = AtomicUsize::new(0);
    let failures: Mutex<Vec<String>> = Mutex::new(Vec::new());
    std::thread::scope(|scope| {
        for _ in 0..jobs.min(units.len().max(1)) {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                let Some((src, obj)) = units.get(i) else { break };
                if !flags_changed && up_to_date(obj) {
                    continue;
                }
                let output = Command::new(&cxx)
                    .args(&flags)
                    .arg("-c")
                    .arg(src)
                    .arg("-o")
                    .arg(obj)
                    .output();
                match output {
                    Ok(out) if out.status.success() => {
                        if !out.stderr.is_empty() {
                            for line in String::from_utf8_lossy(&out.stderr).lines() {
                                println!("cargo:warning={line}");
                            }
                        }
                    }
                    Ok(out) => failures.lock().unwrap().push(format!(
                        "{} failed on {}:\n{}",
                        cxx,
                        src.display(),
                        String::from_utf8_lossy(&out.stderr)
                    )),
                    Err(e) => failures
                        .lock()
                        .unwrap()
                        .push(format!("cannot run the C++ compiler `{cxx}`: {e}")),
                }
            });
        }
    });
    let failures = failures.into_inner().unwrap();
    if !failures.is_empty() {
        let _ = fs::remove_file(&stamp_path);
        let mut err = io::stderr();
        for f in &failures {
            let _ = writeln!(err, "{f}");
        }
        panic!("building the kalvex C++ core failed (see the compiler output above)");
    }
    fs::write(&stamp_path, stamp).expect("cannot write the flags stamp");

    let ar = env::var("AR").unwrap_or_else(|_| "ar".to_string());
    let lib = out_dir.join("libkalvex_core.a");
    let _ = fs::remove_file(&lib);
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&lib)
        .args(units.iter().map(|(_, obj)| obj))
        .status()
        .unwrap_or_else(|e| panic!("cannot run the archiver `{ar}`: {e}"));
    assert!(status.success(), "the archiver `{ar}` failed");

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=kalvex_core");
    let target = env::var("TARGET").unwrap_or_default();
    let cxx_lib = if target.contains("apple") || target.contains("freebsd") { "c++" } else { "stdc++" };
    println!("cargo:rustc-link-lib=dylib={cxx_lib}");
}

fn check_compiler(cxx: &str) {
    let ok = Command::new(cxx)
        .arg("--version")
        .output()
        .map(|o| o.status.success())
        .unwrap_or(false);
    if !ok {
        panic!(
            "kalvex-macros needs a C++20 compiler, and `{cxx}` cannot be run: install one \
             (g++ 10+ or clang++ 12+) or name it in the CXX environment variable"
        );
    }
}

fn collect_sources(dir: &Path, out: &mut Vec<PathBuf>) {
    for file in all_files(dir) {
        if file.extension().is_some_and(|e| e == "cpp") {
            out.push(file);
        }
    }
}

fn all_files(dir: &Path) -> Vec<PathBuf> {
    let mut out = Vec::new();
    let mut stack = vec![dir.to_path_buf()];
    while let Some(d) = stack.pop() {
        let Ok(entries) = fs::read_dir(&d) else { continue };
        for entry in entries.flatten() {
            let path = entry.path();
            if path.is_dir() {
                stack.push(path);
            } else {
                out.push(path);
            }
        }
    }
    out.sort();
    out
}

fn mtime(path: &Path) -> Option<SystemTime> {
    fs::metadata(path).and_then(|m| m.modified()).ok()
}

/// Whether an object is newer than every file its depfile (from `-MMD`) names.
fn up_to_date(obj: &Path) -> bool {
    let Some(obj_time) = mtime(obj) else { return false };
    let Ok(deps) = fs::read_to_string(obj.with_extension("d")) else { return false };
    let Some((_, list)) = deps.split_once(':') else { return false };
    list.replace("\\\n", " ")
        .split_whitespace()
        .all(|dep| mtime(Path::new(dep)).is_some_and(|t| t <= obj_time))
}
