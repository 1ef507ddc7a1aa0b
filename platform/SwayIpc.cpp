#include "platform/SwayIpc.h"

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quenlo::SwayIpc {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeaderSize = sizeof kMagic + 8;

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0)
            close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, timeoutMs) == 1 && (p.revents & events);
}

bool WriteAll(int fd, const QByteArray& data, int timeoutMs) {
    qsizetype done = 0;
    while (done < data.size()) {
        if (!WaitFor(fd, POLLOUT, timeoutMs))
            return false;
        const ssize_t n = send(fd, data.constData() + done, std::size_t(data.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool ReadAll(int fd, char* out, std::size_t size, int timeoutMs) {
    std::size_t done = 0;
    while (done < size) {
        if (!WaitFor(fd, POLLIN, timeoutMs))
            return false;
        const ssize_t n = recv(fd, out + done, size - done, 0);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

bool Available() {
    return !qgetenv("SWAYSOCK").isEmpty();
}

std::optional<QByteArray> Send(Request request, const QByteArray& payload, int timeoutMs) {
    const QByteArray path = qgetenv("SWAYSOCK");
    sockaddr_un address{};
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path)
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.Fd() < 0 || connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;

    // Header: magic, payload length, message type, both in the machine's byte order.
    QByteArray message(kMagic, sizeof kMagic);
    const quint32 length = quint32(payload.size());
    const quint32 type = quint32(request);
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message.append(payload);
    if (!WriteAll(socket.Fd(), message, timeoutMs))
        return std::nullopt;

    char header[kHeaderSize];
    if (!ReadAll(socket.Fd(), header, kHeaderSize, timeoutMs) || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    quint32 replyLength = 0;
    std::memcpy(&replyLength, header + sizeof kMagic, 4);
    if (replyLength > 64u * 1024 * 1024)
        return std::nullopt;
    QByteArray reply(qsizetype(replyLength), Qt::Uninitialized);
    if (!ReadAll(socket.Fd(), reply.data(), replyLength, timeoutMs))
        return std::nullopt;
    return reply;
}

} // namespace quenlo::SwayIpc
