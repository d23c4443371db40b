//! Builds the C++ core of the macros into a static archive and links it with the C++ standard
//! library. No Rust dependency: the compiler named by `CXX` (else `c++`; a wrapper and its
//! compiler, such as `ccache g++`, work too) does the work, one unit per thread. Objects are
//! reused when neither their sources nor their command lines changed.
//!
//! The sources are compiled in units of several sources (a generated file that includes them):
//! most of the time of a small unit goes to the headers that every source includes, which a
//! unit reads once. There are about as many units of each optimisation level as jobs, balanced
//! by an estimate of each source's cost, so that two cores compile few units and eight cores
//! many. Two sources of one unit that define the same internal name fail the build, whatever
//! the job count: the test command compiles all of the core as one unit, with warnings as
//! errors, at both levels, so that no grouping can meet such a clash (or a warning that only
//! shows across sources).
//!
//! The token layer and the bridge are built with -O2, the syntax layer and the expansion units
//! with -O1, whatever the profile (`opt_level`). Under callgrind (bench/expansion) the expansion
//! spends the same instructions as with everything at -O2: what it repeats per token (decoding,
//! copying, encoding) is in the -O2 part. The -O1 part is most of the code, and -O1 compiles it
//! in about 60 % of the CPU time of -O2. The whole core at -O1 would cost the expansion 4 % more
//! instructions per function, and -Os 30 to 35 % more in the C++ core.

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

    // Printed only once the core is built: when the build fails, the compiler's error comes
    // first, and cargo runs a failed build script again anyway.
    let mut rerun = vec![
        "cargo:rerun-if-env-changed=CXX".to_string(),
        "cargo:rerun-if-env-changed=CXXFLAGS".to_string(),
        "cargo:rerun-if-env-changed=AR".to_string(),
        format!("cargo:rerun-if-changed={}", src_dir.display()),
    ];
    let mut sources = Vec::new();
    collect_sources(&src_dir, &mut sources);
    sources.sort();
    for file in all_files(&src_dir) {
        rerun.push(format!("cargo:rerun-if-changed={}", file.display()));
    }

    let cxx_var = env::var("CXX").unwrap_or_else(|_| "c++".to_string());
    // `ccache g++`: the program, then the words before the compiler's own arguments.
    let mut cxx_words = cxx_var.split_whitespace().map(str::to_string);
    let cxx = cxx_words.next().unwrap_or_else(|| "c++".to_string());
    let cxx_lead: Vec<String> = cxx_words.collect();
    let clang = check_compiler(&cxx, &cxx_lead, &cxx_var);

    let mut flags: Vec<String> = vec![
        "-std=c++20".into(),
        "-fPIC".into(),
        "-fvisibility=hidden".into(),
        "-Wall".into(),
        "-Wextra".into(),
        "-MMD".into(),
        // No temporary assembly files between the compiler and the assembler.
        "-pipe".into(),
    ];
    flags.push(format!("-I{}", src_dir.display()));
    let extra: Vec<String> = env::var("CXXFLAGS")
        .map(|v| v.split_whitespace().map(str::to_string).collect())
        .unwrap_or_default();

    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or_else(|| std::thread::available_parallelism().map(|n| n.get()).unwrap_or(4))
        .max(1);
    let units = make_units(&src_dir, &obj_dir, &sources, jobs);
    // The costliest units first, so that no long one starts last.
    let mut order: Vec<usize> = (0..units.len()).collect();
    order.sort_by(|&a, &b| units[b].cost.cmp(&units[a].cost).then(a.cmp(&b)));

    let next = AtomicUsize::new(0);
    let failures: Mutex<Vec<(usize, Output)>> = Mutex::new(Vec::new());
    let warnings: Mutex<Vec<(usize, Output)>> = Mutex::new(Vec::new());
    let spawn_errors: Mutex<Vec<String>> = Mutex::new(Vec::new());
    std::thread::scope(|scope| {
        for _ in 0..jobs.min(units.len()) {
            scope.spawn(|| loop {
                let Some(&i) = order.get(next.fetch_add(1, Ordering::Relaxed)) else { break };
                let unit = &units[i];
                // CXXFLAGS last, so that they can override the optimisation level.
                let mut args = cxx_lead.clone();
                args.extend(flags.iter().cloned());
                args.push(unit.opt.to_string());
                if unit.opt == "-O1" && !clang {
                    // g++'s flow analysis at -O1 reports std::optional payloads as maybe used
                    // uninitialised where they are not; the -O2 build of the whole core, which
                    // the test command makes with warnings as errors, still checks for it.
                    args.push("-Wno-maybe-uninitialized".into());
                }
                args.extend(extra.iter().cloned());
                args.extend(["-c".into(), path_arg(&unit.file), "-o".into(), path_arg(&unit.obj)]);
                let cmd_path = unit.obj.with_extension("cmd");
                let cmd = format!("{cxx}\n{}", args.join("\n"));
                if fs::read_to_string(&cmd_path).is_ok_and(|c| c == cmd) && up_to_date(&unit.obj) {
                    continue;
                }
                let _ = fs::remove_file(&cmd_path);
                match Command::new(&cxx).args(&args).output() {
                    Ok(out) if out.status.success() => {
                        let _ = fs::write(&cmd_path, &cmd);
                        if !out.stderr.is_empty() {
                            warnings.lock().unwrap().push((i, out));
                        }
                    }
                    Ok(out) => {
                        let _ = fs::remove_file(&unit.obj);
                        failures.lock().unwrap().push((i, out));
                    }
                    Err(e) => spawn_errors
                        .lock()
                        .unwrap()
                        .push(format!("cannot run the C++ compiler `{cxx_var}`: {e}")),
                }
            });
        }
    });

    let mut failures = failures.into_inner().unwrap();
    let spawn_errors = spawn_errors.into_inner().unwrap();
    if !failures.is_empty() || !spawn_errors.is_empty() {
        failures.sort_by_key(|(i, _)| *i);
        let mut err = io::stderr();
        for e in &spawn_errors {
            let _ = writeln!(err, "error: {e}");
        }
        if let Some((i, out)) = failures.first() {
            let text = String::from_utf8_lossy(&out.stderr);
            let first = text.lines().find(|l| l.contains("error")).unwrap_or("(no message)");
            let _ = writeln!(err, "error: the kalvex C++ core does not compile\n{first}\n");
            let _ = writeln!(err, "in {} ({}):", units[*i].file.display(), units[*i].list());
        }
        for (i, out) in &failures {
            let _ = writeln!(err, "--- {cxx_var} on {}:", units[*i].file.display());
            let _ = err.write_all(&out.stderr);
        }
        std::process::exit(1);
    }

    for line in &rerun {
        println!("{line}");
    }
    let mut warnings = warnings.into_inner().unwrap();
    warnings.sort_by_key(|(i, _)| *i);
    for (_, out) in &warnings {
        for line in String::from_utf8_lossy(&out.stderr).lines() {
            println!("cargo:warning={line}");
        }
    }

    let ar = env::var("AR").unwrap_or_else(|_| "ar".to_string());
    let lib = out_dir.join("libkalvex_core.a");
    let _ = fs::remove_file(&lib);
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&lib)
        .args(units.iter().map(|u| &u.obj))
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
struct Unit {
    /// The generated file that includes the sources, and its object.
    file: PathBuf,
    obj: PathBuf,
    /// The estimated cost, which orders the compilations.
    cost: u64,
    /// The optimisation flag of its sources.
    opt: &'static str,
    sources: Vec<String>,
}

impl Unit {
    fn list(&self) -> String {
        self.sources.join(", ")
    }
}

fn path_arg(p: &Path) -> String {
    p.to_string_lossy().into_owned()
}

/// The optimisation level of a source, by its path relative to the source directory. The
/// expansion spends most of its instructions in the token layer and the bridge (decoding,
/// copying, encoding): those are built with -O2. The syntax layer and the expansion units are
/// most of the code and of the compile time, and build with -O1.
fn opt_level(rel: &str) -> &'static str {
    if rel.starts_with("tokens/") || rel == "bridge.cpp" {
        "-O2"
    } else {
        "-O1"
    }
}

/// Splits the sources into units of one optimisation level each, at most `jobs` per level, of
/// about equal estimated cost: the costliest source first, each into the cheapest unit so far.
fn make_units(src_dir: &Path, obj_dir: &Path, sources: &[PathBuf], jobs: usize) -> Vec<Unit> {
    let costs = estimate_costs(src_dir, sources);
    let rel = |src: &Path| src.strip_prefix(src_dir).unwrap().to_string_lossy().replace('\\', "/");
    // (cost, path relative to the source directory, path), costliest first; ties by path, so
    // that the grouping is the same from one build to the next.
    let mut list: Vec<(u64, String, &PathBuf)> =
        sources.iter().zip(&costs).map(|(src, cost)| (*cost, rel(src), src)).collect();
    list.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(&b.1)));
    type Bin<'a> = (u64, &'static str, Vec<(String, &'a PathBuf)>);
    let mut bins: Vec<Bin> = Vec::new();
    for opt in ["-O2", "-O1"] {
        let family: Vec<_> = list.iter().filter(|(_, name, _)| opt_level(name) == opt).collect();
        let mut level: Vec<Bin> = vec![(0, opt, Vec::new()); jobs.clamp(1, family.len().max(1))];
        for (cost, name, src) in family {
            let bin = level.iter_mut().min_by_key(|b| b.0).unwrap();
            bin.0 += cost;
            bin.2.push((name.clone(), *src));
        }
        bins.extend(level);
    }
    bins.retain(|b| !b.2.is_empty());
    bins.sort_by(|a, b| b.0.cmp(&a.0).then(a.1.cmp(b.1)));

    let unit_dir = obj_dir.join("units");
    fs::create_dir_all(&unit_dir).expect("cannot create the unit directory");
    let mut units = Vec::new();
    for (i, (cost, opt, mut list)) in bins.into_iter().enumerate() {
        list.sort();
        let mut text = String::from("// Generated by build.rs: one unit of several sources.\n");
        for (_, src) in &list {
            text.push_str(&format!("#include \"{}\"\n", src.display()));
        }
        let stem = format!("unit_{i:02}");
        let file = unit_dir.join(format!("{stem}.cpp"));
        // Rewritten only when it changes, so that an unchanged unit keeps its object.
        if fs::read_to_string(&file).map(|t| t != text).unwrap_or(true) {
            fs::write(&file, &text).expect("cannot write a unit file");
        }
        units.push(Unit {
            file,
            obj: obj_dir.join(format!("{stem}.o")),
            cost,
            opt,
            sources: list.into_iter().map(|(name, _)| name).collect(),
        });
    }
    // Units of an earlier grouping (another job count) go, so that the directory shows what
    // this build compiled.
    for stale in all_files(&unit_dir) {
        if !units.iter().any(|u| u.file == stale) {
            let _ = fs::remove_file(&stale);
            for ext in ["o", "d", "cmd"] {
                let _ =
                    fs::remove_file(obj_dir.join(stale.file_stem().unwrap()).with_extension(ext));
            }
        }
    }
    units
}

/// A rough cost of compiling each source: its own code, plus its share of the code of the
/// project headers it includes (a header counts towards the sources that share it, in equal
/// parts), plus the syntax nodes' templates where it includes them.
fn estimate_costs(src_dir: &Path, sources: &[PathBuf]) -> Vec<u64> {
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
    sources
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
            cost + NODE_DEFINITION_COST * defined_nodes(src, &nodes)
        })
        .collect()
}

/// What defining one syntax node (its printer, walk, hook and special members, generated from
/// its declaration) adds to a unit, in bytes of code: a nodes_*.cpp file is short, but the node
/// list it expands is most of the code of its unit.
const NODE_DEFINITION_COST: u64 = 800;

/// How many nodes `src` defines with `KALVEX_NODES_AREA(KALVEX_DEFINE_NODE)`, counted in the
/// area's list (`#define KALVEX_NODES_AREA(X)`, one `X(...)` line per node) in `nodes_header`.
fn defined_nodes(src: &Path, nodes_header: &Path) -> u64 {
    let text = fs::read_to_string(src).unwrap_or_default();
    let mut header = None;
    let mut count = 0;
    for use_line in text.lines().filter(|l| l.contains("(KALVEX_DEFINE_NODE)")) {
        let Some(list) = use_line.trim().split('(').next() else { continue };
        let header =
            header.get_or_insert_with(|| fs::read_to_string(nodes_header).unwrap_or_default());
        let define = format!("#define {list}(X)");
        let mut lines = header.lines().skip_while(|l| !l.starts_with(&define));
        lines.next();
        for line in lines {
            if line.trim_start().starts_with("X(") {
                count += 1;
            }
            if !line.trim_end().ends_with('\\') {
                break;
            }
        }
    }
    count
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

/// Exits with a clear message when the compiler cannot be run; else tells whether it is clang
/// (whose `--version` says so, Apple's too), which lacks some of g++'s warning options.
fn check_compiler(cxx: &str, lead: &[String], cxx_var: &str) -> bool {
    match Command::new(cxx).args(lead).arg("--version").output() {
        Ok(o) if o.status.success() => String::from_utf8_lossy(&o.stdout).contains("clang"),
        _ => {
            eprintln!(
                "error: kalvex-macros needs a C++20 compiler, and `{cxx_var}` cannot be run: \
                 install one (g++ 10+ or clang++ 12+) or name it in the CXX environment variable"
            );
            std::process::exit(1);
        }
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
