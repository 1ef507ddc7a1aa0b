#pragma once
// The behaviour every keystroke sender that types into real windows must show, written once and run
// against each backend the machine can run (X11SenderTest.cpp, WaylandSenderTest.cpp): the typing corpus
// arrives exactly, each Tab in the next field, under the user's layout and with Caps Lock on; a target
// that stops for a while loses nothing; nothing is typed while the tool's own window has the focus, and
// keys that reach it when it becomes active mid-run act nowhere there; and afterwards the user's own
// keyboard types as before. A backend's test supplies a ContractDesktop for what differs between desktops
// and instantiates the suite with its cases.

#include "FormTargetClient.h"
#include "typing/KeySender.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

class QWidget;

namespace quenlo::test {

// What differs between desktops.
class ContractDesktop {
public:
    virtual ~ContractDesktop() = default;
    virtual std::unique_ptr<KeySender> MakeSender() = 0;
    // Gives the user's keyboard this layout; false when it cannot.
    virtual bool UseLayout(const std::string& layout) = 0;
    virtual void LockCaps(bool on) = 0;
    // Notes how the user's keyboard is now, before a run.
    virtual void RememberUserKeyboard(FormTargetClient& form) = 0;
    // After the run (the form's field with the focus empty): what differs from what was noted, empty if
    // nothing does. It may type into that field.
    virtual std::string UserKeyboardChanges(FormTargetClient& form) = 0;
    // Puts the keyboard focus into the form's window (after Clear) and waits until field 1 has it.
    virtual bool FocusForm(FormTargetClient& form) = 0;
    // Makes window, a window of this process, the active one and waits until sender sees it so.
    virtual bool ActivateOwnWindow(QWidget& window, KeySender& sender) = 0;
    // The texts the corpus test types, five cells a row: the whole typing corpus, unless the desktop
    // types only what its keyboard layout has.
    virtual QStringList Corpus();
    // For a failure's message: which window the desktop has active, where it can tell.
    virtual std::string ActiveWindow() { return {}; }
};

struct ContractCase {
    std::string name;   // test name suffix
    std::string layout; // the user's layout
    QString formProgram;
    std::function<std::unique_ptr<ContractDesktop>()> makeDesktop;
};

class SenderContract : public ::testing::TestWithParam<ContractCase> {
protected:
    void SetUp() override;
    void StartForm();
    // Types the cells as the typing run does and waits until the run has ended.
    void TypeRow(const QStringList& cells);
    // The form holds exactly the cells, and the focus is in the field after the last one.
    void ExpectForm(const QStringList& cells);
    void ClearForm();

    std::unique_ptr<ContractDesktop> desktop;
    std::unique_ptr<KeySender> sender;
    std::unique_ptr<FormTargetClient> form;
};

std::string ContractCaseName(const ::testing::TestParamInfo<ContractCase>& info);

// Reads the form until done holds, for as long as the form keeps changing: a slow target (GTK laying out
// CJK text, a loaded machine) is waited for while it makes progress, and one whose fields and focus stay
// as they are for a few seconds is taken as it is then.
FormState WaitForForm(FormTargetClient& form, const std::function<bool(const FormState&)>& done);

} // namespace quenlo::test
