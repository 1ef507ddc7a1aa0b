#pragma once
// The field reader for Linux desktops, X11 and Wayland alike: AT-SPI over D-Bus. It joins the
// accessibility bus that org.a11y.Bus names on the session bus, registers for focus events as a screen
// reader does (so toolkits that send events only to listeners send them), and reads the Text interface
// of the element that has the keyboard focus. It changes no setting: programs that build their
// accessibility only when started with it on (Qt, Chromium) read as Unreadable, with a reason saying so.

#include "platform/FieldReader.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

class QDBusMessage;

namespace quenlo {

// One accessible object: the bus name of its program and its path there.
struct AtspiObject {
    QString service;
    QDBusObjectPath path;
    bool operator==(const AtspiObject&) const = default;
};

class FieldReaderAtspi : public QObject, public FieldReader {
    Q_OBJECT
public:
    FieldReaderAtspi();
    ~FieldReaderAtspi() override;

    // Whether a session bus with an accessibility bus is there; the message says why not.
    static std::optional<QString> Unavailable();

    void BeginRun() override;
    void EndRun() override;
    FieldReading ReadFocused(std::chrono::milliseconds timeout) override;

private slots:
    void OnStateChanged(const QDBusMessage& message);

private:
    class Deadline;
    bool Connect(QString& failure);
    void Disconnect();
    void DeliverFocusEvents();
    std::optional<AtspiObject> SearchFocused(const Deadline& deadline);
    struct Traits {
        QString name;
        FieldReading::Kind kind = FieldReading::Kind::Unreadable; // Unreadable: no Text interface
    };
    // focused, when given, is set to whether the element has the focus, asked along with the traits.
    std::optional<Traits> TraitsOf(const AtspiObject& object, const QString& id, const Deadline& deadline,
                                   bool* focused = nullptr);
    std::optional<FieldReading> Read(const AtspiObject& object, bool askState, const Deadline& deadline);
    std::optional<FieldReading> ReadIfFocused(const AtspiObject& object, const Deadline& deadline);
    bool HasFocus(const AtspiObject& object, const Deadline& deadline);
    // The element named focused before named, when it still says it has the focus and offers text.
    std::optional<FieldReading> StillFocusedField(const AtspiObject& named, const Deadline& deadline);
    struct TextRead {
        bool notFocused = false;
        std::optional<QString> text; // empty: no answer in time
    };
    TextRead ReadText(const AtspiObject& object, bool askState, const Deadline& deadline);
    bool IsOwn(const QString& service, const Deadline& deadline);

    std::optional<QDBusConnection> bus;
    QString busName;
    std::optional<AtspiObject> lastFocused;
    std::optional<AtspiObject> namedBefore; // named focused before lastFocused was
    bool registered = false;
    QHash<QString, bool> ownServices;
    QHash<QString, Traits> traits; // by FieldReading::id
};

} // namespace quenlo
