#pragma once
// A minimal client of sway's IPC (the i3 IPC protocol over the socket that SWAYSOCK names): one request,
// one reply, each on a connection of its own, with a short time limit so that a hung compositor never
// stalls the window's thread for long.

#include <QByteArray>
#include <optional>

namespace quenlo {

namespace SwayIpc {

enum class Request : quint32 { RunCommand = 0, GetTree = 4 };

// Whether this session is a sway session (SWAYSOCK is set).
bool Available();
// Sends the request and returns the reply's payload (JSON), or nothing when sway cannot be reached.
std::optional<QByteArray> Send(Request request, const QByteArray& payload = {}, int timeoutMs = 500);

} // namespace SwayIpc

} // namespace quenlo
