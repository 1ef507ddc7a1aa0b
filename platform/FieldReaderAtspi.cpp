#include "platform/FieldReaderAtspi.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QMap>
#include <atomic>
#include <utility>
#include <vector>

namespace quenlo {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How the focused element was found, and how long that took; never what a field holds.
Q_LOGGING_CATEGORY(lcFields, "quenlo.fields", QtWarningMsg)

const QString Registry = QStringLiteral("org.a11y.atspi.Registry");
const QString AccessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString TextInterface = QStringLiteral("org.a11y.atspi.Text");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString FocusEvent = QStringLiteral("object:state-changed:focused");

// AT-SPI's numbers for the states and the role that matter here.
constexpr int StateActive = 1;
constexpr int StateDefunct = 5;
constexpr int StateFocused = 12;
constexpr uint RolePasswordText = 40;
// Enough for a large web form; a search past it gives up rather than keep the run waiting.
constexpr int SearchLimit = 5000;
constexpr std::size_t SearchBatch = 50;
// The longest the search at the start of a run may hold the window.
constexpr milliseconds StartSearch{400};
// Starting the accessibility bus on first use may take a moment.
constexpr int BusStartMs = 3000;

struct States {
    QList<uint> words;
    bool Has(int state) const {
        const auto word = static_cast<qsizetype>(state / 32);
        return word < words.size() && (words[word] & (1u << (state % 32))) != 0;
    }
};

const QString NotExposed =
    QStringLiteral("The program being filled in does not show its fields to the desktop's accessibility interface (Qt "
                   "programs and Chromium do so only when started with accessibility on, and on Wayland Firefox and "
                   "Chromium only when the desktop's accessibility is on as they start; see the README).");

const QString NoText = QStringLiteral("The focused element offers no text to read (a custom-drawn control?).");

} // namespace

class FieldReaderAtspi::Deadline {
public:
    explicit Deadline(milliseconds timeout) : end(Clock::now() + timeout) {}
    int RemainingMs() const {
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    }

private:
    Clock::time_point end;
};

namespace {

QDBusMessage CallMessage(const AtspiObject& object, const QString& interface, const QString& method,
                         const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(object.service, object.path.path(), interface, method);
    call.setArguments(arguments);
    return call;
}

std::optional<QDBusMessage> ReplyOf(QDBusPendingCall& pending) {
    pending.waitForFinished();
    QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    return reply;
}

std::optional<QDBusMessage> Call(const QDBusConnection& bus, const AtspiObject& object, const QString& interface,
                                 const QString& method, const QVariantList& arguments, int timeoutMs) {
    if (timeoutMs <= 0) {
        return std::nullopt;
    }
    QDBusMessage reply = bus.call(CallMessage(object, interface, method, arguments), QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    return reply;
}

std::optional<States> StatesOf(const QDBusConnection& bus, const AtspiObject& object, int timeoutMs) {
    const auto reply = Call(bus, object, AccessibleInterface, QStringLiteral("GetState"), {}, timeoutMs);
    if (!reply) {
        return std::nullopt;
    }
    return States{qdbus_cast<QList<uint>>(reply->arguments().at(0))};
}

std::vector<AtspiObject> ChildrenIn(const QDBusMessage& reply) {
    std::vector<AtspiObject> children;
    const auto argument = reply.arguments().at(0).value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        AtspiObject child;
        argument.beginStructure();
        argument >> child.service >> child.path;
        argument.endStructure();
        children.push_back(child);
    }
    argument.endArray();
    return children;
}

std::vector<AtspiObject> ChildrenOf(const QDBusConnection& bus, const AtspiObject& object, int timeoutMs) {
    const auto reply = Call(bus, object, AccessibleInterface, QStringLiteral("GetChildren"), {}, timeoutMs);
    return reply ? ChildrenIn(*reply) : std::vector<AtspiObject>{};
}

// Web engines mark a password input in the attributes too, whatever role they give it.
bool MarkedPassword(const QDBusMessage& attributesReply) {
    const auto attributes = qdbus_cast<QMap<QString, QString>>(attributesReply.arguments().at(0));
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        if (it.key().endsWith(QLatin1String("input-type")) && it.value() == QLatin1String("password")) {
            return true;
        }
    }
    return false;
}

QString AccessibilityBusAddress(QString& failure) {
    if (const QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS"); !address.isEmpty()) {
        return address;
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        failure = QStringLiteral("There is no session bus, so the desktop's accessibility interface cannot be "
                                 "asked what a field holds.");
        return {};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = session.call(call, QDBus::Block, BusStartMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        failure = QStringLiteral("The desktop's accessibility bus does not answer (is at-spi2-core installed?): %1")
                      .arg(reply.errorMessage());
        return {};
    }
    return reply.arguments().at(0).toString();
}

} // namespace

FieldReaderAtspi::FieldReaderAtspi() {
    qDBusRegisterMetaType<QList<uint>>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
}

FieldReaderAtspi::~FieldReaderAtspi() {
    Disconnect();
}

std::optional<QString> FieldReaderAtspi::Unavailable() {
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS")) {
        return std::nullopt;
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        return QStringLiteral("There is no session bus, so the desktop's accessibility interface cannot be asked "
                              "what a field holds.");
    }
    const auto registered = session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus"));
    const auto activatable = session.interface()->activatableServiceNames();
    if (!registered.value() &&
        !(activatable.isValid() && activatable.value().contains(QStringLiteral("org.a11y.Bus")))) {
        return QStringLiteral("The desktop has no accessibility bus (at-spi2-core), so fields cannot be read back.");
    }
    return std::nullopt;
}

// Firefox builds its tree when first asked, which takes a while on a busy desktop: asked at the start of
// the countdown, it is built before the first field is read. The element found also stands for the
// focus until an event names another.
void FieldReaderAtspi::BeginRun() {
    QString failure;
    if (Connect(failure)) {
        lastFocused = SearchFocused(Deadline(StartSearch));
    }
}

void FieldReaderAtspi::EndRun() {
    Disconnect();
}

bool FieldReaderAtspi::Connect(QString& failure) {
    if (bus) {
        return true;
    }
    const QString address = AccessibilityBusAddress(failure);
    if (address.isEmpty()) {
        return false;
    }
    static std::atomic<int> connections{0};
    const QString name = QStringLiteral("quenlo-atspi-%1").arg(++connections);
    QDBusConnection connection = QDBusConnection::connectToBus(address, name);
    if (!connection.isConnected()) {
        failure = QStringLiteral("The desktop's accessibility bus refused the connection: %1")
                      .arg(connection.lastError().message());
        QDBusConnection::disconnectFromBus(name);
        return false;
    }
    bus = connection;
    busName = name;
    connection.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                       QStringLiteral("StateChanged"), this, SLOT(OnStateChanged(QDBusMessage)));
    // As a screen reader does: toolkits that send events only while someone listens start sending them.
    const AtspiObject registry{Registry, QDBusObjectPath(QStringLiteral("/org/a11y/atspi/registry"))};
    registered =
        Call(connection, registry, Registry, QStringLiteral("RegisterEvent"), {FocusEvent}, BusStartMs).has_value();
    return true;
}

void FieldReaderAtspi::Disconnect() {
    if (!bus) {
        return;
    }
    if (registered) {
        const AtspiObject registry{Registry, QDBusObjectPath(QStringLiteral("/org/a11y/atspi/registry"))};
        Call(*bus, registry, Registry, QStringLiteral("DeregisterEvent"), {FocusEvent}, 500);
        registered = false;
    }
    bus->disconnect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"),
                    this, SLOT(OnStateChanged(QDBusMessage)));
    bus.reset();
    QDBusConnection::disconnectFromBus(busName);
    lastFocused.reset();
    namedBefore.reset();
    ownServices.clear();
    traits.clear();
}

void FieldReaderAtspi::OnStateChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() >= 2 && arguments[0].toString() == QLatin1String("focused") && arguments[1].toInt() == 1) {
        const AtspiObject named{message.service(), QDBusObjectPath(message.path())};
        if (lastFocused && !(*lastFocused == named)) {
            namedBefore = lastFocused;
        }
        lastFocused = named;
    }
}

FieldReading FieldReaderAtspi::ReadFocused(milliseconds timeout) {
    const Deadline deadline(timeout);
    QString failure;
    if (!Connect(failure)) {
        return {FieldReading::Kind::Unreadable, {}, {}, failure};
    }
    // A target sends its focus events before it answers a later call, so an element that says it has
    // lost the focus has already named the one that gained it, in an event waiting here.
    std::optional<FieldReading> withoutText;
    for (int named = 0; named < 3; ++named) {
        DeliverFocusEvents();
        if (!lastFocused || IsOwn(lastFocused->service, deadline)) {
            break;
        }
        const AtspiObject candidate = *lastFocused;
        if (std::optional<FieldReading> reading = ReadIfFocused(candidate, deadline)) {
            if (reading->reason != NoText) {
                return *reading;
            }
            // Firefox on Wayland also names the toolkit's container of its page focused once keys arrive,
            // while the page's field keeps the focus: the element named before, if it still says so, else
            // a search past the container.
            if (std::optional<FieldReading> kept = StillFocusedField(candidate, deadline)) {
                return *kept;
            }
            withoutText = reading;
            break;
        }
        DeliverFocusEvents();
        if (!lastFocused || *lastFocused == candidate) {
            break;
        }
    }
    const Clock::time_point start = Clock::now();
    const std::optional<AtspiObject> found = SearchFocused(deadline);
    qCDebug(lcFields) << "focus searched:" << (found ? "found" : "not found") << "in"
                      << std::chrono::duration_cast<milliseconds>(Clock::now() - start).count() << "ms";
    if (!found) {
        return withoutText.value_or(FieldReading{FieldReading::Kind::Unreadable, {}, {}, NotExposed});
    }
    lastFocused = found;
    return Read(*found, false, deadline).value_or(FieldReading{});
}

std::optional<FieldReading> FieldReaderAtspi::StillFocusedField(const AtspiObject& named, const Deadline& deadline) {
    if (!namedBefore || namedBefore->service != named.service || *namedBefore == named) {
        return std::nullopt;
    }
    const AtspiObject field = *namedBefore;
    std::optional<FieldReading> reading = ReadIfFocused(field, deadline);
    if (!reading || reading->kind != FieldReading::Kind::Text) {
        return std::nullopt;
    }
    lastFocused = field;
    return reading;
}

void FieldReaderAtspi::DeliverFocusEvents() {
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

// The active window of each program, searched breadth first for the element with the focus. Browsers on
// Wayland mark no window active: there every window is searched, and the focus counts only where one
// program alone holds a focused element (each program keeps one of its own).
std::optional<AtspiObject> FieldReaderAtspi::SearchFocused(const Deadline& deadline) {
    const auto ask = [this](const AtspiObject& object, const QString& method, int timeoutMs) {
        return bus->asyncCall(CallMessage(object, AccessibleInterface, method, {}), timeoutMs);
    };
    const AtspiObject root{Registry, QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    std::vector<AtspiObject> active;
    std::vector<AtspiObject> all;
    for (const AtspiObject& program : ChildrenOf(*bus, root, deadline.RemainingMs())) {
        if (IsOwn(program.service, deadline)) {
            continue;
        }
        for (const AtspiObject& window : ChildrenOf(*bus, program, deadline.RemainingMs())) {
            all.push_back(window);
            const std::optional<States> states = StatesOf(*bus, window, deadline.RemainingMs());
            if (states && states->Has(StateActive)) {
                active.push_back(window);
            }
        }
    }
    const bool anyActive = !active.empty();
    std::vector<AtspiObject> level(anyActive ? active.begin() : all.begin(), anyActive ? active.end() : all.end());
    std::optional<AtspiObject> found;
    // A level's questions all go out at once: a tree of thousands of elements costs a round trip a level,
    // not one an element.
    for (int visited = 0; !level.empty() && visited < SearchLimit; visited += static_cast<int>(level.size())) {
        const int timeoutMs = deadline.RemainingMs();
        if (timeoutMs <= 0) {
            return std::nullopt;
        }
        std::vector<std::pair<QDBusPendingCall, QDBusPendingCall>> asked;
        std::vector<AtspiObject> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            // A bounded number waits for its answers at a time: a bus limits the calls pending on one connection.
            if (i % SearchBatch == 0) {
                asked.clear();
                for (std::size_t j = i; j < std::min(level.size(), i + SearchBatch); ++j) {
                    asked.emplace_back(ask(level[j], QStringLiteral("GetState"), timeoutMs),
                                       ask(level[j], QStringLiteral("GetChildren"), timeoutMs));
                }
            }
            auto& [stateCall, childrenCall] = asked[i % SearchBatch];
            if (found && level[i].service == found->service) {
                continue;
            }
            const std::optional<QDBusMessage> stateReply = ReplyOf(stateCall);
            if (!stateReply) {
                continue;
            }
            const States states{qdbus_cast<QList<uint>>(stateReply->arguments().at(0))};
            if (states.Has(StateFocused) && !states.Has(StateDefunct)) {
                if (anyActive) {
                    return level[i];
                }
                if (found) {
                    return std::nullopt;
                }
                found = level[i];
                continue;
            }
            if (const std::optional<QDBusMessage> childrenReply = ReplyOf(childrenCall)) {
                for (const AtspiObject& child : ChildrenIn(*childrenReply)) {
                    next.push_back(child);
                }
            }
        }
        level = std::move(next);
    }
    // Without an active window, a search cut short cannot tell that no other program has a focus.
    return level.empty() ? found : std::nullopt;
}

// This program's own windows: asked while this thread waits, they could not answer.
bool FieldReaderAtspi::IsOwn(const QString& service, const Deadline& deadline) {
    if (const auto known = ownServices.constFind(service); known != ownServices.constEnd()) {
        return *known;
    }
    const AtspiObject daemon{QStringLiteral("org.freedesktop.DBus"),
                             QDBusObjectPath(QStringLiteral("/org/freedesktop/DBus"))};
    const auto reply = Call(*bus, daemon, QStringLiteral("org.freedesktop.DBus"),
                            QStringLiteral("GetConnectionUnixProcessID"), {service}, deadline.RemainingMs());
    const bool own = reply && reply->arguments().at(0).toLongLong() == QCoreApplication::applicationPid();
    ownServices.insert(service, own);
    return own;
}

// What does not change while the element lives is asked once, and all of it at once: a run meets each
// field anew, and these are its first questions to it.
std::optional<FieldReaderAtspi::Traits> FieldReaderAtspi::TraitsOf(const AtspiObject& object, const QString& id,
                                                                   const Deadline& deadline, bool* focused) {
    if (const auto known = traits.constFind(id); known != traits.constEnd() && !focused) {
        return *known;
    }
    const int timeoutMs = deadline.RemainingMs();
    if (timeoutMs <= 0) {
        return std::nullopt;
    }
    const auto ask = [&](const QString& interface, const QString& method, const QVariantList& arguments = {}) {
        return bus->asyncCall(CallMessage(object, interface, method, arguments), timeoutMs);
    };
    QDBusPendingCall name =
        ask(PropertiesInterface, QStringLiteral("Get"), {AccessibleInterface, QStringLiteral("Name")});
    QDBusPendingCall role = ask(AccessibleInterface, QStringLiteral("GetRole"));
    QDBusPendingCall interfaces = ask(AccessibleInterface, QStringLiteral("GetInterfaces"));
    QDBusPendingCall attributes = ask(AccessibleInterface, QStringLiteral("GetAttributes"));
    std::optional<QDBusPendingCall> state;
    if (focused) {
        state = ask(AccessibleInterface, QStringLiteral("GetState"));
    }
    if (state) {
        const std::optional<QDBusMessage> reply = ReplyOf(*state);
        const States states{reply ? qdbus_cast<QList<uint>>(reply->arguments().at(0)) : QList<uint>()};
        *focused = states.Has(StateFocused) && !states.Has(StateDefunct);
    }
    const std::optional<QDBusMessage> roleReply = ReplyOf(role);
    const std::optional<QDBusMessage> interfacesReply = ReplyOf(interfaces);
    if (!roleReply || !interfacesReply) {
        return std::nullopt;
    }
    Traits found;
    if (const std::optional<QDBusMessage> named = ReplyOf(name)) {
        found.name = qvariant_cast<QDBusVariant>(named->arguments().at(0)).variant().toString();
    }
    const std::optional<QDBusMessage> marked = ReplyOf(attributes);
    if (roleReply->arguments().at(0).toUInt() == RolePasswordText || (marked && MarkedPassword(*marked))) {
        found.kind = FieldReading::Kind::Password;
    } else if (interfacesReply->arguments().at(0).toStringList().contains(TextInterface)) {
        found.kind = FieldReading::Kind::Text;
    }
    traits.insert(id, found);
    return found;
}

// Empty when askState and the element does not hold the focus (or does not say).
std::optional<FieldReading> FieldReaderAtspi::Read(const AtspiObject& object, bool askState, const Deadline& deadline) {
    FieldReading reading;
    reading.id = object.service + object.path.path();
    // An element met anew is asked whether it has the focus along with its traits.
    const bool focusAsked = askState && !traits.contains(reading.id);
    bool focused = false;
    const std::optional<Traits> known = TraitsOf(object, reading.id, deadline, focusAsked ? &focused : nullptr);
    if (focusAsked && !focused) {
        return std::nullopt;
    }
    if (!known) {
        reading.reason = QStringLiteral("The focused field did not answer in time.");
        return reading;
    }
    reading.name = known->name;
    if (known->kind != FieldReading::Kind::Text) {
        if (askState && !focusAsked && !HasFocus(object, deadline)) {
            return std::nullopt;
        }
        reading.kind = known->kind;
        if (known->kind != FieldReading::Kind::Password) {
            reading.reason = NoText;
        }
        return reading;
    }
    const TextRead read = ReadText(object, askState, deadline);
    if (read.notFocused) {
        return std::nullopt;
    }
    if (!read.text) {
        reading.reason = QStringLiteral("The focused field did not answer in time.");
        return reading;
    }
    reading.kind = FieldReading::Kind::Text;
    reading.text = *read.text;
    return reading;
}

std::optional<FieldReading> FieldReaderAtspi::ReadIfFocused(const AtspiObject& object, const Deadline& deadline) {
    return Read(object, true, deadline);
}

bool FieldReaderAtspi::HasFocus(const AtspiObject& object, const Deadline& deadline) {
    const std::optional<States> states = StatesOf(*bus, object, deadline.RemainingMs());
    return states && states->Has(StateFocused) && !states->Has(StateDefunct);
}

// The state, the length and the whole text are asked at once, so a read costs one round trip. "To the
// end" (-1) is what AT-SPI's own bridge, Qt and the browsers take, but GTK 4 answers it with nothing: a
// text whose length is not the count is asked again for exactly that length (a longer request is out of
// range for a field that has shrunk).
FieldReaderAtspi::TextRead FieldReaderAtspi::ReadText(const AtspiObject& object, bool askState,
                                                      const Deadline& deadline) {
    TextRead read;
    const int timeoutMs = deadline.RemainingMs();
    if (timeoutMs <= 0) {
        return read;
    }
    std::optional<QDBusPendingCall> state;
    if (askState) {
        state = bus->asyncCall(CallMessage(object, AccessibleInterface, QStringLiteral("GetState"), {}), timeoutMs);
    }
    QDBusPendingCall length = bus->asyncCall(CallMessage(object, PropertiesInterface, QStringLiteral("Get"),
                                                         {TextInterface, QStringLiteral("CharacterCount")}),
                                             timeoutMs);
    QDBusPendingCall whole =
        bus->asyncCall(CallMessage(object, TextInterface, QStringLiteral("GetText"), {0, -1}), timeoutMs);
    if (state) {
        const std::optional<QDBusMessage> reply = ReplyOf(*state);
        const States states{reply ? qdbus_cast<QList<uint>>(reply->arguments().at(0)) : QList<uint>()};
        if (!states.Has(StateFocused) || states.Has(StateDefunct)) {
            read.notFocused = true;
            return read;
        }
    }
    const std::optional<QDBusMessage> counted = ReplyOf(length);
    if (!counted) {
        return read;
    }
    const int count = qvariant_cast<QDBusVariant>(counted->arguments().at(0)).variant().toInt();
    if (count <= 0) {
        read.text = QString();
        return read;
    }
    if (const std::optional<QDBusMessage> text = ReplyOf(whole)) {
        const QString held = text->arguments().at(0).toString();
        if (held.toUcs4().size() == count) {
            read.text = held;
            return read;
        }
    }
    if (const auto text =
            Call(*bus, object, TextInterface, QStringLiteral("GetText"), {0, count}, deadline.RemainingMs())) {
        read.text = text->arguments().at(0).toString();
    }
    return read;
}

} // namespace quenlo
