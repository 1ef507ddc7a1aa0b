#pragma once
// Reads back what a form's field holds, the way a screen reader does: the element that has the keyboard
// focus, asked through the desktop's accessibility interface (AT-SPI on Linux, UI Automation with MSAA's
// value as the fallback on Windows). A run reads each field after its cell has gone out and before its
// Tab, and compares. Password fields are never read. Nothing read is ever logged.
//
// ReadFocused is called on the window's thread and blocks it for at most the timeout given; a backend
// that needs events or a thread of its own keeps them inside.

#include <QString>
#include <chrono>
#include <memory>

namespace quenlo {

struct FieldReading {
    enum class Kind {
        Text,       // text is the field's whole text now
        Password,   // a password field: not read
        Unreadable, // no accessibility here, or the focused element offers no text
    };
    Kind kind = Kind::Unreadable;
    QString text;
    QString name;   // the field's accessible name; empty when it has none
    QString reason; // for Unreadable: why, in words for the user; never cell text
};

class FieldReader {
public:
    virtual ~FieldReader() = default;
    // For the length of one run: be an assistive client where programs build their accessibility only
    // for one. Every user setting is left as it was.
    virtual void BeginRun() {}
    virtual void EndRun() {}
    virtual FieldReading ReadFocused(std::chrono::milliseconds timeout) = 0;
};

// A reader that reads nothing, for where no accessibility interface is at hand.
class FieldReaderNone : public FieldReader {
public:
    explicit FieldReaderNone(QString reason) : reason_(std::move(reason)) {}
    FieldReading ReadFocused(std::chrono::milliseconds) override {
        return {FieldReading::Kind::Unreadable, {}, {}, reason_};
    }

private:
    QString reason_;
};

// The backend for the platform the application runs on.
std::unique_ptr<FieldReader> CreateFieldReader();

} // namespace quenlo
