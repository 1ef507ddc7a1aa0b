#pragma once
// The fallback sender for desktops that no backend serves: it types nothing and says why.

#include "typing/KeySender.h"

namespace quenlo {

class KeySenderNull : public KeySender {
    Q_OBJECT
public:
    explicit KeySenderNull(QString reason, QObject* parent = nullptr);

    QString BackendName() const override { return QStringLiteral("none"); }
    KeyResult Available() const override { return KeyResult::Failed(reason_); }
    KeyResult Prepare(const QStringList&) override { return KeyResult::Failed(reason_); }
    KeyResult Send(const QString&) override { return KeyResult::Failed(reason_); }
    void EndRun() override;
    void Cancel() override { EndRun(); }
    bool Busy() const override { return false; }
    WindowId FocusedWindow() const override { return 0; }

private:
    QString reason_;
};

} // namespace quenlo
