// controls.h: what the Windows program's windows share in drawing their standard controls: the
// text of a control, the DPI of the monitor a window is on, and a font that has the Chinese glyphs.
#pragma once

#include "app/job.h"

#include <windows.h>

#include <string>

namespace app::win32 {

// The text a control shows.
std::wstring window_text(HWND control);

// A device context of `window` (of the screen for nullptr) with `font`, if any, selected into it
// for as long as this lives.
class FontDc {
public:
    FontDc(HWND window, HFONT font) : window_(window), dc_(GetDC(window)), old_(font ? SelectObject(dc_, font) : nullptr) {}
    ~FontDc()
    {
        if (old_)
            SelectObject(dc_, old_);
        ReleaseDC(window_, dc_);
    }
    FontDc(const FontDc&) = delete;
    FontDc& operator=(const FontDc&) = delete;
    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
    HGDIOBJ old_;
};

template <class Function>
Function user32_function(const char* name)
{
    // Through void(*)(), which a function pointer may be cast to and from without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// Measurements at a given DPI. The per-monitor functions came with Windows 10 1607; without them
// the whole desktop has the screen's one DPI, which the older functions already measure in.
class Dpi {
public:
    Dpi()
        : for_window_(user32_function<decltype(&GetDpiForWindow)>("GetDpiForWindow")),
          parameters_(user32_function<decltype(&SystemParametersInfoForDpi)>("SystemParametersInfoForDpi")),
          metric_(user32_function<decltype(&GetSystemMetricsForDpi)>("GetSystemMetricsForDpi")),
          frame_(user32_function<decltype(&AdjustWindowRectExForDpi)>("AdjustWindowRectExForDpi"))
    {
        if (!for_window_ || !parameters_ || !metric_ || !frame_)
            for_window_ = nullptr;
    }

    UINT of(HWND window) const
    {
        UINT dpi = 0;
        if (for_window_) {
            dpi = for_window_(window);
        } else {
            FontDc screen(nullptr, nullptr);
            dpi = static_cast<UINT>(GetDeviceCaps(screen.get(), LOGPIXELSY));
        }
        return dpi ? dpi : 96;
    }

    NONCLIENTMETRICSW metrics(UINT dpi) const
    {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        if (for_window_)
            parameters_(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
        else
            SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        return metrics;
    }

    int system_metric(int index, UINT dpi) const { return for_window_ ? metric_(index, dpi) : GetSystemMetrics(index); }

    // The outer size of a window of `style` whose inside is `inside`.
    RECT frame(RECT inside, HWND window, UINT dpi) const
    {
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
        const auto extended = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
        if (for_window_)
            frame_(&inside, style, FALSE, extended, dpi);
        else
            AdjustWindowRectEx(&inside, style, FALSE, extended);
        return inside;
    }

private:
    decltype(&GetDpiForWindow) for_window_;  // null unless all four were found
    decltype(&SystemParametersInfoForDpi) parameters_;
    decltype(&GetSystemMetricsForDpi) metric_;
    decltype(&AdjustWindowRectExForDpi) frame_;
};

// The system's message font when it has the Chinese glyphs of `texts` itself (Microsoft YaHei UI
// on a Chinese Windows). Otherwise a Chinese font of the same size: Windows would borrow the glyphs
// through font linking, but wine without a Chinese locale draws empty boxes, and the measured
// widths would be those of the boxes. A face that is missing is replaced by one with the GB2312
// characters, so the last try names none. Measured in `window`'s device context.
HFONT chinese_font(HWND window, const LOGFONTW& message_font, const std::wstring& texts);

// Moves `control` to its place in its window's pixels.
inline void put(HWND control, int left, int top, int width, int height)
{
    SetWindowPos(control, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

struct Extent {
    int cx = 0, cy = 0;
};

// Size of `text` in `font`, in `window`'s pixels: its width (0 when empty) and the line height.
Extent measure(HWND window, HFONT font, const std::wstring& text);

// The height of `text` in `font` broken into lines `width` pixels wide, at least one line.
int wrapped_height(HWND window, HFONT font, const std::wstring& text, int width);

// Draws `bar` in the progress bar `progress` and its text in `label`: moving to and fro while
// the end is not known, filled to its part otherwise.
void draw_bar(HWND progress, HWND label, const Bar& bar);

}  // namespace app::win32
