#pragma once
// The few UI Automation client interfaces the Windows field reader calls. MinGW-w64's headers declare
// only the provider side of UI Automation, so the client side is declared here. A slot the reader never
// calls is a placeholder that keeps the called ones where Windows puts them; a stand-in for tests
// overrides only the slots the reader calls. Interfaces end after the last slot the reader calls.

// clang-format off
#include <windows.h>
#include <oleauto.h>
#include <unknwn.h>
// clang-format on

namespace quenlo::uia {

// A slot of the interface that nothing here calls.
#define QUENLO_UIA_UNUSED(name)                                                                                        \
    virtual HRESULT STDMETHODCALLTYPE name() {                                                                         \
        return E_NOTIMPL;                                                                                              \
    }

inline constexpr GUID kClsidAutomation{0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
inline constexpr GUID kClsidAutomation8{0xe22ad333, 0xb25f, 0x460c, {0x83, 0xd0, 0x05, 0x81, 0x10, 0x73, 0x95, 0xc9}};
inline constexpr GUID kIidAutomation{0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
inline constexpr GUID kIidAutomation2{0x34723aff, 0x0c9d, 0x49d0, {0x98, 0x96, 0x7a, 0xb5, 0x2d, 0xf8, 0xcd, 0x8a}};
inline constexpr GUID kIidValuePattern{0xa94cd8b1, 0x0844, 0x4cd6, {0x9d, 0x2d, 0x64, 0x05, 0x37, 0xab, 0x39, 0xe9}};
inline constexpr GUID kIidTextPattern{0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};

// Property and pattern ids, as UIAutomationClient.h numbers them.
inline constexpr int kNameProperty = 30005;
inline constexpr int kClassNameProperty = 30012;
inline constexpr int kIsPasswordProperty = 30019;
inline constexpr int kNativeWindowHandleProperty = 30020;
inline constexpr int kIsTextPatternAvailableProperty = 30040;
inline constexpr int kIsValuePatternAvailableProperty = 30043;
inline constexpr int kValuePattern = 10002;
inline constexpr int kTextPattern = 10014;

struct TextRange : IUnknown { // IUIAutomationTextRange
    QUENLO_UIA_UNUSED(Clone)
    QUENLO_UIA_UNUSED(Compare)
    QUENLO_UIA_UNUSED(CompareEndpoints)
    QUENLO_UIA_UNUSED(ExpandToEnclosingUnit)
    QUENLO_UIA_UNUSED(FindAttribute)
    QUENLO_UIA_UNUSED(FindText)
    QUENLO_UIA_UNUSED(GetAttributeValue)
    QUENLO_UIA_UNUSED(GetBoundingRectangles)
    QUENLO_UIA_UNUSED(GetEnclosingElement)
    // maxLength -1: the whole range.
    virtual HRESULT STDMETHODCALLTYPE GetText(int maxLength, BSTR* text) = 0;
};

struct TextPattern : IUnknown { // IUIAutomationTextPattern
    QUENLO_UIA_UNUSED(RangeFromPoint)
    QUENLO_UIA_UNUSED(RangeFromChild)
    QUENLO_UIA_UNUSED(GetSelection)
    QUENLO_UIA_UNUSED(GetVisibleRanges)
    virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(TextRange** range) = 0;
};

struct ValuePattern : IUnknown { // IUIAutomationValuePattern
    QUENLO_UIA_UNUSED(SetValue)
    virtual HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR* value) = 0;
};

struct Element : IUnknown { // IUIAutomationElement
    QUENLO_UIA_UNUSED(SetFocus)
    // The element's runtime id: an array of ints, unique while the element lives.
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** runtimeId) = 0;
    QUENLO_UIA_UNUSED(FindFirst)
    QUENLO_UIA_UNUSED(FindAll)
    QUENLO_UIA_UNUSED(FindFirstBuildCache)
    QUENLO_UIA_UNUSED(FindAllBuildCache)
    QUENLO_UIA_UNUSED(BuildUpdatedCache)
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(int property, VARIANT* value) = 0;
    QUENLO_UIA_UNUSED(GetCurrentPropertyValueEx)
    QUENLO_UIA_UNUSED(GetCachedPropertyValue)
    QUENLO_UIA_UNUSED(GetCachedPropertyValueEx)
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int pattern, REFIID iid, void** object) = 0;
};

struct Automation : IUnknown { // IUIAutomation
    QUENLO_UIA_UNUSED(CompareElements)
    QUENLO_UIA_UNUSED(CompareRuntimeIds)
    QUENLO_UIA_UNUSED(GetRootElement)
    QUENLO_UIA_UNUSED(ElementFromHandle)
    QUENLO_UIA_UNUSED(ElementFromPoint)
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(Element** element) = 0;
    // The 49 slots from GetRootElementBuildCache to ElementFromIAccessibleBuildCache.
#define QUENLO_UIA_UNUSED_7(n)                                                                                         \
    QUENLO_UIA_UNUSED(n##a)                                                                                            \
    QUENLO_UIA_UNUSED(n##b)                                                                                            \
    QUENLO_UIA_UNUSED(n##c)                                                                                            \
    QUENLO_UIA_UNUSED(n##d) QUENLO_UIA_UNUSED(n##e) QUENLO_UIA_UNUSED(n##f) QUENLO_UIA_UNUSED(n##g)
    QUENLO_UIA_UNUSED_7(Unused1)
    QUENLO_UIA_UNUSED_7(Unused2)
    QUENLO_UIA_UNUSED_7(Unused3)
    QUENLO_UIA_UNUSED_7(Unused4)
    QUENLO_UIA_UNUSED_7(Unused5)
    QUENLO_UIA_UNUSED_7(Unused6)
    QUENLO_UIA_UNUSED_7(Unused7)
#undef QUENLO_UIA_UNUSED_7
};

struct Automation2 : Automation { // IUIAutomation2: the timeouts of calls into other programs
    QUENLO_UIA_UNUSED(get_AutoSetFocus)
    QUENLO_UIA_UNUSED(put_AutoSetFocus)
    QUENLO_UIA_UNUSED(get_ConnectionTimeout)
    virtual HRESULT STDMETHODCALLTYPE put_ConnectionTimeout(DWORD milliseconds) = 0;
    QUENLO_UIA_UNUSED(get_TransactionTimeout)
    virtual HRESULT STDMETHODCALLTYPE put_TransactionTimeout(DWORD milliseconds) = 0;
};

#undef QUENLO_UIA_UNUSED

} // namespace quenlo::uia
