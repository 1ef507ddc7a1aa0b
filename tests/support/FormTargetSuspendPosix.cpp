/*
 * SIGSTOP cannot be caught or ignored; the form stays frozen until SIGCONT.
 */
#include "FormTargetClient.h"

#include <signal.h>

namespace quenlo::test {

bool FormTargetClient::Suspend() {
    return kill(pid_t(Pid()), SIGSTOP) == 0;
}

bool FormTargetClient::Resume() {
    return kill(pid_t(Pid()), SIGCONT) == 0;
}

} // namespace quenlo::test
