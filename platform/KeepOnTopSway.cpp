// Staying on top on sway: once the window is on screen, sway is asked over its IPC to make it floating
// (floating windows stay above tiled ones) and sticky (it follows the user to every workspace). The
// window is found by this process's id and its title. Done once: what the user changes afterwards (the
// window tiled again, say) is left alone, and nothing here ever moves the keyboard focus.
#include "platform/KeepOnTopBackends.h"
#include "platform/SwayIpc.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>
#include <optional>

namespace quenlo::detail {

namespace {

constexpr char kPinnedProperty[] = "quenloPinnedBySway";

std::optional<qint64> FindView(const QJsonObject& node, qint64 pid, const QString& title) {
    if (node.value(QLatin1String("pid")).toInteger() == pid && node.value(QLatin1String("name")).toString() == title)
        return node.value(QLatin1String("id")).toInteger();
    for (const char* key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(key)).toArray()) {
            if (auto found = FindView(child.toObject(), pid, title))
                return found;
        }
    }
    return std::nullopt;
}

bool AllSucceeded(const QByteArray& reply) {
    const QJsonArray results = QJsonDocument::fromJson(reply).array();
    for (const QJsonValue& result : results) {
        if (!result.toObject().value(QLatin1String("success")).toBool())
            return false;
    }
    return !results.isEmpty();
}

} // namespace

void KeepOnTopSway(QWidget& window) {
    if (window.property(kPinnedProperty).toBool())
        return;
    const std::optional<QByteArray> tree = SwayIpc::Send(SwayIpc::Request::GetTree);
    if (!tree)
        return;
    // Not found until sway has mapped the window: the next call tries again.
    const std::optional<qint64> view =
        FindView(QJsonDocument::fromJson(*tree).object(), QCoreApplication::applicationPid(), window.windowTitle());
    if (!view)
        return;
    const QByteArray command = QStringLiteral("[con_id=%1] floating enable, sticky enable").arg(*view).toUtf8();
    const std::optional<QByteArray> reply = SwayIpc::Send(SwayIpc::Request::RunCommand, command);
    if (reply && AllSucceeded(*reply))
        window.setProperty(kPinnedProperty, true);
}

} // namespace quenlo::detail
