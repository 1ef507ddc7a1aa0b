// frmQuenlo::Delay driven by the real Timer2: captions tick by tick, events during a wait, closing.
#include "app/main_window.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace quenlo {
namespace {

class ProbeWindow : public frmQuenlo {
public:
    std::function<void()> onNext;
    int nextClicks = 0;

protected:
    void cmdNext_Click() override {
        ++nextClicks;
        if (onNext) {
            onNext();
        }
    }
};

using Written = std::vector<std::pair<int, QString>>; // (ticks handled, caption from then on)

class Delay : public ::testing::Test {
protected:
    void SetUp() override {
        // Connected after the window's own tick handler, so it sees each tick's result.
        QObject::connect(window.Timer2, &QTimer::timeout, [this] {
            ++ticks;
            const QString caption = window.lblStatus->text();
            if (caption != lastCaption) {
                written.emplace_back(ticks, caption);
                lastCaption = caption;
            }
        });
        lastCaption = window.lblStatus->text();
    }
    void StartCountdown() {
        window.SetCountdownActive(true);
        window.lblStatus->setText("Transferring in 3 Secs");
        window.lblStatus->show();
        lastCaption = window.lblStatus->text();
    }
    // Clicks ">>" from the event loop once the wait is under way.
    void ClickNextDuringWait(int afterMs = 30) {
        QTimer::singleShot(afterMs, window.cmdNext, [this] { window.cmdNext->click(); });
    }

    ProbeWindow window;
    int ticks = 0;
    QString lastCaption;
    Written written;
};

const QString Done = QStringLiteral("Transferring . . .");

TEST_F(Delay, ThreeHundredTicksCountDownTheStatusLine) {
    StartCountdown();
    EXPECT_TRUE(window.Delay(300));
    EXPECT_EQ(written, (Written{{100, "Transferring in 2 Secs"}, {200, "Transferring in 1 Secs"}, {300, Done}}));
    EXPECT_EQ(ticks, 300);
    EXPECT_FALSE(window.Timer2->isActive());
    EXPECT_TRUE(window.DelayDone());
    EXPECT_EQ(window.TicksLeft(), 0);
    EXPECT_EQ(window.lblStatus->width(), window.lblStatus->sizeHint().width()) << "the label fits each caption";
}

TEST_F(Delay, OneTickShowsTransferring) {
    StartCountdown();
    EXPECT_TRUE(window.Delay(1));
    EXPECT_EQ(written, (Written{{1, Done}}));
}

TEST_F(Delay, InactiveCountdownLeavesTheCaptionAlone) {
    window.lblStatus->setText("Ready");
    lastCaption = "Ready";
    EXPECT_TRUE(window.Delay(5));
    EXPECT_EQ(ticks, 5);
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(window.lblStatus->text(), "Ready");
}

TEST_F(Delay, BelowOneTickReturnsAtOnce) {
    for (int n : {0, -1, -32768}) {
        EXPECT_TRUE(window.Delay(n));
    }
    EXPECT_FALSE(window.Timer2->isActive());
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(window.DelayDone());
}

TEST_F(Delay, AClickDuringTheWaitIsHandledBeforeItReturns) {
    int ticksLeftAtClick = -1;
    window.onNext = [&] { ticksLeftAtClick = window.TicksLeft(); };
    ClickNextDuringWait();
    EXPECT_TRUE(window.Delay(20));
    EXPECT_EQ(window.nextClicks, 1);
    EXPECT_GT(ticksLeftAtClick, 0);
    EXPECT_EQ(ticks, 20);
}

TEST_F(Delay, ADelayDuringAWaitTakesOverTheCount) {
    StartCountdown();
    int ticksAtInnerStart = -1;
    bool innerRanOut = false;
    window.onNext = [&] {
        ticksAtInnerStart = ticks;
        innerRanOut = window.Delay(5);
    };
    ClickNextDuringWait();
    EXPECT_TRUE(window.Delay(300));
    EXPECT_TRUE(innerRanOut);
    EXPECT_EQ(ticks, ticksAtInnerStart + 5) << "the outer wait ends with the inner one";
    EXPECT_EQ(written.back(), std::make_pair(ticks, Done));
    EXPECT_FALSE(window.Timer2->isActive());
}

TEST_F(Delay, ClosingAbandonsTheWaitAndRunsNoFurtherHandler) {
    QApplication::setQuitOnLastWindowClosed(false);
    window.show();
    std::vector<QString> order;
    QObject::connect(&window, &frmQuenlo::closing, [&] { order.push_back("closing"); });
    QTimer::singleShot(30, &window, [this] {
        window.close();
        window.cmdNext->click(); // arrives after the close: must not run
    });
    const bool ranOut = window.Delay(1000);
    order.push_back("returned");

    EXPECT_FALSE(ranOut);
    EXPECT_EQ(order, (std::vector<QString>{"closing", "returned"}));
    EXPECT_GT(window.TicksLeft(), 0);
    EXPECT_TRUE(window.Closing());
    EXPECT_FALSE(window.Timer1->isActive());
    EXPECT_FALSE(window.Timer2->isActive());
    EXPECT_EQ(window.nextClicks, 0);
    EXPECT_FALSE(window.Delay(1)) << "no wait starts once closing";
    EXPECT_FALSE(window.Timer2->isActive());
}

} // namespace
} // namespace quenlo
