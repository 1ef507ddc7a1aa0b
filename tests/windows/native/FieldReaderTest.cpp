// The Windows field reader: against a stand-in for UI Automation that answers as Windows does (a value,
// a password field, no pattern, a hung program), and against the Win32 test form's Edit controls under
// Wine, typed into by the Windows driver, both through whatever Wine's accessibility offers and without
// UI Automation at all.
#include "FormTargetClient.h"
#include "platform/FieldReaderWindows.h"
#include "typing/windows/KeyDriverWindows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>
#include <tuple>
#include <vector>

namespace quenlo {
namespace {

using namespace std::chrono_literals;
using Kind = FieldReading::Kind;

// IUnknown for a stand-in that the test owns: counted, never deleted by the reader.
template <typename Interface> class StandIn : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        if (!IsEqualGUID(iid, IID_IUnknown))
            return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--references); }
    std::atomic<int> references{0};
};

// What the focused element answers, as a case describes it.
struct Answers {
    HRESULT focusedHr = S_OK;          // GetFocusedElement's answer
    const wchar_t* name = L"";         // UIA_NamePropertyId
    HRESULT passwordHr = S_OK;         // the answer to UIA_IsPasswordPropertyId
    bool password = false;             //   and its value
    const wchar_t* value = nullptr;    // the Value pattern's value; null: no Value pattern
    const wchar_t* document = nullptr; // the Text pattern's document; null: no Text pattern
    std::vector<int> runtimeId = {};   // empty: GetRuntimeId fails
    LONG window = 0;                   // UIA_NativeWindowHandlePropertyId
};

class StandInRange : public StandIn<uia::TextRange> {
public:
    HRESULT STDMETHODCALLTYPE GetText(int, BSTR* text) override {
        *text = SysAllocString(document);
        return S_OK;
    }
    const wchar_t* document = L"";
};

class StandInText : public StandIn<uia::TextPattern> {
public:
    HRESULT STDMETHODCALLTYPE get_DocumentRange(uia::TextRange** out) override {
        range.AddRef();
        *out = &range;
        return S_OK;
    }
    StandInRange range;
};

class StandInValue : public StandIn<uia::ValuePattern> {
public:
    HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR* out) override {
        ++reads;
        *out = SysAllocString(value);
        return S_OK;
    }
    const wchar_t* value = L"";
    std::atomic<int> reads{0};
};

class StandInElement : public StandIn<uia::Element> {
public:
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
        *out = nullptr;
        if (answers.runtimeId.empty())
            return E_FAIL;
        *out = SafeArrayCreateVector(VT_I4, 0, ULONG(answers.runtimeId.size()));
        for (LONG i = 0; i < LONG(answers.runtimeId.size()); ++i)
            SafeArrayPutElement(*out, &i, &answers.runtimeId[size_t(i)]);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(int property, VARIANT* out) override {
        if (hold)
            WaitForSingleObject(hold, INFINITE);
        VariantInit(out);
        if (property == uia::kNameProperty) {
            out->vt = VT_BSTR;
            out->bstrVal = SysAllocString(answers.name);
        } else if (property == uia::kNativeWindowHandleProperty) {
            out->vt = VT_I4;
            out->lVal = answers.window;
        } else if (property == uia::kIsPasswordProperty) {
            if (FAILED(answers.passwordHr))
                return answers.passwordHr;
            out->vt = VT_BOOL;
            out->boolVal = answers.password ? VARIANT_TRUE : VARIANT_FALSE;
        }
        return S_OK;
    }
    // As Windows: S_OK and no object for a pattern the element lacks.
    HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int pattern, REFIID, void** object) override {
        *object = nullptr;
        if (pattern == uia::kValuePattern && answers.value) {
            value.value = answers.value;
            value.AddRef();
            *object = static_cast<uia::ValuePattern*>(&value);
        } else if (pattern == uia::kTextPattern && answers.document) {
            text.range.document = answers.document;
            text.AddRef();
            *object = static_cast<uia::TextPattern*>(&text);
        }
        return S_OK;
    }
    Answers answers;
    HANDLE hold = nullptr; // set: every property waits for it, as a call into a hung program
    StandInValue value;
    StandInText text;
};

class StandInAutomation : public StandIn<uia::Automation> {
public:
    HRESULT STDMETHODCALLTYPE GetFocusedElement(uia::Element** out) override {
        *out = nullptr;
        if (FAILED(element.answers.focusedHr))
            return element.answers.focusedHr;
        element.AddRef();
        *out = &element;
        return S_OK;
    }
    StandInElement element;
};

class FieldReaderStandIn : public ::testing::Test {
protected:
    // The stand-in, and no focused window for the classic fallback.
    WindowsAccessibility Access() {
        return {[this](uia::Automation** out) {
                    automation.AddRef();
                    *out = &automation;
                    return S_OK;
                },
                [] { return HWND(nullptr); }};
    }

    StandInAutomation automation;
};

TEST_F(FieldReaderStandIn, ReadsAsWindowsAnswers) {
    struct Case {
        const char* what;
        Answers element;
        Kind kind;
        QString text;
        QString reasonPart; // for Unreadable
    };
    const Case cases[] = {
        {"a value", {.name = L"First name", .value = L"Anna"}, Kind::Text, "Anna", {}},
        {"an empty value", {.name = L"First name", .value = L""}, Kind::Text, "", {}},
        {"line breaks as an edit keeps them",
         {.value = L"Elm Street 1\r\nLeeds", .document = L"other"},
         Kind::Text,
         "Elm Street 1\nLeeds",
         {}},
        {"no Value pattern, a Text pattern", {.name = L"Notes", .document = L"Leeds"}, Kind::Text, "Leeds", {}},
        {"a password field", {.name = L"PIN", .password = true, .value = L"1234"}, Kind::Password, {}, {}},
        {"no pattern", {.name = L"OK"}, Kind::Unreadable, {}, "neither as a value nor as text"},
        {"no word on passwords",
         {.passwordHr = HRESULT(0x80040201), .value = L"1234"}, // UIA_E_ELEMENTNOTAVAILABLE
         Kind::Unreadable,
         {},
         "could not tell whether the field is a password field (error 0x80040201)"},
        {"no focused element",
         {.focusedHr = E_NOTIMPL},
         Kind::Unreadable,
         {},
         "names no focused element (error 0x80004001)"},
    };
    for (const Case& c : cases) {
        automation.element.answers = c.element;
        automation.element.value.reads = 0;
        FieldReaderWindows reader(Access());
        const FieldReading r = reader.ReadFocused(5s);
        EXPECT_EQ(r.kind, c.kind) << c.what << ": " << r.reason.toStdString();
        EXPECT_EQ(r.text, c.text) << c.what;
        EXPECT_EQ(r.name, QString::fromWCharArray(c.element.name)) << c.what;
        if (c.kind == Kind::Unreadable) {
            EXPECT_TRUE(r.reason.contains(c.reasonPart)) << c.what << ": " << r.reason.toStdString();
            EXPECT_TRUE(r.reason.contains("No window has the keyboard focus")) << c.what << ": the classic way tried";
        }
        if (c.kind != Kind::Text) {
            EXPECT_EQ(automation.element.value.reads, 0) << c.what << ": a value was read";
        }
    }
    EXPECT_EQ(automation.references, 0) << "every reference the reader took is given back";
    EXPECT_EQ(automation.element.references, 0);
}

// The id names the focused element, so a run sees the focus leave a field: the runtime id, else the
// element's window, else nothing (never a name that two fields could share).
TEST_F(FieldReaderStandIn, TheIdNamesTheFocusedElement) {
    struct Case {
        const char* what;
        std::vector<int> runtimeId;
        LONG window;
        QString id;
    };
    const Case cases[] = {
        {"a runtime id", {42, 7, -3}, 0x1234, "uia:42.7.-3."},
        {"no runtime id, a window", {}, 0x1234, "hwnd:1234"},
        {"neither", {}, 0, ""},
    };
    for (const Case& c : cases) {
        automation.element.answers = {
            .name = L"First name", .value = L"Anna", .runtimeId = c.runtimeId, .window = c.window};
        FieldReaderWindows reader(Access());
        const FieldReading r = reader.ReadFocused(5s);
        EXPECT_EQ(r.kind, Kind::Text) << c.what;
        EXPECT_EQ(r.id, c.id) << c.what;
    }
}

TEST_F(FieldReaderStandIn, WithoutUiAutomationSaysWhy) {
    FieldReaderWindows reader({[](uia::Automation**) { return REGDB_E_CLASSNOTREG; }, [] { return HWND(nullptr); }});
    const FieldReading r = reader.ReadFocused(5s);
    EXPECT_EQ(r.kind, Kind::Unreadable);
    EXPECT_TRUE(r.reason.contains("UI Automation is not available (error 0x80040154)")) << r.reason.toStdString();
}

// A program that keeps the reader's call: the window's thread waits the timeout and no longer; while the
// call is held each read says so at once; once the program answers, reads answer again.
TEST_F(FieldReaderStandIn, AHungProgramHoldsTheCallerNoLongerThanTheTimeout) {
    automation.element.answers = {.name = L"City", .value = L"Leeds"};
    HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    automation.element.hold = hold;
    {
        FieldReaderWindows reader(Access());
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer clock;
            clock.start();
            const FieldReading r = reader.ReadFocused(200ms);
            EXPECT_EQ(r.kind, Kind::Unreadable);
            EXPECT_TRUE(r.reason.contains("did not answer within 200 ms")) << r.reason.toStdString();
            EXPECT_LT(clock.elapsed(), 2000) << "read " << i << " waited past its timeout";
        }
        SetEvent(hold);
        const FieldReading r = reader.ReadFocused(5s);
        EXPECT_EQ(r.kind, Kind::Text) << r.reason.toStdString();
        EXPECT_EQ(r.text, "Leeds");
    }
    CloseHandle(hold);
}

// ---- the Win32 form under Wine ----

KeyActions Keys(const std::u32string& text) {
    KeyActions actions;
    for (char32_t c : text)
        actions.push_back(c == U'\n' ? KeyAction::ReturnKey() : KeyAction::Char(c));
    return actions;
}

constexpr int kPasswordField = 3;

// The test form with field 3 a password Edit, in the foreground with field 1 focused.
class FieldReaderForm : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        form = new test::FormTargetClient(QCoreApplication::applicationDirPath() + "/quenlo-test-form.exe");
        ASSERT_TRUE(form->Start({"--password", QString::number(kPasswordField)})) << form->Error().toStdString();
    }
    static void TearDownTestSuite() {
        delete form;
        form = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(form->Clear());
        const HWND window = reinterpret_cast<HWND>(UINT_PTR(form->Window()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return GetForegroundWindow() == window; }, 5000));
    }

    // Types text into the focused field and waits until the form holds it.
    void Type(int field, const std::u32string& text, const QString& held) {
        KeyDriverWindows driver;
        const std::atomic<bool> cancel{false};
        ASSERT_TRUE(driver.Type(Keys(text), cancel).ok);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->Dump().fields.value(field - 1) == held; }, 5000))
            << "field " << field << " holds " << form->Dump().fields.value(field - 1).toStdString();
    }
    void Tab() {
        KeyDriverWindows driver;
        const std::atomic<bool> cancel{false};
        ASSERT_TRUE(driver.Type({KeyAction::TabKey()}, cancel).ok);
    }

    static inline test::FormTargetClient* form = nullptr;
};

WindowsAccessibility WithoutUiAutomation() {
    WindowsAccessibility access = RealWindowsAccessibility();
    access.createAutomation = [](uia::Automation**) { return REGDB_E_CLASSNOTREG; };
    return access;
}

// Each field read back as it was typed, the password field reported and not read; through Windows'
// accessibility as Wine has it, and through the classic way alone.
TEST_F(FieldReaderForm, EditFieldsReadBackExactlyAndThePasswordFieldIsNotRead) {
    struct Field {
        std::u32string typed;
        QString held;
    };
    const Field fields[] = {{U"Anna Müller", "Anna Müller"},
                            {U"Elm Street 1\nLeeds", "Elm Street 1\nLeeds"},
                            {U"s3cret!", "s3cret!"},
                            {U"\U0001F600 0113 496 0000", QString::fromUtf8("\xF0\x9F\x98\x80 0113 496 0000")}};
    for (const char* way : {"as Wine has it", "without UI Automation"}) {
        SetUp();
        FieldReaderWindows reader(way[0] == 'a' ? RealWindowsAccessibility() : WithoutUiAutomation());
        reader.BeginRun();
        QStringList ids;
        for (int i = 0; i < 4; ++i) {
            const int field = i + 1;
            Type(field, fields[i].typed, fields[i].held);
            const FieldReading r = reader.ReadFocused(5s);
            EXPECT_FALSE(r.id.isEmpty()) << way << ", field " << field;
            EXPECT_EQ(reader.ReadFocused(5s).id, r.id) << way << ", field " << field << ": the same field, the same id";
            EXPECT_FALSE(ids.contains(r.id)) << way << ", field " << field << ": another field's id";
            ids << r.id;
            if (field == kPasswordField) {
                EXPECT_EQ(r.kind, Kind::Password) << way << ", field " << field << ": " << r.reason.toStdString();
                EXPECT_EQ(r.text, "") << way;
            } else {
                EXPECT_EQ(r.kind, Kind::Text) << way << ", field " << field << ": " << r.reason.toStdString();
                EXPECT_EQ(r.text, fields[i].held) << way << ", field " << field;
            }
            Tab();
        }
        reader.EndRun();
    }
}

// The form stops running: the read waits its timeout and no longer, and reads again once it runs.
TEST_F(FieldReaderForm, AStoppedFormHoldsTheReadNoLongerThanTheTimeout) {
    Type(1, U"Anna", "Anna");
    FieldReaderWindows reader;
    ASSERT_EQ(reader.ReadFocused(5s).text, "Anna");
    ASSERT_TRUE(form->Suspend());
    QElapsedTimer clock;
    clock.start();
    const FieldReading held = reader.ReadFocused(300ms);
    const qint64 waited = clock.elapsed();
    ASSERT_TRUE(form->Resume());
    EXPECT_EQ(held.kind, Kind::Unreadable) << held.text.toStdString();
    EXPECT_LT(waited, 3000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.ReadFocused(500ms).text == "Anna"; }, 10000));
}

// ---- figures (wine_tests.py read-bench): what each call answers here, and the time per read ----
// (Wine 8.0 registers no UI Automation client class, and its uiautomationcore.dll's DllGetClassObject is
// a stub that ends the process, so the client cannot be had from the DLL either.)

double MicrosecondsSince(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1000.0;
}

void Report(const char* call, HRESULT hr, const QElapsedTimer& clock, const QString& detail = {}) {
    std::printf("  %-44s 0x%08lx  %8.0f us  %s\n", call, static_cast<unsigned long>(hr), MicrosecondsSince(clock),
                detail.toUtf8().constData());
}

// Each call the reader makes, once, on a thread in the multithreaded apartment as the reader's is.
void ProbeCalls(HWND window) {
    std::thread([window] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        QElapsedTimer clock;
        uia::Automation* automation = nullptr;
        for (const auto& [name, clsid] : {std::pair{"CoCreateInstance(CUIAutomation8)", uia::kClsidAutomation8},
                                          std::pair{"CoCreateInstance(CUIAutomation)", uia::kClsidAutomation}}) {
            clock.start();
            const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uia::kIidAutomation,
                                                reinterpret_cast<void**>(&automation));
            Report(name, hr, clock);
            if (SUCCEEDED(hr))
                break;
        }
        if (automation) {
            void* two = nullptr;
            clock.start();
            Report("QueryInterface(IUIAutomation2)", automation->QueryInterface(uia::kIidAutomation2, &two), clock);
            if (two)
                static_cast<IUnknown*>(two)->Release();
            uia::Element* element = nullptr;
            clock.start();
            Report("IUIAutomation::GetFocusedElement", automation->GetFocusedElement(&element), clock);
            if (element) {
                for (const auto& [name, id] :
                     {std::pair{"GetCurrentPropertyValue(Name)", uia::kNameProperty},
                      std::pair{"GetCurrentPropertyValue(IsPassword)", uia::kIsPasswordProperty}}) {
                    VARIANT v;
                    VariantInit(&v);
                    clock.start();
                    const HRESULT hr = element->GetCurrentPropertyValue(id, &v);
                    Report(name, hr, clock, QStringLiteral("vt %1").arg(v.vt));
                    VariantClear(&v);
                }
                for (const auto& [name, id, iid] :
                     {std::tuple{"GetCurrentPatternAs(Value)", uia::kValuePattern, uia::kIidValuePattern},
                      std::tuple{"GetCurrentPatternAs(Text)", uia::kTextPattern, uia::kIidTextPattern}}) {
                    void* pattern = nullptr;
                    clock.start();
                    const HRESULT hr = element->GetCurrentPatternAs(id, iid, &pattern);
                    Report(name, hr, clock, pattern ? "a pattern" : "no pattern");
                    if (pattern)
                        static_cast<IUnknown*>(pattern)->Release();
                }
                element->Release();
            }
            automation->Release();
        }
        IAccessible* object = nullptr;
        clock.start();
        Report(
            "AccessibleObjectFromWindow(OBJID_CLIENT)",
            AccessibleObjectFromWindow(window, DWORD(OBJID_CLIENT), IID_IAccessible, reinterpret_cast<void**>(&object)),
            clock);
        if (object) {
            VARIANT self;
            self.vt = VT_I4;
            self.lVal = CHILDID_SELF;
            VARIANT v;
            VariantInit(&v);
            clock.start();
            Report("IAccessible::get_accFocus", object->get_accFocus(&v), clock, QStringLiteral("vt %1").arg(v.vt));
            VariantClear(&v);
            clock.start();
            Report("IAccessible::get_accState", object->get_accState(self, &v), clock,
                   QStringLiteral("0x%1").arg(v.vt == VT_I4 ? v.lVal : 0, 0, 16));
            VariantClear(&v);
            BSTR text = nullptr;
            clock.start();
            Report("IAccessible::get_accName", object->get_accName(self, &text), clock,
                   text ? QString::fromWCharArray(text) : QStringLiteral("(none)"));
            SysFreeString(text);
            text = nullptr;
            clock.start();
            Report("IAccessible::get_accValue", object->get_accValue(self, &text), clock,
                   text ? QString::fromWCharArray(text) : QStringLiteral("(none)"));
            SysFreeString(text);
            object->Release();
        }
        wchar_t text[64] = {};
        DWORD_PTR copied = 0;
        clock.start();
        const LRESULT sent = SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                                                 SMTO_ABORTIFHUNG | SMTO_BLOCK, 1000, &copied);
        Report("SendMessageTimeout(WM_GETTEXT)", sent ? S_OK : HRESULT_FROM_WIN32(GetLastError()), clock,
               QString::fromWCharArray(text));
        CoUninitialize();
    }).join();
}

void TimeReads(const char* way, WindowsAccessibility access) {
    constexpr int kReads = 200;
    FieldReaderWindows reader(std::move(access));
    reader.BeginRun();
    std::vector<double> times;
    FieldReading last;
    for (int i = 0; i < kReads; ++i) {
        QElapsedTimer clock;
        clock.start();
        last = reader.ReadFocused(5s);
        times.push_back(MicrosecondsSince(clock));
    }
    reader.EndRun();
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times)
        sum += t;
    const char* kinds[] = {"Text", "Password", "Unreadable"};
    std::printf("  %-24s %d reads: mean %.0f us, median %.0f us, 95th %.0f us, max %.0f us; %s \"%s\"\n", way, kReads,
                sum / kReads, times[kReads / 2], times[kReads * 95 / 100], times.back(), kinds[int(last.kind)],
                (last.kind == Kind::Unreadable ? last.reason : last.text).toUtf8().constData());
}

TEST_F(FieldReaderForm, DISABLED_Figures) {
    Type(1, U"Anna Müller", "Anna Müller");
    const HWND focused = RealWindowsAccessibility().focusedWindow();
    std::printf("what each call answers for the form's first Edit (hr, time, detail):\n");
    ProbeCalls(focused);
    std::printf("ReadFocused on that Edit:\n");
    TimeReads("as Wine has it", RealWindowsAccessibility());
    TimeReads("without UI Automation", WithoutUiAutomation());
    Tab();
    Tab();
    std::printf("ReadFocused on the password Edit:\n");
    TimeReads("as Wine has it", RealWindowsAccessibility());
    std::printf("what each call answers for the password Edit:\n");
    ProbeCalls(RealWindowsAccessibility().focusedWindow());
}

} // namespace
} // namespace quenlo
