/*
 * Queries and drives sway by running one swaymsg process per request and parsing the JSON it
 * prints. The window lookups each fetch a fresh tree and search it with Find, so two results can
 * come from different moments. Focus chains them: it polls for a window of the process, focuses
 * that one by container id, then polls the tree again until the focus has moved.
 */
#include "SwayProbe.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <functional>

namespace quenlo::test {

namespace {

QByteArray Swaymsg(const QStringList& arguments) {
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), arguments);
    // A failed start or ten seconds without an end gives empty output, which the callers parse to
    // an empty array or object: no windows, no keyboards, a failed command.
    if (!swaymsg.waitForFinished(10000))
        return {};
    return swaymsg.readAllStandardOutput();
}

// Depth first through tiled and floating children; stops at the first node that matches.
std::optional<QJsonObject> Find(const QJsonObject& node, const std::function<bool(const QJsonObject&)>& match) {
    if (match(node))
        return node;
    for (const char* key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(key)).toArray()) {
            if (auto found = Find(child.toObject(), match))
                return found;
        }
    }
    return std::nullopt;
}

// Outputs, workspaces and split containers are nodes of the same tree; a positive pid tells a
// window from them.
bool IsView(const QJsonObject& node) {
    return node.contains(QLatin1String("pid")) && node.value(QLatin1String("pid")).toInteger() > 0;
}

} // namespace

bool SwayProbe::Command(const QString& command) {
    const QJsonArray replies = QJsonDocument::fromJson(Swaymsg({command})).array();
    // sway answers each command in the string separately, so "a; b" needs two successes. No
    // replies at all means no answer came, hence failure.
    if (replies.isEmpty())
        return false;
    for (const QJsonValue& reply : replies) {
        if (!reply.toObject().value(QLatin1String("success")).toBool())
            return false;
    }
    return true;
}

QJsonObject SwayProbe::Tree() {
    return QJsonDocument::fromJson(Swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})).object();
}

int SwayProbe::Keyboards() {
    const QJsonArray inputs =
        QJsonDocument::fromJson(Swaymsg({QStringLiteral("-t"), QStringLiteral("get_inputs")})).array();
    return int(std::count_if(inputs.begin(), inputs.end(), [](const QJsonValue& input) {
        return input.toObject().value(QLatin1String("type")).toString() == QLatin1String("keyboard");
    }));
}

qint64 SwayProbe::FocusedPid() {
    const auto focused =
        Find(Tree(), [](const QJsonObject& n) { return IsView(n) && n.value(QLatin1String("focused")).toBool(); });
    return focused ? focused->value(QLatin1String("pid")).toInteger() : 0;
}

std::optional<QJsonObject> SwayProbe::WindowOf(qint64 pid) {
    return Find(Tree(),
                [pid](const QJsonObject& n) { return IsView(n) && n.value(QLatin1String("pid")).toInteger() == pid; });
}

std::optional<QJsonObject> SwayProbe::WindowTitled(const QString& title) {
    return Find(Tree(),
                [&](const QJsonObject& n) { return IsView(n) && n.value(QLatin1String("name")).toString() == title; });
}

bool SwayProbe::Focus(qint64 pid, int timeoutMs) {
    // A window is in the tree once it has shown its first frame, which may be a while after Qt calls it
    // exposed.
    std::optional<QJsonObject> window;
    if (!QTest::qWaitFor([&] { return (window = WindowOf(pid)).has_value(); }, timeoutMs))
        return false;
    const qint64 id = window->value(QLatin1String("id")).toInteger();
    if (!Command(QStringLiteral("[con_id=%1] focus").arg(id)))
        return false;
    // The success reply does not show where the focus ended up, so the tree is asked. Each of the
    // two waits has the full timeoutMs: with 5000 the call can take about ten seconds.
    return QTest::qWaitFor([&] { return FocusedPid() == pid; }, timeoutMs);
}

} // namespace quenlo::test
