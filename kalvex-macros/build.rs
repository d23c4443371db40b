//! Builds the C++ core of the macros into a static archive and links it with the C++ standard
//! library. No Rust dependency: the compiler named by `CXX` (else `c++`) does the work, one unit
//! per thread. Objects are reused when neither their sources nor the flags changed.
//!
//! The sources are compiled in groups, a group being one unit: a generated file that includes
//! its sources. Most of the time of a small unit goes to the headers that every source includes
//! (the syntax nodes, the standard library), which a group reads once. There are as many groups
//! as jobs, balanced by an estimate of each source's cost and started costliest first. A group
//! that does not compile as one unit (two of its sources define the same internal name) is
//! compiled source by source instead, so the grouping never decides whether the build succeeds.

use std::env;
use std::fs;
use std::io::{self, Write};
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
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
        // No temporary assembly files between the compiler and the assembler.
        "-pipe".into(),
    ];
    if let Ok(extra) = env::var("CXXFLAGS") {
        flags.extend(extra.split_whitespace().map(str::to_string));
    }
    flags.push(format!("-I{}", src_dir.display()));

    // A change of compiler or flags invalidates every object.
    let stamp = format!("{}\n{}", cxx, flags.join(" "));
    let stamp_path = obj_dir.join("flags.stamp");
    let flags_changed = fs::read_to_string(&stamp_path).map(|s| s != stamp).unwrap_or(true);

    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or_else(|| std::thread::available_parallelism().map(|n| n.get()).unwrap_or(4))
        .max(1);
    let groups = make_groups(&src_dir, &obj_dir, &sources, jobs);

    let next = AtomicUsize::new(0);
    let failures: Mutex<Vec<String>> = Mutex::new(Vec::new());
    let objects: Mutex<Vec<PathBuf>> = Mutex::new(Vec::new());
    let compile = |src: &Path, obj: &Path| -> Option<Output> {
        if !flags_changed && up_to_date(obj) {
            return None;
        }
        let output = Command::new(&cxx).args(&flags).arg("-c").arg(src).arg("-o").arg(obj).output();
        match output {
            Ok(out) => Some(out),
            Err(e) => {
                failures.lock().unwrap().push(format!("cannot run the C++ compiler `{cxx}`: {e}"));
                None
            }
        }
    };
    let warn = |out: &Output| {
        for line in String::from_utf8_lossy(&out.stderr).lines() {
            println!("cargo:warning={line}");
        }
    };
    std::thread::scope(|scope| {
        for _ in 0..jobs.min(groups.len().max(1)) {
            scope.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                let Some(group) = groups.get(i) else { break };
                if !group.split {
                    match compile(&group.unit, &group.obj) {
                        Some(out) if !out.status.success() => {
                            let _ = fs::remove_file(&group.obj);
                        }
                        done => {
                            if let Some(out) = done {
                                warn(&out);
                            }
                            objects.lock().unwrap().push(group.obj.clone());
                            continue;
                        }
                    }
                }
                // Source by source: the errors are then reported for each source on its own.
                let mut all_compiled = true;
                for (src, obj) in &group.members {
                    match compile(src, obj) {
                        Some(out) if !out.status.success() => {
                            all_compiled = false;
                            failures.lock().unwrap().push(format!(
                                "{} failed on {}:\n{}",
                                cxx,
                                src.display(),
                                String::from_utf8_lossy(&out.stderr)
                            ));
                        }
                        done => {
                            if let Some(out) = done {
                                warn(&out);
                            }
                            objects.lock().unwrap().push(obj.clone());
                        }
                    }
                }
                if all_compiled && !group.split {
                    // The sources clash when compiled together: keep them apart from now on.
                    let _ = fs::write(&group.split_marker, &group.text);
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

    let mut objects = objects.into_inner().unwrap();
    objects.sort();
    let ar = env::var("AR").unwrap_or_else(|_| "ar".to_string());
    let lib = out_dir.join("libkalvex_core.a");
    let _ = fs::remove_file(&lib);
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&lib)
        .args(&objects)
        .status()
        .unwrap_or_else(|e| panic!("cannot run the archiver `{ar}`: {e}"));
    assert!(status.success(), "the archiver `{ar}` failed");

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=kalvex_core");
    let target = env::var("TARGET").unwrap_or_default();
    let cxx_lib =
        if target.contains("apple") || target.contains("freebsd") { "c++" } else { "stdc++" };
    println!("cargo:rustc-link-lib=dylib={cxx_lib}");
}

/// Sources compiled as one unit.
struct Group {
    /// The generated unit that includes the members, and its object.
    unit: PathBuf,
    obj: PathBuf,
    /// The unit's text.
    text: String,
    /// Each source with the object it gets when the group is split.
    members: Vec<(PathBuf, PathBuf)>,
    /// Written with the unit's text when the unit failed to compile; while it holds the current
    /// text, the group is compiled source by source without trying the unit again.
    split_marker: PathBuf,
    split: bool,
}

/// Splits the sources into at most `count` groups of about equal estimated cost (the costliest
/// source first into the cheapest group so far), the costliest group first.
fn make_groups(src_dir: &Path, obj_dir: &Path, sources: &[PathBuf], count: usize) -> Vec<Group> {
    // The project headers each source includes, directly or not, and how many sources include
    // each header: a header's code counts towards the sources that share it, in equal parts.
    let headers: Vec<Vec<PathBuf>> = sources.iter().map(|s| included_headers(src_dir, s)).collect();
    let mut includers: Vec<(PathBuf, u64)> = Vec::new();
    for list in &headers {
        for h in list {
            match includers.iter_mut().find(|(p, _)| p == h) {
                Some(entry) => entry.1 += 1,
                None => includers.push((h.clone(), 1)),
            }
        }
    }
    let nodes = fs::canonicalize(src_dir.join("syntax").join("ast.hpp")).unwrap_or_default();
    let mut costed: Vec<(u64, &PathBuf)> = sources
        .iter()
        .zip(&headers)
        .map(|(src, list)| {
            let mut cost = code_size(src);
            for h in list {
                let shared_by = includers.iter().find(|(p, _)| p == h).map_or(1, |e| e.1);
                cost += code_size(h) / shared_by;
            }
            if list.contains(&nodes) {
                cost += SYNTAX_NODES_COST;
            }
            (cost, src)
        })
        .collect();
    // Costliest first; ties by path, so that the grouping is the same from one build to the next.
    costed.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(b.1)));
    let count = count.min(costed.len()).max(1);
    let mut bins: Vec<(u64, Vec<&PathBuf>)> = vec![(0, Vec::new()); count];
    for (cost, src) in costed {
        let bin = bins.iter_mut().min_by_key(|b| b.0).unwrap();
        bin.0 += cost;
        bin.1.push(src);
    }
    bins.retain(|b| !b.1.is_empty());
    bins.sort_by(|a, b| b.0.cmp(&a.0));

    let unit_dir = obj_dir.join("units");
    fs::create_dir_all(&unit_dir).expect("cannot create the unit directory");
    let mut groups = Vec::new();
    for (i, (_, mut members)) in bins.into_iter().enumerate() {
        members.sort();
        let mut text = String::from("// Generated by build.rs: one unit of several sources.\n");
        for src in &members {
            text.push_str(&format!("#include \"{}\"\n", src.display()));
        }
        let unit = unit_dir.join(format!("group_{i:02}.cpp"));
        // Rewritten only when it changes, so that an unchanged group keeps its object.
        if fs::read_to_string(&unit).map(|t| t != text).unwrap_or(true) {
            fs::write(&unit, &text).expect("cannot write a unit file");
        }
        let split_marker = unit_dir.join(format!("group_{i:02}.split"));
        let split = fs::read_to_string(&split_marker).map(|t| t == text).unwrap_or(false);
        let members = members
            .into_iter()
            .map(|src| {
                let rel = src.strip_prefix(src_dir).unwrap();
                let name = rel.to_string_lossy().replace(['/', '\\'], "_");
                (src.clone(), obj_dir.join(format!("{}.o", name.trim_end_matches(".cpp"))))
            })
            .collect();
        groups.push(Group {
            obj: obj_dir.join(format!("group_{i:02}.o")),
            unit,
            text,
            members,
            split_marker,
            split,
        });
    }
    groups
}

/// What the templates of the syntax nodes add to a unit that uses them, in bytes of code: they
/// are the costliest part of any unit that includes them.
const SYNTAX_NODES_COST: u64 = 12_000;

/// A rough measure of what compiling a file costs: its code, in bytes outside of lines that only
/// hold table data.
fn code_size(file: &Path) -> u64 {
    let text = fs::read_to_string(file).unwrap_or_default();
    text.lines()
        .filter(|line| !line.chars().all(|c| c.is_ascii_hexdigit() || " \t,{}xXuU'\"".contains(c)))
        .map(|line| line.len() as u64 + 1)
        .sum()
}

/// The project headers (canonical paths) that `file` includes, directly or through others.
fn included_headers(src_dir: &Path, file: &Path) -> Vec<PathBuf> {
    let mut seen: Vec<PathBuf> = Vec::new();
    let mut todo = vec![file.to_path_buf()];
    while let Some(f) = todo.pop() {
        let text = fs::read_to_string(&f).unwrap_or_default();
        let dir = f.parent().unwrap_or(src_dir).to_path_buf();
        for line in text.lines() {
            let Some(rest) = line.trim_start().strip_prefix("#include \"") else { continue };
            let Some(name) = rest.split('"').next() else { continue };
            let found = [dir.join(name), src_dir.join(name)].into_iter().find(|p| p.is_file());
            let Some(header) = found.and_then(|p| fs::canonicalize(p).ok()) else { continue };
            if !seen.contains(&header) {
                seen.push(header.clone());
                todo.push(header);
            }
        }
    }
    seen
}

fn check_compiler(cxx: &str) {
    let ok =
        Command::new(cxx).arg("--version").output().map(|o| o.status.success()).unwrap_or(false);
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
