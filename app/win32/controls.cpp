// controls.cpp: the text of a control and the choice of a font with the Chinese glyphs.
#include "controls.h"

#include "console/console.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

namespace app::win32 {

namespace {

// True when `font` itself has a glyph for every character of `texts`.
bool draws_texts(HWND window, HFONT font, const std::wstring& texts)
{
    std::vector<WORD> glyphs(texts.size());
    FontDc dc(window, font);
    const DWORD count = GetGlyphIndicesW(dc.get(), texts.c_str(), static_cast<int>(texts.size()), glyphs.data(),
                                         GGI_MARK_NONEXISTING_GLYPHS);
    return count != GDI_ERROR && std::find(glyphs.begin(), glyphs.end(), 0xFFFF) == glyphs.end();
}

}  // namespace

std::wstring window_text(HWND control)
{
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(0, length)));
    return text;
}

HFONT chinese_font(HWND window, const LOGFONTW& message_font, const std::wstring& texts)
{
    HFONT font = CreateFontIndirectW(&message_font);
    if (font && draws_texts(window, font, texts))
        return font;
    for (const wchar_t* face : {L"Microsoft YaHei UI", L"Microsoft YaHei", L"SimSun", L""}) {
        LOGFONTW chinese = message_font;
        chinese.lfCharSet = GB2312_CHARSET;
        lstrcpynW(chinese.lfFaceName, face, LF_FACESIZE);
        HFONT candidate = CreateFontIndirectW(&chinese);
        if (candidate && draws_texts(window, candidate, texts)) {
            if (font)
                DeleteObject(font);
            return candidate;
        }
        if (candidate)
            DeleteObject(candidate);
    }
    return font;
}

Extent measure(HWND window, HFONT font, const std::wstring& text)
{
    FontDc dc(window, font);
    SIZE size{};
    GetTextExtentPoint32W(dc.get(), text.empty() ? L" " : text.c_str(), std::max(1, static_cast<int>(text.size())), &size);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc.get(), &metrics);
    return {text.empty() ? 0 : static_cast<int>(size.cx), static_cast<int>(metrics.tmHeight)};
}

int wrapped_height(HWND window, HFONT font, const std::wstring& text, int width)
{
    FontDc dc(window, font);
    RECT area{0, 0, std::max(1, width), 0};
    DrawTextW(dc.get(), text.empty() ? L" " : text.c_str(), -1, &area, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    return std::max(static_cast<int>(area.bottom), measure(window, font, L" ").cy);
}

void draw_bar(HWND progress, HWND label, const Bar& bar)
{
    // Set only when it changes, so that the text does not flicker at every tick.
    const std::wstring text = console::wide_from_utf8(bar.text);
    if (window_text(label) != text)
        SetWindowTextW(label, text.c_str());
    const LONG_PTR style = GetWindowLongPtrW(progress, GWL_STYLE);
    if (bar.indeterminate != ((style & PBS_MARQUEE) != 0)) {
        SetWindowLongPtrW(progress, GWL_STYLE, bar.indeterminate ? style | PBS_MARQUEE : style & ~PBS_MARQUEE);
        SendMessageW(progress, PBM_SETMARQUEE, bar.indeterminate ? TRUE : FALSE, 30);
    }
    if (!bar.indeterminate)
        SendMessageW(progress, PBM_SETPOS, static_cast<WPARAM>(bar.per_mille), 0);
}

}  // namespace app::win32
