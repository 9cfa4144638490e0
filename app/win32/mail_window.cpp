// mail_window.cpp: the 发送邮件 window: the mailbox's fields on the left, the letter's on the
// right, the review table and person 1's mail below them, then the bar, the status line and the
// buttons; standard controls placed by hand from the font's measurements, as in the main window.
#include "mail_window.h"

#include "controls.h"
#include "app/outcomes.h"
#include "app/texts.h"
#include "console/console.h"
#include "credentials/keyring.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace app::win32 {

namespace {

using console::utf8_from_wide;
using console::wide_from_utf8;

constexpr wchar_t mail_class[] = L"xlsx-header-repeat-mail";

enum MailControl : int {
    // Esc, as in a dialog, presses the button with this id: 关闭.
    close_id = IDCANCEL,
    provider_id = 201,
    security_id,
    host_id,
    port_id,
    cafile_id,
    address_id,
    user_id,
    password_id,
    remember_id,
    sender_name_id,
    email_column_id,
    pace_id,
    subject_id,
    body_id,
    html_id,
    summary_id,
    table_id,
    preview_id,
    progress_id,
    progress_text_id,
    status_id,
    check_id,
    test_id,
    send_id,
    resend_id,
    stop_id,
    password_hint_id,
};
// The window's test finds the controls by these numbers.
static_assert(host_id == 203 && status_id == 221 && stop_id == 226);

// Posted by the task's thread when it has ended.
constexpr UINT task_finished_message = WM_APP + 1;
constexpr UINT_PTR poll_timer = 1;
// The preview follows the letter a moment after it is edited, as in the Qt window.
constexpr UINT_PTR recheck_timer = 2;
constexpr UINT recheck_ms = 800;

// Edit controls break lines at CR LF; the step's texts have LF alone.
std::wstring with_crlf(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return wide_from_utf8(out);
}

std::string without_cr(const std::wstring& text)
{
    std::string out = utf8_from_wide(text);
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    return out;
}

std::string text_of(HWND control) { return utf8_from_wide(window_text(control)); }

// The review table's cells of one row, in the order of review_columns().
std::array<const std::string*, 6> cells(const ReviewRow& row)
{
    return {&row.number, &row.name, &row.address, &row.attachments, &row.problem, &row.result};
}

// Every text the controls show, for choosing a font that has all their glyphs.
std::wstring mail_texts()
{
    std::string texts;
    for (const char* text :
         {text::mail_title, text::provider_label, text::host_label, text::port_label, text::security_label,
          text::cafile_label, text::address_label, text::user_label, text::password_label, text::remember_password,
          text::sender_name_label, text::email_column_label, text::subject_label, text::body_label, text::html_body,
          text::pace_label, text::check, text::send_test, text::start_sending, text::resend_failed, text::close,
          text::cancel, text::password_hint, text::placeholder_hint,
          // The characters of the bar's and the status line's counts, put together by the step.
          "正在检查读取第行连接发件服务器……发送封测试邮件已取消未人记录：/0123456789"})
        texts += text;
    for (const MailProvider& provider : mail_providers())
        texts += provider.name;
    for (const char* column : review_columns())
        texts += column;
    return wide_from_utf8(texts);
}

class MailWindow {
public:
    MailWindow(HINSTANCE instance, HWND owner, const MailSource& source, SettingsStore* store)
        : instance_(instance), owner_(owner), step_(source, store, &credentials::system_keyring())
    {
    }
    MailWindow(const MailWindow&) = delete;
    MailWindow& operator=(const MailWindow&) = delete;

    bool create()
    {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        if (!GetClassInfoExW(instance_, mail_class, &type)) {
            type = {};
            type.cbSize = sizeof type;
            type.lpfnWndProc = &MailWindow::procedure;
            type.hInstance = instance_;
            type.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
            type.hIconSm = type.hIcon;
            type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
            type.lpszClassName = mail_class;
            if (!RegisterClassExW(&type))
                return false;
        }
        // Owned by the main window: above it, and minimised and restored with it.
        window_ = CreateWindowExW(WS_EX_DLGMODALFRAME, mail_class, wide_from_utf8(text::mail_title).c_str(),
                                  WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 100, 100, owner_, nullptr, instance_, this);
        return window_ != nullptr;
    }

    HWND handle() const { return window_; }

    void check() { show(step_.check(fields(), finished_callback())); }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l)
    {
        if (message == WM_NCCREATE) {
            auto* self = static_cast<MailWindow*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            self->window_ = window;
        }
        auto* self = reinterpret_cast<MailWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(window, message, w, l);
        // A C++ exception must not unwind through the system's code; every action goes through
        // MailStep, which says what failed instead of throwing, but one would end only this message.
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
                edited(LOWORD(w));
            if (HIWORD(w) == EN_KILLFOCUS && LOWORD(w) == address_id)
                address_left();
            if (HIWORD(w) == CBN_SELCHANGE && LOWORD(w) == provider_id)
                provider_chosen();
            return 0;
        case WM_TIMER:
            if (w == poll_timer)
                polled();
            if (w == recheck_timer && !step_.running()) {
                KillTimer(window_, recheck_timer);
                check();
            }
            return 0;
        case task_finished_message:
            finished();
            return 0;
        case WM_SIZE:
            place(LOWORD(l), HIWORD(l));
            return 0;
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(l);
            limits->ptMinTrackSize.x = minimum_size_.x;
            limits->ptMinTrackSize.y = minimum_size_.y;
            return 0;
        }
        case WM_ACTIVATE:
            // As in the main window: the control that had the keyboard gets it back after a message box.
            if (LOWORD(w) == WA_INACTIVE) {
                HWND focused = GetFocus();
                if (focused && IsChild(window_, focused))
                    focus_ = focused;
            } else if (!HIWORD(w) && focus_ && IsWindowEnabled(focus_)) {
                SetFocus(focus_);
            }
            return 0;
        case DM_GETDEFID: {
            // Enter presses the focused push button; from a field it checks, which sends nothing.
            HWND focused = GetFocus();
            for (HWND button : {check_, test_, send_, resend_, stop_, close_})
                if (focused && focused == button)
                    return MAKELRESULT(GetDlgCtrlID(button), DC_HASDEFID);
            if (focused && IsChild(window_, focused) && IsWindowEnabled(check_))
                return MAKELRESULT(check_id, DC_HASDEFID);
            return 0;
        }
        case WM_NEXTDLGCTL:
            // Tab in 正文, which takes Enter for a new line, asks for the next control as in a dialog.
            if (LOWORD(l))
                SetFocus(reinterpret_cast<HWND>(w));
            else if (HWND next = GetNextDlgTabItem(window_, GetFocus(), w != 0))
                SetFocus(next);
            return 0;
        case WM_CTLCOLORSTATIC: {
            const auto dc = reinterpret_cast<HDC>(w);
            const auto control = reinterpret_cast<HWND>(l);
            // The read-only preview reads as a text, on the window colour.
            if (control == preview_) {
                SetBkColor(dc, GetSysColor(COLOR_WINDOW));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
            }
            // A refused field's label and the reason in the status line are red.
            SetBkMode(dc, TRANSPARENT);
            if (marked_ != MailField::none && (control == status_ || control == marked_label()))
                SetTextColor(dc, RGB(0xC0, 0, 0));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_SETCURSOR:
            // The arrow with an hourglass: working, yet every control still answers.
            if (step_.running() && LOWORD(l) == HTCLIENT) {
                SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
                return TRUE;
            }
            break;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(l);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
            layout(HIWORD(w));
            return 0;
        }
        case WM_CLOSE:
            close();
            return 0;
        case WM_DESTROY:
            KillTimer(window_, poll_timer);
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            if (font_)
                DeleteObject(font_);
            font_ = nullptr;
            window_ = nullptr;
            break;
        default:
            break;
        }
        return DefWindowProcW(window_, message, w, l);
    }

    HWND add(const wchar_t* type, const char* text, DWORD style, int id, DWORD extended = 0)
    {
        HWND control = CreateWindowExW(std::wstring(type) == WC_EDITW ? WS_EX_CLIENTEDGE | extended : extended, type,
                                       wide_from_utf8(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, window_,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
        controls_.push_back(control);
        return control;
    }

    HWND label(const char* text) { return add(WC_STATICW, text, SS_LEFT, 0); }

    HWND field(int id, DWORD style = 0) { return add(WC_EDITW, "", WS_TABSTOP | ES_AUTOHSCROLL | style, id); }

    void build()
    {
        // Created in the order Tab walks through them: the mailbox, the letter, the review, the buttons.
        provider_label_ = label(text::provider_label);
        provider_ = add(WC_COMBOBOXW, "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, provider_id);
        for (const MailProvider& provider : mail_providers())
            SendMessageW(provider_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide_from_utf8(provider.name).c_str()));
        security_label_ = label(text::security_label);
        security_ = add(WC_COMBOBOXW, "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, security_id);
        for (const char* security : {text::security_ssl, text::security_starttls})
            SendMessageW(security_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide_from_utf8(security).c_str()));
        host_label_ = label(text::host_label);
        host_ = field(host_id);
        port_label_ = label(text::port_label);
        port_ = field(port_id);
        cafile_label_ = label(text::cafile_label);
        cafile_ = field(cafile_id);
        address_label_ = label(text::address_label);
        address_ = field(address_id);
        user_label_ = label(text::user_label);
        user_ = field(user_id);
        SendMessageW(user_, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"留空就用发件人邮箱"));
        password_label_ = label(text::password_label);
        password_ = field(password_id, ES_PASSWORD);
        remember_ = add(WC_BUTTONW, text::remember_password, WS_TABSTOP | BS_AUTOCHECKBOX, remember_id);
        // Under the password: where the 授权码 comes from, and why it cannot be kept, if it cannot.
        std::string hint = text::password_hint;
        if (!step_.keyring_available())
            hint += std::string("\n") + text::no_keyring;
        password_hint_ = add(WC_STATICW, hint.c_str(), SS_LEFT | SS_NOPREFIX, password_hint_id);
        sender_name_label_ = label(text::sender_name_label);
        sender_name_ = field(sender_name_id);
        email_column_label_ = label(text::email_column_label);
        email_column_ = field(email_column_id);
        SendMessageW(email_column_, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"自动（邮箱、Email 等表头）"));
        pace_label_ = label(text::pace_label);
        pace_ = field(pace_id);
        subject_label_ = label(text::subject_label);
        subject_ = field(subject_id);
        body_label_ = label(text::body_label);
        body_ = add(WC_EDITW, "", WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, body_id);
        placeholder_hint_ = add(WC_STATICW, text::placeholder_hint, SS_LEFT | SS_NOPREFIX, 0);
        html_ = add(WC_BUTTONW, text::html_body, WS_TABSTOP | BS_AUTOCHECKBOX, html_id);

        summary_ = add(WC_STATICW, "", SS_LEFT | SS_NOPREFIX, summary_id);
        table_ = add(WC_LISTVIEWW, "", WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, table_id);
        SendMessageW(table_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        int column = 0;
        for (const char* name : review_columns()) {
            std::wstring title = wide_from_utf8(name);
            LVCOLUMNW entry{};
            entry.mask = LVCF_TEXT | LVCF_WIDTH;
            entry.cx = 60;
            entry.pszText = title.data();
            SendMessageW(table_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column++), reinterpret_cast<LPARAM>(&entry));
        }
        preview_ = add(WC_EDITW, "", WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, preview_id);
        progress_ = add(PROGRESS_CLASSW, "", 0, progress_id);
        SendMessageW(progress_, PBM_SETRANGE32, 0, 1000);
        progress_text_ = add(WC_STATICW, "", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, progress_text_id);
        status_ = add(WC_STATICW, "", SS_LEFT | SS_NOPREFIX, status_id);
        check_ = add(WC_BUTTONW, text::check, WS_TABSTOP | BS_PUSHBUTTON, check_id);
        test_ = add(WC_BUTTONW, text::send_test, WS_TABSTOP | BS_PUSHBUTTON, test_id);
        send_ = add(WC_BUTTONW, text::start_sending, WS_TABSTOP | BS_PUSHBUTTON, send_id);
        resend_ = add(WC_BUTTONW, text::resend_failed, WS_TABSTOP | BS_PUSHBUTTON, resend_id);
        stop_ = add(WC_BUTTONW, text::cancel, WS_TABSTOP | BS_PUSHBUTTON, stop_id);
        close_ = add(WC_BUTTONW, text::close, WS_TABSTOP | BS_PUSHBUTTON, close_id);
        add_tooltips();

        const MailFields& start = step_.start_fields();
        fill(start);
        // A mailbox typed before came with its provider; on the first time none was chosen yet.
        provider_set_ = !start.address.empty();
        EnableWindow(remember_, step_.keyring_available());
        focus_ = provider_;
        layout(dpi_.of(window_));
        center_on_owner();
        follow_state();
    }

    void add_tooltips()
    {
        tooltips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                                    instance_, nullptr);
        if (!tooltips_)
            return;
        SendMessageW(tooltips_, TTM_SETMAXTIPWIDTH, 0, 400);
        std::vector<std::pair<HWND, std::wstring>> tips;
        tips.emplace_back(cafile_, wide_from_utf8(text::cafile_tooltip));
        if (!step_.keyring_available())
            tips.emplace_back(remember_, wide_from_utf8(text::no_keyring));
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

    Extent measure(const std::wstring& text) const { return win32::measure(window_, font_, text); }
    Extent measure(HWND control) const { return measure(window_text(control)); }

    // The measures of one DPI that the form is laid out in.
    struct Grid {
        UINT dpi = 96;
        int text_height = 0, height = 0, step = 0, pad = 0, gap = 0;
        int px(int value) const { return MulDiv(value, static_cast<int>(dpi), 96); }
    };

    void centre(const Grid& grid, HWND text_label, int left, int top) const
    {
        put(text_label, left, top + (grid.height - grid.text_height) / 2, measure(text_label).cx, grid.text_height);
    }

    int box_width(const Grid& grid, HWND box) const
    {
        return measure(box).cx + dpi_.system_metric(SM_CXMENUCHECK, grid.dpi) + grid.px(8);
    }

    // The mailbox's label | field rows, two short pairs sharing a row, from the left edge to
    // `right_end`; the bottom of the hint under the password.
    int place_mailbox(const Grid& grid, int& right_end) const
    {
        const int pad = grid.pad, gap = grid.gap, height = grid.height, text_height = grid.text_height;
        int label_width = 0;
        for (HWND l : {provider_label_, host_label_, cafile_label_, address_label_, user_label_, password_label_})
            label_width = std::max(label_width, measure(l).cx);
        const int left_field = pad + label_width + gap;
        const int field_width = grid.px(330);
        right_end = left_field + field_width;
        int top = pad;
        centre(grid, provider_label_, pad, top);
        const int security_width = measure(L"STARTTLS").cx + grid.px(34);
        put(security_, right_end - security_width, top, security_width, height + 4 * text_height);
        const int security_left = right_end - security_width - gap - measure(security_label_).cx;
        centre(grid, security_label_, security_left, top);
        put(provider_, left_field, top, security_left - grid.px(12) - left_field, height + 9 * text_height);
        SendMessageW(provider_, CB_SETDROPPEDWIDTH,
                     static_cast<WPARAM>(measure(L"其他（公司的邮件服务器）").cx + grid.px(30)), 0);
        top += grid.step;
        centre(grid, host_label_, pad, top);
        const int port_width = measure(L"65535").cx + grid.px(14);
        put(port_, right_end - port_width, top, port_width, height);
        const int port_left = right_end - port_width - gap - measure(port_label_).cx;
        centre(grid, port_label_, port_left, top);
        put(host_, left_field, top, port_left - grid.px(12) - left_field, height);
        using Row = std::pair<HWND, HWND>;
        for (auto [l, f] : std::array<Row, 3>{{{cafile_label_, cafile_}, {address_label_, address_}, {user_label_, user_}}}) {
            top += grid.step;
            centre(grid, l, pad, top);
            put(f, left_field, top, field_width, height);
        }
        top += grid.step;
        centre(grid, password_label_, pad, top);
        const int remember_width = box_width(grid, remember_);
        put(remember_, right_end - remember_width, top, remember_width, height);
        put(password_, left_field, top, field_width - remember_width - gap, height);
        top += height + grid.px(3);
        // The hint under the password takes the labels' room too, to keep to two lines.
        const int hint_height = wrapped_height(window_, font_, window_text(password_hint_), right_end - pad);
        put(password_hint_, pad, top, right_end - pad, hint_height);
        return top + hint_height;
    }

    // The letter, from `left` on: 发件人名称, 邮箱列 with 每封间隔, 主题, then 正文 down to
    // `mailbox_bottom` or lower, to have three lines. Its right end, and the form's bottom.
    std::pair<int, int> place_letter(const Grid& grid, int left, int mailbox_bottom) const
    {
        const int gap = grid.gap, height = grid.height;
        int letter_label = 0;
        for (HWND l : {sender_name_label_, email_column_label_, subject_label_, body_label_})
            letter_label = std::max(letter_label, measure(l).cx);
        const int field = left + letter_label + gap;
        const int width = grid.px(330);
        const int end = field + width;
        int top = grid.pad;
        centre(grid, sender_name_label_, left, top);
        put(sender_name_, field, top, width, height);
        top += grid.step;
        centre(grid, email_column_label_, left, top);
        const int pace_width = measure(L"3600").cx + grid.px(14);
        put(pace_, end - pace_width, top, pace_width, height);
        const int pace_left = end - pace_width - gap - measure(pace_label_).cx;
        centre(grid, pace_label_, pace_left, top);
        put(email_column_, field, top, pace_left - grid.px(12) - field, height);
        top += grid.step;
        centre(grid, subject_label_, left, top);
        put(subject_, field, top, width, height);
        top += grid.step;
        const int placeholder_height = wrapped_height(window_, font_, window_text(placeholder_hint_), end - left);
        const int below_body = grid.px(3) + placeholder_height + grid.px(3) + height;
        const int bottom = std::max(mailbox_bottom, top + 3 * grid.text_height + grid.px(8) + below_body);
        centre(grid, body_label_, left, top);
        put(body_, field, top, width, bottom - below_body - top);
        put(placeholder_hint_, left, bottom - height - grid.px(3) - placeholder_height, end - left, placeholder_height);
        put(html_, left, bottom - height, box_width(grid, html_), height);
        return {end, bottom};
    }

    // The form at the top, fixed; what place() puts below it grows with the window.
    void layout(UINT dpi)
    {
        HFONT font = chinese_font(window_, dpi_.metrics(dpi).lfMessageFont, mail_texts());
        for (HWND control : controls_)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        if (font_)
            DeleteObject(font_);
        font_ = font;

        Grid grid;
        grid.dpi = dpi;
        grid.text_height = measure(provider_label_).cy;
        grid.height = grid.text_height + grid.px(8);  // of a field, a box and a button
        grid.step = grid.height + grid.px(3);
        grid.pad = grid.px(10);
        grid.gap = grid.px(6);
        int mailbox_end = 0;
        const int mailbox_bottom = place_mailbox(grid, mailbox_end);
        const auto [letter_end, form_bottom] = place_letter(grid, mailbox_end + grid.px(20), mailbox_bottom);

        // What place() needs for the part below.
        metrics_ = {dpi, grid.pad, grid.gap, grid.text_height, grid.height, form_bottom + grid.pad};
        int buttons = 0;
        for (HWND b : {check_, test_, send_, resend_, stop_})
            buttons += button_width(b) + grid.gap;
        const int width = std::max(letter_end + grid.pad, grid.pad + buttons + grid.px(16) + button_width(close_) + grid.pad);
        metrics_.width = width;
        metrics_.bar_width = grid.px(220);

        // The table and the preview give way first, down to a few lines, so that the window fits a
        // 1366×768 screen at 150 % with the taskbar on it.
        const RECT smallest = dpi_.frame({0, 0, width, lower_top() + below_table() + 4 * grid.text_height}, window_, dpi);
        minimum_size_ = {smallest.right - smallest.left, smallest.bottom - smallest.top};
        const RECT preferred = dpi_.frame({0, 0, width, lower_top() + below_table() + grid.px(240)}, window_, dpi);
        const WindowSize size = start_size({preferred.right - preferred.left, preferred.bottom - preferred.top},
                                           {minimum_size_.x, minimum_size_.y}, work_area_size());
        SetWindowPos(window_, nullptr, 0, 0, size.width, size.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        RECT client{};
        GetClientRect(window_, &client);
        place(client.right, client.bottom);
    }

    int button_width(HWND button) const
    {
        const int dpi = static_cast<int>(metrics_.dpi);
        return std::max(measure(button).cx + MulDiv(24, dpi, 96), MulDiv(60, dpi, 96));
    }

    // The summary's top and height, the room it leaves the table, and the rows below the table.
    int summary_height() const { return 2 * metrics_.text_height; }
    int lower_top() const { return metrics_.form_bottom + summary_height() + metrics_.gap; }
    int below_table() const
    {
        return metrics_.gap + metrics_.height + metrics_.gap + 2 * metrics_.text_height + metrics_.gap + metrics_.height +
               metrics_.pad;
    }

    // The summary, the table beside the preview, the bar, the status line and the buttons, the
    // table and the preview taking what the window has.
    void place(int client_width, int client_height)
    {
        const Metrics& m = metrics_;
        if (m.height == 0)
            return;
        const int width = std::max(client_width, m.width) - 2 * m.pad;
        put(summary_, m.pad, m.form_bottom, width, summary_height());
        const int table_top = lower_top();
        const int table_bottom = std::max(table_top + 2 * m.text_height, client_height - below_table());
        const int table_width = width * 2 / 3;
        put(table_, m.pad, table_top, table_width, table_bottom - table_top);
        // The columns share the table's width, 邮箱 and 结果 the most, so that all six show.
        constexpr std::array<int, 6> shares{7, 11, 22, 18, 20, 22};
        const int inside = table_width - 2 * GetSystemMetrics(SM_CXEDGE) - dpi_.system_metric(SM_CXVSCROLL, m.dpi);
        for (std::size_t column = 0; column < shares.size(); ++column)
            SendMessageW(table_, LVM_SETCOLUMNWIDTH, column, std::max(1, inside * shares[column] / 100));
        put(preview_, m.pad + table_width + m.gap, table_top, width - table_width - m.gap, table_bottom - table_top);
        int top = table_bottom + m.gap;
        const int bar_height = m.text_height;
        put(progress_, m.pad, top + (m.height - bar_height) / 2, m.bar_width, bar_height);
        put(progress_text_, m.pad + m.bar_width + m.gap, top + (m.height - m.text_height) / 2,
            std::max(0, width - m.bar_width - m.gap), m.text_height);
        top += m.height + m.gap;
        put(status_, m.pad, top, width, 2 * m.text_height);
        top += 2 * m.text_height + m.gap;
        int left = m.pad;
        for (HWND b : {check_, test_, send_, resend_, stop_}) {
            put(b, left, top, button_width(b), m.height);
            left += button_width(b) + m.gap;
        }
        put(close_, m.pad + width - button_width(close_), top, button_width(close_), m.height);
        InvalidateRect(window_, nullptr, TRUE);
    }

    WindowSize work_area_size() const
    {
        const RECT area = work_area();
        return {area.right - area.left, area.bottom - area.top};
    }

    RECT work_area() const
    {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(owner_ ? owner_ : window_, MONITOR_DEFAULTTONEAREST), &monitor);
        return monitor.rcWork;
    }

    // Over the middle of the main window, within the screen's free area.
    void center_on_owner()
    {
        RECT own{}, mine{};
        GetWindowRect(owner_, &own);
        GetWindowRect(window_, &mine);
        const RECT area = work_area();
        const int width = mine.right - mine.left, height = mine.bottom - mine.top;
        const int left = std::clamp((own.left + own.right - width) / 2, area.left, std::max(area.left, area.right - width));
        const int top = std::clamp((own.top + own.bottom - height) / 2, area.top, std::max(area.top, area.bottom - height));
        SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
    }

    bool checked(HWND box) const { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

    // The fields as they stand.
    MailFields fields() const
    {
        MailFields fields;
        const LRESULT provider = SendMessageW(provider_, CB_GETCURSEL, 0, 0);
        fields.provider = provider == CB_ERR ? mail_providers().size() - 1 : static_cast<std::size_t>(provider);
        fields.host = text_of(host_);
        fields.port = text_of(port_);
        fields.starttls = SendMessageW(security_, CB_GETCURSEL, 0, 0) == 1;
        fields.cafile = text_of(cafile_);
        fields.address = text_of(address_);
        fields.user = text_of(user_);
        fields.password = text_of(password_);
        fields.remember_password = checked(remember_);
        fields.sender_name = text_of(sender_name_);
        fields.email_column = text_of(email_column_);
        fields.subject = text_of(subject_);
        fields.body = without_cr(window_text(body_));
        fields.html = checked(html_);
        fields.pace = text_of(pace_);
        return fields;
    }

    void fill(const MailFields& fields)
    {
        SendMessageW(provider_, CB_SETCURSEL, fields.provider, 0);
        show_server(fields);
        SetWindowTextW(cafile_, wide_from_utf8(fields.cafile).c_str());
        SetWindowTextW(address_, wide_from_utf8(fields.address).c_str());
        SetWindowTextW(user_, wide_from_utf8(fields.user).c_str());
        SetWindowTextW(password_, wide_from_utf8(fields.password).c_str());
        SendMessageW(remember_, BM_SETCHECK, fields.remember_password ? BST_CHECKED : BST_UNCHECKED, 0);
        SetWindowTextW(sender_name_, wide_from_utf8(fields.sender_name).c_str());
        SetWindowTextW(email_column_, wide_from_utf8(fields.email_column).c_str());
        SetWindowTextW(subject_, wide_from_utf8(fields.subject).c_str());
        SetWindowTextW(body_, with_crlf(fields.body).c_str());
        SendMessageW(html_, BM_SETCHECK, fields.html ? BST_CHECKED : BST_UNCHECKED, 0);
        SetWindowTextW(pace_, wide_from_utf8(fields.pace).c_str());
    }

    void show_server(const MailFields& fields)
    {
        SetWindowTextW(host_, wide_from_utf8(fields.host).c_str());
        SetWindowTextW(port_, wide_from_utf8(fields.port).c_str());
        SendMessageW(security_, CB_SETCURSEL, fields.starttls ? 1 : 0, 0);
    }

    // A mailbox chosen in the list brings its server.
    void provider_chosen()
    {
        MailFields chosen = fields();
        choose_provider(chosen, chosen.provider);
        show_server(chosen);
        provider_set_ = true;
    }

    // The 发件人邮箱 left: its domain may name the mailbox service when none was chosen, or 其他 was.
    void address_left()
    {
        const std::size_t other = mail_providers().size() - 1;
        const MailFields typed = fields();
        if (provider_set_ && typed.provider != other)
            return;
        const std::size_t provider = provider_for_address(typed.address);
        if (provider == other || provider == typed.provider)
            return;
        SendMessageW(provider_, CB_SETCURSEL, provider, 0);
        provider_chosen();
    }

    std::function<void()> finished_callback() const
    {
        // Called on the task's thread; the window's own thread gets the message.
        return [window = window_] { PostMessageW(window, task_finished_message, 0, 0); };
    }

    void clicked(int id)
    {
        if (id == check_id || id == test_id || id == send_id || id == resend_id)
            KillTimer(window_, recheck_timer);  // the task reads the letter as it stands
        switch (id) {
        case html_id:
            SetTimer(window_, recheck_timer, recheck_ms, nullptr);
            break;
        case check_id:
            check();
            break;
        case test_id:
            show(step_.test(fields(), finished_callback()));
            break;
        case send_id:
        case resend_id:
            send(id == resend_id);
            break;
        case stop_id:
            step_.cancel();
            cancelled_ = true;
            follow_state();
            break;
        case close_id:
            close();
            break;
        default:
            break;
        }
    }

    // 开始发送 and 只重发失败的 ask first; with nothing to ask, the step itself says why it refuses.
    void send(bool resend)
    {
        const std::string question = step_.confirm_text(resend);
        if (!question.empty() &&
            MessageBoxW(window_, wide_from_utf8(question).c_str(), wide_from_utf8(text::confirm_title).c_str(),
                        MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) != IDOK)  // Enter by habit sends nothing
            return;
        show(step_.send(fields(), resend, finished_callback()));
    }

    void polled()
    {
        const MailView view = step_.poll();
        if (view.table)
            show_rows();
        draw_bar(progress_, progress_text_, step_.bar());
    }

    void finished()
    {
        KillTimer(window_, poll_timer);
        const MailView view = step_.finish();
        cancelled_ = false;
        if (closing_) {
            destroy();
            return;
        }
        show(view);
    }

    void show(const MailView& view)
    {
        if (view.running)
            SetTimer(window_, poll_timer, 100, nullptr);
        if (!view.status.empty()) {
            SetWindowTextW(status_, wide_from_utf8(view.status).c_str());
            mark(view.field);
        }
        if (view.table) {
            show_rows();
            if (!view.summary.empty())
                SetWindowTextW(summary_, wide_from_utf8(view.summary).c_str());
            if (!view.preview.empty())
                SetWindowTextW(preview_, with_crlf(view.preview).c_str());
        }
        follow_state();
        draw_bar(progress_, progress_text_, step_.bar());
        if (HWND refused = field_control(view.field))
            SetFocus(refused);
        if (!view.message.empty())
            MessageBoxW(window_, wide_from_utf8(view.message).c_str(), wide_from_utf8(text::error_title).c_str(),
                        MB_OK | MB_ICONERROR);
    }

    // The table as the step has it now: whole when the people changed, else only the cells that did.
    void show_rows()
    {
        const std::vector<ReviewRow>& rows = step_.rows();
        const auto set = [this](int item, int column, const std::string& value) {
            std::wstring text = wide_from_utf8(value);
            LVITEMW cell{};
            cell.iSubItem = column;
            cell.pszText = text.data();
            SendMessageW(table_, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell));
        };
        SendMessageW(table_, WM_SETREDRAW, FALSE, 0);
        if (rows.size() != shown_rows_.size()) {
            SendMessageW(table_, LVM_DELETEALLITEMS, 0, 0);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                std::wstring first = wide_from_utf8(rows[i].number);
                LVITEMW item{};
                item.mask = LVIF_TEXT;
                item.iItem = static_cast<int>(i);
                item.pszText = first.data();
                SendMessageW(table_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
                const auto row = cells(rows[i]);
                for (std::size_t column = 1; column < row.size(); ++column)
                    set(static_cast<int>(i), static_cast<int>(column), *row[column]);
            }
        } else {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const auto now = cells(rows[i]), before = cells(shown_rows_[i]);
                for (std::size_t column = 0; column < now.size(); ++column)
                    if (*now[column] != *before[column])
                        set(static_cast<int>(i), static_cast<int>(column), *now[column]);
            }
        }
        SendMessageW(table_, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(table_, nullptr, TRUE);
        shown_rows_ = rows;
    }

    // The buttons off while a task runs, 取消 shown then only; the keyboard never left on a
    // button that goes off.
    void follow_state()
    {
        const bool running = step_.running() || closing_;
        const std::array<std::pair<HWND, bool>, 6> buttons{{{check_, !running},
                                                            {test_, !running},
                                                            {send_, !running && step_.can_send()},
                                                            {resend_, !running && step_.can_resend()},
                                                            {stop_, running && !cancelled_ && !closing_},
                                                            {close_, !closing_}}};
        HWND focused = GetFocus();
        for (auto [button, on] : buttons) {
            if (on || (focused != button && focus_ != button))
                continue;
            HWND to = running ? (IsWindowEnabled(stop_) && !cancelled_ ? stop_ : close_) : check_;
            if (focused == button)
                SetFocus(to);
            if (focus_ == button)
                focus_ = to;
        }
        for (auto [button, on] : buttons)
            EnableWindow(button, on);
        ShowWindow(stop_, running ? SW_SHOW : SW_HIDE);
    }

    HWND field_control(MailField field) const
    {
        switch (field) {
        case MailField::host: return host_;
        case MailField::port: return port_;
        case MailField::address: return address_;
        case MailField::user: return user_;
        case MailField::password: return password_;
        case MailField::pace: return pace_;
        default: return nullptr;
        }
    }

    HWND marked_label() const
    {
        switch (marked_) {
        case MailField::host: return host_label_;
        case MailField::port: return port_label_;
        case MailField::address: return address_label_;
        case MailField::user: return user_label_;
        case MailField::password: return password_label_;
        case MailField::pace: return pace_label_;
        default: return nullptr;
        }
    }

    // Marks `field` (none takes the mark away): its label and the status line turn red.
    void mark(MailField field)
    {
        HWND before = marked_label();
        marked_ = field;
        for (HWND control : {before, marked_label(), status_})
            if (control)
                InvalidateRect(control, nullptr, TRUE);
    }

    // Typing into a marked field takes its mark away: the reason was about what stood there.
    void edited(int id)
    {
        if (HWND marked = field_control(marked_); marked && GetDlgCtrlID(marked) == id)
            mark(MailField::none);
        if (id == sender_name_id || id == email_column_id || id == subject_id || id == body_id)
            SetTimer(window_, recheck_timer, recheck_ms, nullptr);
    }

    // Closing stops a task first: the window goes once the message in flight is done.
    void close()
    {
        if (closing_)
            return;
        if (step_.running()) {
            step_.cancel();
            closing_ = true;
            follow_state();
            return;
        }
        destroy();
    }

    void destroy()
    {
        // The owner first, so that the system activates it rather than another program's window.
        EnableWindow(owner_, TRUE);
        DestroyWindow(window_);
    }

    struct Metrics {
        UINT dpi = 96;
        int pad = 0, gap = 0, text_height = 0, height = 0, form_bottom = 0, width = 0, bar_width = 0;
    };

    HINSTANCE instance_;
    HWND owner_;
    MailStep step_;
    Dpi dpi_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    std::vector<HWND> controls_;
    HWND provider_label_ = nullptr, provider_ = nullptr, security_label_ = nullptr, security_ = nullptr;
    HWND host_label_ = nullptr, host_ = nullptr, port_label_ = nullptr, port_ = nullptr;
    HWND cafile_label_ = nullptr, cafile_ = nullptr, address_label_ = nullptr, address_ = nullptr;
    HWND user_label_ = nullptr, user_ = nullptr, password_label_ = nullptr, password_ = nullptr, remember_ = nullptr;
    HWND password_hint_ = nullptr, sender_name_label_ = nullptr, sender_name_ = nullptr;
    HWND email_column_label_ = nullptr, email_column_ = nullptr, pace_label_ = nullptr, pace_ = nullptr;
    HWND subject_label_ = nullptr, subject_ = nullptr, body_label_ = nullptr, body_ = nullptr;
    HWND placeholder_hint_ = nullptr, html_ = nullptr;
    HWND summary_ = nullptr, table_ = nullptr, preview_ = nullptr, progress_ = nullptr, progress_text_ = nullptr;
    HWND status_ = nullptr, check_ = nullptr, test_ = nullptr, send_ = nullptr, resend_ = nullptr, stop_ = nullptr;
    HWND close_ = nullptr, tooltips_ = nullptr;
    HWND focus_ = nullptr;  // the control that gets the keyboard back when the window is activated
    MailField marked_ = MailField::none;
    bool provider_set_ = false;  // chosen by the clerk, or remembered with a mailbox
    bool cancelled_ = false;     // 取消 pressed, the task not ended yet
    bool closing_ = false;       // closed while a task ran: the window goes when it has ended
    Metrics metrics_;
    POINT minimum_size_{};
    std::vector<ReviewRow> shown_rows_;
};

}  // namespace

void show_mail_window(HINSTANCE instance, HWND owner, const MailSource& source, SettingsStore* store)
{
    MailWindow mail(instance, owner, source, store);
    if (!mail.create()) {
        MessageBoxW(owner, wide_from_utf8(text::cannot_open_window).c_str(), wide_from_utf8(text::error_title).c_str(),
                    MB_OK | MB_ICONERROR);
        return;
    }
    EnableWindow(owner, FALSE);
    ShowWindow(mail.handle(), SW_SHOWNORMAL);
    UpdateWindow(mail.handle());
    mail.check();
    // The window's own loop, as a modal dialog has: Tab, Enter and Esc through IsDialogMessageW,
    // until the window is gone; a quit asked meanwhile is passed on to the main loop.
    MSG message;
    while (mail.handle()) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0)
                PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (IsDialogMessageW(mail.handle(), &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Left by a quit only, which the main window, disabled, cannot have asked for.
    if (mail.handle())
        DestroyWindow(mail.handle());
    EnableWindow(owner, TRUE);
    SetForegroundWindow(owner);
}

}  // namespace app::win32
