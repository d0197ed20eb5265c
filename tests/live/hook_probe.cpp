// Live keyboard test: a probe that shows which low-level keyboard events a desktop delivers.
//
// hook_probe [seconds] [--consume] [--inject]: opens a window with an edit
// control, installs a WH_KEYBOARD_LL hook on a thread of its own and prints
// one line per event (virtual key, scan code, flags). --consume makes the
// hook swallow the events that were not injected; --inject sends the text
// "ok" with SendInput after the first event so the injected flag shows.
// At the end it prints what the edit control received.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool g_consume = false, g_inject = false;
HWND g_edit = nullptr;
volatile LONG g_events = 0;

LRESULT CALLBACK hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION) {
        const KBDLLHOOKSTRUCT* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        std::printf("hook %s vk 0x%02lX scan 0x%02lX flags 0x%02lX%s%s\n",
                    wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN ? "down" : "up  ", k->vkCode, k->scanCode,
                    k->flags, k->flags & LLKHF_EXTENDED ? " extended" : "", k->flags & LLKHF_INJECTED ? " injected" : "");
        std::fflush(stdout);
        InterlockedIncrement(&g_events);
        if (g_consume && !(k->flags & LLKHF_INJECTED)) return 1;
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

DWORD WINAPI hook_thread(void* ready) {
    HHOOK h = SetWindowsHookExA(WH_KEYBOARD_LL, hook, GetModuleHandleA(nullptr), 0);
    std::printf("hook installed: %s (error %lu)\n", h ? "yes" : "no", h ? 0 : GetLastError());
    std::fflush(stdout);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before anyone posts
    SetEvent(static_cast<HANDLE>(ready));
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    if (h) UnhookWindowsHookEx(h);
    return 0;
}

void send_text(const char* text) {
    for (const char* p = text; *p; ++p) {
        INPUT in[2] = {};
        for (int i = 0; i < 2; ++i) {
            in[i].type = INPUT_KEYBOARD;
            in[i].ki.wScan = static_cast<WORD>(*p);
            in[i].ki.dwFlags = KEYEVENTF_UNICODE | (i ? KEYEVENTF_KEYUP : 0);
        }
        SendInput(2, in, sizeof(INPUT));
    }
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 10;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--consume")) g_consume = true;
        else if (!std::strcmp(argv[i], "--inject")) g_inject = true;
        else seconds = std::atoi(argv[i]);
    }
    HWND main = CreateWindowExA(0, "STATIC", "hook probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 320, 120,
                                nullptr, nullptr, nullptr, nullptr);
    g_edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 280, 24, main, nullptr,
                             nullptr, nullptr);
    SetFocus(g_edit);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD tid = 0;
    HANDLE thread = CreateThread(nullptr, 0, hook_thread, ready, 0, &tid);
    WaitForSingleObject(ready, 5000);
    std::printf("window ready\n");
    std::fflush(stdout);
    DWORD end = GetTickCount() + seconds * 1000;
    bool injected = false;
    while (GetTickCount() < end) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (g_inject && !injected && g_events > 0) {
            Sleep(200);
            send_text("ok");
            injected = true;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    char text[256] = "";
    GetWindowTextA(g_edit, text, sizeof text);
    std::printf("edit text: [%s]\nevents: %ld\n", text, g_events);
    PostThreadMessageA(tid, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, 5000);
    return 0;
}
