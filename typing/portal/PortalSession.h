#pragma once
// The desktop's RemoteDesktop portal (org.freedesktop.portal.RemoteDesktop on the session bus), for
// keyboard input: one session, asked for when first needed and kept open until the program ends or the
// desktop closes it, so that the user is asked for consent once. Where the portal keeps consent across
// sessions (interface version 2 and later), its restore token is kept in the settings and offered
// again; version 1 has none. Lives on the window's thread; the worker that sends keys reads the
// session's path through PortalHandle.

#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>
#include <memory>
#include <mutex>

namespace quenlo {

// The path of the open session, empty while none is, and whether the desktop closed the last one;
// shared with the thread that sends keys.
class PortalHandle {
public:
    QString Path() const {
        std::lock_guard lock(mutex_);
        return path_;
    }
    bool ClosedByDesktop() const {
        std::lock_guard lock(mutex_);
        return closedByDesktop_;
    }
    void Set(const QString& path) {
        std::lock_guard lock(mutex_);
        path_ = path;
        closedByDesktop_ = false;
    }
    void SetClosedByDesktop() {
        std::lock_guard lock(mutex_);
        path_.clear();
        closedByDesktop_ = true;
    }

private:
    mutable std::mutex mutex_;
    QString path_;
    bool closedByDesktop_ = false;
};

class PortalSession : public QObject {
    Q_OBJECT
public:
    explicit PortalSession(std::shared_ptr<PortalHandle> handle, QObject* parent = nullptr);
    // Closes the session.
    ~PortalSession() override;

    // The portal's interface version on the session bus, 0 where there is none.
    static uint Version();

    bool Open() const { return !handle_->Path().isEmpty(); }
    // Creates and starts a session unless one is open or being started; Finished follows.
    void Start();

signals:
    void Finished(bool ok, const QString& message);

private slots:
    void OnResponse(uint code, const QVariantMap& results);
    void OnClosed();

private:
    enum class Step { None, Create, Select, Start };

    void Request(Step step, const QString& method, const QVariantList& args, QVariantMap options);
    void Fail(const QString& message);
    void Close();
    void ForgetSession();

    std::shared_ptr<PortalHandle> handle_;
    Step step_ = Step::None;
    QString requestPath_;
    QString sessionPath_; // created, perhaps not yet started
    uint version_ = 0;
};

} // namespace quenlo
