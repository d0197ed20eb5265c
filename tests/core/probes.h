// Core tests: binary-level probes of this process (import table entries, the thread's SEH chain, the platform seam).
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/platform.h"

namespace kt_test {

// Replaces one slot of this executable's import address table while it lives,
// so that calls the core library makes through it can be counted. The slot is
// named by its import symbol, e.g.
//   extern "C" void* imp_GlobalFree asm("__imp__GlobalFree@4");
class ImportHook {
public:
    ImportHook(void** slot, void* replacement) : slot_(slot), original_(*slot) { write(replacement); }
    ~ImportHook() { write(original_); }
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;
    void* original() const { return original_; }

private:
    void write(void* value) {
        DWORD old;
        VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
        *slot_ = value;
        VirtualProtect(slot_, sizeof *slot_, old, &old);
    }
    void** slot_;
    void* original_;
};

// An exception-registration record as the thread's chain at fs:[0] links them.
struct SehRecord {
    SehRecord* next;
    void* handler;
};

inline EXCEPTION_DISPOSITION __cdecl seh_continue_search(EXCEPTION_RECORD*, void*, CONTEXT*, void*) {
    return ExceptionContinueSearch;
}

// Three records of our own at the head of the thread's chain while it lives:
// fs:[0] -> records[0] -> records[1] -> records[2] -> the previous head. It
// must be a local (the system only accepts records on the thread's stack),
// and scopes must nest.
class SehChain {
public:
    SehChain() {
        asm volatile("movl %%fs:0, %0" : "=r"(previous_));
        for (int i = 0; i < 3; ++i) {
            records[i].next = i < 2 ? &records[i + 1] : previous_;
            records[i].handler = reinterpret_cast<void*>(&seh_continue_search);
        }
        set_head(&records[0]);
    }
    ~SehChain() { set_head(previous_); }
    SehChain(const SehChain&) = delete;
    SehChain& operator=(const SehChain&) = delete;

    // The index of the record at address, -1 for none of ours.
    int index_of(std::uint32_t address) const {
        for (int i = 0; i < 3; ++i)
            if (address == reinterpret_cast<std::uintptr_t>(&records[i])) return i;
        return -1;
    }

    SehRecord records[3];

private:
    static void set_head(SehRecord* head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }
    SehRecord* previous_;
};

// Restores the platform seam that a test replaced members of.
class PlatformGuard {
public:
    PlatformGuard() : saved_(kt::platform()) {}
    ~PlatformGuard() { kt::platform() = saved_; }

private:
    kt::Platform saved_;
};

}  // namespace kt_test
