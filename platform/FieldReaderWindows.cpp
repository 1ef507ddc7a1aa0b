#include "platform/FieldReaderWindows.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quenlo {

namespace {

// Holds one reference to a COM object.
template <typename T> class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Reset(); }
    void Reset() {
        if (p)
            p->Release();
        p = nullptr;
    }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    void** Out() {
        Reset();
        return reinterpret_cast<void**>(&p);
    }
    T* p = nullptr;
};

class Bstr {
public:
    Bstr() = default;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(b); }
    QString Text() const { return b ? QString::fromWCharArray(b, int(SysStringLen(b))) : QString(); }
    BSTR b = nullptr;
};

class Variant {
public:
    Variant() { VariantInit(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&v); }
    VARIANT v;
};

QString Hex(HRESULT hr) {
    return QStringLiteral("0x%1").arg(quint32(hr), 8, 16, QLatin1Char('0'));
}

FieldReading Unreadable(const QString& name, const QString& reason) {
    return {FieldReading::Kind::Unreadable, {}, name, reason};
}

FieldReading Password(const QString& name) {
    return {FieldReading::Kind::Password, {}, name, {}};
}

// An edit control keeps a line break as "\r\n"; a cell's line break is "\n".
FieldReading Text(QString text, const QString& name) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return {FieldReading::Kind::Text, text, name, {}};
}

// ---- UI Automation ----

QString StringProperty(uia::Element& element, int property) {
    Variant value;
    if (FAILED(element.GetCurrentPropertyValue(property, &value.v)) || value.v.vt != VT_BSTR || !value.v.bstrVal)
        return {};
    return QString::fromWCharArray(value.v.bstrVal, int(SysStringLen(value.v.bstrVal)));
}

HRESULT BoolProperty(uia::Element& element, int property, bool& result) {
    Variant value;
    const HRESULT hr = element.GetCurrentPropertyValue(property, &value.v);
    if (FAILED(hr))
        return hr;
    // An element without the property answers with an empty or a "not supported" value: false.
    result = value.v.vt == VT_BOOL && value.v.boolVal != VARIANT_FALSE;
    return S_OK;
}

QString WindowId(HWND window) {
    return QStringLiteral("hwnd:%1").arg(quintptr(window), 0, 16);
}

// The runtime id names the element; its native window where it offers no runtime id; else nothing.
QString ElementId(uia::Element& element) {
    SAFEARRAY* ids = nullptr;
    if (SUCCEEDED(element.GetRuntimeId(&ids)) && ids) {
        QString id = QStringLiteral("uia:");
        LONG low = 0;
        LONG high = -1;
        SafeArrayGetLBound(ids, 1, &low);
        SafeArrayGetUBound(ids, 1, &high);
        for (LONG i = low; i <= high; ++i) {
            int part = 0;
            if (SUCCEEDED(SafeArrayGetElement(ids, &i, &part)))
                id += QString::number(part) + QLatin1Char('.');
        }
        SafeArrayDestroy(ids);
        if (high >= low)
            return id;
    }
    Variant handle;
    if (SUCCEEDED(element.GetCurrentPropertyValue(uia::kNativeWindowHandleProperty, &handle.v)) &&
        handle.v.vt == VT_I4 && handle.v.lVal != 0)
        return WindowId(HWND(LONG_PTR(handle.v.lVal)));
    return {};
}

// The Value pattern's value; false when the element has no such pattern.
bool ValueOf(uia::Element& element, QString& text) {
    Ref<uia::ValuePattern> pattern;
    if (FAILED(element.GetCurrentPatternAs(uia::kValuePattern, uia::kIidValuePattern, pattern.Out())) || !pattern)
        return false;
    Bstr value;
    if (FAILED(pattern->get_CurrentValue(&value.b)))
        return false;
    text = value.Text();
    return true;
}

// The Text pattern's whole document; false when the element has no such pattern.
bool DocumentOf(uia::Element& element, QString& text) {
    Ref<uia::TextPattern> pattern;
    if (FAILED(element.GetCurrentPatternAs(uia::kTextPattern, uia::kIidTextPattern, pattern.Out())) || !pattern)
        return false;
    Ref<uia::TextRange> range;
    Bstr value;
    if (FAILED(pattern->get_DocumentRange(&range.p)) || !range || FAILED(range->GetText(-1, &value.b)))
        return false;
    text = value.Text();
    return true;
}

FieldReading ReadElementTraits(uia::Element& element) {
    const QString name = StringProperty(element, uia::kNameProperty);
    bool password = false;
    if (const HRESULT hr = BoolProperty(element, uia::kIsPasswordProperty, password); FAILED(hr))
        return Unreadable(name, QStringLiteral("UI Automation could not tell whether the field is a password "
                                               "field (error %1), so it was not read.")
                                    .arg(Hex(hr)));
    if (password)
        return Password(name);
    QString text;
    if (ValueOf(element, text) || DocumentOf(element, text))
        return Text(text, name);
    return Unreadable(name, QStringLiteral("The focused element offers its text to UI Automation neither as a "
                                           "value nor as text."));
}

FieldReading ReadElement(uia::Element& element) {
    FieldReading reading = ReadElementTraits(element);
    reading.id = ElementId(element);
    return reading;
}

// ---- MSAA and the classic Edit control ----

// The object that has the focus inside a window's client object: MSAA names it as a child id or as an
// object of its own, level by level.
bool DescendToFocus(Ref<IAccessible>& object, VARIANT& child) {
    for (int level = 0; level < 8; ++level) {
        Variant focus;
        if (FAILED(object->get_accFocus(&focus.v)))
            return level > 0;
        Ref<IDispatch> dispatch;
        if (focus.v.vt == VT_DISPATCH && focus.v.pdispVal) {
            dispatch.p = focus.v.pdispVal;
            dispatch.p->AddRef();
        } else if (focus.v.vt == VT_I4 && focus.v.lVal != CHILDID_SELF) {
            // A simple child, or a child that is an object of its own.
            if (object->get_accChild(focus.v, &dispatch.p) != S_OK || !dispatch) {
                child = focus.v;
                return level > 0;
            }
        } else {
            return level > 0;
        }
        Ref<IAccessible> inner;
        if (FAILED(dispatch->QueryInterface(IID_IAccessible, inner.Out())) || !inner)
            return level > 0;
        std::swap(object.p, inner.p);
    }
    return true;
}

FieldReading ReadMsaaObject(const Ref<IAccessible>& object, VARIANT child) {
    Bstr name;
    object->get_accName(child, &name.b);
    Variant state;
    const HRESULT stateHr = object->get_accState(child, &state.v);
    if (FAILED(stateHr) || state.v.vt != VT_I4)
        return Unreadable(name.Text(), QStringLiteral("MSAA could not tell whether the field is a password "
                                                      "field (error %1), so it was not read.")
                                           .arg(Hex(stateHr)));
    if (state.v.lVal & STATE_SYSTEM_PROTECTED)
        return Password(name.Text());
    Bstr value;
    const HRESULT valueHr = object->get_accValue(child, &value.b);
    if (valueHr != S_OK)
        return Unreadable(name.Text(),
                          QStringLiteral("MSAA offers no value for the focused object (error %1).").arg(Hex(valueHr)));
    return Text(value.Text(), name.Text());
}

FieldReading ReadMsaa(HWND window) {
    Ref<IAccessible> object;
    const HRESULT hr = AccessibleObjectFromWindow(window, DWORD(OBJID_CLIENT), IID_IAccessible, object.Out());
    if (FAILED(hr) || !object)
        return Unreadable({}, QStringLiteral("MSAA offers no object for the focused window (error %1).").arg(Hex(hr)));
    VARIANT child;
    child.vt = VT_I4;
    child.lVal = CHILDID_SELF;
    const bool descended = DescendToFocus(object, child);
    FieldReading reading = ReadMsaaObject(object, child);
    // An object of its own inside the window has no name here that tells it from its siblings.
    if (!descended)
        reading.id =
            child.lVal == CHILDID_SELF ? WindowId(window) : WindowId(window) + QStringLiteral("/%1").arg(child.lVal);
    return reading;
}

// Edit and RichEdit controls answer WM_GETTEXT with the text they hold; other windows with their title.
bool IsEditControl(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, int(std::size(name)));
    const QString className = QString::fromWCharArray(name);
    return className.compare(QLatin1String("Edit"), Qt::CaseInsensitive) == 0 ||
           className.startsWith(QLatin1String("RichEdit"), Qt::CaseInsensitive);
}

// SendMessageTimeout: a hung program does not keep the reader's thread.
FieldReading EditText(HWND window, const QString& name) {
    DWORD_PTR length = 0;
    const UINT flags = SMTO_ABORTIFHUNG | SMTO_BLOCK;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, flags, kMessageTimeoutMs, &length))
        return Unreadable(
            name, QStringLiteral("The focused Edit control did not answer within %1 ms.").arg(kMessageTimeoutMs));
    std::wstring text(size_t(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, WPARAM(text.size()), reinterpret_cast<LPARAM>(text.data()), flags,
                             kMessageTimeoutMs, &copied))
        return Unreadable(
            name, QStringLiteral("The focused Edit control did not answer within %1 ms.").arg(kMessageTimeoutMs));
    text.resize(std::min<size_t>(copied, text.size() - 1));
    return Text(QString::fromStdWString(text), name);
}

FieldReading ReadClassic(HWND window) {
    if (!window)
        return Unreadable({}, QStringLiteral("No window has the keyboard focus."));
    const bool edit = IsEditControl(window);
    FieldReading reading;
    if (edit && (GetWindowLongPtrW(window, GWL_STYLE) & ES_PASSWORD))
        reading = Password({});
    else if (reading = ReadMsaa(window); reading.kind == FieldReading::Kind::Unreadable && edit)
        reading = EditText(window, reading.name);
    // An Edit control is a window of its own.
    if (edit)
        reading.id = WindowId(window);
    return reading;
}

// The reader's thread: every call into other programs, in the multithreaded apartment.
class Reading {
public:
    explicit Reading(const WindowsAccessibility& access) : access_(access) {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        comReady_ = SUCCEEDED(hr);
        if (!comReady_)
            uiaMissing_ = QStringLiteral("COM could not be started (error %1).").arg(Hex(hr));
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    ~Reading() {
        automation_.Reset();
        if (comReady_)
            CoUninitialize();
    }

    FieldReading Read() {
        FieldReading uia = ReadUia();
        if (uia.kind != FieldReading::Kind::Unreadable)
            return uia;
        FieldReading classic = ReadClassic(access_.focusedWindow());
        if (classic.name.isEmpty())
            classic.name = uia.name;
        if (classic.kind == FieldReading::Kind::Unreadable)
            classic.reason = uia.reason + QLatin1Char(' ') + classic.reason;
        return classic;
    }

private:
    FieldReading ReadUia() {
        if (!Connect())
            return Unreadable({}, uiaMissing_);
        Ref<uia::Element> element;
        const HRESULT hr = automation_->GetFocusedElement(&element.p);
        if (FAILED(hr) || !element)
            return Unreadable({}, QStringLiteral("UI Automation names no focused element (error %1).").arg(Hex(hr)));
        return ReadElement(*element.p);
    }

    // The client once for the reader's life; a failure is kept, not retried on every field.
    bool Connect() {
        if (automation_ || !uiaMissing_.isEmpty())
            return bool(automation_);
        const HRESULT hr = access_.createAutomation(&automation_.p);
        if (FAILED(hr) || !automation_) {
            automation_.p = nullptr;
            uiaMissing_ = QStringLiteral("UI Automation is not available (error %1).").arg(Hex(hr));
            return false;
        }
        // A program that does not answer makes UI Automation give up after these, not its default 20 s.
        Ref<uia::Automation2> timeouts;
        if (SUCCEEDED(automation_->QueryInterface(uia::kIidAutomation2, timeouts.Out())) && timeouts) {
            timeouts->put_ConnectionTimeout(kUiaConnectionTimeoutMs);
            timeouts->put_TransactionTimeout(kUiaTransactionTimeoutMs);
        }
        return true;
    }

    const WindowsAccessibility& access_;
    bool comReady_ = false;
    Ref<uia::Automation> automation_;
    QString uiaMissing_;
};

HRESULT CreateAutomation(uia::Automation** automation) {
    // CUIAutomation8 (Windows 8 and later) gives the timeouts; the first client is the fallback.
    HRESULT hr = CoCreateInstance(uia::kClsidAutomation8, nullptr, CLSCTX_INPROC_SERVER, uia::kIidAutomation,
                                  reinterpret_cast<void**>(automation));
    if (FAILED(hr))
        hr = CoCreateInstance(uia::kClsidAutomation, nullptr, CLSCTX_INPROC_SERVER, uia::kIidAutomation,
                              reinterpret_cast<void**>(automation));
    return hr;
}

HWND FocusedWindow() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(0, &info) ? info.hwndFocus : nullptr;
}

} // namespace

WindowsAccessibility RealWindowsAccessibility() {
    return {CreateAutomation, FocusedWindow};
}

// Shared by the window's thread and the reader's, which may outlive the reader when a program keeps it.
struct FieldReaderWindows::Worker {
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    bool finished = false;
    quint64 asked = 0;    // the latest request
    quint64 answered = 0; // the request that answer is for
    FieldReading answer;
    std::thread thread;
};

void FieldReaderWindows::Serve(const std::shared_ptr<Worker>& worker, WindowsAccessibility access) {
    {
        Reading reading(access);
        std::unique_lock lock(worker->mutex);
        while (true) {
            worker->changed.wait(lock, [&] { return worker->stop || worker->asked > worker->answered; });
            if (worker->stop)
                break;
            const quint64 request = worker->asked;
            lock.unlock();
            FieldReading answer = reading.Read();
            lock.lock();
            worker->answer = std::move(answer);
            worker->answered = request;
            worker->changed.notify_all();
        }
    }
    std::lock_guard lock(worker->mutex);
    worker->finished = true;
    worker->changed.notify_all();
}

FieldReaderWindows::FieldReaderWindows(WindowsAccessibility access) : access_(std::move(access)) {}

FieldReaderWindows::~FieldReaderWindows() {
    Stop();
}

void FieldReaderWindows::BeginRun() {
    if (worker_)
        return;
    worker_ = std::make_shared<Worker>();
    worker_->thread = std::thread(Serve, worker_, access_);
}

void FieldReaderWindows::EndRun() {
    Stop();
}

void FieldReaderWindows::Stop() {
    if (!worker_)
        return;
    std::unique_lock lock(worker_->mutex);
    worker_->stop = true;
    worker_->changed.notify_all();
    // A call into a hung program ends with its timeout; past that, the thread is left to end on its own.
    const auto bound = std::chrono::milliseconds(kUiaTransactionTimeoutMs + kMessageTimeoutMs);
    const bool finished = worker_->changed.wait_for(lock, bound, [this] { return worker_->finished; });
    lock.unlock();
    if (finished)
        worker_->thread.join();
    else
        worker_->thread.detach();
    worker_.reset();
}

FieldReading FieldReaderWindows::ReadFocused(std::chrono::milliseconds timeout) {
    BeginRun();
    std::unique_lock lock(worker_->mutex);
    const quint64 request = ++worker_->asked;
    worker_->changed.notify_all();
    if (!worker_->changed.wait_for(lock, timeout, [&] { return worker_->answered >= request; }))
        return Unreadable({}, QStringLiteral("The focused field did not answer within %1 ms.").arg(timeout.count()));
    return worker_->answer;
}

} // namespace quenlo
