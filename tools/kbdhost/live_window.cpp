// kbdhost, the demo host: the live window.
#include "live_window.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "output.h"

namespace kbdhost {

namespace {

// Draws a keyboard with its held keys lit beside an edit field, and hands back the field's text
// once the window closes. run_live_window fills the shared g_window before it creates the window,
// because WM_CREATE, handled inside that creation call, already reads the geometry, font and view
// from it. A timer polls the held keys and a change repaints the board. Closing by button, timer
// or title bar ends in WM_DESTROY, which saves the text and stops the message loop.
constexpr int kScale = 3;           // keyboard units per pixel: a key pitch of 135 is 45 pixels
constexpr int kMargin = 12;
constexpr int kTextWidth = 300;
constexpr int kMinBoardHeight = 240;  // room for the text field and the Close button
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT_PTR kCloseTimer = 2;
constexpr int kCloseButton = 100;

struct Window {
    // Borrowed from the caller of run_live_window, so it is valid only while that call runs.
    const LiveView* view = nullptr;
    // The window's geometry follows the keyboard's bounding box.
    int text_left = 0, client_width = 0, client_height = 0;
    HWND text = nullptr;
    HFONT font = nullptr;
    // Kept sorted, so that poll_keys can compare it with the next reading.
    std::vector<std::int32_t> down;
    std::string final_text;
};
Window g_window;

// Each far edge is scaled from the sum, not from a scaled width, so touching keys share an edge
// despite rounding. With x = 100 and width = 100 the right edge is 12 + 200 / 3 = 78, the same as
// the left edge of a key at x = 200.
RECT key_rect(const Key& k) {
    return {kMargin + k.x / kScale, kMargin + k.y / kScale, kMargin + (k.x + k.width) / kScale,
            kMargin + (k.y + k.height) / kScale};
}

void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HGDIOBJ old_font = SelectObject(dc, g_window.font);
    SetBkMode(dc, TRANSPARENT);
    HBRUSH up = CreateSolidBrush(RGB(232, 232, 226));
    HBRUSH lit = CreateSolidBrush(RGB(255, 160, 40));
    for (const Key& k : g_window.view->keyboard->keys) {
        RECT r = key_rect(k);
        // Two pixels off each side leave a gap of four between neighbours: a pitch of 45 pixels
        // draws a key 41 wide.
        InflateRect(&r, -2, -2);
        bool is_down = std::find(g_window.down.begin(), g_window.down.end(), k.id) != g_window.down.end();
        HGDIOBJ old_brush = SelectObject(dc, is_down ? lit : up);
        RoundRect(dc, r.left, r.top, r.right, r.bottom, 8, 8);
        // Takes the brush out of the device context again; GDI cannot delete a brush that is still
        // selected.
        SelectObject(dc, old_brush);
        std::string name = legend(*g_window.view->keyboard, k.id);
        DrawTextA(dc, name.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    RECT caption = {g_window.text_left, kMargin, g_window.text_left + kTextWidth, kMargin + 20};
    DrawTextA(dc, "Text from the virtual key generator:", -1, &caption, DT_LEFT | DT_SINGLELINE);
    DeleteObject(up);
    DeleteObject(lit);
    SelectObject(dc, old_font);
    EndPaint(hwnd, &ps);
}

void poll_keys(HWND hwnd) {
    std::vector<std::int32_t> now = g_window.view->keys_down ? g_window.view->keys_down() : std::vector<std::int32_t>{};
    // Order carries no meaning here; sorting keeps the same keys in another order from counting as
    // a change.
    std::sort(now.begin(), now.end());
    if (now == g_window.down) return;
    g_window.down = now;
    // Only the part left of the text field is redrawn, with its background erased first.
    RECT board = {0, 0, g_window.text_left, g_window.client_height};
    InvalidateRect(hwnd, &board, TRUE);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_CREATE: {
        g_window.text = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                                        WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                                        g_window.text_left, kMargin + 24, kTextWidth, g_window.client_height - 2 * kMargin - 24 - 40, hwnd,
                                        nullptr, nullptr, nullptr);
        // At the minimum client height of 264 the field spans 36 to 212 and the button 222 to 252,
        // which leaves 10 pixels between them.
        HWND close = CreateWindowExA(0, "BUTTON", "Close", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                     g_window.text_left + kTextWidth - 90, g_window.client_height - kMargin - 30, 90, 30, hwnd,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCloseButton)), nullptr, nullptr);
        SendMessageA(g_window.text, WM_SETFONT, reinterpret_cast<WPARAM>(g_window.font), TRUE);
        SendMessageA(close, WM_SETFONT, reinterpret_cast<WPARAM>(g_window.font), TRUE);
        SetTimer(hwnd, kPollTimer, 30, nullptr);
        if (g_window.view->close_after_ms) SetTimer(hwnd, kCloseTimer, g_window.view->close_after_ms, nullptr);
        return 0;
    }
    case WM_ACTIVATE:
        // Whatever the generator types goes to the focused window: keep the focus in the text.
        if (LOWORD(wparam) != WA_INACTIVE) SetFocus(g_window.text);
        return 0;
    case WM_TIMER:
        if (wparam == kPollTimer) poll_keys(hwnd);
        else if (wparam == kCloseTimer) DestroyWindow(hwnd);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wparam) == kCloseButton) DestroyWindow(hwnd);
        return 0;
    case WM_PAINT:
        paint(hwnd);
        return 0;
    case WM_DESTROY: {
        // The parent gets WM_DESTROY before its children are destroyed, so the field can still be
        // read here and no later.
        int n = GetWindowTextLengthA(g_window.text);
        // One extra character for the terminator GetWindowTextA writes; the resize drops it again.
        std::string text(static_cast<std::size_t>(n) + 1, '\0');
        GetWindowTextA(g_window.text, &text[0], n + 1);
        text.resize(static_cast<std::size_t>(n));
        g_window.final_text = text;
        KillTimer(hwnd, kPollTimer);
        KillTimer(hwnd, kCloseTimer);
        PostQuitMessage(0);
        return 0;
    }
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace

bool run_live_window(const LiveView& view, std::string& text, std::string& problem) {
    // Clears the held keys and text left by an earlier run.
    g_window = Window{};
    g_window.view = &view;
    g_window.text_left = kMargin * 2 + view.keyboard->width() / kScale;
    g_window.client_width = g_window.text_left + kTextWidth + kMargin;
    g_window.client_height = kMargin * 2 + std::max(view.keyboard->height() / kScale, kMinBoardHeight);
    g_window.font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    WNDCLASSA wc = {};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = "kbdhost_live";
    RegisterClassA(&wc);
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // The wanted size is that of the client area; AdjustWindowRect adds the caption and borders to
    // it.
    RECT frame = {0, 0, g_window.client_width, g_window.client_height};
    AdjustWindowRect(&frame, style, FALSE);
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, ("kbdhost live: " + view.keyboard->driver).c_str(), style, 40, 40,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, wc.hInstance,
                                nullptr);
    if (!hwnd) {
        problem = "cannot create the window: " + system_error(GetLastError());
        return false;
    }
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    SetFocus(g_window.text);
    // Called after the field has the focus, so input the callback sets going, as play_live does by
    // releasing the port's hold, finds the field ready.
    if (view.shown) view.shown();
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    text = g_window.final_text;
    return true;
}

}  // namespace kbdhost
