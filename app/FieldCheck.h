#pragma once
// Checks one typed cell where it landed: reads the focused field through a FieldReader until it holds
// what was typed, or until it has been still for a while (the target may still be taking keys). A field
// that held text before the cell is judged on what the cell added. Knows nothing of the window; the
// wait between reads is the caller's, so the window stays live.

#include "platform/FieldReader.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace quenlo {

struct CheckTimes {
    std::chrono::milliseconds read{400};   // longest a single read may block
    std::chrono::milliseconds poll{2};     // between reads while the field changes
    std::chrono::milliseconds still{150};  // unchanged this long: the target is done
    std::chrono::milliseconds limit{2000}; // longest a field is watched in all
    std::chrono::milliseconds moved{1000}; // longest the focus is waited for to leave the field before
    // A field that holds the start of the cell may be a slow target still taking its keys (Wine's Edit
    // takes a long cell for seconds after the last key went out): it is waited for longer, and the
    // limit grows with the cell's length.
    std::chrono::milliseconds stalled{1000};
    std::chrono::milliseconds perCharacter{10};
};

struct FieldVerdict {
    enum class Kind {
        Matches,    // the field holds what was typed
        Differs,    // it holds something else; held and added say what
        Unreadable, // not checked; reason says why
        Password,   // a password field: typed, not read
    };
    Kind kind = Kind::Unreadable;
    QString name;  // the field's accessible name, empty when it has none
    QString held;  // the field's whole text at the end
    QString added; // what the cell added to it (the whole text unless it held text before)
    bool prefilled = false;
    QString reason;
    QString id = {}; // the element read (FieldReading::id)
};

// The text a cell leaves in a field: a line break typed as Return arrives as one "\n".
QString ExpectedText(const QString& cell);

// What after adds to before: the text between before's common head and tail, or nothing when part of
// before is gone.
std::optional<QString> AddedText(const QString& before, const QString& after);

class FieldCheck {
public:
    // wait(ms) keeps the window live for about that long; false when the run must stop at once.
    using Wait = std::function<bool(std::chrono::milliseconds)>;
    FieldCheck(FieldReader& reader, Wait wait, CheckTimes times = {});

    // Before the cell is typed: what the field holds already. previous names the field of the cell
    // before (its verdict's id): a Tab the target has not yet taken still leaves the focus there, so the
    // focus is waited for to move on (bounded: a form may keep it).
    FieldReading Before(const QString& previous = {});
    // After the cell has gone out, before its Tab. Empty when the wait was abandoned.
    std::optional<FieldVerdict> After(const FieldReading& before, const QString& cell);

private:
    FieldReader& reader;
    Wait wait;
    CheckTimes times;
};

} // namespace quenlo
