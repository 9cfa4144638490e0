// window.cpp: the same grid, texts and behaviour as the Qt window, in plain Win32: the labels,
// fields, buttons and progress bar are standard controls placed by hand from the font's measurements.
#include "window.h"

#include "controls.h"
#include "mail_window.h"

#include "app/window_logic.h"
#include "console/console.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace app::win32 {

namespace {

using console::utf8_from_wide;
using console::wide_from_utf8;

constexpr wchar_t class_name[] = L"xlsx-header-repeat";

enum Control : int {
    // Esc in a dialog-like window presses the button with this id.
    cancel_id = IDCANCEL,
    choose_id = 101,
    generate_id,
    header_rows_id,
    rows_per_block_id,
    keep_format_id,
    gap_id,
    page_break_id,
    progress_id,
    status_id,
    open_folder_id,
    sheet_id,
    suggestion_id,
    use_suggestion_id,
    summary_id,
    output_id,
    xlsx_id,
    pdf_id,
    png_id,
    name_column_id,
    sheet_pdf_id,
    fit_width_id,
    chosen_path_id,
    field_error_id,
    open_file_id,
    exclude_totals_id,
    include_totals_id,
    list_columns_id,
    file_name_id,
    // The preview's own controls.
    legend_id,
    previous_person_id,
    next_person_id,
    zoom_out_id,
    zoom_id,
    zoom_in_id,
    fit_pane_width_id,
    people_search_id,
    people_id,
    preview_down_id,
    preview_across_id,
    send_mail_id,
};
// The window's test reads the legend by its number.
static_assert(legend_id == 129 && exclude_totals_id == 125);

// Posted by the generating thread when a run has ended.
constexpr UINT finished_message = WM_APP + 1;
// Posted by the preview's thread when a preview can be taken.
constexpr UINT preview_message = WM_APP + 2;
constexpr UINT_PTR progress_timer = 1;
constexpr UINT_PTR preview_timer = 2;

// The options between starts, under HKEY_CURRENT_USER as QSettings keeps them for the Qt window.
class RegistryStore : public SettingsStore {
public:
    std::optional<std::string> read(const std::string& name) override
    {
        const std::wstring value_name = wide_from_utf8(name);
        DWORD size = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, key, value_name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) ==
            ERROR_SUCCESS) {
            std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
            size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
            if (RegGetValueW(HKEY_CURRENT_USER, key, value_name.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
                ERROR_SUCCESS)
                return std::nullopt;
            text.resize(std::wcslen(text.c_str()));
            return utf8_from_wide(text);
        }
        // Earlier versions stored the options as numbers.
        DWORD number = 0;
        size = sizeof number;
        if (RegGetValueW(HKEY_CURRENT_USER, key, value_name.c_str(), RRF_RT_REG_DWORD, nullptr, &number, &size) ==
            ERROR_SUCCESS)
            return std::to_string(number);
        return std::nullopt;
    }

    void write(const std::string& name, const std::string& value) override
    {
        const std::wstring text = wide_from_utf8(value);
        RegSetKeyValueW(HKEY_CURRENT_USER, key, wide_from_utf8(name).c_str(), REG_SZ, text.c_str(),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

private:
    static constexpr wchar_t key[] = L"Software\\xlsx-header-repeat";
};

// Every text the controls show, for choosing a font that has all their glyphs.
std::wstring control_texts()
{
    std::string texts;
    for (const char* text : {text::choose_label, text::choose, text::header_rows_label, text::rows_per_block_label,
                             text::generate, text::cancel, text::keep_format, text::gap_label, text::page_break,
                             text::open_folder, text::open_file, text::running, text::sheet_label,
                             text::use_suggestion, text::output_label, text::new_sheet, text::per_person,
                             text::name_column_label, text::name_column_auto, text::sheet_pdf, text::fit_width,
                             text::include_totals, text::exclude_totals, text::list_columns_label,
                             text::file_name_label, text::previous_person, text::next_person, text::fit_pane_width,
                             text::send_mail,
                             // The characters of the 姓名列's first choice, put together from the header.
                             "（列未找到，只用序号）",
                             // The characters of the bar's phases and counts, put together by the job.
                             "正在读取写工作簿保存每人的文件第行块遍：（）…/,0123456789",
                             // The characters of the preview's texts, which are only put together later.
                             "建议共块结果行分页符个最后一像是合计生成它也会当作数据带上表头几们已排除小（）、–"
                             "现在是浅蓝底左边蓝条灰色间空数字号第人无姓名找或序重−＋%"})
        texts += text;
    return wide_from_utf8(texts);
}

// Starts explorer.exe with `arguments` (a quoted folder, or /select,"file"): a program and its
// argument list, with no shell between them. False when it could not be started.
bool explorer(const std::string& arguments)
{
    std::wstring command = L"explorer.exe " + wide_from_utf8(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

class Window {
public:
    explicit Window(HINSTANCE instance)
        : instance_(instance), logic_(std::cout, std::cerr, &settings_),
          // Called on the preview's thread; the window's own thread gets the message.
          preview_worker_([this] { PostMessageW(window_, preview_message, 0, 0); })
    {
    }

    bool create()
    {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = &Window::procedure;
        type.hInstance = instance_;
        type.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
        type.hIconSm = type.hIcon;
        type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        type.lpszClassName = class_name;
        if (!RegisterClassExW(&type))
            return false;
        // The size follows from the controls, once they exist.
        window_ = CreateWindowExW(0, class_name, wide_from_utf8(window_title()).c_str(),
                                  WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 100, 100, nullptr, nullptr, instance_, this);
        return window_ != nullptr;
    }

    HWND handle() const { return window_; }

    void choose(const std::string& path)
    {
        Outcome outcome;
        show(logic_.guarded([&] { outcome = logic_.choose(path); }));
        chosen_path_text_ = wide_from_utf8(outcome.chosen_path);
        show_chosen_path();
        show(outcome);
        list_sheets(path);
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l)
    {
        if (message == WM_NCCREATE) {
            auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            self->window_ = window;
        }
        auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(window, message, w, l);
        // A C++ exception must not unwind through the system's code; none is expected here, since
        // every action goes through WindowLogic, but one would end only this message.
        try {
            return self->handle(message, w, l);
        } catch (...) {
            return 0;
        }
    }

    LRESULT handle(UINT message, WPARAM w, LPARAM l)
    {
        switch (message) {
        case WM_CREATE:
            build();
            return 0;
        case WM_COMMAND:
            if (HIWORD(w) == BN_CLICKED)
                clicked(LOWORD(w));
            if (HIWORD(w) == EN_CHANGE)
                edited(reinterpret_cast<HWND>(l));
            if ((HIWORD(w) == EN_CHANGE && (LOWORD(w) == header_rows_id || LOWORD(w) == rows_per_block_id ||
                                            LOWORD(w) == gap_id || LOWORD(w) == list_columns_id ||
                                            LOWORD(w) == file_name_id)) ||
                (HIWORD(w) == CBN_SELCHANGE && LOWORD(w) == sheet_id) ||
                (HIWORD(w) == BN_CLICKED && (LOWORD(w) == page_break_id || LOWORD(w) == keep_format_id ||
                                             LOWORD(w) == fit_width_id || LOWORD(w) == sheet_pdf_id || LOWORD(w) == xlsx_id ||
                                             LOWORD(w) == exclude_totals_id || LOWORD(w) == include_totals_id ||
                                             LOWORD(w) == pdf_id || LOWORD(w) == png_id)) ||
                ((HIWORD(w) == CBN_SELCHANGE || HIWORD(w) == CBN_EDITCHANGE) && LOWORD(w) == name_column_id))
                preview_later();
            if (HIWORD(w) == EN_CHANGE && LOWORD(w) == people_search_id)
                fill_people();
            if (HIWORD(w) == LBN_SELCHANGE && LOWORD(w) == people_id)
                person_selected();
            if (HIWORD(w) == CBN_SELCHANGE && LOWORD(w) == output_id) {
                show(logic_.output_changed(SendMessageW(output_, CB_GETCURSEL, 0, 0) == 1));
                follow_output();
                preview_later();
            }
            return 0;
        case WM_SIZE:
            place_preview(LOWORD(l), HIWORD(l));
            return 0;
        case WM_GETMINMAXINFO: {
            // The controls always fit, and the preview keeps some room.
            auto* limits = reinterpret_cast<MINMAXINFO*>(l);
            limits->ptMinTrackSize.x = minimum_size_.x;
            limits->ptMinTrackSize.y = minimum_size_.y;
            return 0;
        }
        case WM_PAINT:
            paint_preview();
            return 0;
        case WM_VSCROLL:
        case WM_HSCROLL:
            if (reinterpret_cast<HWND>(l) == preview_down_ || reinterpret_cast<HWND>(l) == preview_across_) {
                scrolled(reinterpret_cast<HWND>(l), LOWORD(w));
                return 0;
            }
            break;
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL: {
            POINT at{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
            ScreenToClient(window_, &at);
            if (PtInRect(&preview_rect_, at)) {
                const int delta = GET_WHEEL_DELTA_WPARAM(w);
                const WORD keys = GET_KEYSTATE_WPARAM(w);
                // A tilt to the right is positive, the wheel turned down negative: both move on.
                const bool moved = message == WM_MOUSEHWHEEL ? canvas_.wheel(-delta, true, false)
                                                             : canvas_.wheel(delta, keys & MK_SHIFT, keys & MK_CONTROL);
                if (moved)
                    follow_canvas();
                return 0;
            }
            break;
        }
        case WM_LBUTTONDOWN: {
            // A click on the drawing gives the keyboard to its scroll bar: the arrows, PageUp and
            // PageDown then move the drawing.
            const POINT at{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
            if (PtInRect(&preview_rect_, at))
                SetFocus(preview_down_);
            return 0;
        }
        case WM_DROPFILES:
            dropped(reinterpret_cast<HDROP>(w));
            return 0;
        case WM_TIMER:
            if (w == progress_timer)
                show_bar();
            if (w == preview_timer) {
                KillTimer(window_, preview_timer);
                request_preview();
            }
            return 0;
        case finished_message:
            finished();
            return 0;
        case preview_message:
            if (const std::optional<PreviewResult> result = preview_worker_.take())
                show_preview(*result);
            return 0;
        case WM_ACTIVATE:
            // A plain window takes the keyboard itself when it is activated again, after the file
            // dialog or a message box, which would leave Tab, Enter and typing with no control; the
            // control that had the keyboard (at first "选择", as in the Qt window) gets it back.
            if (LOWORD(w) == WA_INACTIVE) {
                HWND focused = GetFocus();
                if (focused && IsChild(window_, focused))
                    focus_ = focused;
            } else if (!HIWORD(w) && focus_) {
                SetFocus(focus_);
            }
            return 0;
        case DM_GETDEFID: {
            // IsDialogMessageW asks which button Enter presses; unanswered, Enter does nothing.
            // As in a dialog, it is the focused push button, and 生成 from a field.
            HWND focused = GetFocus();
            for (HWND button : {choose_, generate_, use_suggestion_, cancel_, open_folder_, open_file_, send_mail_})
                if (focused && focused == button)
                    return MAKELRESULT(GetDlgCtrlID(button), DC_HASDEFID);
            if (focused && (focused == num_head || focused == num_space || focused == gap_ || focused == list_columns_ ||
                            focused == file_name_ || GetParent(focused) == name_column_))
                return MAKELRESULT(generate_id, DC_HASDEFID);
            return 0;
        }
        case WM_SETCURSOR:
            // The arrow with an hourglass: working, yet every control still answers.
            if (logic_.running() && LOWORD(l) == HTCLIENT) {
                SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
                return TRUE;
            }
            break;
        case WM_CTLCOLORSTATIC: {
            // Labels take the window's face colour rather than white under the v6 controls; a
            // refused field's label and its reason are red.
            SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
            const auto label = reinterpret_cast<HWND>(l);
            if (label == field_error_ || (label && label == marked_label()))
                SetTextColor(reinterpret_cast<HDC>(w), RGB(0xC0, 0, 0));
            // A header size left from the last workbook stands out.
            if (label == suggestion_ && suggestion_differs_)
                SetTextColor(reinterpret_cast<HDC>(w), RGB(0xC0, 0x50, 0));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(l);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
            layout(HIWORD(w));
            return 0;
        }
        case WM_CLOSE:
            // Closing stops a run; the window's end then waits the moment it takes to stop.
            logic_.cancel();
            break;
        case WM_DESTROY:
            KillTimer(window_, progress_timer);
            KillTimer(window_, preview_timer);
            if (font_)
                DeleteObject(font_);
            PostQuitMessage(0);
            return 0;
        default:
            break;
        }
        return DefWindowProcW(window_, message, w, l);
    }

    HWND add(const wchar_t* type, const char* text, DWORD style, int id)
    {
        HWND control = CreateWindowExW(std::wstring(type) == WC_EDITW ? WS_EX_CLIENTEDGE : 0, type,
                                       wide_from_utf8(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, window_,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
        controls_.push_back(control);
        return control;
    }

    void build()
    {
        // Created in the order of the grid, which is also the order Tab walks through them.
        choose_label_ = add(WC_STATICW, text::choose_label, SS_LEFT, 0);
        choose_ = add(WC_BUTTONW, text::choose, WS_TABSTOP | BS_PUSHBUTTON, choose_id);
        header_label_ = add(WC_STATICW, text::header_rows_label, SS_LEFT, 0);
        num_head = add(WC_EDITW, "0", WS_TABSTOP | ES_AUTOHSCROLL, header_rows_id);
        space_label_ = add(WC_STATICW, text::rows_per_block_label, SS_LEFT, 0);
        num_space = add(WC_EDITW, "0", WS_TABSTOP | ES_AUTOHSCROLL, rows_per_block_id);
        generate_ = add(WC_BUTTONW, text::generate, WS_TABSTOP | BS_PUSHBUTTON, generate_id);
        keep_format_ = add(WC_BUTTONW, text::keep_format, WS_TABSTOP | BS_AUTOCHECKBOX, keep_format_id);
        gap_label_ = add(WC_STATICW, text::gap_label, SS_LEFT, 0);
        gap_ = add(WC_EDITW, "0", WS_TABSTOP | ES_AUTOHSCROLL, gap_id);
        page_break_ = add(WC_BUTTONW, text::page_break, WS_TABSTOP | BS_AUTOCHECKBOX, page_break_id);
        sheet_label_ = add(WC_STATICW, text::sheet_label, SS_LEFT, 0);
        sheet_ = add(WC_COMBOBOXW, "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, sheet_id);
        suggestion_ = add(WC_STATICW, "", SS_LEFT | SS_NOPREFIX, suggestion_id);
        use_suggestion_ = add(WC_BUTTONW, text::use_suggestion, WS_TABSTOP | BS_PUSHBUTTON, use_suggestion_id);
        ShowWindow(use_suggestion_, SW_HIDE);
        summary_ = add(WC_STATICW, "", SS_LEFT | SS_NOPREFIX, summary_id);
        progress_ = add(PROGRESS_CLASSW, "", 0, progress_id);
        SendMessageW(progress_, PBM_SETRANGE32, 0, 1000);
        progress_text_ = add(WC_STATICW, "", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0);
        cancel_ = add(WC_BUTTONW, text::cancel, WS_TABSTOP | BS_PUSHBUTTON | WS_DISABLED, cancel_id);
        status_ = add(WC_STATICW, "", SS_LEFT | SS_NOPREFIX, status_id);
        open_folder_ = add(WC_BUTTONW, text::open_folder, WS_TABSTOP | BS_PUSHBUTTON, open_folder_id);
        ShowWindow(open_folder_, SW_HIDE);
        // Made last, so that Tab still walks the controls above in the order it always did.
        output_label_ = add(WC_STATICW, text::output_label, SS_LEFT, 0);
        output_ = add(WC_COMBOBOXW, "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, output_id);
        for (const char* choice : {text::new_sheet, text::per_person})
            SendMessageW(output_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide_from_utf8(choice).c_str()));
        xlsx_ = add(WC_BUTTONW, "xlsx", WS_TABSTOP | BS_AUTOCHECKBOX, xlsx_id);
        pdf_ = add(WC_BUTTONW, "pdf", WS_TABSTOP | BS_AUTOCHECKBOX, pdf_id);
        png_ = add(WC_BUTTONW, "png", WS_TABSTOP | BS_AUTOCHECKBOX, png_id);
        name_label_ = add(WC_STATICW, text::name_column_label, SS_LEFT, 0);
        name_column_ = add(WC_COMBOBOXW, text::name_column_auto, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
                           name_column_id);
        SendMessageW(name_column_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide_from_utf8(text::name_column_auto).c_str()));
        SetWindowTextW(name_column_, wide_from_utf8(text::name_column_auto).c_str());
        sheet_pdf_ = add(WC_BUTTONW, text::sheet_pdf, WS_TABSTOP | BS_AUTOCHECKBOX, sheet_pdf_id);
        fit_width_ = add(WC_BUTTONW, text::fit_width, WS_TABSTOP | BS_AUTOCHECKBOX, fit_width_id);
        chosen_path_ = add(WC_STATICW, "", SS_LEFT | SS_NOPREFIX, chosen_path_id);
        field_error_ = add(WC_STATICW, "", SS_LEFT | SS_NOPREFIX, field_error_id);
        open_file_ = add(WC_BUTTONW, text::open_file, WS_TABSTOP | BS_PUSHBUTTON, open_file_id);
        ShowWindow(open_file_, SW_HIDE);
        // Shown once a preview finds totals rows at the bottom of the sheet; made after the
        // others, so that the ids and the Tab order of those stay as they were.
        exclude_totals_ = add(WC_BUTTONW, text::exclude_totals, WS_TABSTOP | BS_AUTOCHECKBOX, exclude_totals_id);
        include_totals_ = add(WC_BUTTONW, text::include_totals, WS_TABSTOP | BS_AUTOCHECKBOX, include_totals_id);
        // 每人一份's 名单列 and 文件名, after all the others for the same reason.
        list_columns_label_ = add(WC_STATICW, text::list_columns_label, SS_LEFT, 0);
        list_columns_ = add(WC_EDITW, "", WS_TABSTOP | ES_AUTOHSCROLL, list_columns_id);
        file_name_label_ = add(WC_STATICW, text::file_name_label, SS_LEFT, 0);
        file_name_ = add(WC_EDITW, "", WS_TABSTOP | ES_AUTOHSCROLL, file_name_id);
        // 发送邮件, shown once 每人一份 has written its files; after the others for the same reason.
        send_mail_ = add(WC_BUTTONW, text::send_mail, WS_TABSTOP | BS_PUSHBUTTON, send_mail_id);
        ShowWindow(send_mail_, SW_HIDE);
        EnableWindow(send_mail_, FALSE);
        // The preview's controls, after every other, in the order Tab reaches them.
        legend_ = add(WC_STATICW, "", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, legend_id);
        previous_ = add(WC_BUTTONW, text::previous_person, WS_TABSTOP | BS_PUSHBUTTON, previous_person_id);
        next_ = add(WC_BUTTONW, text::next_person, WS_TABSTOP | BS_PUSHBUTTON, next_person_id);
        zoom_out_ = add(WC_BUTTONW, "−", WS_TABSTOP | BS_PUSHBUTTON, zoom_out_id);
        zoom_ = add(WC_STATICW, "", SS_CENTER | SS_NOPREFIX, zoom_id);
        zoom_in_ = add(WC_BUTTONW, "+", WS_TABSTOP | BS_PUSHBUTTON, zoom_in_id);
        fit_pane_ = add(WC_BUTTONW, text::fit_pane_width, WS_TABSTOP | BS_PUSHBUTTON, fit_pane_width_id);
        people_search_ = add(WC_EDITW, "", WS_TABSTOP | ES_AUTOHSCROLL, people_search_id);
        SendMessageW(people_search_, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"找人：姓名或序号"));
        people_ = add(WC_LISTBOXW, "", WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, people_id);
        preview_down_ = add(WC_SCROLLBARW, "", WS_TABSTOP | SBS_VERT, preview_down_id);
        preview_across_ = add(WC_SCROLLBARW, "", WS_TABSTOP | SBS_HORZ, preview_across_id);
        for (HWND control : {previous_, next_, people_search_, people_})
            ShowWindow(control, SW_HIDE);
        focus_ = choose_;
        add_tooltips();

        SetWindowTextW(gap_, std::to_wstring(logic_.remembered_options().gap).c_str());
        const RememberedOutput output = logic_.remembered_output();
        SetWindowTextW(list_columns_, wide_from_utf8(output.list_columns).c_str());
        SetWindowTextW(file_name_, wide_from_utf8(output.file_name).c_str());
        SendMessageW(output_, CB_SETCURSEL, logic_.boxes().per_person() ? 1 : 0, 0);
        follow_output();

        DragAcceptFiles(window_, TRUE);
        layout(dpi_.of(window_));
    }

    // Every option says what it does, and what it does not copy, when the mouse rests on it.
    void add_tooltips()
    {
        tooltips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                                    instance_, nullptr);
        if (!tooltips_)
            return;
        SendMessageW(tooltips_, TTM_SETMAXTIPWIDTH, 0, 400);
        std::vector<std::pair<HWND, std::wstring>> tips;
        for (auto [control, option] : option_controls())
            tips.emplace_back(control, wide_from_utf8(tooltip(option)));
        tips.emplace_back(output_, wide_from_utf8(text::output_tooltip));
        tips.emplace_back(zoom_out_, L"缩小（Ctrl+滚轮向下）");
        tips.emplace_back(zoom_in_, L"放大（Ctrl+滚轮向上）");
        tips.emplace_back(fit_pane_, L"缩放到正好占满预览的宽度");
        tips.emplace_back(people_, L"每块一人：序号和姓名。选一个人，右边就显示他的文件；重名、空名已标出。");
        tips.emplace_back(preview_down_, L"滚轮上下移动，Shift+滚轮左右移动，Ctrl+滚轮缩放；点一下预览后也可用方向键和 PageUp/PageDown。");
        for (auto& [control, tip] : tips) {
            TTTOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            tool.hwnd = window_;
            tool.uId = reinterpret_cast<UINT_PTR>(control);
            tool.lpszText = tip.data();  // copied by the control
            SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        }
    }

    // Gives every control the font for `dpi`; the old one is deleted only once no control uses it.
    void change_font(UINT dpi)
    {
        HFONT font = chinese_font(window_, dpi_.metrics(dpi).lfMessageFont, control_texts());
        for (HWND control : controls_)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        if (font_)
            DeleteObject(font_);
        font_ = font;
    }

    // Size of `text` in the window's font, in pixels: its width (0 when empty) and the line height.
    Extent measure(const std::wstring& text) const { return win32::measure(window_, font_, text); }

    Extent measure(HWND control) const { return measure(window_text(control)); }

    // The grid: label | field | label | field | button, 10 px around everything but the fields,
    // which have 0 px left and right; then the options row, the progress row with "取消" under the
    // buttons, and the status row.
    void layout(UINT dpi)
    {
        const auto px = [dpi](int value) { return MulDiv(value, static_cast<int>(dpi), 96); };
        change_font(dpi);

        const int text_height = measure(choose_label_).cy;
        const int button_height = text_height + px(10);
        const int pad = px(10);
        const auto button_width = [&](HWND b) { return std::max(measure(b).cx + px(24), px(60)); };
        const auto box_width = [&](HWND b) { return measure(b).cx + dpi_.system_metric(SM_CXMENUCHECK, dpi) + px(8); };
        const int field_width = measure(L"0").cx * 5 + px(8);

        // Column widths from the widest control in each column, padding included.
        const int c0 = std::max(measure(choose_label_).cx, measure(header_label_).cx) + 2 * pad;
        const int c1 = field_width;
        const int c2 = measure(space_label_).cx + 2 * pad;
        const int c3 = field_width;
        const int c4 = std::max({button_width(choose_), button_width(generate_), button_width(cancel_)}) + 2 * pad;
        const int x[] = {0, c0, c0 + c1, c0 + c1 + c2, c0 + c1 + c2 + c3};
        const int row_height = button_height + 2 * pad;
        const auto centre = [&](int row_top, int height) { return row_top + (row_height - height) / 2; };

        put(choose_label_, x[0] + pad, centre(0, text_height), measure(choose_label_).cx, text_height);
        // The chosen workbook in the empty cells beside the label, its middle elided when long.
        put(chosen_path_, x[1], centre(0, text_height), x[4] - x[1], text_height);
        put(choose_, x[4] + pad, centre(0, button_height), c4 - 2 * pad, button_height);
        const int row1 = row_height;
        put(header_label_, x[0] + pad, centre(row1, text_height), measure(header_label_).cx, text_height);
        put(num_head, x[1], centre(row1, button_height), c1, button_height);
        put(space_label_, x[2] + pad, centre(row1, text_height), measure(space_label_).cx, text_height);
        put(num_space, x[3], centre(row1, button_height), c3, button_height);
        put(generate_, x[4] + pad, centre(row1, button_height), c4 - 2 * pad, button_height);

        // Under the fields, why the one marked was refused; empty otherwise.
        const int error_row = 2 * row_height;
        const int grid_width = x[4] + c4;

        // Two rows of options, so that the window fits a screen 800 pixels wide: the new sheet's
        // own, 10 px from the left and 16 px apart, then the output and what 每人一份 takes.
        const int row2 = error_row + text_height + px(6);
        int left = pad;
        put(keep_format_, left, row2, box_width(keep_format_), button_height);
        left += box_width(keep_format_) + px(16);
        put(gap_label_, left, row2 + (button_height - text_height) / 2, measure(gap_label_).cx, text_height);
        left += measure(gap_label_).cx + px(4);
        put(gap_, left, row2, field_width, button_height);
        left += field_width + px(16);
        put(page_break_, left, row2, box_width(page_break_), button_height);
        left += box_width(page_break_) + px(16);
        put(sheet_pdf_, left, row2, box_width(sheet_pdf_), button_height);
        left += box_width(sheet_pdf_) + px(16);
        put(fit_width_, left, row2, box_width(fit_width_), button_height);
        left += box_width(fit_width_);
        int width = std::max(grid_width, left + pad);

        const int output_row = row2 + button_height + px(6);
        left = pad;
        put(output_label_, left, output_row + (button_height - text_height) / 2, measure(output_label_).cx, text_height);
        left += measure(output_label_).cx + px(4);
        const int output_width = measure(L"每人一份").cx + px(36);
        put(output_, left, output_row, output_width, button_height + 4 * text_height);
        left += output_width + px(8);
        for (auto [box, format] : format_boxes()) {
            put(box, left, output_row, box_width(box), button_height);
            left += box_width(box) + px(4);
        }
        left += px(12);
        put(name_label_, left, output_row + (button_height - text_height) / 2, measure(name_label_).cx, text_height);
        left += measure(name_label_).cx + px(4);
        // Room for 自动 with the column it takes.
        const int name_width = measure(L"自动（AB 列 员工姓名）").cx + px(36);
        put(name_column_, left, output_row, name_width, button_height + 8 * text_height);
        left += name_width + px(16);
        // One place for both totals boxes: each shows with its own output only.
        const int totals_width = std::max(box_width(include_totals_), box_width(exclude_totals_));
        put(include_totals_, left, output_row, totals_width, button_height);
        put(exclude_totals_, left, output_row, totals_width, button_height);
        left += totals_width;
        width = std::max(width, left + pad);

        // 每人一份's 名单列 and 文件名 on a row of their own, within a screen 800 pixels wide.
        const int list_row = output_row + button_height + px(6);
        left = pad;
        put(list_columns_label_, left, list_row + (button_height - text_height) / 2, measure(list_columns_label_).cx,
            text_height);
        left += measure(list_columns_label_).cx + px(4);
        const int list_width = measure(L"工号,邮箱,部门,工资").cx + px(8);
        put(list_columns_, left, list_row, list_width, button_height);
        left += list_width + px(16);
        put(file_name_label_, left, list_row + (button_height - text_height) / 2, measure(file_name_label_).cx,
            text_height);
        left += measure(file_name_label_).cx + px(4);
        const int file_name_width = measure(L"{序号}_{工号}_{姓名}_{部门}").cx + px(8);
        put(file_name_, left, list_row, file_name_width, button_height);
        left += file_name_width;
        width = std::max(width, left + pad);
        put(field_error_, pad, error_row, width - 2 * pad, text_height);

        // The worksheet row, then the summary with room for the totals warning below it.
        const int sheet_row = list_row + button_height + pad;
        left = pad;
        put(sheet_label_, left, sheet_row + (button_height - text_height) / 2, measure(sheet_label_).cx, text_height);
        left += measure(sheet_label_).cx + px(4);
        const int sheet_width = x[2] + c2 - pad - left;
        // A drop-down list's height is that of the list when open; the closed box is one line.
        put(sheet_, left, sheet_row, sheet_width, button_height + 8 * text_height);
        left += sheet_width + px(16);
        const int suggestion_width = measure(L"建议 99 行，现在是 999 行").cx;
        put(suggestion_, left, sheet_row + (button_height - text_height) / 2, suggestion_width, text_height);
        left += suggestion_width + px(4);
        put(use_suggestion_, left, sheet_row, button_width(use_suggestion_), button_height);
        width = std::max(width, left + button_width(use_suggestion_) + pad);

        const int summary_row = sheet_row + button_height + pad;
        const int summary_height = 3 * text_height;
        put(summary_, pad, summary_row, width - 2 * pad, summary_height);

        const int row3 = summary_row + summary_height + pad;
        const int bar_height = text_height;
        put(progress_, pad, row3 + (button_height - bar_height) / 2, x[4] - pad, bar_height);
        put(cancel_, x[4] + pad, row3, c4 - 2 * pad, button_height);
        // The run's phase and counts beside 取消, in the room the options rows leave on the right.
        put(progress_text_, grid_width, row3 + (button_height - text_height) / 2, std::max(0, width - pad - grid_width),
            text_height);

        const int row4 = row3 + button_height + pad;
        const int folder_width = button_width(open_folder_), file_width = button_width(open_file_);
        const int mail_width = button_width(send_mail_);
        put(open_folder_, width - pad - folder_width, row4, folder_width, button_height);
        put(open_file_, width - pad - folder_width - px(4) - file_width, row4, file_width, button_height);
        // 发送邮件 where 打开文件 would be: a split writes no one file to open.
        put(send_mail_, width - pad - folder_width - px(4) - mail_width, row4, mail_width, button_height);
        const int buttons_width = folder_width + px(4) + std::max(file_width, mail_width);
        const int status_height = 2 * text_height;
        put(status_, pad, row4, width - 3 * pad - buttons_width, status_height);
        const int height = row4 + std::max(status_height, button_height) + pad;

        // The preview takes the rest of the window, below everything else: its row of legend and
        // buttons, then the names list, the drawing and its scroll bars.
        preview_top_ = height;
        preview_pad_ = pad;
        preview_button_height_ = button_height;
        preview_text_height_ = text_height;
        preview_gap_ = px(4);
        preview_button_width_ = std::max({button_width(previous_), button_width(next_), button_width(fit_pane_)});
        preview_small_button_ = button_height + px(6);
        preview_zoom_width_ = measure(L"400%").cx + px(8);
        preview_list_width_ = measure(L"00000  欧阳某某某（重名）").cx + px(24);
        preview_bar_ = dpi_.system_metric(SM_CXVSCROLL, dpi);
        scale_ = static_cast<double>(dpi) / 96;
        // The preview gives way first, down to a strip, so that the window fits a 1366×768 screen
        // at 150 % with the taskbar on it.
        const RECT smallest = dpi_.frame({0, 0, width, height + button_height + px(36)}, window_, dpi);
        minimum_size_ = {smallest.right - smallest.left, smallest.bottom - smallest.top};
        const RECT frame = dpi_.frame({0, 0, std::max(width, px(920)), height + px(420)}, window_, dpi);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
        const WindowSize size = start_size({frame.right - frame.left, frame.bottom - frame.top},
                                           {minimum_size_.x, minimum_size_.y},
                                           {monitor.rcWork.right - monitor.rcWork.left, monitor.rcWork.bottom - monitor.rcWork.top});
        SetWindowPos(window_, nullptr, monitor.rcWork.left, monitor.rcWork.top, size.width, size.height,
                     SWP_NOZORDER | SWP_NOACTIVATE | (size.width < frame.right - frame.left ? 0 : SWP_NOMOVE));
        show_chosen_path();
        place_preview();
    }

    // The chosen path as it fits its place beside 选择.
    void show_chosen_path()
    {
        RECT place{};
        GetClientRect(chosen_path_, &place);
        const std::string shown = elide_middle(utf8_from_wide(chosen_path_text_), place.right - place.left,
                                               [this](const std::string& text) { return measure(wide_from_utf8(text)).cx; });
        SetWindowTextW(chosen_path_, wide_from_utf8(shown).c_str());
    }

    // The label of the field marked as refused, if any.
    HWND marked_label() const
    {
        switch (marked_) {
        case Field::header_rows:
            return header_label_;
        case Field::rows_per_block:
            return space_label_;
        case Field::gap:
            return gap_label_;
        case Field::formats:
            return output_label_;
        case Field::list_columns:
            return list_columns_label_;
        default:
            return nullptr;
        }
    }

    // Marks `field` (none clears the mark) with `reason` under the fields.
    void mark_field(Field field, const std::string& reason)
    {
        HWND before = marked_label();
        marked_ = field;
        SetWindowTextW(field_error_, wide_from_utf8(field == Field::none ? std::string() : reason).c_str());
        for (HWND label : {before, marked_label()})
            if (label)
                InvalidateRect(label, nullptr, TRUE);
    }

    // Typing into a marked field takes its mark away: the reason was about what stood there.
    void edited(HWND field)
    {
        if ((field == num_head && marked_ == Field::header_rows) || (field == num_space && marked_ == Field::rows_per_block) ||
            (field == gap_ && marked_ == Field::gap) || (field == list_columns_ && marked_ == Field::list_columns))
            mark_field(Field::none, {});
    }

    static std::string text_of(HWND control) { return utf8_from_wide(window_text(control)); }

    bool checked(HWND box) const { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

    void show(const Outcome& outcome)
    {
        if (outcome.cleared || !outcome.status.empty()) {
            SetWindowTextW(status_, wide_from_utf8(outcome.status).c_str());
            // A mark stays until the next status replaces it, or the field is changed.
            mark_field(outcome.field, outcome.status);
        }
        if (outcome.cleared || outcome.generated || outcome.running) {
            ShowWindow(open_file_, outcome.generated && !outcome.output_file.empty() ? SW_SHOW : SW_HIDE);
            ShowWindow(open_folder_, outcome.generated ? SW_SHOW : SW_HIDE);
        }
        if (outcome.mail || outcome.cleared || outcome.running) {
            if (!outcome.mail && GetFocus() == send_mail_)
                SetFocus(generate_);
            if (!outcome.mail && focus_ == send_mail_)
                focus_ = generate_;
            ShowWindow(send_mail_, outcome.mail ? SW_SHOW : SW_HIDE);
            EnableWindow(send_mail_, outcome.mail);
        }
        if (outcome.cleared)
            show_bar();
        if (!outcome.message.empty())
            MessageBoxW(window_, wide_from_utf8(outcome.message).c_str(), wide_from_utf8(text::error_title).c_str(),
                        MB_OK | MB_ICONERROR);
    }

    void show_bar() { draw_bar(progress_, progress_text_, logic_.bar()); }

    // 生成 off and 取消 on while a run goes on, and back; the keyboard moves with the action, never
    // onto a disabled button, also for when the window is activated again.
    void show_running(bool running)
    {
        HWND from = running ? generate_ : cancel_;
        HWND to = running ? cancel_ : generate_;
        EnableWindow(to, TRUE);
        if (GetFocus() == from)
            SetFocus(to);
        if (focus_ == from)
            focus_ = to;
        EnableWindow(from, FALSE);
        if (running)
            SetTimer(window_, progress_timer, 100, nullptr);
        else
            KillTimer(window_, progress_timer);
        show_bar();
    }

    void clicked(int id)
    {
        switch (id) {
        case choose_id:
            choose(ask_for_workbook());
            break;
        case zoom_in_id:
            canvas_.zoom_in();
            follow_canvas();
            break;
        case zoom_out_id:
            canvas_.zoom_out();
            follow_canvas();
            break;
        case fit_pane_width_id:
            canvas_.fit_width();
            follow_canvas();
            break;
        case previous_person_id:
            step_person(-1);
            break;
        case next_person_id:
            step_person(+1);
            break;
        case use_suggestion_id:
            // Fills the field only when asked: what the user typed is never changed behind their back.
            SetWindowTextW(num_head, std::to_wstring(suggested_rows_).c_str());
            break;
        case generate_id:
            generate();
            break;
        case cancel_id:
            logic_.cancel();
            break;
        case send_mail_id:
            // Its own window over this one, which waits until it is closed.
            if (logic_.mail_source())
                show_mail_window(instance_, window_, *logic_.mail_source(), &settings_);
            break;
        case open_file_id:
            show(logic_.open_file([this](const std::string& file) {
                // The file is opened as a document with its program, never read as a command line.
                const auto done = reinterpret_cast<INT_PTR>(
                    ShellExecuteW(window_, L"open", wide_from_utf8(file).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
                return done > 32;
            }));
            break;
        case open_folder_id:
            show(logic_.show_folder([](const std::string& folder, const std::string& file) {
                return explorer(file.empty() ? "\"" + folder + "\"" : explorer_select_arguments(file));
            }));
            break;
        case keep_format_id:
        case page_break_id:
        case sheet_pdf_id:
        case fit_width_id:
        case exclude_totals_id:
        case include_totals_id:
        case xlsx_id:
        case pdf_id:
        case png_id:
            for (auto [control, option] : option_controls())
                if (GetDlgCtrlID(control) == id)
                    logic_.boxes().tick(option, checked(control));
            if (marked_ == Field::formats)
                mark_field(Field::none, {});
            break;
        default:
            break;
        }
    }

    // The system's open-file dialog with the one choice "XLSX"; a cancel gives an empty path.
    std::string ask_for_workbook()
    {
        std::vector<wchar_t> path(32768, L'\0');
        const std::wstring filter = wide_from_utf8(text::workbook_filter) + std::wstring(L"\0*.xlsx\0", 8);
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = window_;
        dialog.lpstrFilter = filter.c_str();
        dialog.lpstrFile = path.data();
        dialog.nMaxFile = static_cast<DWORD>(path.size());
        dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
        const std::wstring folder = wide_from_utf8(logic_.dialog_folder());
        if (!folder.empty())
            dialog.lpstrInitialDir = folder.c_str();
        if (!GetOpenFileNameW(&dialog))
            return {};
        return utf8_from_wide(path.data());
    }

    // The fields as they stand, with the worksheet picked in the list.
    Fields fields() const
    {
        Fields fields;
        fields.header_rows = text_of(num_head);
        fields.rows_per_block = text_of(num_space);
        fields.gap = text_of(gap_);
        fields.keep_format = checked(keep_format_);
        fields.page_break = checked(page_break_);
        fields.pdf = checked(sheet_pdf_);
        fields.fit_width = checked(fit_width_);
        fields.include_totals = checked(include_totals_);
        fields.exclude_totals = checked(exclude_totals_);
        const LRESULT selected = SendMessageW(sheet_, CB_GETCURSEL, 0, 0);
        if (selected != CB_ERR) {
            std::wstring name(static_cast<std::size_t>(SendMessageW(sheet_, CB_GETLBTEXTLEN, selected, 0)) + 1, L'\0');
            SendMessageW(sheet_, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(name.data()));
            name.resize(std::wcslen(name.c_str()));
            fields.sheet = utf8_from_wide(name);
        }
        fields.per_person = SendMessageW(output_, CB_GETCURSEL, 0, 0) == 1;
        fields.formats.clear();
        for (auto [box, format] : format_boxes())
            if (checked(box))
                fields.formats.push_back(format);
        fields.name_column = text_of(name_column_);
        fields.list_columns = text_of(list_columns_);
        fields.file_name = text_of(file_name_);
        return fields;
    }

    std::array<std::pair<HWND, per_person::Format>, 3> format_boxes() const
    {
        return {{{xlsx_, per_person::Format::xlsx}, {pdf_, per_person::Format::pdf}, {png_, per_person::Format::png}}};
    }

    std::array<std::pair<HWND, Option>, option_count> option_controls() const
    {
        return {{{keep_format_, Option::keep_format}, {gap_, Option::gap}, {page_break_, Option::page_break},
                 {sheet_pdf_, Option::sheet_pdf}, {fit_width_, Option::fit_width}, {xlsx_, Option::xlsx},
                 {pdf_, Option::pdf}, {png_, Option::png}, {name_column_, Option::name_column},
                 {include_totals_, Option::include_totals}, {exclude_totals_, Option::exclude_totals},
                 {list_columns_, Option::list_columns}, {file_name_, Option::file_name}}};
    }

    // Greys the options that do not apply to the output chosen, unticked, and shows the others
    // as the user ticked them.
    void follow_output()
    {
        const bool per_person = logic_.boxes().per_person();
        for (auto [control, option] : option_controls()) {
            EnableWindow(control, applies(option, per_person));
            ShowWindow(control, box_shown(option, per_person, sheet_has_totals_) ? SW_SHOW : SW_HIDE);
            if (is_box(option))
                SendMessageW(control, BM_SETCHECK, logic_.boxes().shown(option) ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }

    // Fills the worksheet list for the chosen workbook; an empty or unreadable one leaves it empty.
    void list_sheets(const std::string& path)
    {
        // The file may have changed since it was last read, even under the same name.
        preview_worker_.forget();
        preview_rows_ = preview_source_rows;
        person_ = 0;
        SendMessageW(sheet_, CB_RESETCONTENT, 0, 0);
        show_preview({});
        if (path.empty())
            return;
        const Outcome failure = logic_.guarded([&] {
            const SheetChoice choice = sheet_choice(path);
            for (const std::string& name : choice.names)
                SendMessageW(sheet_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide_from_utf8(name).c_str()));
            SendMessageW(sheet_, CB_SETCURSEL, static_cast<WPARAM>(choice.selected), 0);
        });
        show(failure);
        if (failure.message.empty())
            preview_later();
    }

    // Restarts the wait before the next preview; every change of what it depends on calls this.
    void preview_later() { SetTimer(window_, preview_timer, preview_delay_ms, nullptr); }

    void request_preview()
    {
        const std::optional<std::string> path = logic_.preview_path(SendMessageW(sheet_, CB_GETCOUNT, 0, 0) > 0);
        if (!path)
            return;
        preview_worker_.request(*path, fields(), preview_rows_, person_);
    }

    void place_preview(int client_width, int client_height)
    {
        const int pad = preview_pad_, gap = preview_gap_, button_height = preview_button_height_;
        const int right = std::max(pad, client_width - pad);
        // The legend on the left of the buttons' row, the buttons on its right.
        int left = right;
        const auto from_right = [&](HWND control, int width) {
            left -= width;
            put(control, left, preview_top_, width, button_height);
            left -= gap;
        };
        from_right(fit_pane_, preview_button_width_);
        from_right(zoom_in_, preview_small_button_);
        from_right(zoom_, preview_zoom_width_);
        put(zoom_, left + gap, preview_top_ + (button_height - preview_text_height_) / 2, preview_zoom_width_,
            preview_text_height_);
        from_right(zoom_out_, preview_small_button_);
        if (IsWindowVisible(next_)) {
            left -= gap;
            from_right(next_, preview_button_width_);
            from_right(previous_, preview_button_width_);
        }
        put(legend_, pad, preview_top_ + (button_height - preview_text_height_) / 2, std::max(0, left - pad - gap),
            preview_text_height_);

        const int top = preview_top_ + button_height + gap;
        const int bottom = std::max(top, client_height - pad);
        int drawing_left = pad;
        if (IsWindowVisible(people_)) {
            put(people_search_, pad, top, preview_list_width_, button_height);
            put(people_, pad, top + button_height + gap, preview_list_width_,
                std::max(0, bottom - top - button_height - gap));
            drawing_left += preview_list_width_ + gap;
        }
        const int bar = preview_bar_;
        const RECT area{drawing_left, top, std::max(drawing_left, right - bar), std::max(top, bottom - bar)};
        put(preview_down_, area.right, area.top, bar, area.bottom - area.top);
        put(preview_across_, area.left, area.bottom, area.right - area.left, bar);
        if (EqualRect(&area, &preview_rect_))
            return;
        preview_rect_ = area;
        canvas_.resize(static_cast<int>((area.right - area.left - 2) / scale_),
                       static_cast<int>((area.bottom - area.top - 2) / scale_), scale_);
        InvalidateRect(window_, nullptr, TRUE);
        follow_canvas();
    }

    void place_preview()
    {
        RECT client{};
        GetClientRect(window_, &client);
        preview_rect_ = {};
        place_preview(client.right, client.bottom);
    }

    // The scroll bars, the zoom and the buttons as the canvas stands, the drawing repainted, and
    // more rows asked for when it nears the end of what was read.
    void follow_canvas()
    {
        const auto follow = [](HWND bar, const PreviewCanvas::ScrollBar& state) {
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
            info.nMin = 0;
            info.nMax = std::max(0, state.maximum - 1);
            info.nPage = static_cast<UINT>(state.page);
            info.nPos = state.position;
            SetScrollInfo(bar, SB_CTL, &info, TRUE);
        };
        follow(preview_down_, canvas_.vertical());
        follow(preview_across_, canvas_.horizontal());
        const bool drawn = !canvas_.empty();
        SetWindowTextW(zoom_, drawn ? (std::to_wstring(canvas_.zoom_percent()) + L"%").c_str() : L"");
        for (HWND button : {zoom_in_, zoom_out_, fit_pane_})
            EnableWindow(button, drawn);
        const int count = static_cast<int>(SendMessageW(people_, LB_GETCOUNT, 0, 0));
        const int current = static_cast<int>(SendMessageW(people_, LB_GETCURSEL, 0, 0));
        EnableWindow(previous_, current > 0);
        EnableWindow(next_, current != LB_ERR && current + 1 < count);
        InvalidateRect(window_, &preview_rect_, FALSE);
        if (!asked_rows_)
            if (const std::optional<std::int64_t> rows = canvas_.rows_wanted(rows_read_)) {
                // Asked once until the next drawing comes, which says how far it got.
                asked_rows_ = true;
                preview_rows_ = *rows;
                request_preview();
            }
    }

    // A scroll bar of the drawing was moved: by a line, a page, to an end, or dragged.
    void scrolled(HWND bar, WORD how)
    {
        using Key = PreviewCanvas::Key;
        const bool down = bar == preview_down_;
        const PreviewCanvas::ScrollBar across = canvas_.horizontal(), along = canvas_.vertical();
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS;
        GetScrollInfo(bar, SB_CTL, &info);
        const auto to = [&](int position) {
            return down ? canvas_.scroll_to(across.position, position) : canvas_.scroll_to(position, along.position);
        };
        const PreviewCanvas::ScrollBar& state = down ? along : across;
        switch (how) {
        case SB_LINEUP: down ? canvas_.key(Key::up) : canvas_.key(Key::left); break;
        case SB_LINEDOWN: down ? canvas_.key(Key::down) : canvas_.key(Key::right); break;
        case SB_PAGEUP: down ? canvas_.key(Key::page_up) : to(state.position - state.page); break;
        case SB_PAGEDOWN: down ? canvas_.key(Key::page_down) : to(state.position + state.page); break;
        case SB_TOP: down ? canvas_.key(Key::home) : to(0); break;
        case SB_BOTTOM: down ? canvas_.key(Key::end) : to(state.maximum); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: to(info.nTrackPos); break;
        default: return;
        }
        follow_canvas();
    }

    // The names list as the search finds them, the person shown selected.
    void fill_people()
    {
        SendMessageW(people_, LB_RESETCONTENT, 0, 0);
        shown_people_.clear();
        if (people_list_) {
            const bool named = std::any_of(people_list_->begin(), people_list_->end(),
                                           [](const Person& p) { return !p.name.empty(); });
            for (const std::size_t i : find_people(*people_list_, text_of(people_search_))) {
                const Person& person = (*people_list_)[i];
                SendMessageW(people_, LB_ADDSTRING, 0,
                             reinterpret_cast<LPARAM>(wide_from_utf8(person_line(person, named)).c_str()));
                if (person.block == person_)
                    SendMessageW(people_, LB_SETCURSEL, shown_people_.size(), 0);
                shown_people_.push_back(person.block);
            }
        }
        follow_canvas();
    }

    void person_selected()
    {
        const LRESULT row = SendMessageW(people_, LB_GETCURSEL, 0, 0);
        if (row == LB_ERR || static_cast<std::size_t>(row) >= shown_people_.size())
            return;
        if (shown_people_[static_cast<std::size_t>(row)] == person_)
            return;
        person_ = shown_people_[static_cast<std::size_t>(row)];
        follow_canvas();
        request_preview();
    }

    void step_person(int step)
    {
        const int count = static_cast<int>(SendMessageW(people_, LB_GETCOUNT, 0, 0));
        if (count == 0)
            return;
        const int current = static_cast<int>(SendMessageW(people_, LB_GETCURSEL, 0, 0));
        const int row = current == LB_ERR ? 0 : std::clamp(current + step, 0, count - 1);
        SendMessageW(people_, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
        person_selected();
    }

    // The people of 每人一份 beside the drawing; none hides the list.
    void show_people(std::shared_ptr<const std::vector<Person>> people)
    {
        const bool same = people_list_ && people && *people_list_ == *people;
        people_list_ = std::move(people);
        const bool listed = people_list_ && !people_list_->empty();
        if (listed != (IsWindowVisible(people_) != FALSE)) {
            for (HWND control : {previous_, next_, people_search_, people_})
                ShowWindow(control, listed ? SW_SHOW : SW_HIDE);
            place_preview();
        }
        if (!same) {
            fill_people();
        } else {
            const auto row = std::find(shown_people_.begin(), shown_people_.end(), person_);
            SendMessageW(people_, LB_SETCURSEL, row == shown_people_.end() ? static_cast<WPARAM>(-1)
                                                                          : static_cast<WPARAM>(row - shown_people_.begin()), 0);
        }
    }

    // The drawing as the worker made it, or in its place why there is none, in a thin frame.
    void paint_preview()
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window_, &paint);
        const RECT& area = preview_rect_;
        if (area.right > area.left && area.bottom > area.top) {
            FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
            const int saved = SaveDC(dc);
            IntersectClipRect(dc, area.left + 1, area.top + 1, area.right - 1, area.bottom - 1);
            if (const std::shared_ptr<const render::Image> picture = canvas_.picture()) {
                const render::Image& image = *picture;
                BITMAPINFO info{};
                info.bmiHeader.biSize = sizeof info.bmiHeader;
                info.bmiHeader.biWidth = image.stride / 4;
                info.bmiHeader.biHeight = -image.height;  // top-down, as cairo lays out its rows
                info.bmiHeader.biPlanes = 1;
                info.bmiHeader.biBitCount = 32;
                info.bmiHeader.biCompression = BI_RGB;
                SetDIBitsToDevice(dc, area.left + 1, area.top + 1, static_cast<DWORD>(image.width),
                                  static_cast<DWORD>(image.height), 0, 0, 0, static_cast<UINT>(image.height),
                                  image.pixels.data(), &info, DIB_RGB_COLORS);
            } else if (!preview_text_.empty()) {
                RECT text_area{area.left + preview_pad_, area.top + preview_pad_, area.right - preview_pad_,
                               area.bottom - preview_pad_};
                HGDIOBJ old_font = SelectObject(dc, font_);
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
                DrawTextW(dc, preview_text_.c_str(), -1, &text_area, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
                SelectObject(dc, old_font);
            }
            RestoreDC(dc, saved);
            HBRUSH frame = CreateSolidBrush(RGB(0xBF, 0xBF, 0xBF));
            FrameRect(dc, &area, frame);
            DeleteObject(frame);
        }
        EndPaint(window_, &paint);
    }

    void show_preview(const PreviewResult& result)
    {
        const Preview& shown = result.preview;
        SetWindowTextW(suggestion_, wide_from_utf8(shown.suggestion).c_str());
        if (suggestion_differs_ != shown.suggestion_differs) {
            suggestion_differs_ = shown.suggestion_differs;
            InvalidateRect(suggestion_, nullptr, TRUE);
        }
        suggested_rows_ = shown.suggested_rows.value_or(0);
        ShowWindow(use_suggestion_, shown.suggested_rows ? SW_SHOW : SW_HIDE);
        // A static control breaks lines at CR LF.
        std::string summary;
        for (const char c : summary_lines(result))
            summary += c == '\n' ? std::string("\r\n") : std::string(1, c);
        SetWindowTextW(summary_, wide_from_utf8(summary).c_str());
        if (sheet_has_totals_ != shown.totals.has_value()) {
            sheet_has_totals_ = shown.totals.has_value();
            follow_output();
        }
        // What is typed stays; 自动 says what it takes now.
        if (const std::vector<std::string> choices = name_column_choices(result); !choices.empty()) {
            const std::wstring typed = window_text(name_column_);
            SendMessageW(name_column_, CB_RESETCONTENT, 0, 0);
            for (const std::string& choice : choices)
                SendMessageW(name_column_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide_from_utf8(choice).c_str()));
            SetWindowTextW(name_column_, means_name_column_auto(utf8_from_wide(typed))
                                             ? wide_from_utf8(choices.front()).c_str()
                                             : typed.c_str());
        }
        if (result.person > 0)
            person_ = result.person;
        show_people(result.people);
        preview_text_ = wide_from_utf8(text_instead_of_drawing(result));
        rows_read_ = result.rows_read;
        asked_rows_ = false;
        if (result.page) {
            // 每人一份 shows what it will write: the person's own page.
            canvas_.show(result.page, false, true);
            const auto& people = result.people;
            SetWindowTextW(legend_, people && result.person >= 1 && static_cast<std::size_t>(result.person) <= people->size()
                                        ? wide_from_utf8(person_legend((*people)[result.person - 1], people->size())).c_str()
                                        : L"");
        } else if (result.layout) {
            canvas_.show(sheet_content(result.layout), result.more_rows, false);
            SetWindowTextW(legend_, wide_from_utf8(sheet_legend(shown)).c_str());
        } else {
            canvas_.clear();
            SetWindowTextW(legend_, L"");
        }
        follow_canvas();
    }

    void generate()
    {
        // Called on the generating thread; the window's own thread gets the message.
        const Outcome started = logic_.generate(fields(), [window = window_] { PostMessageW(window, finished_message, 0, 0); });
        show(started);
        if (started.running)
            show_running(true);
    }

    void finished()
    {
        const Outcome outcome = logic_.finish();
        show_running(false);
        show(outcome);
    }

    void dropped(HDROP drop)
    {
        std::vector<std::string> paths;
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            std::wstring path(length + 1, L'\0');
            DragQueryFileW(drop, i, path.data(), length + 1);
            path.resize(length);
            paths.push_back(utf8_from_wide(path));
        }
        DragFinish(drop);
        if (const std::optional<std::string> workbook = dropped_workbook(paths))
            choose(*workbook);
    }

    HINSTANCE instance_;
    RegistryStore settings_;
    WindowLogic logic_;
    Dpi dpi_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    std::vector<HWND> controls_;
    HWND choose_label_ = nullptr, choose_ = nullptr, header_label_ = nullptr, space_label_ = nullptr;
    HWND num_head = nullptr;   // header rows, H
    HWND num_space = nullptr;  // data rows between header copies, S
    HWND generate_ = nullptr, keep_format_ = nullptr, gap_label_ = nullptr, gap_ = nullptr, page_break_ = nullptr;
    HWND progress_ = nullptr, cancel_ = nullptr;
    HWND progress_text_ = nullptr;  // the run's phase and counts, empty when idle
    HWND status_ = nullptr, open_folder_ = nullptr;
    HWND sheet_label_ = nullptr, sheet_ = nullptr, suggestion_ = nullptr, use_suggestion_ = nullptr, summary_ = nullptr;
    HWND output_label_ = nullptr, output_ = nullptr, xlsx_ = nullptr, pdf_ = nullptr, png_ = nullptr;
    HWND name_label_ = nullptr, name_column_ = nullptr;
    HWND sheet_pdf_ = nullptr;  // 同时生成 PDF
    HWND fit_width_ = nullptr;  // 适合页宽
    HWND exclude_totals_ = nullptr;  // 不包括合计行, for 新工作表
    HWND include_totals_ = nullptr;  // 包括合计行, for 每人一份
    HWND list_columns_label_ = nullptr, list_columns_ = nullptr;  // 名单列
    HWND file_name_label_ = nullptr, file_name_ = nullptr;        // 文件名
    HWND send_mail_ = nullptr;  // 发送邮件, after 每人一份
    bool sheet_has_totals_ = false;  // as the last preview found
    int suggested_rows_ = 0;
    HWND focus_ = nullptr;  // the control that gets the keyboard back when the window is activated
    HWND chosen_path_ = nullptr, field_error_ = nullptr, open_file_ = nullptr, tooltips_ = nullptr;
    std::wstring chosen_path_text_;  // whole; the control shows it elided to its width
    Field marked_ = Field::none;
    // The preview's place in the window, in the window's pixels, and what it shows.
    int preview_top_ = 0, preview_pad_ = 0;
    double scale_ = 1;
    POINT minimum_size_{};
    RECT preview_rect_{};
    std::wstring preview_text_;
    int preview_button_height_ = 0, preview_text_height_ = 0, preview_gap_ = 0, preview_button_width_ = 0;
    int preview_small_button_ = 0, preview_zoom_width_ = 0, preview_list_width_ = 0, preview_bar_ = 0;
    HWND legend_ = nullptr, previous_ = nullptr, next_ = nullptr, zoom_out_ = nullptr, zoom_ = nullptr;
    HWND zoom_in_ = nullptr, fit_pane_ = nullptr, people_search_ = nullptr, people_ = nullptr;
    HWND preview_down_ = nullptr, preview_across_ = nullptr;
    bool suggestion_differs_ = false;
    PreviewCanvas canvas_;
    // The source rows the preview reads, more as the user scrolls down, and whether more were
    // asked for since the last drawing came.
    std::int64_t preview_rows_ = preview_source_rows, rows_read_ = 0;
    bool asked_rows_ = false;
    // The people of 每人一份, those the search shows (their blocks, by row), and the one shown.
    std::shared_ptr<const std::vector<Person>> people_list_;
    std::vector<std::int64_t> shown_people_;
    std::int64_t person_ = 0;
    // Last, so that its thread has ended before anything it posts to goes.
    PreviewWorker preview_worker_;
};

}  // namespace

int run(const std::string& first_argument)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    Window window(GetModuleHandleW(nullptr));
    if (!window.create()) {
        MessageBoxW(nullptr, wide_from_utf8(text::cannot_open_window).c_str(), wide_from_utf8(text::error_title).c_str(),
                    MB_OK | MB_ICONERROR);
        return 1;
    }
    ShowWindow(window.handle(), SW_SHOWNORMAL);
    UpdateWindow(window.handle());
    if (!first_argument.empty())
        window.choose(first_argument);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab and Shift+Tab move between the controls, Enter presses the focused button.
        if (IsDialogMessageW(window.handle(), &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace app::win32
