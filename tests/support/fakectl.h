// fakectl.dll: the call log and the settings shared by the test hosts and the recording sibling doubles.
#pragma once

#ifdef __cplusplus
#include <cstdint>
#define FAKECTL_LINKAGE extern "C"
#else
#include <stdint.h>
#define FAKECTL_LINKAGE  // a C host (tests/driver/c_host.c) binds these by name
#endif
#ifdef FAKECTL_BUILD
#define FAKECTL_API FAKECTL_LINKAGE __declspec(dllexport)
#else
#define FAKECTL_API FAKECTL_LINKAGE __declspec(dllimport)
#endif

// What the doubles answer; a test sets it before the calls it provokes.
typedef struct FakeKnobs {
    int32_t registry_result;         // RegisterDLLs' result; > 0 loads the library
    uint8_t registry_null_record;    // GetDLLInfo answers a null record address
    uint8_t unregister_result;       // UnRegisterDLL's Boolean
    uint32_t generator_handle;       // Open's result
    uint8_t provider_answer;         // GetParamValue's Boolean
    char provider_value[256];        // written as a ShortText on True
    uint8_t error_flags;             // the error record's Flags after ProcessFormatError
    int32_t error_code;              // the record's ErrorCode
    char error_message[256];         // the record's Message
    uint8_t error_throw_on_report;   // SendSysErrorInfo throws a C++ exception
    uint32_t key_event_routine;      // what the port's SetupKeyEvent was given
    uint32_t shift_key_set;          // what the port's SetupShiftKeys was given
    uint32_t report_context;         // EAX of the last SendSysErrorInfo
    uint32_t report_raise_address;   // EDX of the last SendSysErrorInfo
    void (*report_hook)(void);       // when set, SendSysErrorInfo calls it after logging
} FakeKnobs;

FAKECTL_API FakeKnobs* fake_knobs(void);
FAKECTL_API void fake_reset(void);  // empty log, default knobs (everything answers success)

// One log line per call, "LIB.Entry(arg,arg,...)" with numbers in upper-case hex.
FAKECTL_API void fake_record(const char* line);
FAKECTL_API void fake_recordf(const char* format, ...) __attribute__((format(printf, 1, 2)));
FAKECTL_API int fake_log_size(void);
FAKECTL_API int fake_log_copy(int index, char* buffer, int size);  // length of the line, -1 past the end
FAKECTL_API void fake_log_clear(void);

// Calls fn as stdcall with count 32-bit arguments (args[0] first) and stores
// how far ESP moved across the call (0 when the callee removed them all).
FAKECTL_API uint32_t fake_call_stdcall(const void* fn, const uint32_t* args, int count, int32_t* esp_shift);
// Calls fn in the register convention with exact register contents and the
// stacked words pushed in order (stack[0] first); stores ESP's movement.
FAKECTL_API uint32_t fake_call_regs(const void* fn, uint32_t eax, uint32_t edx, uint32_t ecx, const uint32_t* stack,
                                    int count, int32_t* esp_shift);
// The same, with EBX, ESI, EDI and EBP holding known words across the call;
// stores a bit for each one the callee changed (1 EBX, 2 ESI, 4 EDI, 8 EBP).
// One thread at a time.
FAKECTL_API uint32_t fake_call_regs_kept(const void* fn, uint32_t eax, uint32_t edx, uint32_t ecx,
                                         const uint32_t* stack, int count, int32_t* esp_shift, uint32_t* changed);
