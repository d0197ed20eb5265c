// The sibling libraries' interfaces, each written once: its file, what it is, and every entry point.
//
// Everything that names an entry point comes from here: the driver's entry
// tables (KT_ENTRY_TABLE), the module-definition file of every library built
// in this tree (cmake/sibling_interfaces.cmake reads these lists through the
// preprocessor), doctor's checklist and the function types of the host-side
// tools. Adding an entry point is one line in its list.
//
// A list holds X(Name, FunctionType, Convention, StackBytes, ArgumentBytes, Role) rows:
//   Convention     Stdcall (every argument stacked), Regcall (common/abi.h: the
//                  first three in EAX, EDX, ECX) or Cdecl (no arguments, nothing popped)
//   StackBytes     what the callee removes from the stack
//   ArgumentBytes  what the decorated name counts (Name@N): every argument, also
//                  those in registers; the exports themselves are undecorated
//   Role           Needed (a session needs it), Optional (called where exported,
//                  its absence is no fault), NeverCalled (bound, only its address kept)
// The static_asserts below hold each row's figures against its function type.
// Plain C++ with no platform headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/abi.h"
#include "common/records.h"

namespace kt::siblings {

// ---------------------------------------------------------------- MODREG.DLL
namespace registry {
// RegisterDLLs takes (name, 0, 0xFFFE, 0, &index, 0, description): three in
// registers and four pushed in order, declared reversed (see abi.h).
using RegisterDLLsFn = std::int32_t(KT_REGCALL*)(const char* name, std::uint32_t zero2, std::uint32_t mode3,
                                                 const std::uint8_t* description7, std::uint32_t zero6,
                                                 std::int32_t* index5, std::uint32_t zero4);
using GetDLLCountFn = std::int32_t(KT_REGCALL*)();
using GetDLLInfoFn = const LibraryRecord*(KT_REGCALL*)(std::int32_t index);
using GetDLLInfoByHandleFn = const LibraryRecord*(KT_REGCALL*)(std::uint32_t module);
using UnRegisterDLLFn = Bool8(KT_REGCALL*)(std::uintptr_t module);
// The reference registry's own: which record layout GetDLLInfo answers.
using GetRecordLayoutFn = std::uint32_t(KT_STDCALL*)();
}  // namespace registry

#define KT_MODREG_ENTRIES(X)                                                                  \
    X(RegisterDLLs, ::kt::siblings::registry::RegisterDLLsFn, Regcall, 16, 28, Needed)        \
    X(GetDLLCount, ::kt::siblings::registry::GetDLLCountFn, Regcall, 0, 0, NeverCalled)       \
    X(GetDLLInfo, ::kt::siblings::registry::GetDLLInfoFn, Regcall, 0, 4, Needed)              \
    X(GetDLLInfoByHandle, ::kt::siblings::registry::GetDLLInfoByHandleFn, Regcall, 0, 4, NeverCalled) \
    X(UnRegisterDLL, ::kt::siblings::registry::UnRegisterDLLFn, Regcall, 0, 4, Needed)
#define KT_MODREG_CONTROLS(X) \
    X(GetRecordLayout, ::kt::siblings::registry::GetRecordLayoutFn, Stdcall, 0, 0, Optional)

// ---------------------------------------------------------------- KEYLINE.DLL
namespace port {
using SetupKeyEventFn = void(KT_STDCALL*)(KeyEventRoutine routine);
using ResetKeyEventFn = void (*)();
using SetupShiftKeysFn = void(KT_REGCALL*)(const ShiftKeySet* set);  // the address alone, in EAX
using AddInputDeviceFn = std::uint32_t(KT_STDCALL*)();
using DelInputDeviceFn = std::uint32_t(KT_STDCALL*)();
// The reference port's own: the script it plays, held or not, where its keys come from.
using SetScriptFileFn = std::uint32_t(KT_STDCALL*)(const char* path);
using WaitScriptDoneFn = std::uint32_t(KT_STDCALL*)(std::uint32_t timeout_ms);
using SetSourceFn = std::uint32_t(KT_STDCALL*)(const char* name);
using HoldScriptFn = std::uint32_t(KT_STDCALL*)(std::uint32_t hold);
using ReadSetupProblemsFn = std::uint32_t(KT_STDCALL*)(char* buffer, std::uint32_t size);
using CheckSetupFn = std::uint32_t(KT_STDCALL*)(char* buffer, std::uint32_t size);
}  // namespace port

#define KT_KEYLINE_ENTRIES(X)                                                            \
    X(SetupKeyEvent, ::kt::siblings::port::SetupKeyEventFn, Stdcall, 4, 4, Needed)       \
    X(ResetKeyEvent, ::kt::siblings::port::ResetKeyEventFn, Cdecl, 0, 0, Needed)         \
    X(AddInputDevice, ::kt::siblings::port::AddInputDeviceFn, Stdcall, 0, 0, NeverCalled) \
    X(DelInputDevice, ::kt::siblings::port::DelInputDeviceFn, Stdcall, 0, 0, NeverCalled) \
    X(SetupShiftKeys, ::kt::siblings::port::SetupShiftKeysFn, Regcall, 0, 4, Needed)
#define KT_KEYLINE_CONTROLS(X)                                                           \
    X(SetScriptFile, ::kt::siblings::port::SetScriptFileFn, Stdcall, 4, 4, Optional)     \
    X(WaitScriptDone, ::kt::siblings::port::WaitScriptDoneFn, Stdcall, 4, 4, Optional)   \
    X(SetSource, ::kt::siblings::port::SetSourceFn, Stdcall, 4, 4, Optional)             \
    X(HoldScript, ::kt::siblings::port::HoldScriptFn, Stdcall, 4, 4, Optional)           \
    X(ReadSetupProblems, ::kt::siblings::port::ReadSetupProblemsFn, Stdcall, 8, 8, Optional) \
    X(CheckSetup, ::kt::siblings::port::CheckSetupFn, Stdcall, 8, 8, Optional)

// ---------------------------------------------------------------- KEYSYNTH.DLL
namespace generator {
// Narrow arguments travel in full 32-bit slots whose upper bits are not
// defined; the generator reads only the low 8 or 16 bits.
using OpenFn = std::uint32_t(KT_STDCALL*)(std::uint32_t open_param);
using AddKeyFn = void(KT_STDCALL*)(std::uint32_t handle, std::int32_t scan_code, std::int32_t key_id);
using SetVirtualCodeFn = void(KT_STDCALL*)(std::uint32_t handle, std::int32_t key_id, std::uint32_t value1,
                                           std::uint32_t byte1, std::uint32_t byte2, std::uint32_t value2);
using SetModeFn = void(KT_STDCALL*)(std::uint32_t handle, std::uint32_t mode);
using KeyEventFn = void(KT_STDCALL*)(std::uint32_t handle, std::uint32_t code16, std::uint32_t value8);
using CloseFn = void(KT_STDCALL*)(std::uint32_t handle);
// The reference generator's own: the text it typed, where it types, the keys held down.
using ReadOutputFn = std::uint32_t(KT_STDCALL*)(char* buffer, std::uint32_t size);
using SetOutputFn = std::uint32_t(KT_STDCALL*)(const char* name);
using ReadHeldKeysFn = std::uint32_t(KT_STDCALL*)(std::int32_t* ids, std::uint32_t capacity);
using ReadOutputDroppedFn = std::uint32_t(KT_STDCALL*)();
}  // namespace generator

#define KT_KEYSYNTH_ENTRIES(X)                                                                \
    X(Open, ::kt::siblings::generator::OpenFn, Stdcall, 4, 4, Needed)                         \
    X(AddKey, ::kt::siblings::generator::AddKeyFn, Stdcall, 12, 12, Needed)                   \
    X(SetVirtualCode, ::kt::siblings::generator::SetVirtualCodeFn, Stdcall, 24, 24, Needed)   \
    X(SetMode, ::kt::siblings::generator::SetModeFn, Stdcall, 8, 8, Needed)                   \
    X(KeyEvent, ::kt::siblings::generator::KeyEventFn, Stdcall, 12, 12, Needed)               \
    X(Close, ::kt::siblings::generator::CloseFn, Stdcall, 4, 4, Needed)
#define KT_KEYSYNTH_CONTROLS(X)                                                               \
    X(ReadOutput, ::kt::siblings::generator::ReadOutputFn, Stdcall, 8, 8, Optional)           \
    X(SetOutput, ::kt::siblings::generator::SetOutputFn, Stdcall, 4, 4, Optional)             \
    X(ReadHeldKeys, ::kt::siblings::generator::ReadHeldKeysFn, Stdcall, 8, 8, Optional)       \
    X(ReadOutputDropped, ::kt::siblings::generator::ReadOutputDroppedFn, Stdcall, 0, 0, Optional)

// ---------------------------------------------------------------- DRVCONF.DLL
namespace provider {
using InitFn = std::uint32_t(KT_STDCALL*)();
// GetParamValue(driver name, device, -1, aux, value buffer, capacity): the
// driver name's address nearest the return address; a Boolean in the low byte.
using GetParamValueFn = Bool8(KT_STDCALL*)(const std::uint8_t* driver_name, std::uint32_t device_param,
                                           std::int32_t minus_one, std::int32_t* aux, std::uint8_t* value_buffer,
                                           std::uint32_t capacity);
}  // namespace provider

#define KT_DRVCONF_ENTRIES(X)                                                                  \
    X(Init, ::kt::siblings::provider::InitFn, Stdcall, 0, 0, NeverCalled)                      \
    X(GetParamValue, ::kt::siblings::provider::GetParamValueFn, Stdcall, 24, 24, Needed)
#define KT_DRVCONF_CONTROLS(X)

// ---------------------------------------------------------------- FAULTS32.DLL
// The driver's load-time import (by undecorated name, through an import library).
namespace error_service {
using GetErrorInfoSizeFn = std::uint32_t(KT_STDCALL*)();
// code in EAX, format string value in EDX, argument array in ECX, high index pushed.
using ProcessFormatErrorFn = void(KT_REGCALL*)(std::int32_t code, const char* format, const FormatArgument* arguments,
                                               std::int32_t high_index);
using GetErrorInfoPtrFn = ErrorInfoRecord*(KT_REGCALL*)();
// context in EAX, raise address in EDX, report text (ShortText) in ECX.
using SendSysErrorInfoFn = void(KT_REGCALL*)(std::uint32_t context, const void* raise_address, const std::uint8_t* text);
}  // namespace error_service

#define KT_FAULTS32_ENTRIES(X)                                                                          \
    X(GetErrorInfoSize, ::kt::siblings::error_service::GetErrorInfoSizeFn, Stdcall, 0, 0, Needed)        \
    X(ProcessFormatError, ::kt::siblings::error_service::ProcessFormatErrorFn, Regcall, 4, 16, Needed)   \
    X(GetErrorInfoPtr, ::kt::siblings::error_service::GetErrorInfoPtrFn, Regcall, 0, 0, Needed)          \
    X(SendSysErrorInfo, ::kt::siblings::error_service::SendSysErrorInfoFn, Regcall, 0, 12, Needed)
#define KT_FAULTS32_CONTROLS(X)

// Every sibling: S(Id, file name, what it is, what the driver registers it as
// (empty: not registered), entries, the reference library's own controls).
// The port's file name is the one used when the provider names none.
#define KT_SIBLINGS(S)                                                                                          \
    S(MODREG, "MODREG.DLL", "library registry", "", KT_MODREG_ENTRIES, KT_MODREG_CONTROLS)                     \
    S(KEYLINE, "KEYLINE.DLL", "keyboard port", "Keyboard port", KT_KEYLINE_ENTRIES, KT_KEYLINE_CONTROLS)        \
    S(KEYSYNTH, "KEYSYNTH.DLL", "virtual key generator", "Virtual key generator for keyboard", KT_KEYSYNTH_ENTRIES, \
      KT_KEYSYNTH_CONTROLS)                                                                                     \
    S(DRVCONF, "DRVCONF.DLL", "driver parameters provider", "Driver parameters provider", KT_DRVCONF_ENTRIES,    \
      KT_DRVCONF_CONTROLS)                                                                                      \
    S(FAULTS32, "FAULTS32.DLL", "error service", "", KT_FAULTS32_ENTRIES, KT_FAULTS32_CONTROLS)

enum class Convention { Stdcall, Regcall, Cdecl };
enum class Role { Needed, Optional, NeverCalled };

struct Entry {
    const char* name;
    Convention convention;
    std::uint32_t stack_bytes;
    std::uint32_t argument_bytes;
    Role role;
    bool control;  // the reference library's own, not the driver's interface
};

struct Interface {
    const char* id;
    const char* file_name;
    const char* what;
    const char* description;
    const Entry* entries;
    std::size_t count;

    constexpr const Entry* begin() const { return entries; }
    constexpr const Entry* end() const { return entries + count; }
    constexpr const Entry* find(std::string_view name) const {
        for (const Entry& e : *this)
            if (name == e.name) return &e;
        return nullptr;
    }
};

namespace detail {
// What a function pointer type says of its arguments and convention.
template <class F>
struct Signature;
template <class R, class... A>
struct Signature<R(KT_STDCALL*)(A...)> {
    static constexpr Convention convention = Convention::Stdcall;
    static constexpr std::uint32_t count = sizeof...(A);
    static constexpr bool slots = (true && ... && (sizeof(A) <= 4));  // one 32-bit slot each
};
template <class R, class... A>
struct Signature<R(KT_REGCALL*)(A...)> : Signature<R(KT_STDCALL*)(A...)> {
    static constexpr Convention convention = Convention::Regcall;
};
template <class R>
struct Signature<R (*)()> : Signature<R(KT_STDCALL*)()> {
    static constexpr Convention convention = Convention::Cdecl;
};
constexpr std::uint32_t popped(Convention c, std::uint32_t argument_bytes) {
    if (c == Convention::Stdcall) return argument_bytes;
    if (c == Convention::Regcall) return argument_bytes > 12 ? argument_bytes - 12 : 0;
    return 0;
}
}  // namespace detail

#define KT_SIBLING_ROW_(name, type, conv, stack, args, role, control)                                           \
    ::kt::siblings::Entry{#name, ::kt::siblings::Convention::conv, stack, args, ::kt::siblings::Role::role, control},
#define KT_SIBLING_ENTRY_(name, type, conv, stack, args, role) KT_SIBLING_ROW_(name, type, conv, stack, args, role, false)
#define KT_SIBLING_CONTROL_(name, type, conv, stack, args, role) KT_SIBLING_ROW_(name, type, conv, stack, args, role, true)
#define KT_SIBLING_CHECK_(name, type, conv, stack, args, role)                                                  \
    static_assert(::kt::siblings::detail::Signature<type>::convention == ::kt::siblings::Convention::conv,     \
                  #name ": its function type has its convention");                                            \
    static_assert(::kt::siblings::detail::Signature<type>::slots &&                                            \
                      ::kt::siblings::detail::Signature<type>::count * 4 == (args),                            \
                  #name ": the decorated name counts every argument of its type");                            \
    static_assert(::kt::siblings::detail::popped(::kt::siblings::Convention::conv, args) == (stack),          \
                  #name ": the stack bytes follow from its convention");


#define KT_SIBLING_TABLE_(id, file, what, description, ENTRIES, CONTROLS) \
    ENTRIES(KT_SIBLING_CHECK_)                                             \
    CONTROLS(KT_SIBLING_CHECK_)                                            \
    inline constexpr Entry k##id##Entries[] = {ENTRIES(KT_SIBLING_ENTRY_) CONTROLS(KT_SIBLING_CONTROL_)}; \
    inline constexpr Interface k##id{#id, file, what, description, k##id##Entries,                        \
                                     sizeof k##id##Entries / sizeof k##id##Entries[0]};
KT_SIBLINGS(KT_SIBLING_TABLE_)

#define KT_SIBLING_REF_(id, file, what, description, ENTRIES, CONTROLS) &k##id,
inline constexpr const Interface* kAll[] = {KT_SIBLINGS(KT_SIBLING_REF_)};

// In a library's own source, after its definitions: each entry point of a list is
// defined with the row's convention and number of arguments, e.g.
//   KT_SIBLING_IMPLEMENTS(KT_KEYLINE_ENTRIES)
#define KT_SIBLING_IMPLEMENTED_(name, type, conv, stack, args, role)                                         \
    static_assert(::kt::siblings::detail::Signature<decltype(&::name)>::convention ==                        \
                          ::kt::siblings::Convention::conv &&                                                \
                      ::kt::siblings::detail::Signature<decltype(&::name)>::count * 4 == (args),             \
                  #name ": defined as its interface says");
#define KT_SIBLING_IMPLEMENTS(LIST) LIST(KT_SIBLING_IMPLEMENTED_)

constexpr const Interface* find_interface(std::string_view id) {
    for (const Interface* i : kAll)
        if (id == i->id) return i;
    return nullptr;
}

}  // namespace kt::siblings
