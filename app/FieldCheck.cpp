#include "app/FieldCheck.h"

namespace quenlo {

namespace {

using Clock = std::chrono::steady_clock;

FieldVerdict NotRead(const FieldReading& reading) {
    FieldVerdict verdict;
    verdict.kind =
        reading.kind == FieldReading::Kind::Password ? FieldVerdict::Kind::Password : FieldVerdict::Kind::Unreadable;
    verdict.name = reading.name;
    verdict.reason = reading.reason;
    verdict.id = reading.id;
    return verdict;
}

} // namespace

QString ExpectedText(const QString& cell) {
    QString text = cell;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

std::optional<QString> AddedText(const QString& before, const QString& after) {
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) {
        ++head;
    }
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    if (head + tail < before.size()) {
        return std::nullopt;
    }
    return after.mid(head, after.size() - head - tail);
}

FieldCheck::FieldCheck(FieldReader& reader, Wait wait, CheckTimes times)
    : reader(reader), wait(std::move(wait)), times(times) {}

FieldReading FieldCheck::Before(const QString& previous) {
    const Clock::time_point begin = Clock::now();
    FieldReading reading = reader.ReadFocused(times.read);
    while (!previous.isEmpty() && reading.id == previous && Clock::now() - begin < times.moved) {
        if (!wait(times.poll)) {
            break;
        }
        reading = reader.ReadFocused(times.read);
    }
    return reading;
}

std::optional<FieldVerdict> FieldCheck::After(const FieldReading& before, const QString& cell) {
    // A password field is never read, not even after the cell.
    if (before.kind == FieldReading::Kind::Password) {
        return NotRead(before);
    }
    const QString expected = ExpectedText(cell);
    // An unreadable field before the cell gives no starting text; the field is taken as empty.
    const QString held = before.kind == FieldReading::Kind::Text ? before.text : QString();
    const auto limit = times.limit + times.perCharacter * expected.size();
    const Clock::time_point begin = Clock::now();
    Clock::time_point changed = begin;
    std::optional<QString> last;
    for (;;) {
        const FieldReading now = reader.ReadFocused(times.read);
        if (now.kind != FieldReading::Kind::Text) {
            return NotRead(now);
        }
        // What was read before belongs to another element when a Tab not yet taken left the focus in the
        // field before (a field that could not be read names none to wait for): this one is taken as empty.
        const QString start = before.id.isEmpty() || now.id.isEmpty() || now.id == before.id ? held : QString();
        const std::optional<QString> added = AddedText(start, now.text);
        if (added && *added == expected) {
            return FieldVerdict{FieldVerdict::Kind::Matches, now.name, now.text, *added, !start.isEmpty(), {}, now.id};
        }
        const Clock::time_point at = Clock::now();
        if (!last || *last != now.text) {
            last = now.text;
            changed = at;
        }
        const bool partway = added && expected.startsWith(*added);
        if (at - changed >= (partway ? times.stalled : times.still) || at - begin >= limit) {
            return FieldVerdict{FieldVerdict::Kind::Differs, now.name,         now.text,
                                added.value_or(now.text),    !start.isEmpty(), {}};
        }
        if (!wait(times.poll)) {
            return std::nullopt;
        }
    }
}

} // namespace quenlo
