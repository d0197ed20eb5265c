/* k_tolmar_errors.h: the exceptions that may leave Init and InitDevice.
 *
 * Included only by a host that wants to catch them; k_tolmar.h does not.
 * The driver raises them through the C++ runtime's unwinder. A host catches
 * them only when it is built with the same toolchain (MinGW-w64 i686, DWARF-2
 * unwinding) and loads the same libgcc_s_dw2-1.dll, libstdc++-6.dll and
 * msvcrt.dll as the driver, and when every frame between the driver and its
 * catch has unwind information. When no handler up the stack would catch the
 * exception, the driver frees it and the call returns as if no raise had been
 * asked for. Catch by reference:
 *
 *     try { ok = init(0); }
 *     catch (ktolmar::ProcessErrorException &e) { log(e.Code, e.message()); }
 *
 * The handler's end destroys the object, which frees its message and releases
 * its DataHandle. The destructor is the driver's code: end the handler before
 * the driver is unloaded (FreeLibrary inside the handler would leave the
 * handler's end calling into unmapped memory).
 */
#ifndef K_TOLMAR_ERRORS_H
#define K_TOLMAR_ERRORS_H

#if !defined(__cplusplus) || !defined(__GNUC__) || !defined(_WIN32)
#error "k_tolmar_errors.h is for C++ hosts built with the driver's toolchain (MinGW-w64 GCC, i686); k_tolmar.h alone serves every other host"
#endif

#include <windows.h>
#include <stdint.h>
#include <string.h>

#include "k_tolmar.h"
#include "k_tolmar_string.h"

#define KTOLMAR_REGCALL __attribute__((regparm(3), stdcall))

namespace ktolmar {

/* {E0ED0B79-A978-41AE-9EFA-4AEBCDFF58C8} */
static const GUID IID_IProcessErrorData = {0xE0ED0B79, 0xA978, 0x41AE, {0x9E, 0xFA, 0x4A, 0xEB, 0xCD, 0xFF, 0x58, 0xC8}};

struct IProcessErrorData;

/* The interface's method table, in slot order. The first three slots are
 * stdcall; the four data methods use the register convention (the interface
 * pointer in EAX, the argument in EDX). Nothing is reference-counted. */
struct IProcessErrorDataVtbl {
    HRESULT(KTOLMAR_API *QueryInterface)(IProcessErrorData *self, const GUID *iid, void **object);
    ULONG(KTOLMAR_API *AddRef)(IProcessErrorData *self);
    ULONG(KTOLMAR_API *Release)(IProcessErrorData *self);
    uint32_t(KTOLMAR_REGCALL *GetDataHandle)(IProcessErrorData *self);
    void(KTOLMAR_REGCALL *SetDataHandle)(IProcessErrorData *self, uint32_t handle);
    uint32_t(KTOLMAR_REGCALL *GetDataValue)(IProcessErrorData *self);
    void(KTOLMAR_REGCALL *SetDataValue)(IProcessErrorData *self, uint32_t value);
};

struct IProcessErrorData {
    const IProcessErrorDataVtbl *lpVtbl;

    HRESULT QueryInterface(const GUID &iid, void **object) { return lpVtbl->QueryInterface(this, &iid, object); }
    uint32_t GetDataHandle() { return lpVtbl->GetDataHandle(this); }
    void SetDataHandle(uint32_t handle) { lpVtbl->SetDataHandle(this, handle); }
    uint32_t GetDataValue() { return lpVtbl->GetDataValue(this); }
    void SetDataValue(uint32_t value) { lpVtbl->SetDataValue(this, value); }
};

/* Base of the driver's exceptions. */
class Exception {
public:
    explicit Exception(const StringValue &message) : Message(message), RaiseAddress(0) {}
    virtual ~Exception() {}

    const char *message() const { return Message.c_str(); }

    StringValue Message;  /* the text; null for an empty one */
    void *RaiseAddress;   /* the code address at which the driver raised it */
};

/* An error that the error service asked to raise. */
class ProcessErrorException : public Exception, public IProcessErrorData {
public:
    ProcessErrorException(int32_t code, const StringValue &message)
        : Exception(message), Code(code), DataHandle(0), DataValue(0) {
        lpVtbl = vtbl();
    }
    /* A copy shares the message; the data handle stays with the original. */
    ProcessErrorException(const ProcessErrorException &other)
        : Exception(other), IProcessErrorData(), Code(other.Code), DataHandle(0), DataValue(other.DataValue) {
        lpVtbl = vtbl();
    }
    ProcessErrorException &operator=(const ProcessErrorException &) = delete;
    ~ProcessErrorException() {
        if (DataHandle) GlobalFree(reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(DataHandle)));
    }

    IProcessErrorData *data() { return this; }

    int32_t Code;
    uint32_t DataHandle; /* a GlobalAlloc handle that the exception owns; 0 for none */
    uint32_t DataValue;

private:
    static ProcessErrorException *of(IProcessErrorData *self) { return static_cast<ProcessErrorException *>(self); }
    static HRESULT KTOLMAR_API query_interface(IProcessErrorData *self, const GUID *iid, void **object) {
        if (!object) return E_POINTER;
        if (iid && memcmp(iid, &IID_IProcessErrorData, sizeof(GUID)) == 0) {
            *object = self;
            return S_OK;
        }
        *object = 0;
        return E_NOINTERFACE;
    }
    static ULONG KTOLMAR_API add_ref(IProcessErrorData *) { return 1; }
    static ULONG KTOLMAR_API release(IProcessErrorData *) { return 1; }
    static uint32_t KTOLMAR_REGCALL get_data_handle(IProcessErrorData *self) { return of(self)->DataHandle; }
    static void KTOLMAR_REGCALL set_data_handle(IProcessErrorData *self, uint32_t handle) { of(self)->DataHandle = handle; }
    static uint32_t KTOLMAR_REGCALL get_data_value(IProcessErrorData *self) { return of(self)->DataValue; }
    static void KTOLMAR_REGCALL set_data_value(IProcessErrorData *self, uint32_t value) { of(self)->DataValue = value; }
    static const IProcessErrorDataVtbl *vtbl() {
        static const IProcessErrorDataVtbl table = {query_interface, add_ref,        release,       get_data_handle,
                                                    set_data_handle, get_data_value, set_data_value};
        return &table;
    }
};

}  // namespace ktolmar

#endif
