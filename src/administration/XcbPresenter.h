#pragma once

#include "FrameTickEngine.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct xcb_connection_t;
struct xcb_special_event;

namespace vigix {

// Shows the stimulus window's frames through the X11 Present extension, each on the vertical blank it is asked
// for, and tells when each reached the display (the blank's frame counter and time, µs on the monotonic
// clock). It has a connection of its own, so that nothing it waits for goes through the toolkit's event
// thread, and a child window of its own over the whole stimulus window: the toolkit's own painting of that
// window is never seen, and mouse presses pass through to it. A frame is composed on the server from a
// background and a few prepared symbols, so that handing one over costs a few copies and no upload.
class TXcbPresenter : public IFrameClock
{
public:
    // The display of the running X11 session, when it offers Present; null otherwise, with the reason.
    static std::unique_ptr<TXcbPresenter> Connect(QString *whyNot);
    ~TXcbPresenter() override;
    TXcbPresenter(const TXcbPresenter &) = delete;
    TXcbPresenter &operator=(const TXcbPresenter &) = delete;

    // Covers the window `parent` with a black child of `size` device pixels. False, with the reason, when
    // its pixels are not the 24-bit true colour this draws.
    bool Attach(std::uint32_t parent, QSize size, QString *whyNot);
    void Detach();
    bool IsAttached() const { return m_window != 0; }
    void Resize(QSize size);
    QSize Size() const { return m_size; }

    // The part `changed` of the background (the whole window's picture, device pixels, RGB32) goes to the server.
    void SetBackground(const QImage &background, const QRect &changed);
    // A prepared picture of the size of its place (device pixels, opaque, RGB32), drawn over the background
    // when its number is shown.
    void SetSymbol(int number, const QPoint &place, const QImage &picture);
    // Composes the background and the symbols shown and asks the display to show the frame on `targetMsc`
    // (0: the next blank); returns the present's serial.
    std::uint32_t Present(const std::vector<int> &shownSymbols, std::uint64_t targetMsc);

    // IFrameClock
    std::uint32_t RequestNotify(std::uint64_t msc) override;
    std::optional<TCompletion> WaitFor(bool present, std::uint32_t serial, std::chrono::milliseconds timeout) override;
    void Interrupt() override;
    void Resume() override;
    // A blank was told with a time stamp that is not on the monotonic clock of the program's presses.
    bool ForeignClock() const { return m_foreignClock.load(); }

private:
    explicit TXcbPresenter(xcb_connection_t *connection);
    void createPixmaps();
    void freePixmaps();
    void putImage(std::uint32_t drawable, const QImage &image, const QRect &source, const QPoint &to);

    struct TSymbol
    {
        std::uint32_t pixmap = 0;
        QRect place;
    };

    xcb_connection_t *m_connection;
    int m_interruptFd = -1;
    std::uint32_t m_root = 0;
    std::uint8_t m_depth = 0;
    std::uint32_t m_window = 0;
    std::uint32_t m_gc = 0;
    std::uint32_t m_eventId = 0;
    xcb_special_event *m_events = nullptr;
    QSize m_size;
    std::uint32_t m_background = 0;
    // Frames are composed in turn into these: one is on the display, one may wait for its blank, and the third
    // is free to compose into.
    std::array<std::uint32_t, 3> m_buffers{};
    int m_nextBuffer = 0;
    std::vector<TSymbol> m_symbols;
    std::atomic<std::uint32_t> m_serial{0};
    std::atomic<bool> m_foreignClock{false};
};

} // namespace vigix
