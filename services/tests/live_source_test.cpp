// Tests of the port's live source threads: the hook procedure never waits for the delivery of a key.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "live_source.h"

namespace {

// A receiver that stalls on its first key until released, as a slow generator's KeyEvent would.
struct Receiver {
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> started{0};  // deliveries begun
    std::vector<std::uint32_t> keys;  // code | 0x10000 for a release; written on the delivery thread only
    std::atomic<DWORD> thread{0};
    std::size_t expected = 0;
    ~Receiver() {
        CloseHandle(release);
        CloseHandle(done);
    }
};
Receiver* g_receiver = nullptr;

void receive(std::uint16_t code, bool released) {
    Receiver& r = *g_receiver;
    r.thread = GetCurrentThreadId();
    if (r.started++ == 0) WaitForSingleObject(r.release, 60000);
    r.keys.push_back(code | (released ? 0x10000u : 0u));
    if (r.keys.size() == r.expected) SetEvent(r.done);
}

TEST(LiveSource, HookReturnsAtOnceWhileTheReceiverStallsAndEveryKeyFollowsInOrder) {
    Receiver r;
    g_receiver = &r;
    keyline::LiveSource source;
    keyline::LiveOptions options;
    options.map = keyline::parse_key_map("0xE01C:Enter");
    std::string error;
    ASSERT_TRUE(source.start(options, receive, error)) << error;
    keyline::LiveSource::HookProcedure hook = keyline::LiveSource::hook_procedure();

    // Keys for about three seconds while the first delivery stalls.
    struct Event {
        DWORD scan, flags;
        std::uint32_t delivered;  // 0: not handed on
    };
    std::vector<Event> events;
    for (DWORD scan : {0x02u, 0x03u, 0x04u, 0x05u, 0x06u, 0x07u, 0x08u, 0x09u, 0x0Au, 0x0Bu}) {
        events.push_back({scan, 0, scan});
        events.push_back({scan, LLKHF_UP, scan | 0x10000u});
    }
    events.insert(events.begin() + 5, {0x1E, LLKHF_INJECTED, 0});       // software's own input passes untouched
    events.insert(events.begin() + 9, {0x1C, LLKHF_EXTENDED, 0x1C});    // keypad Enter, remapped
    for (const Event& e : events) r.expected += e.delivered != 0;
    DWORD test_thread = GetCurrentThreadId();
    for (const Event& e : events) {
        KBDLLHOOKSTRUCT k = {};
        k.scanCode = e.scan;
        k.flags = e.flags;
        k.vkCode = 0x30;
        std::intptr_t result = hook(HC_ACTION, (e.flags & LLKHF_UP) ? WM_KEYUP : WM_KEYDOWN,
                                    reinterpret_cast<std::intptr_t>(&k));
        EXPECT_EQ(result != 0, e.delivered != 0) << "consume = on takes the keys it hands on, and only those";
        Sleep(140);
    }
    EXPECT_EQ(r.started.load(), 1) << "every hook call returned while the first key's delivery was still stalled";
    SetEvent(r.release);
    ASSERT_EQ(WaitForSingleObject(r.done, 30000), WAIT_OBJECT_0) << "delivered " << r.keys.size() << " of "
                                                                 << r.expected;
    std::vector<std::uint32_t> expected;
    for (const Event& e : events)
        if (e.delivered) expected.push_back(e.delivered);
    EXPECT_EQ(r.keys, expected);
    EXPECT_NE(r.thread.load(), test_thread);
    source.stop();
    EXPECT_FALSE(source.running());
    g_receiver = nullptr;
}

TEST(LiveSource, StopsDuringAStalledDeliveryAndDeliversNothingAfter) {
    Receiver r;
    g_receiver = &r;
    r.expected = 1000;  // never reached
    keyline::LiveSource source;
    std::string error;
    ASSERT_TRUE(source.start(keyline::LiveOptions{}, receive, error)) << error;
    keyline::LiveSource::HookProcedure hook = keyline::LiveSource::hook_procedure();
    for (DWORD scan = 0x10; scan < 0x20; ++scan) {
        KBDLLHOOKSTRUCT k = {};
        k.scanCode = scan;
        hook(HC_ACTION, WM_KEYDOWN, reinterpret_cast<std::intptr_t>(&k));
    }
    while (r.started.load() == 0) Sleep(1);
    SetEvent(r.release);  // the stalled first key ends; stop() then waits for it and drops the rest
    source.stop();
    std::size_t delivered = r.keys.size();
    KBDLLHOOKSTRUCT k = {};
    k.scanCode = 0x30;
    hook(HC_ACTION, WM_KEYDOWN, reinterpret_cast<std::intptr_t>(&k));
    Sleep(100);
    EXPECT_EQ(r.keys.size(), delivered) << "no key is delivered after stop";
    g_receiver = nullptr;
}

}  // namespace
