// Start-up benchmark: how long tandril takes from launch to its idle event
// loop, and its peak resident memory, each against a minimal Qt Widgets tray
// program run alternately beside it. Both are laid into one throwaway folder
// with its own HOME and XDG_* so that nothing of the real user is touched.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. BuildEnvironment walks the list to copy what the
// children may inherit.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Upper limits for tandril's median divided by the minimal program's. They decide the printed
// verdict, not the exit code.
constexpr double StartupGoal = 1.5;
constexpr double MemoryGoal = 1.3;

struct TOptions {
    int Runs = 10;
    int TimeoutS = 20;
    bool Display = false;
    bool Keep = false;
    std::string Tandril = TANDRIL_EXE;
    std::string Minimal = MINIMAL_EXE;
    std::string Resources = RESOURCES_DIR;
};

// Ms and RssKiB grow together, one entry for each measured run that ended well, so their length
// tells main whether all runs finished.
struct TProgram {
    std::string Name;
    std::string Exe; // the copy inside the throwaway folder
    std::string LogPath;
    std::vector<double> Ms;
    std::vector<long> RssKiB;
};

// Filled by RunOnce. Ms means something only when TimedOut is false, since no end time is taken
// for a killed run.
struct TRun {
    bool TimedOut = false;
    int Status = 0; // as wait4 gives it
    double Ms = 0;
    long MaxRssKiB = 0;
};

void Usage() {
    std::fprintf(stderr, "usage: bench_startup [--runs N] [--timeout S] [--display] [--keep]\n"
                         "                     [--tandril PATH] [--minimal PATH] [--resources DIR]\n"
                         "  --runs N       measured runs of each program after one warm-up (default 10)\n"
                         "  --timeout S    a run still going after S seconds is killed (default 20)\n"
                         "  --display      run under the current DISPLAY (xcb) instead of offscreen\n"
                         "  --keep         keep the temporary folder and print where it is\n");
}

// Returns false for an unknown option, a missing value or a bad number; main then prints the usage
// text and exits with 2.
bool ParseOptions(int argc, char** argv, TOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but stands last matches none of the branches below and ends
        // in the final else.
        const bool hasValue = i + 1 < argc;
        if (arg == "--display") {
            options.Display = true;
        } else if (arg == "--keep") {
            options.Keep = true;
        } else if ((arg == "--runs" || arg == "--timeout") && hasValue) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            // The whole text must be a number: "12x" stops at the x and is refused, and an empty
            // value reads as 0, which is below the minimum.
            if (*end != '\0' || value < 1 || value > 10000) return false;
            (arg == "--runs" ? options.Runs : options.TimeoutS) = static_cast<int>(value);
        } else if (arg == "--tandril" && hasValue) {
            options.Tandril = argv[++i];
        } else if (arg == "--minimal" && hasValue) {
            options.Minimal = argv[++i];
        } else if (arg == "--resources" && hasValue) {
            options.Resources = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The caller's environment with everything that leads to the real user's
// files, or to a display the run should not use, pointed into the folder.
std::vector<std::string> BuildEnvironment(const fs::path& root, bool display) {
    // Read from this process because the list built here gets a different HOME. An XAUTHORITY that
    // is set is inherited like any other variable and needs no help below.
    const char* realHome = std::getenv("HOME");
    const bool hasXauthority = std::getenv("XAUTHORITY") != nullptr;
    std::vector<std::string> env;
    // The inherited entries have to go, not just be followed by new ones: getenv usually returns
    // the first match. "HOME=" fits that one variable, while "TANDRIL_" without an equals sign
    // drops every variable that begins so.
    const std::vector<std::string> replaced = {
        "HOME=",           "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",   "XDG_CACHE_HOME=",
        "XDG_STATE_HOME=", "XDG_RUNTIME_DIR=", "QT_QPA_PLATFORM=", "TANDRIL_"};
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool drop =
            std::any_of(replaced.begin(), replaced.end(), [&](auto& p) { return StartsWith(text, p); });
        if (!display)
            drop = drop || StartsWith(text, "DISPLAY=") || StartsWith(text, "WAYLAND_DISPLAY=") ||
                   StartsWith(text, "DBUS_SESSION_BUS_ADDRESS=");
        if (!drop) env.push_back(text);
    }
    const fs::path home = root / "home";
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    env.push_back("XDG_STATE_HOME=" + (home / ".local/state").string());
    env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root / "runtime").string());
    // Points at the small hosts file that LayOut writes.
    env.push_back("TANDRIL_HOSTS_FILE=" + (root / "hosts").string());
    // Makes the program quit at its first idle, which is the end point being timed. Without it a
    // run would last until the time limit.
    env.push_back("TANDRIL_EXIT_WHEN_IDLE=1");
    if (display) {
        env.push_back("QT_QPA_PLATFORM=xcb");
        // The X cookie usually sits in the real home, which the run no longer sees.
        if (!hasXauthority && realHome && fs::exists(fs::path(realHome) / ".Xauthority"))
            env.push_back("XAUTHORITY=" + (fs::path(realHome) / ".Xauthority").string());
    } else {
        env.push_back("QT_QPA_PLATFORM=offscreen");
        // With no address at all a D-Bus client may look for a bus by itself; this one names no
        // usable transport, so the connection fails instead.
        env.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    }
    return env;
}

// The program tree as scripts/demo lays it, the minimal program beside it.
void LayOut(const fs::path& root, const TOptions& options, TProgram& tandril, TProgram& minimal) {
    const fs::path tree = root / "tree";
    fs::create_directories(tree);
    // Links are copied as links, so the tree keeps its shape and their targets are not copied in
    // their place.
    if (fs::is_directory(options.Resources))
        fs::copy(options.Resources, tree, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    else
        std::printf("note: no resources at %s; the tree holds the program alone\n",
                    options.Resources.c_str());
    // Comes after the resources so that this program wins over a file of the same name among them.
    fs::copy_file(options.Tandril, tree / "tandril", fs::copy_options::overwrite_existing);
    fs::create_directories(root / "minimal");
    fs::copy_file(options.Minimal, root / "minimal/minimal_tray_app", fs::copy_options::overwrite_existing);
    // Made before either program runs, so neither pays for creating these folders in its timing.
    for (const char* sub :
         {"home/.config", "home/.local/share", "home/.local/state", "home/.cache", "runtime"})
        fs::create_directories(root / sub);
    // The XDG rules want the runtime folder open to its owner alone, and Qt warns when it is not.
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(root / "hosts") << "127.0.0.1\tlocalhost\n::1\tlocalhost\n";

    // Exe names the copies, so the programs run from inside the folder. The logs lie beside the
    // tree, not in it.
    tandril = {"tandril", (tree / "tandril").string(), (root / "tandril.out").string(), {}, {}};
    minimal = {
        "minimal", (root / "minimal/minimal_tray_app").string(), (root / "minimal.out").string(), {}, {}};
}

// One run from launch to exit: wall time, peak resident memory, exit status.
// The program leads its own process group so that whatever it leaves behind
// (or the program itself, at the time limit) is killed with it.
bool RunOnce(const TProgram& program, const std::vector<std::string>& env, int timeoutS, TRun& run) {
    // posix_spawn takes non-const pointers but does not change the strings. They are borrowed from
    // program and env, which must stay unchanged until the spawn returns.
    std::vector<char*> argv = {const_cast<char*>(program.Exe.c_str()), nullptr};
    std::vector<char*> envp;
    for (const std::string& entry : env)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added, so descriptor 1 must be open on the log before
    // 2 is copied from it. The log is opened for appending: all runs of a program share it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, program.LogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Group 0 means a new group whose id is the child's own pid, which the kill below relies on.
    // Neither the mask nor the group takes effect without its flag.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    // Taken before the spawn, so creating the process and loading the program count as start-up.
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    // The error comes back as the return value, not through errno. Both helper objects are
    // released before it is tested, so the failing path frees them too.
    const int spawnError = posix_spawn(&pid, program.Exe.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawnError != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.Exe.c_str(), std::strerror(spawnError));
        return false;
    }

    // SIGCHLD is blocked in this process, so sigtimedwait wakes at the exit
    // without a polling delay. WNOWAIT leaves the zombie, which keeps the group
    // id taken while the group is killed.
    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    const Clock::time_point deadline = start + std::chrono::seconds(timeoutS);
    Clock::time_point end;
    for (;;) {
        siginfo_t info{};
        // With WNOHANG the call also returns 0 when the child is still running and then leaves
        // si_pid at 0, hence the cleared info and the comparison with pid.
        if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            // Taken before the group is killed and the child reaped, so that neither adds to the
            // time.
            end = Clock::now();
            break;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            run.TimedOut = true;
            break;
        }
        // The nanosecond field must stay below one second, so the rest is split: 2.5 s left
        // becomes 2 s and 500,000,000 ns.
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
        const timespec wait = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        // The result does not matter: after a signal, a timeout or an interruption the loop looks
        // at the child and the clock again. An exit just before this call is not lost, as the
        // blocked signal stays pending.
        sigtimedwait(&childSignal, nullptr, &wait);
    }
    // A negative pid addresses the whole group: the program itself after a timeout, or whatever it
    // left running after a normal exit.
    kill(-pid, SIGKILL);
    int status = 0;
    rusage usage{};
    // Reaps the child and collects its resource use. After a timeout it waits for the kill to take
    // effect; an interrupted call is repeated.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.Status = status;
    run.Ms = std::chrono::duration<double, std::milli>(end - start).count();
    run.MaxRssKiB = usage.ru_maxrss; // KiB on Linux
    return true;
}

// A log that cannot be opened gives an empty text, and Measure then prints nothing for it.
std::string Tail(const std::string& path, size_t lines) {
    std::ifstream in(path);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    std::string text;
    // The sizes are unsigned, so a plain subtraction would wrap for a short file. With 10 lines
    // wanted, 25 lines start at index 15 and 3 lines at index 0.
    for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i)
        text += "    " + all[i] + "\n";
    return text;
}

// Runs once and keeps the figures; says what went wrong otherwise.
bool Measure(TProgram& program, const std::vector<std::string>& env, const TOptions& options, bool keep) {
    TRun run;
    if (!RunOnce(program, env, options.TimeoutS, run)) return false;
    // Tested first: a run killed at the limit also carries a signal status and would otherwise be
    // reported as ended by that signal.
    if (run.TimedOut) {
        std::printf("%s did not quit within %d s of its launch, so it was killed: it does not honour "
                    "TANDRIL_EXIT_WHEN_IDLE=1 (yet), or it never became idle. No %s figures.\n",
                    program.Name.c_str(), options.TimeoutS, program.Name.c_str());
    } else if (WIFSIGNALED(run.Status)) {
        std::printf("%s was ended by signal %d. No %s figures.\n", program.Name.c_str(), WTERMSIG(run.Status),
                    program.Name.c_str());
    } else if (WEXITSTATUS(run.Status) != 0) {
        std::printf("%s ended with exit code %d. No %s figures.\n", program.Name.c_str(),
                    WEXITSTATUS(run.Status), program.Name.c_str());
    } else {
        // False for the warm-up, which must succeed like any other run but leaves no figures.
        if (keep) {
            program.Ms.push_back(run.Ms);
            program.RssKiB.push_back(run.MaxRssKiB);
        }
        return true;
    }
    // The shared log may also show lines of earlier runs when the failed one wrote fewer than ten.
    const std::string tail = Tail(program.LogPath, 10);
    if (!tail.empty()) std::printf("  last output of %s:\n%s", program.Name.c_str(), tail.c_str());
    return false;
}

// An even number of values, such as the default 10 runs, gives the mean of the middle two: 1, 2,
// 4, 9 gives 3. The list must not be empty; main asks only after all runs are in.
template <typename T> double Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? double(values[n / 2]) : (double(values[n / 2 - 1]) + double(values[n / 2])) / 2;
}

// Needs at least one run, because the smallest and largest times are read through iterators.
void PrintFigures(const TProgram& program) {
    const auto [lo, hi] = std::minmax_element(program.Ms.begin(), program.Ms.end());
    std::printf("%-8s  start-up %8.1f ms (%.1f to %.1f)   max RSS %8.0f KiB\n", program.Name.c_str(),
                Median(program.Ms), *lo, *hi, Median(program.RssKiB));
}

void PrintRatio(const char* what, double ratio, double goal) {
    std::printf("%s ratio %.2f (goal <= %.1f): %s\n", what, ratio, goal, ratio <= goal ? "met" : "MISSED");
}

} // namespace

// Exits with 2 for bad options or a missing program or display, with 1 when the folder cannot be
// made or a run fails, and with 0 once the ratios are printed, met or not. --help counts only as
// the sole argument.
int main(int argc, char** argv) {
    TOptions options;
    if (argc == 2 && std::string(argv[1]) == "--help") {
        Usage();
        return 0;
    }
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return 2;
    }
    if (options.Display && !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "--display needs DISPLAY to be set\n");
        return 2;
    }
    // Checked before the temporary folder is made, so an early return leaves nothing to clean up.
    for (const std::string& exe : {options.Tandril, options.Minimal}) {
        if (access(exe.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "no program at %s: build it first (cmake --build build)\n", exe.c_str());
            return 2;
        }
    }

    // Blocked before any child exists, so that no exit goes unseen; children
    // get an empty mask back through posix_spawn.
    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childSignal, nullptr);

    // mkdtemp replaces the six X's in place, so this must be a writable array and not a pointer to
    // a literal.
    char pattern[] = "/tmp/tandril-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = pattern;
    TProgram tandril, minimal;
    int result = 0;
    // The file system calls throw on failure. Catching here lets the removal of the folder below
    // run in that case too.
    try {
        LayOut(root, options, tandril, minimal);
        const std::vector<std::string> env = BuildEnvironment(root, options.Display);
        std::printf("start-up benchmark: %d runs of each program, alternating, after one warm-up each; %s\n",
                    options.Runs, options.Display ? "under DISPLAY (xcb)" : "QT_QPA_PLATFORM=offscreen");
        // The runs take a while, and a piped stdout would otherwise hold the heading back until
        // much later.
        std::fflush(stdout);

        // The warm-up fills the file cache and gives tandril its first run in
        // the tree, so the measured runs start a tree that is already set up.
        const bool minimalOk = Measure(minimal, env, options, false);
        bool tandrilOk = Measure(tandril, env, options, false);
        // Taking turns spreads a change in the machine's load over both programs. If tandril fails
        // it is not tried again, but the minimal program goes on so that its figures can still be
        // shown; if the minimal program fails, the loop ends.
        for (int i = 0; minimalOk && i < options.Runs; ++i) {
            if (!Measure(minimal, env, options, true)) break;
            if (tandrilOk) tandrilOk = Measure(tandril, env, options, true);
        }
        // Figures from a partial set are not printed, and a ratio needs both sets complete.
        const bool minimalDone = minimal.Ms.size() == size_t(options.Runs);
        const bool tandrilDone = tandril.Ms.size() == size_t(options.Runs);
        if (minimalDone) PrintFigures(minimal);
        if (tandrilDone) PrintFigures(tandril);
        if (minimalDone && tandrilDone) {
            PrintRatio("startup", Median(tandril.Ms) / Median(minimal.Ms), StartupGoal);
            PrintRatio("memory", Median(tandril.RssKiB) / Median(minimal.RssKiB), MemoryGoal);
        } else {
            std::printf("no ratios: not every run finished.\n");
            result = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_startup: %s\n", error.what());
        result = 1;
    }
    if (options.Keep) {
        std::printf("kept: %s\n", root.c_str());
    } else {
        // This overload reports through the error code instead of throwing, so a folder that
        // cannot be removed does not change the result.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    return result;
}
