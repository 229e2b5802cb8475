// The program's timing as a child's eye and hand would meet it: this observer watches the X server's frame
// buffer and clicks through XTest, so it sees only what the window system shows and what it is sent, never
// the program's own stamps. It drives the running program from its main window into a test, notes on
// CLOCK_MONOTONIC when each centre symbol and triangle appears and disappears, clicks every circle after a
// known random delay, stores the test with Shift+Esc and compares the reaction times in the stored file with
// the ones it made. bench/observer starts Xvfb and the program and runs whole cases; docs/timing.md explains
// the figures.
#include "Errors.h"
#include "Statistics.h"
#include "TestFile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>

// Xlib last: its macros (None, Bool, Status...) would clash with Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/present.h>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

using Nanos = std::int64_t;

Nanos now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Nanos(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleepUntil(Nanos when)
{
    timespec ts{};
    ts.tv_sec = time_t(when / 1'000'000'000);
    ts.tv_nsec = long(when % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void sleepMs(int ms)
{
    sleepUntil(now() + Nanos(ms) * 1'000'000);
}

double ms(Nanos ns)
{
    return double(ns) / 1e6;
}

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "bench_observer: %s\n", message.c_str());
    std::exit(1);
}

struct Options
{
    std::string dataFolder;
    int rounds = 60;
    int pollMicros = 200;
    int priority = 60;
    int minDelayMs = 200;
    int maxDelayMs = 600;
    unsigned seed = std::random_device{}();
    std::string csv;
    std::string vblankCsv;
    int slackMicros = 1500;
    bool verbose = false;
};

void usage()
{
    std::fprintf(stderr, "usage: bench_observer --data FOLDER [--rounds N] [--poll-us U] [--priority P]\n"
                         "                      [--delay MIN-MAX] [--seed S] [--csv FILE] [--vblanks FILE]\n"
                         "                      [--slack-us U] [--verbose]\n"
                         "Drives the program on $DISPLAY into a test; FOLDER is its data folder (empty).\n"
                         "--vblanks writes the vblank table (msc, ust); --slack-us is how far before a vblank's\n"
                         "UST a change still counts as that vblank's frame (default 1500).\n");
    std::exit(2);
}

Options parse(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--data")
            options.dataFolder = value();
        else if (arg == "--rounds")
            options.rounds = std::stoi(value());
        else if (arg == "--poll-us")
            options.pollMicros = std::stoi(value());
        else if (arg == "--priority")
            options.priority = std::stoi(value());
        else if (arg == "--delay") {
            const std::string range = value();
            const auto dash = range.find('-');
            if (dash == std::string::npos)
                usage();
            options.minDelayMs = std::stoi(range.substr(0, dash));
            options.maxDelayMs = std::stoi(range.substr(dash + 1));
        } else if (arg == "--seed")
            options.seed = unsigned(std::stoul(value()));
        else if (arg == "--csv")
            options.csv = value();
        else if (arg == "--vblanks")
            options.vblankCsv = value();
        else if (arg == "--slack-us")
            options.slackMicros = std::stoi(value());
        else if (arg == "--verbose")
            options.verbose = true;
        else
            usage();
    }
    if (options.dataFolder.empty() || options.rounds < 1 || options.pollMicros < 50 || options.minDelayMs < 1 ||
        options.maxDelayMs < options.minDelayMs || options.slackMicros < 0 || options.slackMicros > 8000)
        usage();
    // A round lasts at least 1.4 s (Ticks 13..20, plus one): a press any later could land in the next round.
    if (options.maxDelayMs > 1200)
        fail("--delay: the longest delay must stay under 1200 ms, inside the shortest round");
    options.rounds = std::min(options.rounds, int(vigix::TTestFile::TestRounds));
    return options;
}

// Where to look, in screen pixels. The 640x480 canvas is scaled uniformly and centred; the points were taken
// from screenshots of a 1024x768 screen (scale 1.6) and are kept here in canvas units.
class TLayout
{
public:
    TLayout(int width, int height)
        : m_scale(std::min(width / 640.0, height / 480.0)), m_left((width - 640 * m_scale) / 2),
          m_top((height - 480 * m_scale) / 2)
    {
    }
    int x(double canvasX) const { return int(std::lround(m_left + canvasX * m_scale)); }
    int y(double canvasY) const { return int(std::lround(m_top + canvasY * m_scale)); }

private:
    double m_scale, m_left, m_top;
};

// The centre row crosses the cross at its middle and the circle on its ring, whose middle stays black.
constexpr double CentreX = 311.25, CentreY = 238.1;
constexpr double CentreRowLeft = 262, CentreRowRight = 360;
// Triangles: their base, 86.75 canvas pixels below the top of their cell, is a solid line; one row per row
// of cells, read only over the middle of each cell (the centre cell's circle crosses the middle row).
constexpr double CellLeft[9] = {0, 164, 264, 364, 164, 364, 164, 264, 364};
constexpr double CellTop[9] = {0, 92, 92, 92, 192, 192, 292, 292, 292};
constexpr double TriangleBase = 86.75;
constexpr double BaseFrom = 20, BaseTo = 77;
// The title's prompt, yellow, in the third guide line.
constexpr double PromptY = 433, PromptLeft = 13, PromptRight = 627;

enum class TCentre { Empty, Circle, Cross };

struct TSample
{
    TCentre centre = TCentre::Empty;
    unsigned cells = 0; // bit k: a triangle in cell k
};

// The screen is read on a connection of its own through XCB: the four rows of a sample are asked for at once
// and cost one round trip to the server, where Xlib's XGetImage would wait for each.
class TScreen
{
public:
    TScreen()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            fail("cannot open the X display through XCB");
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        width = screen->width_in_pixels;
        height = screen->height_in_pixels;
        if (screen->root_depth != 24)
            fail("the screen must be 24 bits deep (Xvfb -screen 0 1024x768x24)");
        m_layout.emplace(width, height);
        m_baseRowY[0] = m_layout->y(CellTop[1] + TriangleBase);
        m_baseRowY[1] = m_layout->y(CellTop[4] + TriangleBase);
        m_baseRowY[2] = m_layout->y(CellTop[6] + TriangleBase);
        m_baseRowLeft = m_layout->x(CellLeft[1] + BaseFrom);
        m_baseRowRight = m_layout->x(CellLeft[3] + BaseTo);
    }
    ~TScreen() { xcb_disconnect(m_connection); }
    TScreen(const TScreen &) = delete;
    TScreen &operator=(const TScreen &) = delete;

    int width = 0, height = 0;

    TSample sample() const
    {
        const int left = m_layout->x(CentreRowLeft);
        const int right = m_layout->x(CentreRowRight);
        const int y = m_layout->y(CentreY);
        const xcb_get_image_cookie_t centreCookie = request(left, right, y);
        xcb_get_image_cookie_t baseCookies[3];
        for (int row = 0; row < 3; ++row)
            baseCookies[row] = request(m_baseRowLeft, m_baseRowRight, m_baseRowY[row]);

        TSample sample;
        const std::vector<bool> centre = redRow(centreCookie, right - left);
        if (centre[std::size_t(m_layout->x(CentreX) - left)])
            sample.centre = TCentre::Cross;
        else if (std::find(centre.begin(), centre.end(), true) != centre.end())
            sample.centre = TCentre::Circle;
        for (int row = 0; row < 3; ++row) {
            const std::vector<bool> base = redRow(baseCookies[row], m_baseRowRight - m_baseRowLeft);
            for (int cell = 1; cell <= 8; ++cell) {
                if (m_layout->y(CellTop[cell] + TriangleBase) != m_baseRowY[row])
                    continue;
                const int from = m_layout->x(CellLeft[cell] + BaseFrom) - m_baseRowLeft;
                const int to = m_layout->x(CellLeft[cell] + BaseTo) - m_baseRowLeft;
                // Most of the base must be red: a stray antialiased pixel is no triangle.
                const auto reds = std::count(base.begin() + from, base.begin() + to, true);
                if (reds * 2 > to - from)
                    sample.cells |= 1u << cell;
            }
        }
        return sample;
    }

    bool promptShown() const
    {
        const int left = m_layout->x(PromptLeft);
        const int right = m_layout->x(PromptRight);
        int yellow = 0;
        for (const std::uint32_t pixel : row(request(left, right, m_layout->y(PromptY)), right - left))
            if (((pixel >> 16) & 0xff) > 200 && ((pixel >> 8) & 0xff) > 200 && (pixel & 0xff) < 80)
                ++yellow;
        return yellow >= 10;
    }

private:
    xcb_get_image_cookie_t request(int left, int right, int y) const
    {
        return xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(left), std::int16_t(y),
                             std::uint16_t(right - left), 1, ~0u);
    }

    // One row of 32-bit pixels, 0x00RRGGBB.
    std::vector<std::uint32_t> row(xcb_get_image_cookie_t cookie, int width) const
    {
        xcb_get_image_reply_t *reply = xcb_get_image_reply(m_connection, cookie, nullptr);
        if (!reply)
            fail("GetImage failed (the X server has gone?)");
        const int length = xcb_get_image_data_length(reply);
        if (length != width * 4) {
            std::free(reply);
            fail("GetImage: expected 32 bits a pixel");
        }
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width));
        std::memcpy(pixels.data(), xcb_get_image_data(reply), std::size_t(length));
        std::free(reply);
        return pixels;
    }

    std::vector<bool> redRow(xcb_get_image_cookie_t cookie, int width) const
    {
        const std::vector<std::uint32_t> pixels = row(cookie, width);
        std::vector<bool> red(pixels.size());
        // The stimulus red is (225, 0, 29); antialiased edges are darker.
        for (std::size_t x = 0; x < pixels.size(); ++x)
            red[x] = ((pixels[x] >> 16) & 0xff) > 150 && ((pixels[x] >> 8) & 0xff) < 80 && (pixels[x] & 0xff) < 100;
        return red;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    std::optional<TLayout> m_layout;
    int m_baseRowY[3]{};
    int m_baseRowLeft = 0, m_baseRowRight = 0;
};

// The window system's frame clock, as a program presenting through Present meets it. A thread on a
// connection of its own asks for a notify at every vblank (MSC) on a 1x1 window of its own that is never
// mapped (the fake clock of a server without a display, Xvfb's, runs for any window), and keeps each
// vblank's UST, the server's CLOCK_MONOTONIC. A change seen on the screen is then put on the frame that
// showed it. On its own connection and thread, these events never come between a poll's requests and
// replies.
struct TVblank
{
    std::uint64_t msc = 0;
    Nanos ust = 0;
};

// When a change was seen: after the start of the last poll that did not show it, and by the end of the first
// that did. The server made the change in between.
struct TBracket
{
    Nanos after = 0, by = 0;
    Nanos width() const { return by - after; }
};

struct TFrame
{
    std::uint64_t msc = 0;
    Nanos ust = 0; // the vblank's UST, or where a vblank missing from the table would have been
    bool extrapolated = false;
};

class TVblankClock
{
public:
    TVblankClock() = default;
    ~TVblankClock()
    {
        stop();
        if (m_special)
            xcb_unregister_for_special_event(m_connection, m_special);
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    TVblankClock(const TVblankClock &) = delete;
    TVblankClock &operator=(const TVblankClock &) = delete;

    // Empty once the clock runs; otherwise why it does not.
    std::string start(int priority)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return "cannot open a second connection to the X display";
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(m_connection, &xcb_present_id);
        if (!extension || !extension->present)
            return "the X server has no Present extension";
        xcb_present_query_version_reply_t *version = xcb_present_query_version_reply(
            m_connection, xcb_present_query_version(m_connection, XCB_PRESENT_MAJOR_VERSION, XCB_PRESENT_MINOR_VERSION),
            nullptr);
        if (!version)
            return "Present: QueryVersion failed";
        m_version = std::to_string(version->major_version) + "." + std::to_string(version->minor_version);
        std::free(version);

        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        if (xcb_generic_error_t *error = xcb_request_check(
                m_connection,
                xcb_create_window_checked(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr))) {
            std::free(error);
            return "cannot create the window for the vblank notifies";
        }
        const xcb_present_event_t eventId = xcb_generate_id(m_connection);
        if (xcb_generic_error_t *error = xcb_request_check(
                m_connection, xcb_present_select_input_checked(m_connection, eventId, m_window,
                                                               XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY))) {
            std::free(error);
            return "Present: SelectInput failed";
        }
        m_special = xcb_register_for_special_xge(m_connection, &xcb_present_id, eventId, nullptr);
        // The first notify comes at the next vblank, whichever MSC it is; the ones after ask for each MSC.
        if (xcb_generic_error_t *error = xcb_request_check(
                m_connection, xcb_present_notify_msc_checked(m_connection, m_window, m_serial, 0, 1, 0))) {
            std::free(error);
            return "Present: NotifyMSC failed";
        }
        m_table.reserve(1 << 16);
        m_thread = std::thread([this, priority] { run(priority); });
        return {};
    }

    // The table is read only after this.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_table.size() >= 2 && m_period == 0)
            fit();
    }

    const std::string &version() const { return m_version; }
    const std::vector<TVblank> &table() const { return m_table; }
    bool lost() const { return m_lost; }
    long lateNotifies() const { return m_late; }
    // Vblanks missing between the first and the last in the table.
    std::uint64_t missing() const
    {
        return m_table.size() < 2 ? 0 : m_table.back().msc - m_table.front().msc + 1 - m_table.size();
    }
    double period() const { return m_period; }                           // ns, fitted over the table
    const std::vector<double> &residuals() const { return m_residuals; } // UST - the fitted line, ms
    std::vector<double> spacings() const                                 // ms between consecutive vblanks
    {
        std::vector<double> values;
        for (std::size_t i = 1; i < m_table.size(); ++i)
            if (m_table[i].msc == m_table[i - 1].msc + 1)
                values.push_back(ms(m_table[i].ust - m_table[i - 1].ust));
        return values;
    }

    // The frame that showed a change made between `seen.after` and `seen.by`: the one vblank within them, give or
    // take `slack`. A poll held up for most of a frame leaves two candidates: `ambiguous`, and no frame. With none,
    // the next one where it is within twice the slack, else the latest one before, as frameAt.
    std::optional<TFrame> frameWithin(const TBracket &seen, Nanos slack, bool &ambiguous) const
    {
        ambiguous = false;
        if (m_table.empty() || m_period <= 0 || !seen.by)
            return std::nullopt;
        const auto first = std::lower_bound(m_table.begin(), m_table.end(), seen.after - slack,
                                            [](const TVblank &vblank, Nanos value) { return vblank.ust < value; });
        const auto last = std::upper_bound(m_table.begin(), m_table.end(), seen.by + slack,
                                           [](Nanos value, const TVblank &vblank) { return value < vblank.ust; });
        const auto inside = std::distance(first, last);
        if (inside == 1)
            return TFrame{first->msc, first->ust, false};
        if (inside > 1) {
            ambiguous = true;
            return std::nullopt;
        }
        // None: a presentation's timer and this table's for the same MSC fired further apart than the slack (2 ms
        // seen behind busy loops). The next vblank counts when it is that close; otherwise the latest before.
        if (first != m_table.end() && first->ust - seen.by <= 2 * slack)
            return TFrame{first->msc, first->ust, false};
        return frameAt(seen.by, slack);
    }

    // The frame that showed a change seen at `seen`: the latest vblank at or before it. A change may be seen up
    // to `slack` before the UST of its vblank in this table: a server without a display fires each notify and
    // each presentation on a millisecond timer of its own, set when the request comes, so two of them for the
    // same MSC can fire a millisecond or so apart.
    std::optional<TFrame> frameAt(Nanos seen, Nanos slack) const
    {
        if (m_table.empty() || m_period <= 0)
            return std::nullopt;
        const Nanos t = seen + slack;
        const auto next = std::upper_bound(m_table.begin(), m_table.end(), t,
                                           [](Nanos value, const TVblank &vblank) { return value < vblank.ust; });
        if (next == m_table.begin())
            return std::nullopt;
        const TVblank &at = *std::prev(next);
        if (next == m_table.end() && double(t - at.ust) > 2 * m_period)
            return std::nullopt; // after the table
        TFrame frame{at.msc, at.ust, false};
        if (next != m_table.end() && next->msc > at.msc + 1) {
            // Vblanks missing from the table: counted on at the fitted period.
            const auto periods = std::uint64_t(double(t - at.ust) / m_period);
            const std::uint64_t n = std::min(periods, next->msc - at.msc - 1);
            if (n > 0) {
                frame.msc += n;
                frame.ust += Nanos(double(n) * m_period);
                frame.extrapolated = true;
            }
        }
        return frame;
    }

private:
    // A few notifies stay asked for, so that a late wake of this thread loses no vblank.
    static constexpr std::size_t Ahead = 4;

    void run(int priority)
    {
        if (priority > 0) {
            sched_param param{};
            param.sched_priority = priority;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        }
        std::map<std::uint32_t, std::uint64_t> pending; // serial -> the MSC it asks for
        std::uint64_t nextTarget = 0;
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (!m_stop) {
            xcb_generic_event_t *event = xcb_poll_for_special_event(m_connection, m_special);
            if (!event) {
                // Nothing of this connection's is read elsewhere; anything on the ordinary queue is dropped.
                while (xcb_generic_event_t *other = xcb_poll_for_event(m_connection))
                    std::free(other);
                if (xcb_connection_has_error(m_connection)) {
                    m_lost = true;
                    return;
                }
                poll(&descriptor, 1, 100);
                continue;
            }
            const auto *notify = reinterpret_cast<const xcb_present_complete_notify_event_t *>(event);
            if (notify->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY &&
                notify->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC) {
                const auto asked = pending.find(notify->serial);
                const bool first = notify->serial == 1 && m_table.empty();
                if (first || (asked != pending.end() && asked->second == notify->msc)) {
                    if (m_table.empty() || notify->msc > m_table.back().msc)
                        m_table.push_back({notify->msc, Nanos(notify->ust) * 1000});
                } else {
                    // Answered at once because its MSC had passed: the UST is the answer's, not the vblank's.
                    ++m_late;
                }
                if (asked != pending.end())
                    pending.erase(asked);
                nextTarget = std::max(nextTarget, std::uint64_t(notify->msc) + 1);
                while (pending.size() < Ahead) {
                    pending[++m_serial] = nextTarget;
                    xcb_present_notify_msc(m_connection, m_window, m_serial, nextTarget++, 0, 0);
                }
                xcb_flush(m_connection);
            }
            std::free(event);
        }
    }

    void fit()
    {
        const double n = double(m_table.size());
        double meanX = 0, meanY = 0;
        for (const TVblank &vblank : m_table) {
            meanX += double(vblank.msc - m_table.front().msc) / n;
            meanY += double(vblank.ust - m_table.front().ust) / n;
        }
        double xy = 0, xx = 0;
        for (const TVblank &vblank : m_table) {
            const double x = double(vblank.msc - m_table.front().msc) - meanX;
            xy += x * (double(vblank.ust - m_table.front().ust) - meanY);
            xx += x * x;
        }
        m_period = xx > 0 ? xy / xx : 0;
        for (const TVblank &vblank : m_table) {
            const double x = double(vblank.msc - m_table.front().msc) - meanX;
            m_residuals.push_back((double(vblank.ust - m_table.front().ust) - meanY - m_period * x) / 1e6);
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_special_event_t *m_special = nullptr;
    xcb_window_t m_window = 0;
    std::uint32_t m_serial = 1;
    std::string m_version;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_lost = false;
    long m_late = 0;
    std::vector<TVblank> m_table;
    double m_period = 0;
    std::vector<double> m_residuals;
};

// Input through XTest, as the window system would get it from a mouse and a keyboard.
class TInput
{
public:
    explicit TInput(Display *display) : m_display(display) {}

    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
    }
    void click(int x, int y)
    {
        moveTo(x, y);
        sleepMs(30);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
        sleepMs(100);
    }
    void key(KeySym symbol, KeySym modifier = NoSymbol)
    {
        const KeyCode code = XKeysymToKeycode(m_display, symbol);
        if (code == 0)
            fail("the X server has no key for keysym " + std::to_string(symbol));
        const KeyCode modifierCode = modifier == NoSymbol ? 0 : XKeysymToKeycode(m_display, modifier);
        if (modifierCode)
            XTestFakeKeyEvent(m_display, modifierCode, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        if (modifierCode)
            XTestFakeKeyEvent(m_display, modifierCode, False, CurrentTime);
        XSync(m_display, False);
        // Qt handles each key before the next: focus moves with Tab.
        sleepMs(40);
    }
    void type(const std::string &text)
    {
        for (const char c : text)
            key(XStringToKeysym(std::string(1, c).c_str()));
    }

private:
    Display *m_display;
};

struct TWindow
{
    int x = 0, y = 0, width = 0, height = 0;
};

std::optional<TWindow> findWindow(Display *display, const std::string &title)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return std::nullopt;
    std::optional<TWindow> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *name = nullptr;
        if (XGetWindowProperty(display, children[i], netName, 0, 256, False, utf8, &type, &format, &items, &after,
                               &name) == Success &&
            name) {
            // Qt appends " — " and the application's display name to a title other than that name.
            if (std::string(reinterpret_cast<const char *>(name)).starts_with(title))
                found = TWindow{attributes.x, attributes.y, attributes.width, attributes.height};
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// Waits for a condition, checking every 50 ms; false after the timeout.
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    const Nanos end = now() + Nanos(timeoutMs) * 1'000'000;
    while (!condition()) {
        if (now() > end)
            return false;
        sleepMs(50);
    }
    return true;
}

constexpr char PanelTitle[] = "VIGIX";
constexpr char EntryTitle[] =
    "\xe8\xa2\xab\xe9\xa8\x93\xe8\x80\x85\xe6\x83\x85\xe5\xa0\xb1\xe5\x85\xa5\xe5\x8a\x9b"; // 被験者情報入力

// From the main window to the test's title: STEP 3 through the 検査(T) menu, the required subject fields, 検査開始.
void startTest(Display *display, TInput &input, const TScreen &screen)
{
    std::optional<TWindow> panel;
    if (!waitFor([&] { return (panel = findWindow(display, PanelTitle)).has_value(); }, 30000))
        fail("the program's main window (\"VIGIX\") did not appear within 30 s");
    // The list fills after the window is shown; a press then gives the window the keyboard.
    sleepMs(1000);
    std::optional<TWindow> entry;
    for (int attempt = 0; attempt < 3 && !entry; ++attempt) {
        input.click(panel->x + panel->width / 2, panel->y + panel->height * 2 / 3);
        input.key(XK_t, XK_Alt_L);
        sleepMs(300);
        // STEP 0 is highlighted when the menu opens; STEP 3 is the fourth item.
        for (int i = 0; i < 3; ++i)
            input.key(XK_Down);
        input.key(XK_Return);
        if (!waitFor([&] { return (entry = findWindow(display, EntryTitle)).has_value(); }, 5000))
            input.key(XK_Escape);
    }
    if (!entry)
        fail("the subject entry window (STEP 3 - 検査) did not open");
    sleepMs(300);
    // Field positions in the window, as laid out by TfrmInput.
    input.click(entry->x + 136, entry->y + 46); // 氏名 (family name)
    input.type("a");
    input.key(XK_Tab);
    input.type("b");
    input.key(XK_Tab);
    input.key(XK_Down); // 性別: 男, the first item after the empty one
    input.key(XK_Tab);
    input.type("1990");
    input.key(XK_Tab);
    input.type("1");
    input.key(XK_Tab);
    input.type("1");
    input.click(entry->x + 158, entry->y + 426); // 検査開始
    if (!waitFor([&] { return !findWindow(display, EntryTitle); }, 5000))
        fail("the subject entry window did not accept the subject (a warning box?)");
    // The demonstration's nine circles take 4.5 s before the title asks for the press.
    if (!waitFor([&] { return screen.promptShown(); }, 30000))
        fail("the test's title prompt did not appear within 30 s of 検査開始");
}

struct TObservedRound
{
    TCentre symbol = TCentre::Empty;
    Nanos onset = 0, offset = 0; // midpoints between the last poll without and the first with the change
    TBracket onsetSeen, offsetSeen, triangleOnsetSeen, triangleOffsetSeen;
    unsigned cells = 0;
    Nanos triangleOnset = 0, triangleOffset = 0;
    Nanos pressAt = 0; // planned
    Nanos pressed = 0; // the press request flushed to the server
    Nanos handled = 0; // XSync returned: the server has made the event
};

struct TPollStats
{
    long polls = 0;
    long gaps = 0;
    Nanos longestGap = 0;
    Nanos totalGap = 0;
    long gapsOver2ms = 0;
    Nanos longestPoll = 0;
};

void setPriority(int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    if (sched_setscheduler(0, SCHED_FIFO, &param) != 0)
        std::fprintf(stderr, "bench_observer: SCHED_FIFO %d refused (%s); observing at normal priority\n", priority,
                     std::strerror(errno));
    // A page fault in the middle of a poll would read as a late frame.
    if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0)
        std::fprintf(stderr, "bench_observer: mlockall: %s\n", std::strerror(errno));
}

struct TSummary
{
    double mean = 0, sd = 0, min = 0, max = 0;
};

TSummary summarise(const std::vector<double> &values)
{
    TSummary s;
    if (values.empty())
        return s;
    double sum = 0;
    for (const double v : values)
        sum += v;
    s.mean = sum / double(values.size());
    double squares = 0;
    for (const double v : values)
        squares += (v - s.mean) * (v - s.mean);
    s.sd = values.size() > 1 ? std::sqrt(squares / double(values.size() - 1)) : 0;
    s.min = *std::min_element(values.begin(), values.end());
    s.max = *std::max_element(values.begin(), values.end());
    return s;
}

// What the program stored beside the test in NNNN.timing: its key=value lines, the rounds it listed as
// disturbed and, where the program presents through Present, a [rounds] section: a header line naming the
// columns, then one line a round with the onset's UST (µs) and MSC, the frames the stimulus stayed, the
// frames missed and the presses.
struct TStoredRound
{
    int round = 0;
    long long onsetUst = 0, onsetMsc = 0;
    int frames = -1, missed = -1;
    std::vector<long long> presses;
};

struct TStoredTiming
{
    bool found = false;
    std::vector<std::string> lines; // key=value
    std::set<int> disturbed;
    bool hasRounds = false;
    std::string roundsHeader;
    std::map<int, TStoredRound> rounds;
    int badRoundLines = 0;
};

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

std::optional<long long> parseInteger(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0')
        return std::nullopt;
    return value;
}

TStoredTiming readStoredTiming(const QString &path)
{
    TStoredTiming timing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return timing;
    timing.found = true;
    std::string section;
    std::vector<std::string> columns;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        std::string line = raw.trimmed().toStdString();
        if (line.empty())
            continue;
        if (line.front() == '[') {
            section = line;
            timing.hasRounds = timing.hasRounds || section == "[rounds]";
            columns.clear();
            continue;
        }
        if (section.empty()) {
            timing.lines.push_back(line);
            if (line.starts_with("disturbed_rounds="))
                for (const std::string &round : split(line.substr(line.find('=') + 1), ','))
                    if (const auto value = parseInteger(round))
                        timing.disturbed.insert(int(*value));
            continue;
        }
        if (section != "[rounds]")
            continue;
        if (columns.empty()) {
            timing.roundsHeader = line;
            columns = split(line, ',');
            continue;
        }
        std::vector<std::string> fields = split(line, ',');
        TStoredRound round;
        // A round without presses may end before its empty last field.
        bool ok = fields.size() <= columns.size();
        fields.resize(columns.size());
        for (std::size_t i = 0; ok && i < columns.size(); ++i) {
            if (columns[i] == "press_times") {
                for (const std::string &press : split(fields[i], ';'))
                    if (!press.empty()) {
                        const auto value = parseInteger(press);
                        ok = ok && value.has_value();
                        round.presses.push_back(value.value_or(0));
                    }
                continue;
            }
            const auto value = parseInteger(fields[i]);
            if (columns[i] == "round" || columns[i] == "onset_ust" || columns[i] == "onset_msc" ||
                columns[i] == "frames" || columns[i] == "missed")
                ok = value.has_value();
            if (!ok)
                break;
            if (columns[i] == "round")
                round.round = int(*value);
            else if (columns[i] == "onset_ust")
                round.onsetUst = *value;
            else if (columns[i] == "onset_msc")
                round.onsetMsc = *value;
            else if (columns[i] == "frames")
                round.frames = int(*value);
            else if (columns[i] == "missed")
                round.missed = int(*value);
        }
        if (ok && round.round > 0)
            timing.rounds[round.round] = round;
        else
            ++timing.badRoundLines;
    }
    return timing;
}

std::string fixed3(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// "5: 2  6: 55  7: 3"
std::string distribution(const std::map<long long, int> &counts)
{
    std::string text;
    for (const auto &[value, count] : counts)
        text += (text.empty() ? "" : "  ") + std::to_string(value) + ": " + std::to_string(count);
    return text;
}

double percent(int part, int whole)
{
    return whole ? 100.0 * part / whole : 0;
}

// The vblank table itself: how many, how regular, and how far each UST lies from a steady clock.
void printFrames(const TVblankClock &vblanks, const std::string &failure, int slackMicros)
{
    if (!failure.empty()) {
        std::printf("vblanks: none (%s)\n", failure.c_str());
        return;
    }
    const std::vector<TVblank> &table = vblanks.table();
    if (table.size() < 2 || vblanks.period() <= 0) {
        std::printf("vblanks: %zu notified%s; frames not counted\n", table.size(),
                    vblanks.lost() ? " (the connection was lost)" : "");
        return;
    }
    const std::vector<double> spacings = vblanks.spacings();
    const TSummary r = summarise(vblanks.residuals());
    std::printf("vblanks (Present %s, NotifyMSC on an unmapped window): %zu over %.1f s, %llu missing, %ld answered "
                "late%s\n",
                vblanks.version().c_str(), table.size(), ms(table.back().ust - table.front().ust) / 1000,
                (unsigned long long)vblanks.missing(), vblanks.lateNotifies(),
                vblanks.lost() ? ", the connection was lost" : "");
    if (!spacings.empty()) {
        const TSummary s = summarise(spacings);
        std::printf("  period %.4f ms (%.3f Hz, fitted); UST spacing min %.2f  max %.2f  SD %.2f ms; UST - the "
                    "fitted clock: SD %.2f  min %.2f  max %.2f ms\n",
                    vblanks.period() / 1e6, 1e9 / vblanks.period(), s.min, s.max, s.sd, r.sd, r.min, r.max);
    }
    std::printf("  a change counts in the frame of the latest vblank at most %.1f ms after it\n", slackMicros / 1000.0);
}

QString findStoredTest(const QString &folder)
{
    const QStringList names = QDir(folder).entryList({u"*.txt"_s}, QDir::Files);
    return names.isEmpty() ? QString() : names.first().chopped(4);
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    const Nanos startedAt = now();
    const QString dataFolder = QString::fromLocal8Bit(options.dataFolder);
    if (!findStoredTest(dataFolder).isEmpty())
        fail("the data folder " + options.dataFolder + " already holds a test; give an empty one");

    Display *display = XOpenDisplay(nullptr);
    if (!display)
        fail("cannot open the X display (DISPLAY is " +
             std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "unset") + ")");
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
        fail("the X server has no XTest extension");
    setPriority(options.priority);

    const TScreen screen;
    TInput input(display);
    startTest(display, input, screen);

    // One below the polls: a vblank's notify never holds a poll up, and is read within the next poll gap.
    TVblankClock vblanks;
    const std::string vblankFailure = vblanks.start(options.priority - 1);
    if (!vblankFailure.empty())
        std::fprintf(stderr, "bench_observer: no vblank table (%s); frames are not counted\n", vblankFailure.c_str());

    // The pointer rests where no sampled row passes; the window hides it anyway.
    input.moveTo(screen.width - 60, screen.height / 4);
    sleepMs(200);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    const Nanos titlePress = now();

    std::mt19937 random(options.seed);
    // Whole-millisecond delays would keep the presses in step with the program's millisecond clock.
    std::uniform_int_distribution<Nanos> delay(Nanos(options.minDelayMs) * 1'000'000,
                                               Nanos(options.maxDelayMs) * 1'000'000);
    std::vector<TObservedRound> rounds;
    TPollStats stats;
    TSample previous;
    Nanos previousPoll = 0;
    const Nanos pollInterval = Nanos(options.pollMicros) * 1000;
    // After the title press the program pauses 2 s before the first round; rounds last at most 2.1 s.
    constexpr Nanos NoOnsetTimeout = 5'000'000'000;
    // The whole test has no round after the last one: it is stored once that round has surely ended.
    const bool wholeTest = options.rounds >= vigix::TTestFile::TestRounds;
    Nanos lastOnset = titlePress;
    for (;;) {
        const Nanos pollStart = now();
        const TSample sample = screen.sample();
        const Nanos pollEnd = now();
        ++stats.polls;
        stats.longestPoll = std::max(stats.longestPoll, pollEnd - pollStart);
        // Counted over the rounds only, not over the wait at the title.
        if (previousPoll && !rounds.empty()) {
            const Nanos gap = pollStart - previousPoll;
            stats.totalGap += gap;
            ++stats.gaps;
            stats.longestGap = std::max(stats.longestGap, gap);
            if (gap > 2'000'000) {
                ++stats.gapsOver2ms;
                if (options.verbose)
                    std::printf("gap of %.3f ms at %.3f ms in round %zu\n", ms(gap),
                                ms(pollStart - rounds.back().onset), rounds.size());
            }
        }
        const Nanos seen = previousPoll ? (previousPoll + pollStart) / 2 : pollStart;
        const TBracket bracket{previousPoll ? previousPoll : pollStart, pollEnd};
        if (sample.centre != previous.centre) {
            if (previous.centre != TCentre::Empty && !rounds.empty()) {
                rounds.back().offset = seen;
                rounds.back().offsetSeen = bracket;
            }
            if (sample.centre != TCentre::Empty) {
                TObservedRound round;
                round.symbol = sample.centre;
                round.onset = seen;
                round.onsetSeen = bracket;
                if (sample.centre == TCentre::Circle && int(rounds.size()) < options.rounds)
                    round.pressAt = pollStart + delay(random);
                rounds.push_back(round);
                lastOnset = seen;
            }
        }
        if (sample.cells != previous.cells && !rounds.empty()) {
            TObservedRound &round = rounds.back();
            if (sample.cells != 0 && previous.cells == 0) {
                round.cells = sample.cells;
                round.triangleOnset = seen;
                round.triangleOnsetSeen = bracket;
            } else if (sample.cells == 0) {
                round.triangleOffset = seen;
                round.triangleOffsetSeen = bracket;
            } else {
                round.cells |= sample.cells; // a second triangle: counted as a mismatch below
            }
        }
        previous = sample;
        previousPoll = pollStart;

        if (!wholeTest && int(rounds.size()) > options.rounds)
            break;
        if (wholeTest && int(rounds.size()) == options.rounds && pollStart - lastOnset > 2'500'000'000)
            break;
        if (pollStart - lastOnset > NoOnsetTimeout)
            fail("no stimulus for 5 s after round " + std::to_string(rounds.size()) + " (was the title press taken?)");

        Nanos wake = pollEnd + pollInterval;
        TObservedRound *pending = nullptr;
        for (TObservedRound &round : rounds)
            if (round.pressAt && !round.pressed)
                pending = &round;
        if (pending && pending->pressAt <= wake) {
            sleepUntil(pending->pressAt);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XFlush(display);
            pending->pressed = now();
            XSync(display, False);
            pending->handled = now();
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XFlush(display);
            continue;
        }
        sleepUntil(wake);
    }

    vblanks.stop();
    if (!options.vblankCsv.empty()) {
        std::FILE *table = std::fopen(options.vblankCsv.c_str(), "w");
        if (!table)
            fail("cannot write " + options.vblankCsv);
        std::fprintf(table, "msc,ust_us\n");
        for (const TVblank &vblank : vblanks.table())
            std::fprintf(table, "%llu,%lld\n", (unsigned long long)vblank.msc, (long long)(vblank.ust / 1000));
        std::fclose(table);
    }

    // Shift+Esc stores the rounds before the one in progress.
    if (!wholeTest)
        sleepMs(200);
    input.key(XK_Escape, XK_Shift_L);
    const Nanos stored = now();
    QString number;
    if (!waitFor([&] { return !(number = findStoredTest(dataFolder)).isEmpty(); }, 20000))
        fail("no test file appeared in " + options.dataFolder + " within 20 s of Shift+Esc");
    const QString timingPath = dataFolder + u'/' + number + u".timing"_s;
    waitFor([&] { return QFile::exists(timingPath); }, 5000);
    const double saveMs = ms(now() - stored);

    vigix::TTestFile file;
    try {
        file.ReadFile(dataFolder, number);
    } catch (const vigix::EVigixError &error) {
        fail("cannot read the stored test: " + error.message().toStdString());
    }
    const int observed = std::min(int(rounds.size()), options.rounds);
    if (file.RoundCount != observed)
        std::printf("note: the file holds %d rounds, the observer saw %d\n", file.RoundCount, observed);
    const int compared = std::min(file.RoundCount, observed);

    const TStoredTiming storedTiming = readStoredTiming(timingPath);
    const Nanos slack = Nanos(options.slackMicros) * 1000;
    // Changes seen across a poll held up for most of a frame, which cannot be put on one frame.
    int ambiguousChanges = 0;
    const auto frameOf = [&](const TBracket &seen) {
        bool ambiguous = false;
        const std::optional<TFrame> frame = vblanks.frameWithin(seen, slack, ambiguous);
        ambiguousChanges += ambiguous;
        return frame;
    };
    // An onset is compared with the program's stamp only where the polls pinned it down this closely.
    constexpr Nanos NarrowBracket = 1'000'000;
    int wideOnsets = 0;
    // A circle or cross stays one tick, 100 ms; a triangle two.
    constexpr double SymbolMs = 100, TriangleMs = 200;
    const long long symbolFrames = vblanks.period() > 0 ? std::llround(SymbolMs * 1e6 / vblanks.period()) : 0;
    const long long triangleFrames = vblanks.period() > 0 ? std::llround(TriangleMs * 1e6 / vblanks.period()) : 0;

    std::vector<double> pressInjections; // beside errors: how long the server took to make each press
    std::vector<double> errors, trueRts, symbolExposures, triangleExposures, lengthErrors, injection, onsetLateness;
    // Frames: the exposures counted in vblanks, how long after its vblank each change was seen, and the
    // program's own [rounds] against what was seen.
    std::map<long long, int> symbolFrameCounts, triangleFrameCounts;
    int symbolCounted = 0, symbolExact = 0, undisturbedCounted = 0, undisturbedExact = 0;
    int triangleCounted = 0, triangleExact = 0, undisturbedTriangles = 0, undisturbedTrianglesExact = 0;
    int unattributed = 0, extrapolated = 0;
    std::vector<double> changeAfterVblank, onsetAfterVblank, storedOnsetErrors, storedPressErrors;
    int storedRounds = 0, mscMatches = 0, mscCompared = 0, framesMatches = 0, framesCompared = 0, missedRounds = 0;
    int pressesNotOnUst = 0;
    // Each onset against the schedule laid from the first one: the engine keeps absolute deadlines, so a late
    // onset shows here even when the next one is on time again.
    double scheduled = 0;
    int clicks = 0, matched = 0, missingPresses = 0, extraPresses = 0, wrongButton = 0;
    std::FILE *csv = options.csv.empty() ? nullptr : std::fopen(options.csv.c_str(), "w");
    if (!options.csv.empty() && !csv)
        fail("cannot write " + options.csv);
    if (csv)
        std::fprintf(csv, "round,symbol,stored_target,onset_ms,exposure_ms,cells,stored_noise,triangle_ms,ticks,"
                          "length_ms,true_rt_ms,stored_rt_ms,error_ms,handled_ms,onset_msc,exposure_frames,"
                          "triangle_frames,onset_after_vblank_ms,stored_onset_msc,stored_onset_minus_observed_ms\n");
    for (int k = 1; k <= compared; ++k) {
        const TObservedRound &seen = rounds[std::size_t(k - 1)];
        const vigix::TRoundInfo &round = file.Rounds[k];
        const bool symbolMatches = (seen.symbol == TCentre::Circle) == (round.Target == u"T");
        const bool noiseMatches = round.Noise == u"V" ? seen.cells == (1u << round.NoiseNo) : seen.cells == 0;
        if (symbolMatches && noiseMatches)
            ++matched;
        if (seen.offset)
            symbolExposures.push_back(ms(seen.offset - seen.onset));
        onsetLateness.push_back(ms(seen.onset - rounds.front().onset) - scheduled);
        scheduled += (round.Ticks + 1) * 100.0;
        if (seen.cells && seen.triangleOffset)
            triangleExposures.push_back(ms(seen.triangleOffset - seen.triangleOnset));
        double length = 0;
        if (std::size_t(k) < rounds.size()) {
            length = ms(rounds[std::size_t(k)].onset - seen.onset);
            lengthErrors.push_back(length - (round.Ticks + 1) * 100.0);
        }
        const bool undisturbed = !storedTiming.disturbed.contains(k);
        const std::optional<TFrame> onFrame = frameOf(seen.onsetSeen), offFrame = frameOf(seen.offsetSeen);
        const std::optional<TFrame> triangleOn = seen.cells ? frameOf(seen.triangleOnsetSeen) : std::nullopt;
        const std::optional<TFrame> triangleOff = seen.cells ? frameOf(seen.triangleOffsetSeen) : std::nullopt;
        for (const auto &[at, frame] : {std::pair{seen.onset, onFrame}, std::pair{seen.offset, offFrame},
                                        std::pair{seen.cells ? seen.triangleOnset : 0, triangleOn},
                                        std::pair{seen.cells ? seen.triangleOffset : 0, triangleOff}}) {
            if (!at)
                continue;
            if (!frame) {
                ++unattributed;
                continue;
            }
            extrapolated += frame->extrapolated;
            changeAfterVblank.push_back(ms(at - frame->ust));
        }
        std::string onsetMsc, exposureFrames, triangleFramesText, onsetAfter, storedMsc, storedOnsetError;
        if (onFrame) {
            onsetAfterVblank.push_back(ms(seen.onset - onFrame->ust));
            onsetMsc = std::to_string(onFrame->msc);
            onsetAfter = fixed3(ms(seen.onset - onFrame->ust));
        }
        long long frames = -1;
        if (onFrame && offFrame) {
            frames = (long long)(offFrame->msc - onFrame->msc);
            ++symbolFrameCounts[frames];
            ++symbolCounted;
            symbolExact += frames == symbolFrames;
            undisturbedCounted += undisturbed;
            undisturbedExact += undisturbed && frames == symbolFrames;
            exposureFrames = std::to_string(frames);
        }
        if (triangleOn && triangleOff) {
            const auto triangle = (long long)(triangleOff->msc - triangleOn->msc);
            ++triangleFrameCounts[triangle];
            ++triangleCounted;
            triangleExact += triangle == triangleFrames;
            undisturbedTriangles += undisturbed;
            undisturbedTrianglesExact += undisturbed && triangle == triangleFrames;
            triangleFramesText = std::to_string(triangle);
        }
        if (const auto storedRound = storedTiming.rounds.find(k); storedRound != storedTiming.rounds.end()) {
            const TStoredRound &stored = storedRound->second;
            ++storedRounds;
            const double onsetError = ms(Nanos(stored.onsetUst) * 1000 - seen.onset);
            if (seen.onsetSeen.width() <= NarrowBracket)
                storedOnsetErrors.push_back(onsetError);
            else
                ++wideOnsets;
            storedOnsetError = fixed3(onsetError);
            storedMsc = std::to_string(stored.onsetMsc);
            if (onFrame) {
                ++mscCompared;
                mscMatches += std::uint64_t(stored.onsetMsc) == onFrame->msc;
            }
            if (frames >= 0 && stored.frames >= 0) {
                ++framesCompared;
                framesMatches += stored.frames == frames;
            }
            missedRounds += stored.missed > 0;
            // The press is stored as the server's stamp, whole milliseconds of the onsets' clock: compared from
            // the middle of its millisecond.
            if (seen.pressed && !stored.presses.empty()) {
                const double pressError = ms(Nanos(stored.presses.front()) * 1'000'000 + 500'000 - seen.pressed);
                if (std::abs(pressError) < 1000)
                    storedPressErrors.push_back(pressError);
                else
                    ++pressesNotOnUst;
            }
        }

        double trueRt = 0, error = 0;
        if (seen.pressed) {
            ++clicks;
            trueRt = ms(seen.pressed - seen.onset);
            injection.push_back(ms(seen.handled - seen.pressed));
            if (round.RT[1] == 0) {
                ++missingPresses;
            } else {
                error = round.RT[1] - trueRt;
                errors.push_back(error);
                pressInjections.push_back(ms(seen.handled - seen.pressed));
                trueRts.push_back(trueRt);
                if (round.Button[1] != 1)
                    ++wrongButton;
            }
            if (round.RT[2] != 0)
                ++extraPresses;
        } else if (round.RT[1] != 0) {
            ++extraPresses;
        }
        if (csv)
            std::fprintf(csv, "%d,%s,%s,%.3f,%.3f,%u,%s%d,%.3f,%d,%.3f,%.3f,%d,%.3f,%.3f,%s,%s,%s,%s,%s,%s\n", k,
                         seen.symbol == TCentre::Circle ? "circle" : "cross", qPrintable(round.Target),
                         ms(seen.onset - titlePress), seen.offset ? ms(seen.offset - seen.onset) : 0.0, seen.cells,
                         qPrintable(round.Noise), round.NoiseNo,
                         seen.triangleOffset ? ms(seen.triangleOffset - seen.triangleOnset) : 0.0, round.Ticks, length,
                         trueRt, round.RT[1], error, seen.pressed ? ms(seen.handled - seen.pressed) : 0.0,
                         onsetMsc.c_str(), exposureFrames.c_str(), triangleFramesText.c_str(), onsetAfter.c_str(),
                         storedMsc.c_str(), storedOnsetError.c_str());
        if (options.verbose)
            std::printf("round %3d %-6s stored %s noise %s%d cells %3u exposure %6.2f (%s frames) length %7.2f "
                        "true %7.2f stored %4d%s\n",
                        k, seen.symbol == TCentre::Circle ? "circle" : "cross", qPrintable(round.Target),
                        qPrintable(round.Noise), round.NoiseNo, seen.cells,
                        seen.offset ? ms(seen.offset - seen.onset) : 0.0,
                        exposureFrames.empty() ? "?" : exposureFrames.c_str(), length, trueRt, round.RT[1],
                        undisturbed ? "" : " (disturbed)");
    }
    if (csv)
        std::fclose(csv);

    std::printf("test %s: rounds %d, clicks %d, rounds matched %d/%d (symbol and triangle cell)\n", qPrintable(number),
                compared, clicks, matched, compared);
    if (!errors.empty()) {
        const TSummary e = summarise(errors);
        std::printf("stored RT - true RT (ms): n %zu  mean %.2f  SD %.2f  min %.2f  max %.2f  max-min %.2f  "
                    "median %.2f\n",
                    errors.size(), e.mean, e.sd, e.min, e.max, e.max - e.min, vigix::bench::Median(errors));
        // The truth is the press request flushed; the server makes the event, and stamps it, by XSync's return.
        // Where that took long, the server was held up and the truth itself is that uncertain.
        std::vector<double> sureErrors;
        for (std::size_t i = 0; i < errors.size(); ++i)
            if (pressInjections[i] <= 1.0)
                sureErrors.push_back(errors[i]);
        if (!sureErrors.empty() && sureErrors.size() < errors.size()) {
            const TSummary sure = summarise(sureErrors);
            std::printf("  without the %zu presses the server took over 1 ms to make: n %zu  mean %.2f  SD %.2f  "
                        "min %.2f  max %.2f  max-min %.2f\n",
                        errors.size() - sureErrors.size(), sureErrors.size(), sure.mean, sure.sd, sure.min,
                        sure.max, sure.max - sure.min);
        }
        const TSummary t = summarise(trueRts);
        std::printf("true RT (ms): mean %.1f  min %.1f  max %.1f\n", t.mean, t.min, t.max);
    }
    if (missingPresses || extraPresses || wrongButton)
        std::printf("presses: %d clicks not stored, %d stored presses not made, %d with the wrong button\n",
                    missingPresses, extraPresses, wrongButton);
    if (!symbolExposures.empty())
        std::printf("circle/cross exposure (ms): shortest %.2f  longest %.2f  (n %zu)\n",
                    *std::min_element(symbolExposures.begin(), symbolExposures.end()),
                    *std::max_element(symbolExposures.begin(), symbolExposures.end()), symbolExposures.size());
    if (!triangleExposures.empty())
        std::printf("triangle exposure (ms): shortest %.2f  longest %.2f  (n %zu)\n",
                    *std::min_element(triangleExposures.begin(), triangleExposures.end()),
                    *std::max_element(triangleExposures.begin(), triangleExposures.end()), triangleExposures.size());
    if (!lengthErrors.empty()) {
        const TSummary l = summarise(lengthErrors);
        std::printf("onset to next onset - (Ticks+1) x 100 ms: mean %.2f  min %.2f  max %.2f\n", l.mean, l.min, l.max);
    }
    if (!onsetLateness.empty()) {
        const TSummary o = summarise(onsetLateness);
        std::printf("onset against the schedule from round 1 (ms): median %.2f  min %.2f  max %.2f  over 5 ms: %ld\n",
                    vigix::bench::Median(onsetLateness), o.min, o.max,
                    long(std::count_if(onsetLateness.begin(), onsetLateness.end(), [](double v) { return v > 5; })));
    }
    if (!injection.empty()) {
        const TSummary i = summarise(injection);
        std::printf("XTest press flushed -> made by the server (XSync): mean %.3f  max %.3f ms\n", i.mean, i.max);
    }
    printFrames(vblanks, vblankFailure, options.slackMicros);
    if (!vblanks.table().empty() && vblanks.period() > 0) {
        if (symbolCounted) {
            std::printf("circle/cross exposure (frames): %s  (n %d, expected %lld)\n",
                        distribution(symbolFrameCounts).c_str(), symbolCounted, symbolFrames);
            std::printf("  exactly %lld frames: %d/%d undisturbed rounds (%.1f%%), %d/%d of all (%.1f%%)\n",
                        symbolFrames, undisturbedExact, undisturbedCounted,
                        percent(undisturbedExact, undisturbedCounted), symbolExact, symbolCounted,
                        percent(symbolExact, symbolCounted));
        }
        if (triangleCounted) {
            std::printf("triangle exposure (frames): %s  (n %d, expected %lld)\n",
                        distribution(triangleFrameCounts).c_str(), triangleCounted, triangleFrames);
            std::printf("  exactly %lld frames: %d/%d undisturbed rounds (%.1f%%), %d/%d of all (%.1f%%)\n",
                        triangleFrames, undisturbedTrianglesExact, undisturbedTriangles,
                        percent(undisturbedTrianglesExact, undisturbedTriangles), triangleExact, triangleCounted,
                        percent(triangleExact, triangleCounted));
        }
        if (!changeAfterVblank.empty()) {
            const TSummary c = summarise(changeAfterVblank);
            std::printf("change seen - UST of its vblank (ms, onsets and offsets): mean %.2f  SD %.2f  min %.2f  "
                        "max %.2f  (n %zu",
                        c.mean, c.sd, c.min, c.max, changeAfterVblank.size());
            if (!onsetAfterVblank.empty()) {
                const TSummary o = summarise(onsetAfterVblank);
                std::printf("; circle/cross onsets alone: mean %.2f  max %.2f", o.mean, o.max);
            }
            std::printf(")\n");
        }
        if (unattributed || extrapolated)
            std::printf("  changes outside the table or not to be put on one frame: %d (of these, seen across a "
                        "poll held up for most of a frame: %d); put on a vblank missing from it: %d\n",
                        unattributed, ambiguousChanges, extrapolated);
    }
    if (storedTiming.found && !storedTiming.hasRounds) {
        std::printf("stored onsets: the timing file has no [rounds] (an older program); not compared\n");
    } else if (storedTiming.found && storedRounds == 0) {
        std::printf("stored onsets: [rounds] holds no line for the rounds seen (%d lines unreadable); not compared\n",
                    storedTiming.badRoundLines);
    } else if (storedTiming.found) {
        const TSummary o = summarise(storedOnsetErrors);
        std::printf("stored onset UST - observed onset (ms): n %zu  mean %.2f  SD %.2f  min %.2f  max %.2f  (onsets "
                    "seen within %.1f ms; %d seen across a longer poll gap left out)\n",
                    storedOnsetErrors.size(), o.mean, o.sd, o.min, o.max, ms(NarrowBracket), wideOnsets);
        std::printf("stored onset MSC = the observer's frame: %d/%d; stored frames = frames seen: %d/%d; rounds with "
                    "missed frames: %d%s\n",
                    mscMatches, mscCompared, framesMatches, framesCompared, missedRounds,
                    storedTiming.badRoundLines
                        ? (" (" + std::to_string(storedTiming.badRoundLines) + " lines unreadable)").c_str()
                        : "");
        if (!storedPressErrors.empty()) {
            const TSummary p = summarise(storedPressErrors);
            std::printf("stored press - XTest press flushed (ms): n %zu  mean %.2f  SD %.2f  min %.2f  max %.2f\n",
                        storedPressErrors.size(), p.mean, p.sd, p.min, p.max);
        } else if (pressesNotOnUst) {
            std::printf("stored presses: not on the onsets' clock; not compared\n");
        }
    }
    std::printf("polls %ld: every %.3f ms on average, longest gap %.3f ms, %ld gaps over 2 ms, longest poll "
                "%.3f ms (target interval %d us)\n",
                stats.polls, ms(stats.totalGap) / double(std::max(1L, stats.gaps)), ms(stats.longestGap),
                stats.gapsOver2ms, ms(stats.longestPoll), options.pollMicros);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("observer's own CPU time: %.0f%% of one core over the rounds and the start\n",
                100.0 * cpuSeconds / (double(now() - startedAt) / 1e9));
    std::printf("Shift+Esc to stored files: %.0f ms; seed %u\n", saveMs, options.seed);
    if (storedTiming.found) {
        std::printf("%s.timing:\n", qPrintable(number));
        for (const std::string &line : storedTiming.lines)
            std::printf("  %s\n", line.c_str());
        if (storedTiming.hasRounds)
            std::printf("  [rounds] %zu lines: %s\n", storedTiming.rounds.size(), storedTiming.roundsHeader.c_str());
    } else {
        std::printf("no %s.timing beside the test\n", qPrintable(number));
    }
    XCloseDisplay(display);
    return 0;
}
