// The application's start next to its floor, in one run: the real Korvanta launched in the
// background on a small project, and a minimal Qt Quick program built alongside it
// (bench/MinimalQuick), one after the other on the same X server, each round. Run it under
// xvfb-run (without a display it starts itself again under `xvfb-run -a`).
//
// Per program: the time from the launch to its "window" line and to its first frame, its peak
// memory (VmHWM) over the first seconds after the window, and the processor time it and the
// children it reaped used by then. The counters give Korvanta's figures over the floor's next to
// the goals (time to window, time to first frame and peak memory each at most 1.3 times).
//
// A fresh home's first launch (BM_FreshHomeWalkthrough): Korvanta started as a desktop launch
// would start it, in a home of its own made anew each round (no settings, no caches), which
// shows the walkthrough. From its performance marks: how long after the window's first frame
// the welcome page stands whole on screen (goal: at most 1 s), then, for Return pressed on each
// page (sent to the window as the X server's key events), how long the page takes to turn after
// the key and to stand whole after the turn (goal: half a second, the page's own build-up
// taking 0.5 s of it). The machine's load average when the rounds ended is a counter too.
// KORVANTA_BENCH_KORVANTA names another Korvanta to launch there (the sanitized build's, say).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "core/Base/Environment.hpp"
#include "core/Image/Bitmap.hpp"
#include "core/Image/PNGCodec.hpp"
#include "core/Process/Subprocess.hpp"
#include "core/Store/ProjectStore.hpp"

namespace fs = std::filesystem;
using namespace korvanta;
using Clock = std::chrono::steady_clock;

namespace {

// How long each program runs on after its window: the work Korvanta starts once the window is
// there (the login shell, the tool lookup, the first read of the project) falls inside it.
constexpr std::chrono::milliseconds settle{3000};
constexpr std::chrono::seconds giveUp{60};

// A home of its own, removed with it: a launch in it finds nothing of any launch elsewhere.
class FreshHome {
public:
    FreshHome() {
        char pattern[] = "/tmp/korvanta-fresh-home-XXXXXX";
        root_ = ::mkdtemp(pattern);
        for (const char* folder : {"home", "config", "data", "state", "cache", "run"}) {
            fs::create_directories(root_ / folder);
        }
        fs::permissions(root_ / "run", fs::perms::owner_all);
    }
    ~FreshHome() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    FreshHome(const FreshHome&) = delete;
    FreshHome& operator=(const FreshHome&) = delete;

    const fs::path& root() const { return root_; }

    Environment environment() const {
        Environment env = currentEnvironment();
        env["HOME"] = (root_ / "home").string();
        env["XDG_CONFIG_HOME"] = (root_ / "config").string();
        env["XDG_DATA_HOME"] = (root_ / "data").string();
        env["XDG_STATE_HOME"] = (root_ / "state").string();
        env["XDG_CACHE_HOME"] = (root_ / "cache").string();
        env["XDG_RUNTIME_DIR"] = (root_ / "run").string();
        env["SHELL"] = "/bin/sh";
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "KORVANTA_KEY_SOCKET", "QT_QPA_PLATFORM",
                                 "KORVANTA_CONFIG_DIR", "KORVANTA_STATE_DIR"}) {
            env.erase(name);
        }
        // Korvanta's performance marks (the first frame's among them).
        env["QT_LOGGING_RULES"] = "app.korvanta.Korvanta.HotPath.debug=true";
        return env;
    }

private:
    fs::path root_;
};

// A home of its own with the built tool installed in it, and a project of 4 sets x 25 icons.
class Scratch {
public:
    Scratch() {
        makeProject();
        // The user's copy of the tool, as the first launch would install it.
        Subprocess::run(KORVANTA_BENCH_BIN_DIR "/korvanta", {"self-install"}, environment(), 120);
    }

    fs::path project() const { return home_.root() / "Weather"; }
    Environment environment() const { return home_.environment(); }

private:
    void makeProject() {
        ProjectStore store(project());
        store.create();
        Bitmap picture(256, 256);
        for (std::int64_t y = 0; y < picture.height(); ++y) {
            for (std::int64_t x = 0; x < picture.width(); ++x) {
                std::uint8_t* pixel = picture.row(y) + x * 4;
                pixel[0] = static_cast<std::uint8_t>(x);
                pixel[1] = static_cast<std::uint8_t>(y);
                pixel[2] = 160;
                pixel[3] = 255;
            }
        }
        const std::string png = PNGCodec::encode(picture);
        for (int s = 0; s < 4; ++s) {
            std::string set = s == 0 ? "set-001" : store.createSet("Set " + std::to_string(s)).id;
            for (int i = 0; i < 25; ++i) {
                fs::path image = home_.root() / "render.png";
                std::ofstream(image, std::ios::binary) << png;
                ProjectStore::AddIconArguments arguments;
                arguments.set = set;
                arguments.slug = "icon-" + std::to_string(i);
                arguments.title = "Icon " + std::to_string(i);
                arguments.prompt = "a weather icon";
                arguments.image = image;
                arguments.imageInfo = ImageInfo{256, 256, false};
                arguments.created = Date(std::chrono::seconds(1'700'000'000 + i));
                store.addIcon(arguments);
            }
        }
    }

    FreshHome home_;
};

Scratch& scratch() {
    static Scratch made;
    return made;
}

struct Launch {
    double windowSeconds = 0;
    double frameSeconds = 0;
    double peakMB = 0;
    double cpuSeconds = 0;
    bool ok = false;
};

// "VmHWM:  123456 kB" of /proc/<pid>/status, in MB.
double peakMemory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        }
    }
    return 0;
}

// utime + stime + cutime + cstime of /proc/<pid>/stat: the program and the children it reaped.
double processorSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    // Fields 14 to 17 of the file; the state (field 3) is the first one here.
    if (fields.size() < 15) {
        return 0;
    }
    double ticks = 0;
    for (int i = 11; i <= 14; ++i) {
        ticks += std::strtod(fields[static_cast<std::size_t>(i)].c_str(), nullptr);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Starts a program, waits for its window line and its first frame, lets it run on for `settle`,
// takes its figures and ends it.
Launch launch(const fs::path& program, const std::vector<std::string>& arguments, const Environment& environment) {
    Launch result;
    const auto start = Clock::now();
    SpawnedProcess child = Subprocess::spawn(program, arguments, environment);
    std::string out;
    std::string err;
    std::optional<Clock::time_point> window;
    std::optional<Clock::time_point> frame;
    auto read = [](int fd, std::string& into) {
        char buffer[4096];
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
        }
        return got;
    };
    bool outOpen = true;
    bool errOpen = true;
    std::optional<Clock::time_point> until;
    while (outOpen || errOpen) {
        const auto now = Clock::now();
        if (until && now >= *until) {
            break;
        }
        if (!until && now - start > giveUp) {
            break;
        }
        pollfd fds[2] = {{child.stdoutFD(), POLLIN, 0}, {child.stderrFD(), POLLIN, 0}};
        int wait = until ? static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*until - now).count()) + 1
                         : 100;
        if (::poll(fds, 2, wait) < 0 && errno != EINTR) {
            break;
        }
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP)) != 0 && read(child.stdoutFD(), out) <= 0) {
            outOpen = false;
        }
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP)) != 0 && read(child.stderrFD(), err) <= 0) {
            errOpen = false;
        }
        if (!window && out.find("window ") != std::string::npos) {
            window = Clock::now();
        }
        if (!frame && err.find("event firstFrame") != std::string::npos) {
            frame = Clock::now();
        }
        if (window && frame && !until) {
            until = Clock::now() + settle;
        }
    }
    if (window && frame) {
        result.windowSeconds = std::chrono::duration<double>(*window - start).count();
        result.frameSeconds = std::chrono::duration<double>(*frame - start).count();
        result.peakMB = peakMemory(child.pid());
        result.cpuSeconds = processorSeconds(child.pid());
        result.ok = result.peakMB > 0;
    }
    child.signalGroup(SIGTERM);
    child.wait();
    return result;
}

// Korvanta and the floor, alternately, each timed on its own.
void BM_StartAgainstMinimalQuick(benchmark::State& state) {
    Scratch& home = scratch();
    const Environment environment = home.environment();
    Launch korvanta;
    Launch floor;
    int rounds = 0;
    for (auto _ : state) {
        Launch k = launch(KORVANTA_BENCH_BIN_DIR "/Korvanta", {"--background", "--project", home.project().string()},
                          environment);
        Launch f = launch(KORVANTA_MINIMAL_QUICK, {}, environment);
        if (!k.ok || !f.ok) {
            state.SkipWithError("a program showed no window");
            return;
        }
        korvanta.windowSeconds += k.windowSeconds;
        korvanta.frameSeconds += k.frameSeconds;
        korvanta.peakMB = std::max(korvanta.peakMB, k.peakMB);
        korvanta.cpuSeconds += k.cpuSeconds;
        floor.windowSeconds += f.windowSeconds;
        floor.frameSeconds += f.frameSeconds;
        floor.peakMB = std::max(floor.peakMB, f.peakMB);
        floor.cpuSeconds += f.cpuSeconds;
        ++rounds;
    }
    const double n = rounds;
    state.counters["window_ms"] = 1000 * korvanta.windowSeconds / n;
    state.counters["floor_window_ms"] = 1000 * floor.windowSeconds / n;
    state.counters["x_window"] = korvanta.windowSeconds / floor.windowSeconds;
    state.counters["window_goal_at_most"] = 1.3;
    state.counters["frame_ms"] = 1000 * korvanta.frameSeconds / n;
    state.counters["floor_frame_ms"] = 1000 * floor.frameSeconds / n;
    state.counters["x_frame"] = korvanta.frameSeconds / floor.frameSeconds;
    state.counters["frame_goal_at_most"] = 1.3;
    state.counters["peak_MB"] = korvanta.peakMB;
    state.counters["floor_peak_MB"] = floor.peakMB;
    state.counters["x_memory"] = korvanta.peakMB / floor.peakMB;
    state.counters["memory_goal_at_most"] = 1.3;
    state.counters["cpu_s"] = korvanta.cpuSeconds / n;
    state.counters["floor_cpu_s"] = floor.cpuSeconds / n;
}
BENCHMARK(BM_StartAgainstMinimalQuick)->Iterations(5)->Unit(benchmark::kSecond);

// The performance marks a launch writes on standard error, each with the time it was read.
class Marks {
public:
    explicit Marks(SpawnedProcess& child) : child_(child) {}

    // Reads what the child wrote until `mark` has been seen (true) or `limit` passed (false).
    bool waitFor(const std::string& mark, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto until = Clock::now() + limit;
        while (!seen(mark)) {
            const auto now = Clock::now();
            if (now >= until || !open_) {
                return false;
            }
            pollfd fd{child_.stderrFD(), POLLIN, 0};
            const int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count());
            if (::poll(&fd, 1, std::min(wait, 100)) < 0 && errno != EINTR) {
                return false;
            }
            if ((fd.revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[4096];
                const ssize_t got = ::read(child_.stderrFD(), buffer, sizeof buffer);
                if (got <= 0) {
                    open_ = false;
                    continue;
                }
                pending_.append(buffer, static_cast<std::size_t>(got));
                const auto read = Clock::now();
                for (std::size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
                    const std::string line = pending_.substr(0, end);
                    const std::size_t at = line.find("event ");
                    if (at != std::string::npos && !times_.contains(line.substr(at + 6))) {
                        times_.emplace(line.substr(at + 6), read);
                    }
                }
            }
        }
        return true;
    }
    bool seen(const std::string& mark) const { return times_.contains(mark); }
    Clock::time_point at(const std::string& mark) const { return times_.at(mark); }

private:
    SpawnedProcess& child_;
    std::string pending_;
    std::map<std::string, Clock::time_point> times_;
    bool open_ = true;
};

// The top-level window of the process `pid` on the X server, found by its _NET_WM_PID.
Window windowOf(Display* display, pid_t pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None) {
        return None;
    }
    Window root = DefaultRootWindow(display);
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = None;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) {
        return None;
    }
    for (unsigned int i = 0; i < count && found == None; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr) {
            if (items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable) {
                    found = children[i];
                }
            }
            XFree(data);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// Return pressed and let go in `window`, as the X server hands keys to a window.
void pressReturn(Display* display, Window window) {
    XKeyEvent key{};
    key.display = display;
    key.window = window;
    key.root = DefaultRootWindow(display);
    key.subwindow = None;
    key.time = CurrentTime;
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(display, XK_Return);
    key.type = KeyPress;
    XSendEvent(display, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
    key.type = KeyRelease;
    XSendEvent(display, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
    XFlush(display);
}

double milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A fresh home's first launch: the welcome page after the window's first frame, then Return on
// the first three pages, each turn timed from the key and each page from its turn.
void BM_FreshHomeWalkthrough(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    constexpr int turns = 3;
    std::vector<double> welcome;
    std::vector<double> keyToTurn;
    std::vector<double> turnToWhole;
    std::vector<std::vector<double>> pageWhole(turns + 1);
    for (auto _ : state) {
        FreshHome home;
        const char* other = std::getenv("KORVANTA_BENCH_KORVANTA");
        const fs::path program = other != nullptr && *other != '\0' ? fs::path(other)
                                                                     : fs::path(KORVANTA_BENCH_BIN_DIR "/Korvanta");
        Environment environment = home.environment();
        environment["ASAN_OPTIONS"] = "detect_leaks=0";
        SpawnedProcess child = Subprocess::spawn(program, {}, environment);
        Marks marks(child);
        if (!marks.waitFor("firstFrame") || !marks.waitFor("walkthroughDrawn 0")) {
            child.signalGroup(SIGTERM);
            child.wait();
            state.SkipWithError("the walkthrough's welcome page did not show");
            break;
        }
        welcome.push_back(milliseconds(marks.at("firstFrame"), marks.at("walkthroughDrawn 0")));
        Window window = None;
        for (int tries = 0; tries < 100 && (window = windowOf(display, child.pid())) == None; ++tries) {
            ::usleep(50'000);
        }
        bool turned = window != None;
        for (int page = 1; page <= turns && turned; ++page) {
            // The page stands still a moment, as a reader's would.
            ::usleep(700'000);
            const auto pressed = Clock::now();
            pressReturn(display, window);
            const std::string turn = "walkthroughTurn " + std::to_string(page);
            const std::string whole = "walkthroughDrawn " + std::to_string(page);
            turned = marks.waitFor(turn, std::chrono::seconds(20)) && marks.waitFor(whole, std::chrono::seconds(20));
            if (turned) {
                keyToTurn.push_back(milliseconds(pressed, marks.at(turn)));
                turnToWhole.push_back(milliseconds(marks.at(turn), marks.at(whole)));
                pageWhole[static_cast<std::size_t>(page)].push_back(turnToWhole.back());
            }
        }
        child.signalGroup(SIGTERM);
        child.wait();
        if (!turned) {
            state.SkipWithError("Return did not turn the walkthrough's pages");
            break;
        }
    }
    XCloseDisplay(display);
    if (welcome.empty()) {
        return;
    }
    const auto mean = [](const std::vector<double>& values) {
        double sum = 0;
        for (double value : values) {
            sum += value;
        }
        return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
    };
    const auto most = [](const std::vector<double>& values) {
        return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
    };
    state.counters["welcome_ms"] = mean(welcome);
    state.counters["welcome_max_ms"] = most(welcome);
    state.counters["welcome_goal_at_most_ms"] = 1000;
    state.counters["key_to_turn_ms"] = mean(keyToTurn);
    state.counters["key_to_turn_max_ms"] = most(keyToTurn);
    state.counters["turn_whole_ms"] = mean(turnToWhole);
    state.counters["turn_whole_max_ms"] = most(turnToWhole);
    for (int page = 1; page <= turns; ++page) {
        state.counters["turn" + std::to_string(page) + "_whole_ms"] = mean(pageWhole[static_cast<std::size_t>(page)]);
    }
    state.counters["turn_goal_at_most_ms"] = 500;
    state.counters["turn_build_up_ms"] = 500;
    double load[1] = {0};
    if (::getloadavg(load, 1) == 1) {
        state.counters["load_1min"] = load[0];
    }
}
BENCHMARK(BM_FreshHomeWalkthrough)->Iterations(5)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
        std::vector<char*> again{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                 const_cast<char*>("-screen 0 1400x1000x24")};
        std::string self = fs::read_symlink("/proc/self/exe").string();
        again.push_back(self.data());
        for (int i = 1; i < argc; ++i) {
            again.push_back(argv[i]);
        }
        again.push_back(nullptr);
        ::execvp("xvfb-run", again.data());
        return 127;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
