// Prints how long a wait of 300 ticks really lasts and how much CPU the waiting costs.
// Goals: 3.0 s within 2 %, under 2 % of one core. Runs offscreen unless QT_QPA_PLATFORM says otherwise.
//   bench_delay [runs]    (3 runs by default)
#include "app/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    quenlo::frmQuenlo window;
    window.show();
    window.SetCountdownActive(true);
    window.lblStatus->show();
    (void)window.Delay(10); // settle start-up work before measuring

    std::printf("Delay(300), %d runs (goals: real 3.000 s within 2 %%, CPU under 2 %% of one core)\n", runs);
    bool met = true;
    for (int run = 1; run <= runs; ++run) {
        window.lblStatus->setText(QStringLiteral("Transferring in 3 Secs"));
        QElapsedTimer clock;
        const double cpuBefore = CpuSeconds();
        clock.start();
        const bool ranOut = window.Delay(300);
        const double real = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const double cpu = CpuSeconds() - cpuBefore;
        const double deviation = (real - 3.0) / 3.0 * 100.0;
        const double load = cpu / real * 100.0;
        met = met && ranOut && std::abs(deviation) <= 2.0 && load < 2.0;
        std::printf("run %d: real %.3f s (%+.2f %%), CPU %.4f s = %.2f %% of one core%s\n", run, real, deviation, cpu,
                    load, ranOut ? "" : " (abandoned)");
    }
    std::printf("%s\n", met ? "goals met" : "goals NOT met");
    return 0;
}
