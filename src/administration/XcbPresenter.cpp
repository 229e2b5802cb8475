/*
 * Shows frames through the X11 Present extension on a connection of its own. Connect checks the
 * server before a presenter exists. Attach makes a child window, a graphics context and a special
 * event queue for Present completions, and Detach frees them again. SetBackground and SetSymbol
 * upload pictures into server pixmaps once; each Present copies the background and the chosen
 * symbols into the next of three buffers and hands it over for a blank. Present and RequestNotify
 * draw from one atomic serial counter, WaitFor matches a completion by kind and serial, and
 * Interrupt and Resume break a wait through an eventfd.
 */
#include "XcbPresenter.h"

#include <xcb/present.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

using namespace Qt::StringLiterals;

namespace vigix {

namespace {

// xcb hands back replies allocated with malloc, so TReply releases them with free.
template <typename T> struct TFree
{
    void operator()(T *p) const { std::free(p); }
};
template <typename T> using TReply = std::unique_ptr<T, TFree<T>>;

// A wait for a completion looks at the connection at least this often: a completion that another thread's
// request read off the socket does not wake the wait.
constexpr std::chrono::milliseconds LongestPoll{2};
// A blank's time stamp against the monotonic clock when it is read: at most this far ahead (the two clocks are
// read a few µs apart) and this far behind (a wait gives up after a second).
constexpr std::chrono::microseconds ClockTolerance{2000};
constexpr std::chrono::microseconds LatestTelling{5'000'000};

// Searches every screen's allowed depths for the visual with this id; nullptr when none matches.
const xcb_visualtype_t *findVisual(const xcb_setup_t *setup, xcb_visualid_t id)
{
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens))
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths))
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == id)
                    return visuals.data;
    return nullptr;
}

// The bits per pixel the server stores for pixmaps of this depth; 0 for a depth it does not list,
// which Attach then refuses.
int bitsPerPixel(const xcb_setup_t *setup, std::uint8_t depth)
{
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel;
    return 0;
}

} // namespace

// whyNot must point to a string: it receives the reason on each failure and is left alone on
// success. A connection that exists but has an error is closed before returning.
std::unique_ptr<TXcbPresenter> TXcbPresenter::Connect(QString *whyNot)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        *whyNot = u"X サーバーに接続できません"_s;
        return nullptr;
    }
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_present_id);
    if (!extension || !extension->present) {
        xcb_disconnect(connection);
        *whyNot = u"X サーバーに Present 拡張がありません"_s;
        return nullptr;
    }
    TReply<xcb_present_query_version_reply_t> version(xcb_present_query_version_reply(
        connection, xcb_present_query_version(connection, XCB_PRESENT_MAJOR_VERSION, XCB_PRESENT_MINOR_VERSION),
        nullptr));
    if (!version) {
        xcb_disconnect(connection);
        *whyNot = u"X サーバーの Present 拡張が応答しません"_s;
        return nullptr;
    }
    return std::unique_ptr<TXcbPresenter>(new TXcbPresenter(connection));
}

TXcbPresenter::TXcbPresenter(xcb_connection_t *connection)
    : m_connection(connection), m_interruptFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

TXcbPresenter::~TXcbPresenter()
{
    Detach();
    xcb_disconnect(m_connection);
    if (m_interruptFd >= 0)
        close(m_interruptFd);
}

bool TXcbPresenter::Attach(std::uint32_t parent, QSize size, QString *whyNot)
{
    // Detaching first lets Attach be called again for another parent without keeping the previous
    // window and pixmaps; the foreign-clock flag starts afresh with each attachment.
    Detach();
    m_foreignClock = false;
    TReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, parent), nullptr));
    TReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, parent), nullptr));
    if (!geometry || !attributes) {
        *whyNot = u"刺激画面のウィンドウが見つかりません"_s;
        return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const xcb_visualtype_t *visual = findVisual(setup, attributes->visual);
    // The pictures are QImage's RGB32: one 32-bit word a pixel, red in bits 16-23, as a true-colour visual of
    // depth 24 (or 32) on a little- or big-endian server alike, since the server swaps words for its clients.
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || visual->red_mask != 0xff0000 ||
        visual->green_mask != 0xff00 || visual->blue_mask != 0xff || bitsPerPixel(setup, geometry->depth) != 32) {
        *whyNot = u"画面の色の形式が 24 ビットのトゥルーカラーではありません"_s;
        return false;
    }
    m_depth = geometry->depth;
    // X allows no zero-sized windows or pixmaps, so each side is at least 1.
    m_size = size.expandedTo(QSize(1, 1));

    m_window = xcb_generate_id(m_connection);
    // The values follow the mask bits in ascending order, background pixel before event mask, as
    // the protocol requires.
    const std::uint32_t values[] = {0 /* black */, 0 /* no events: presses go on to the parent */};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, parent, 0, 0, std::uint16_t(m_size.width()),
                      std::uint16_t(m_size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    m_gc = xcb_generate_id(m_connection);
    const std::uint32_t noExposures = 0;
    // Without this, each copy_area in Present would queue GraphicsExpose or NoExpose events on the
    // connection.
    xcb_create_gc(m_connection, m_gc, m_window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    m_eventId = xcb_generate_id(m_connection);
    xcb_present_select_input(m_connection, m_eventId, m_window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    // CompleteNotify events selected for m_eventId go to this queue instead of the connection's
    // general one; WaitFor drains it.
    m_events = xcb_register_for_special_xge(m_connection, &xcb_present_id, m_eventId, nullptr);
    createPixmaps();
    xcb_map_window(m_connection, m_window);
    xcb_flush(m_connection);
    return true;
}

void TXcbPresenter::Detach()
{
    if (!m_window)
        return;
    freePixmaps();
    for (const TSymbol &symbol : m_symbols)
        if (symbol.pixmap)
            xcb_free_pixmap(m_connection, symbol.pixmap);
    m_symbols.clear();
    xcb_free_gc(m_connection, m_gc);
    xcb_destroy_window(m_connection, m_window);
    // Completions of the window's last frames may still come: the queue goes with its window.
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    if (m_events)
        xcb_unregister_for_special_event(m_connection, m_events);
    m_events = nullptr;
    m_window = m_gc = m_eventId = 0;
}

void TXcbPresenter::Resize(QSize size)
{
    size = size.expandedTo(QSize(1, 1));
    // Nothing happens unless attached and the size really changes; the size is clamped before the
    // comparison, so 0×0 and 1×1 count as equal.
    if (!m_window || size == m_size)
        return;
    m_size = size;
    const std::uint32_t values[] = {std::uint32_t(size.width()), std::uint32_t(size.height())};
    xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    // Frames still waiting for their blank keep the old pixmaps: the server frees them after.
    freePixmaps();
    // Symbols keep their pixmaps and places; the new background pixmap holds no picture until
    // SetBackground sends one.
    createPixmaps();
    xcb_flush(m_connection);
}

void TXcbPresenter::createPixmaps()
{
    const auto width = std::uint16_t(m_size.width()), height = std::uint16_t(m_size.height());
    m_background = xcb_generate_id(m_connection);
    xcb_create_pixmap(m_connection, m_depth, m_background, m_window, width, height);
    for (std::uint32_t &buffer : m_buffers) {
        buffer = xcb_generate_id(m_connection);
        xcb_create_pixmap(m_connection, m_depth, buffer, m_window, width, height);
    }
}

void TXcbPresenter::freePixmaps()
{
    if (m_background)
        xcb_free_pixmap(m_connection, m_background);
    for (std::uint32_t &buffer : m_buffers)
        if (std::exchange(buffer, 0))
            xcb_free_pixmap(m_connection, buffer);
    m_background = 0;
}

void TXcbPresenter::putImage(std::uint32_t drawable, const QImage &image, const QRect &source, const QPoint &to)
{
    const QRect part = source.intersected(image.rect());
    if (part.isEmpty())
        return;
    // A request may carry only so many bytes: the picture goes in bands of whole rows.
    const std::uint32_t maxBytes = xcb_get_maximum_request_length(m_connection) * 4 - 64;
    const int rowBytes = part.width() * 4;
    // Example: with a limit of 65535 units, maxBytes is 262076, and a 1920-pixel row of 7680 bytes
    // gives bands of 34 rows. A row wider than the limit still goes as a band of one.
    const int bandRows = std::max(1, int(maxBytes / std::uint32_t(rowBytes)));
    std::vector<std::uint8_t> band;
    for (int top = part.top(); top <= part.bottom(); top += bandRows) {
        const int rows = std::min(bandRows, part.bottom() + 1 - top);
        band.resize(std::size_t(rows) * std::size_t(rowBytes));
        // When part is narrower than the image its rows are not adjacent in memory, so each band
        // is gathered row by row into one buffer.
        for (int row = 0; row < rows; ++row)
            std::copy_n(image.constScanLine(top + row) + part.left() * 4, rowBytes,
                        band.data() + std::size_t(row) * std::size_t(rowBytes));
        // The destination keeps each pixel's offset from source's corner: with source starting at
        // x = -10 and to.x = 5, part starts at 0 and lands at 5 + 0 - (-10) = 15.
        xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, m_gc, std::uint16_t(part.width()),
                      std::uint16_t(rows), std::int16_t(to.x() + part.left() - source.left()),
                      std::int16_t(to.y() + top - source.top()), 0, m_depth, std::uint32_t(band.size()), band.data());
    }
}

void TXcbPresenter::SetBackground(const QImage &background, const QRect &changed)
{
    if (!m_window)
        return;
    const QImage pixels =
        background.format() == QImage::Format_RGB32 ? background : background.convertToFormat(QImage::Format_RGB32);
    const QRect part = changed.intersected(QRect(QPoint(), m_size));
    // The part goes to the same place in the background pixmap as in the image, so both stay in
    // the window's coordinates.
    putImage(m_background, pixels, part, part.topLeft());
}

void TXcbPresenter::SetSymbol(int number, const QPoint &place, const QImage &picture)
{
    if (!m_window || number < 0)
        return;
    if (std::size_t(number) >= m_symbols.size())
        m_symbols.resize(std::size_t(number) + 1);
    TSymbol &symbol = m_symbols[std::size_t(number)];
    if (symbol.pixmap)
        xcb_free_pixmap(m_connection, symbol.pixmap);
    // Clearing the slot first means a null picture leaves the number with no symbol.
    symbol = {};
    if (picture.isNull())
        return;
    const QImage pixels =
        picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
    symbol.place = QRect(place, pixels.size());
    symbol.pixmap = xcb_generate_id(m_connection);
    xcb_create_pixmap(m_connection, m_depth, symbol.pixmap, m_window, std::uint16_t(pixels.width()),
                      std::uint16_t(pixels.height()));
    putImage(symbol.pixmap, pixels, pixels.rect(), QPoint());
}

std::uint32_t TXcbPresenter::Present(const std::vector<int> &shownSymbols, std::uint64_t targetMsc)
{
    // The first serial is 1. A serial is used up even when nothing is attached; WaitFor then
    // returns nothing at once, since there is no event queue.
    const std::uint32_t serial = m_serial.fetch_add(1) + 1;
    if (!m_window)
        return serial;
    const std::uint32_t buffer = m_buffers[std::size_t(m_nextBuffer)];
    m_nextBuffer = (m_nextBuffer + 1) % int(m_buffers.size());
    const auto width = std::uint16_t(m_size.width()), height = std::uint16_t(m_size.height());
    xcb_copy_area(m_connection, m_background, buffer, m_gc, 0, 0, 0, 0, width, height);
    // Symbols are copied in the order listed, so a later one covers an earlier one where they
    // overlap; numbers outside the list or without a picture are skipped.
    for (const int number : shownSymbols) {
        if (number < 0 || std::size_t(number) >= m_symbols.size() || !m_symbols[std::size_t(number)].pixmap)
            continue;
        const TSymbol &symbol = m_symbols[std::size_t(number)];
        xcb_copy_area(m_connection, symbol.pixmap, buffer, m_gc, 0, 0, std::int16_t(symbol.place.x()),
                      std::int16_t(symbol.place.y()), std::uint16_t(symbol.place.width()),
                      std::uint16_t(symbol.place.height()));
    }
    // With divisor and remainder 0 the pixmap is shown at targetMsc, or at the next blank when
    // that is already past. The serial comes back in its CompleteNotify, which WaitFor looks for.
    xcb_present_pixmap(m_connection, m_window, buffer, serial, XCB_NONE, XCB_NONE, 0, 0, XCB_NONE, XCB_NONE, XCB_NONE,
                       XCB_PRESENT_OPTION_NONE, targetMsc, 0, 0, 0, nullptr);
    xcb_flush(m_connection);
    return serial;
}

std::uint32_t TXcbPresenter::RequestNotify(std::uint64_t msc)
{
    const std::uint32_t serial = m_serial.fetch_add(1) + 1;
    if (m_window) {
        // Asks for a NotifyMSC completion at blank msc under this serial; nothing is sent when
        // detached.
        xcb_present_notify_msc(m_connection, m_window, serial, msc, 0, 0);
        xcb_flush(m_connection);
    }
    return serial;
}

std::optional<IFrameClock::TCompletion> TXcbPresenter::WaitFor(bool present, std::uint32_t serial,
                                                               std::chrono::milliseconds timeout)
{
    if (!m_events)
        return std::nullopt;
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    const std::uint8_t kind = present ? XCB_PRESENT_COMPLETE_KIND_PIXMAP : XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC;
    for (;;) {
        // Every queued event is taken off the queue and freed, including completions of other
        // kinds or serials, which are then lost to any later wait.
        while (xcb_generic_event_t *event = xcb_poll_for_special_event(m_connection, m_events)) {
            const TReply<xcb_generic_event_t> owned(event);
            const auto *generic = reinterpret_cast<const xcb_present_generic_event_t *>(event);
            if (generic->evtype != XCB_PRESENT_COMPLETE_NOTIFY)
                continue;
            const auto *complete = reinterpret_cast<const xcb_present_complete_notify_event_t *>(event);
            if (complete->kind != kind || complete->serial != serial)
                continue;
            // The blank is past, and told within moments: a time stamp ahead of the monotonic clock, or far
            // behind it, is of another clock (a compositor's raw one, say), and no onset can be timed by it.
            const auto now = std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
            // A stamp failing either test sets ForeignClock, which stays set until the next
            // Attach, and ends the wait with nothing.
            if (complete->ust > now + ClockTolerance.count() || now - complete->ust > LatestTelling.count()) {
                m_foreignClock = true;
                return std::nullopt;
            }
            // The last field is false when the server reports that the frame was skipped rather
            // than shown.
            return TCompletion{complete->msc, complete->ust, complete->mode != XCB_PRESENT_COMPLETE_MODE_SKIP};
        }
        if (xcb_connection_has_error(m_connection))
            return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return std::nullopt;
        // Each sleep lasts at most 2 ms plus 1; the added millisecond keeps a time left truncated
        // to 0 from returning at once and spinning. It wakes on data on the X socket or on an
        // interrupt.
        pollfd fds[] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_interruptFd, POLLIN, 0}};
        ::poll(fds, 2, int(std::min(left, LongestPoll).count()) + 1);
        // The interrupt is tested only after the queue was drained, so a completion already queued
        // is still returned. The counter stays non-zero until Resume, so each later wait also ends
        // here.
        if (fds[1].revents & POLLIN)
            return std::nullopt;
    }
}

void TXcbPresenter::Interrupt()
{
    // Adds 1 to the eventfd's counter, making it readable and so ending any WaitFor's poll.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_interruptFd, &one, sizeof one);
}

void TXcbPresenter::Resume()
{
    // One read returns the whole count and resets it to zero; with nothing written, the
    // non-blocking read simply fails.
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_interruptFd, &count, sizeof count);
}

} // namespace vigix
