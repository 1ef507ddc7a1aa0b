// The workflow of frmQuenlo offscreen, driven through its widgets with an injected dialog, recorded
// message boxes and the recording sender: choosing workbook, key column and entry, ">>", and the run.
#include "app/main_window.h"
#include "typing/KeySenderRecording.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace quenlo {
namespace {

// The build must define QUENLO_APP_DATA as a string literal, because it is joined with "/" at
// compile time.
QString Fixture(const char* name) {
    return QStringLiteral(QUENLO_APP_DATA "/") + QLatin1String(name);
}

struct Message {
    QWidget* owner;
    QString text;
};

class Workflow : public ::testing::Test {
protected:
    // Every outside effect is replaced before the window is shown: the dialog returns
    // dialogAnswer, messages are collected, and keystrokes go to the recorder. The delay "1" makes
    // each pause between cells one tick long.
    void SetUp() override {
        window.Timer2->setInterval(1); // fast ticks: the counts are what matter here
        window.SetFileDialogRunner([this](const FileDialogRequest& request) {
            requests.push_back(request);
            return dialogAnswer;
        });
        window.SetMessageRunner([this](QWidget* owner, const QString&, const QString& text) {
            messages.push_back({owner, text});
        });
        auto sender = std::make_unique<KeySenderRecording>();
        // The raw pointer is taken before the move, since the window owns the sender from then on.
        // It stays usable just as long as the window keeps this sender.
        recorder = sender.get();
        window.SetKeySender(std::move(sender));
        window.cmbDelay->SetText("1");
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Waiting processes events, which lets a fill deliver its result to the window. A failed
    // assertion in this or another helper ends just the helper; the calling test goes on.
    void WaitForFills() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window.Filling(); }, 10000));
    }
    // The answer is set before the click, because the injected dialog returns whatever
    // dialogAnswer holds when it is asked. An empty path plays the part of a cancelled dialog.
    void Browse(const QString& path) {
        dialogAnswer = path;
        QTest::mouseClick(window.cmdBrowseExcel, Qt::LeftButton);
        WaitForFills();
    }
    void ChooseKey(const QString& name) {
        ASSERT_TRUE(window.cmbFields->SetText(name));
        WaitForFills();
    }
    // The row is scrolled into view first, as a click at the centre of a row outside the viewport
    // would miss it. Item views take their mouse events on the viewport, so the click goes there,
    // and the last check proves that it hit the intended row.
    void ClickEntry(int row) {
        ListBox* list = window.lstEntryNo;
        list->scrollTo(list->model()->index(row, 0));
        const QPoint centre = list->visualRect(list->model()->index(row, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        ASSERT_EQ(list->ListIndex(), row);
    }
    // Presses "Start Auto Typing"; returns once the run has ended.
    void Start() { QTest::mouseClick(window.cmdUpload, Qt::LeftButton); }
    // This is everything typed since the recorder was made, not just the latest run. Tests with
    // several runs therefore compare the end of it or cut off what was there before.
    QString Typed() const { return recorder->Transcript().join(QString()); }
    QStringList Entries() const {
        QStringList out;
        for (int i = 0; i < window.lstEntryNo->count(); ++i) {
            out << window.lstEntryNo->ItemText(i);
        }
        return out;
    }
    QStringList FieldNames() const {
        QStringList out;
        for (int i = 0; i < window.cmbFields->count(); ++i) {
            out << window.cmbFields->itemText(i);
        }
        return out;
    }
    // Runs f at the given tick of Timer2, counted from now.
    void AtTick(int tick, std::function<void()> f) {
        // The count is shared because it must outlive this call and belong to the connected
        // lambda. The connection stays after f has run, but the count has then passed the tick, so
        // f runs once at most.
        auto count = std::make_shared<int>(0);
        QObject::connect(window.Timer2, &QTimer::timeout, &window, [count, tick, f] {
            if (++*count == tick) {
                f();
            }
        });
    }
    QString LastMessage() const { return messages.empty() ? QString() : messages.back().text; }

    frmQuenlo window;
    KeySenderRecording* recorder = nullptr;
    QString dialogAnswer;
    std::vector<FileDialogRequest> requests;
    std::vector<Message> messages;
};

// What the transcript shows for the first row of id_first.xlsx: five cells, each followed by its
// Tab. The ID "101" is missing because the typed range skips a first column named ID.
const QString AnnaRow = "Anna<Tab>Elm Street 1<Tab>Leeds<Tab>0113 496 0000<Tab>anna@example.org<Tab>";

// A first column named "ID" is chosen without the user's doing and its entries are listed at once.
// The repeated "102" stays in the list twice, and nothing is selected, so the start button remains
// disabled.
TEST_F(Workflow, BrowseAsksTheOwnedDialogAndChoosesAFirstColumnNamedId) {
    Browse(Fixture("id_first.xlsx"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].owner, &window);
    EXPECT_EQ(requests[0].initialDir, QDir::rootPath());
    EXPECT_EQ(requests[0].title, "Open Workbook");
    EXPECT_EQ(requests[0].nameFilters, QStringList({"Excel File (*.xlsx)", "All Files (*.*)"}));

    EXPECT_EQ(window.Workbook.WorkbookPath, Fixture("id_first.xlsx"));
    EXPECT_EQ(FieldNames(), QStringList({"ID", "Name", "Street", "Town", "Phone", "Email"}));
    EXPECT_EQ(window.cmbFields->Text(), "ID");
    EXPECT_EQ(window.Label2[0]->text(), "ID");
    EXPECT_EQ(Entries(), QStringList({"101", "102", "103", "102"}));
    EXPECT_EQ(window.lstEntryNo->ListIndex(), -1);
    EXPECT_FALSE(window.cmdUpload->isEnabled());
    EXPECT_TRUE(window.cmdNext->isEnabled());
    EXPECT_TRUE(messages.empty());
}

TEST_F(Workflow, WithoutAFirstColumnIdNothingIsChosenAndTheListKeepsThePreviousWorkbook) {
    Browse(Fixture("id_first.xlsx"));
    // The order matters for the checks after the loop, which expect the columns of no_id.xlsx.
    // That workbook does have a column "ID", but as its last one, so it isn't chosen by itself.
    // Label and entries stay those of id_first.xlsx until a key is picked.
    for (const char* name : {"lower_id.xlsx", "no_id.xlsx"}) {
        SCOPED_TRACE(name);
        Browse(Fixture(name));
        EXPECT_EQ(window.cmbFields->currentIndex(), -1);
        EXPECT_EQ(window.cmbFields->Text(), "");
        EXPECT_EQ(window.Label2[0]->text(), "ID");
        EXPECT_EQ(Entries(), QStringList({"101", "102", "103", "102"}));
    }
    EXPECT_EQ(FieldNames(), QStringList({"Name", "Town", "Phone", "Email", "Note", "ID"}));
    ChooseKey("Name");
    EXPECT_EQ(window.Label2[0]->text(), "Name");
    EXPECT_EQ(Entries(), QStringList({"Anna", "Bruno", "Chloé"}));
}

TEST_F(Workflow, ACancelledDialogChangesNothingUntilAListIsFilledFromNoWorkbook) {
    Browse(Fixture("id_first.xlsx"));
    ClickEntry(1);
    // A cancel empties the workbook path but leaves the column names, the entries and the
    // selection standing. The consequence shows later: choosing a key then has no workbook to
    // read, which gives a message and an empty list.
    Browse(QString());
    EXPECT_TRUE(window.Workbook.WorkbookPath.isEmpty());
    EXPECT_EQ(FieldNames().size(), 6);
    EXPECT_EQ(Entries().size(), 4);
    EXPECT_EQ(window.lstEntryNo->ListIndex(), 1);
    EXPECT_TRUE(messages.empty()) << "a cancel is no failure";

    ChooseKey("Name");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(LastMessage().contains("Browse File")) << LastMessage().toStdString();
    EXPECT_EQ(window.lstEntryNo->count(), 0);
    EXPECT_TRUE(window.cmdUpload->isEnabled()) << "refilling leaves the button as it was";
}

TEST_F(Workflow, AWorkbookThatCannotBeReadIsNamedAndLeavesTheListsAsFarAsTheReadGot) {
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.xlsx");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("just some text, not a workbook\n");
    file.close();
    struct Case {
        QString path;
        const char* named;
        bool namesCleared;
    };
    // Just the workbook with nothing but a header gets far enough to clear the column names; the
    // other three failures leave the six names of the workbook before. The four entries survive in
    // each case.
    const Case cases[] = {
        {dir.filePath("missing.xlsx"), "missing.xlsx", false},
        {text, "notes.xlsx", false},
        {Fixture("no_sheet1.xlsx"), "no_sheet1.xlsx", false},
        {Fixture("header_only.xlsx"), "header_only.xlsx", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        // Reading a good workbook first gives each case the same six names and four entries to
        // start from, whatever the case before it cleared.
        Browse(Fixture("id_first.xlsx"));
        messages.clear();
        Browse(c.path);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].owner, &window);
        EXPECT_TRUE(messages[0].text.contains(c.named)) << messages[0].text.toStdString();
        EXPECT_EQ(window.cmbFields->count(), c.namesCleared ? 0 : 6);
        EXPECT_EQ(window.lstEntryNo->count(), 4);
    }
}

TEST_F(Workflow, ANewerFillReplacesOneStillUnderWay) {
    Browse(Fixture("id_first.xlsx"));
    // The test lets no events through between the two choices, so the second one comes while the
    // first fill is still pending. The label and the entries must both belong to "Town", with
    // nothing of "Name" arriving late.
    window.cmbFields->SetText("Name");
    window.cmbFields->SetText("Town");
    WaitForFills();
    EXPECT_EQ(window.Label2[0]->text(), "Town");
    EXPECT_EQ(Entries(), QStringList({"Leeds", "York", "Hull", "Ripon"}));
}

TEST_F(Workflow, ChoosingAnEntryEnablesStartAndAnotherKeyColumnRefillsWithNoneSelected) {
    Browse(Fixture("id_first.xlsx"));
    ClickEntry(2);
    EXPECT_TRUE(window.cmdUpload->isEnabled());
    ChooseKey("Name");
    EXPECT_EQ(window.Label2[0]->text(), "Name");
    EXPECT_EQ(Entries(), QStringList({"Anna", "Bruno", "Chloé", "Dmitri"}));
    EXPECT_EQ(window.lstEntryNo->ListIndex(), -1);
    // The refill drops the selection but not the button's state, so a start without a chosen entry
    // is possible. The run itself has to refuse it, as the "no entry chosen" case further down
    // checks.
    EXPECT_TRUE(window.cmdUpload->isEnabled());
}

TEST_F(Workflow, NextStepsThroughTheListAndAlwaysDisablesItself) {
    struct Case {
        int selectedBefore; // -2: empty list
        int selectedAfter;
        bool uploadAfter;
    };
    // With four entries, index 1 steps to 2 and enables the start button. Index 3 is the last, so
    // the selection stays and the start button is left disabled, just as with an empty list.
    const Case cases[] = {{-2, -1, false}, {-1, 0, true}, {1, 2, true}, {3, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selectedBefore);
        window.lstEntryNo->clear();
        window.cmdUpload->setEnabled(false);
        window.cmdNext->setEnabled(true);
        if (c.selectedBefore > -2) {
            window.lstEntryNo->addItems({"7", "8", "9", "10"});
            window.lstEntryNo->SetListIndex(c.selectedBefore);
            // Disabled again because selecting an entry can enable the button. What is checked
            // after the click is then the effect of ">>" alone.
            window.cmdUpload->setEnabled(false);
        }
        QTest::mouseClick(window.cmdNext, Qt::LeftButton);
        EXPECT_EQ(window.lstEntryNo->ListIndex(), c.selectedAfter);
        EXPECT_EQ(window.cmdUpload->isEnabled(), c.uploadAfter);
        EXPECT_FALSE(window.cmdNext->isEnabled());
    }
}

TEST_F(Workflow, ARunCountsDownTypesFiveCellsWithTabsAndEnablesNext) {
    Browse(Fixture("id_first.xlsx"));
    ClickEntry(0);
    // This click also moves the selection on to the second entry, which is why the first is
    // clicked again below. With ">>" disabled beforehand, finding it enabled after the run proves
    // that the run did it.
    QTest::mouseClick(window.cmdNext, Qt::LeftButton); // disabled until the run ends
    ClickEntry(0);
    QStringList seen;
    // Start() returns after the run has ended, so the state during the countdown must be sampled
    // from inside it, at the first tick.
    AtTick(1, [&] {
        seen << window.lblStatus->text() << (window.lblStatus->isVisible() ? "visible" : "hidden")
             << (window.cmdUpload->isEnabled() ? "enabled" : "disabled");
    });
    Start();
    EXPECT_EQ(seen, QStringList({"Transferring in 3 Secs", "visible", "disabled"}));
    EXPECT_EQ(Typed(), AnnaRow);
    EXPECT_EQ(recorder->PreparedRows(),
              QList<QStringList>({{"Anna", "Elm Street 1", "Leeds", "0113 496 0000", "anna@example.org"}}));
    EXPECT_TRUE(QTest::qWaitFor([this] { return recorder->RunsEnded() == 1; }, 2000)) << "the sender's run ends";
    EXPECT_FALSE(window.lblStatus->isVisible());
    EXPECT_TRUE(window.cmdNext->isEnabled());
    EXPECT_FALSE(window.cmdUpload->isEnabled()) << "typing again needs a new choice";
    // CountdownActive() is still true after a finished run, so it can't be used to tell whether a
    // run is under way.
    EXPECT_TRUE(window.CountdownActive());
    EXPECT_TRUE(messages.empty());

    QTest::mouseClick(window.cmdNext, Qt::LeftButton);
    EXPECT_EQ(window.lstEntryNo->ListIndex(), 1);
    Start();
    EXPECT_EQ(Typed(), AnnaRow + "Bruno<Tab>Oak Road 2<Tab>York<Tab>01904 123456<Tab>bruno@example.org<Tab>");
}

// A stand-in for the desktop's reader: the focused field holds what the recording sender typed since
// its last Tab, as the form's field number n (counted from the reader's making, from 1) would keep it.
class TranscriptReader : public FieldReader {
public:
    using Field = std::function<FieldReading(int n, const QString& typed)>;
    // The length of the transcript at this moment marks where the form begins, so the fields are
    // counted from 1 for each new reader, however much was typed before.
    TranscriptReader(const KeySenderRecording& recorder, Field field)
        : recorder(recorder), field(std::move(field)), start(recorder.Transcript().join(QString()).size()) {}
    // With "Anna<Tab>Elm Street 1" typed since the start, the split gives two parts: the field
    // number is 2 and its text is "Elm Street 1". Right after a Tab the last part is empty, which
    // is the next, untouched field. The time limit is ignored because the answer is there at once.
    FieldReading ReadFocused(std::chrono::milliseconds) override {
        ++reads;
        const QStringList fields = recorder.Transcript().join(QString()).mid(start).split(QStringLiteral("<Tab>"));
        return field(static_cast<int>(fields.size()), QString(fields.last()).replace(QStringLiteral("<Return>"), "\n"));
    }
    const KeySenderRecording& recorder;
    Field field;
    qsizetype start;
    int reads = 0;
};

FieldReading AsTyped(int, const QString& typed) {
    return {FieldReading::Kind::Text, typed, {}, {}};
}

TEST_F(Workflow, EachFieldIsCheckedBeforeItsTabAndADifferingOneStopsTheRun) {
    struct Case {
        const char* what;
        TranscriptReader::Field field;
        QString typed;
        QString status;
        QStringList message; // parts of the one message; none when empty
    };
    // A field that differs stops the run before its Tab, so the expected text of such a case ends
    // with the bare cell. "Leeds" read back as "LEEDS" is the third cell, which leaves 2 of 5
    // counted as typed. Text that was in the field before is no difference in itself: "Dr Anna"
    // passes, while "Dr ANNA" is reported with just the added part compared.
    const Case cases[] = {
        {"exact", AsTyped, AnnaRow, "5 of 5 fields checked", {}},
        {"third field upper-cases",
         [](int n, const QString& t) { return AsTyped(n, n == 3 ? t.toUpper() : t); },
         "Anna<Tab>Elm Street 1<Tab>Leeds",
         "Field 3 differs",
         {"field 3 of the row holds \"LEEDS\", but \"Leeds\" was typed", "after 2 of the 5 cells"}},
        {"second field keeps 5 characters, and has a name",
         [](int n, const QString& t) {
             // Cutting "Elm Street 1" to five characters gives "Elm S". The field's name is set
             // for the second field alone, and the status and message then use it in place of the
             // field number.
             return FieldReading{FieldReading::Kind::Text, n == 2 ? t.left(5) : t, n == 2 ? "Street" : "", {}};
         },
         "Anna<Tab>Elm Street 1",
         "\"Street\" differs",
         {"\"Street\" (field 2 of the row) holds \"Elm S\", but \"Elm Street 1\" was typed"}},
        {"first field held text before",
         [](int n, const QString& t) { return AsTyped(n, n == 1 ? "Dr " + t.toUpper() : t); },
         "Anna",
         "Field 1 differs",
         {"already held text before the cell; what the cell added, \"ANNA\", differs from what was typed, "
          "\"Anna\". The field now holds \"Dr ANNA\"."}},
        {"first field held text before, and the cell went in whole",
         [](int n, const QString& t) { return AsTyped(n, n == 1 ? "Dr " + t : t); },
         AnnaRow,
         "5 of 5 fields checked",
         {}},
        {"two fields cannot be read",
         [](int n, const QString& t) {
             // A field that can't be read doesn't stop the run. Fields 2 and 4 are left out of the
             // checked count, which gives 3 checked and 2 unreadable.
             return n == 2 || n == 4 ? FieldReading{FieldReading::Kind::Unreadable, {}, {}, "custom-drawn"}
                                     : AsTyped(n, t);
         },
         AnnaRow,
         "3 of 5 fields checked; 2 could not be read",
         {}},
        {"a password field",
         [](int n, const QString& t) {
             // A password field lets the run go on too, but the status counts it apart from the
             // unreadable ones.
             return n == 5 ? FieldReading{FieldReading::Kind::Password, {}, {}, {}} : AsTyped(n, t);
         },
         AnnaRow,
         "4 of 5 fields checked; 1 password field not read",
         {}},
    };
    Browse(Fixture("id_first.xlsx"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString before = Typed();
        // Each case needs its own reader, made after the earlier typing, or its field numbers
        // would go on from the previous case.
        auto reader = std::make_unique<TranscriptReader>(*recorder, c.field);
        window.SetFieldReader(std::move(reader));
        messages.clear();
        ClickEntry(0);
        Start();
        EXPECT_EQ(Typed().mid(before.size()), c.typed);
        // After a run with checking, the status label stays visible with the result, whereas a run
        // without a reader hides it.
        EXPECT_TRUE(window.lblStatus->isVisible());
        EXPECT_EQ(window.lblStatus->text(), c.status);
        EXPECT_TRUE(window.cmdNext->isEnabled()) << "\">>\" works on as after any run";
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            for (const QString& part : c.message) {
                EXPECT_TRUE(messages[0].text.contains(part)) << messages[0].text.toStdString();
            }
        }
        // The next run types into a fresh form.
        recorder->Send("{TAB}");
        // The Tab must have gone out before the next case measures the transcript, or it would be
        // counted as part of that case's typing.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !recorder->Busy(); }, 2000));
    }
}

TEST_F(Workflow, WithCheckingOffNoFieldIsRead) {
    Browse(Fixture("id_first.xlsx"));
    auto reader = std::make_unique<TranscriptReader>(*recorder, AsTyped);
    // The reference is taken before ownership moves to the window, so that the count of reads can
    // still be looked at after the run.
    const TranscriptReader& used = *reader;
    window.SetFieldReader(std::move(reader));
    window.SetFieldChecking(false);
    ClickEntry(0);
    Start();
    EXPECT_EQ(Typed(), AnnaRow);
    EXPECT_EQ(used.reads, 0);
    EXPECT_FALSE(window.lblStatus->isVisible());
}

TEST_F(Workflow, TheColumnRangeFollowsTheIdRule) {
    struct Case {
        const char* file;
        const char* key;
        int row;
        QString typed;
    };
    // With key "Name" in no_id.xlsx, whose first column is also "Name", typing begins at the first
    // column. Key "ID" in the same file skips that column, although ID stands last, so the row
    // begins with "York" and ends with the ID "B2". The lower-case "Id" skips nothing, and its own
    // value "x2" is typed.
    const Case cases[] = {
        {"no_id.xlsx", "Name", 0, "Anna<Tab>Leeds<Tab>0113 496 0000<Tab>anna@example.org<Tab>first<Tab>"},
        {"no_id.xlsx", "ID", 1, "York<Tab>01904 123456<Tab>bruno@example.org<Tab>second<Tab>B2<Tab>"},
        {"id_first.xlsx", "Town", 2, "Chloé<Tab>Ash Lane 3<Tab>Hull<Tab>01482 654321<Tab>chloe@example.org<Tab>"},
        {"lower_id.xlsx", "Id", 1, "x2<Tab>Bruno<Tab>York<Tab>0190<Tab>b@example.org<Tab>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::string(" ") + c.key);
        // This counts transcript items, not characters, so the cut below is made on the list
        // before joining it.
        const qsizetype before = recorder->Transcript().size();
        Browse(Fixture(c.file));
        ChooseKey(c.key);
        ClickEntry(c.row);
        Start();
        EXPECT_EQ(recorder->Transcript().mid(before).join(QString()), c.typed);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(Workflow, ARepeatedKeyTypesTheRowThatWasChosen) {
    Browse(Fixture("id_first.xlsx"));
    // Positions 1 and 3 both read "102". The text alone can't tell them apart, so the run must use
    // the occurrence: the second "102" is Dmitri's row, the first is Bruno's.
    ClickEntry(3);
    Start();
    EXPECT_TRUE(Typed().startsWith("Dmitri<Tab>Yew Close 4<Tab>")) << Typed().toStdString();
    ClickEntry(1);
    Start();
    EXPECT_TRUE(Typed().endsWith("Bruno<Tab>Oak Road 2<Tab>York<Tab>01904 123456<Tab>bruno@example.org<Tab>"));
}

TEST_F(Workflow, ReservedCharactersAndEmptyCellsAreTypedAsTheyStand) {
    Browse(Fixture("reserved.xlsx"));
    EXPECT_EQ(Entries(), QStringList({"R1", "", "R3"})) << "an empty key is an empty entry";
    ClickEntry(0);
    Start();
    // An empty cell still gets its Tab, which keeps the later cells in their proper fields, and
    // "00042" keeps its leading zeros. In the second row the cell text "{TAB}" appears as typed
    // characters, while a pressed Tab key is recorded as <Tab>.
    EXPECT_EQ(Typed(), "{a}(b)<Tab>50% + 2^3 ~ 1<Tab><Tab>00042<Tab>2024-03-01<Tab>");
    ClickEntry(1);
    Start();
    EXPECT_TRUE(Typed().endsWith("{TAB}<Tab><Tab><Tab>00007<Tab>Zoë 😀<Tab>")) << Typed().toStdString();
    EXPECT_TRUE(messages.empty());
}

TEST_F(Workflow, ARowThatCannotBeTypedWholeIsRefusedBeforeTheCountdown) {
    QTemporaryDir dir;
    const QString changing = dir.filePath("changing.xlsx");
    ASSERT_TRUE(QFile::copy(Fixture("id_first.xlsx"), changing));
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* says;
    };
    // Each arrangement ends with the start button enabled and one thing in the way of the run. The
    // refusal must give exactly one message, type nothing and leave the button enabled for another
    // try.
    const Case cases[] = {
        {"too few columns",
         [&] {
             Browse(Fixture("narrow.xlsx"));
             ChooseKey("Key");
             ClickEntry(0);
         },
         "narrow.xlsx"},
        {"row gone",
         [&] {
             Browse(changing);
             ClickEntry(2);
             // The list still holds the entry from the old content when the file is swapped. The
             // removal is needed because QFile::copy doesn't overwrite an existing file.
             ASSERT_TRUE(QFile::remove(changing));
             ASSERT_TRUE(QFile::copy(Fixture("no_id.xlsx"), changing));
         },
         "changing.xlsx"},
        {"no entry chosen",
         [&] {
             Browse(Fixture("id_first.xlsx"));
             ClickEntry(0);
             // Changing the key clears the selection but leaves the start button enabled from the
             // click before.
             ChooseKey("Name");
         },
         "No entry is chosen"},
        {"untypable characters",
         [&] {
             // The third row holds "Chloé", so one character the sender can't type is enough to
             // refuse the whole row, with none of its other cells typed.
             recorder->SetUntypable(QStringLiteral("é"));
             Browse(Fixture("id_first.xlsx"));
             ClickEntry(2);
         },
         "id_first.xlsx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        c.arrange();
        ASSERT_TRUE(window.cmdUpload->isEnabled());
        Start();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].owner, &window);
        EXPECT_TRUE(messages[0].text.contains(c.says)) << messages[0].text.toStdString();
        EXPECT_TRUE(Typed().isEmpty());
        EXPECT_FALSE(window.lblStatus->isVisible());
        EXPECT_TRUE(window.cmdUpload->isEnabled());
    }
}

// The list still shows the previous workbook while the new one's column names are read: a run started
// then must not look the old entry up in the new workbook.
TEST_F(Workflow, NoRunStartsWhileANewWorkbookIsBeingRead) {
    Browse(Fixture("no_id.xlsx"));
    ChooseKey("Name");
    ClickEntry(0);
    dialogAnswer = Fixture("id_first.xlsx");
    // The plain click is used instead of Browse(), which would wait for the read to finish. The
    // assertion below makes sure that the start really falls into the time of reading.
    window.cmdBrowseExcel->click();
    ASSERT_TRUE(window.Filling());
    window.cmdUpload->click();
    WaitForFills();
    EXPECT_TRUE(Typed().isEmpty()) << Typed().toStdString();
    // The refusal comes before the row is handed to the sender, not just before the first
    // keystroke.
    EXPECT_TRUE(recorder->PreparedRows().isEmpty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(LastMessage().contains("id_first.xlsx")) << LastMessage().toStdString();
    EXPECT_TRUE(window.cmdUpload->isEnabled()) << "nothing typed: ready to start again";
}

TEST_F(Workflow, NothingIsTypedIntoTheToolsOwnWindow) {
    Browse(Fixture("id_first.xlsx"));
    ClickEntry(0);
    // The recorder now reports the tool's own window as the focused one, as if the user had not
    // clicked into the form during the countdown.
    recorder->SetFocusedWindow(static_cast<WindowId>(window.winId()));
    Start();
    EXPECT_TRUE(Typed().isEmpty());
    EXPECT_TRUE(LastMessage().contains("click into the first field")) << LastMessage().toStdString();
    EXPECT_FALSE(window.lblStatus->isVisible());
    EXPECT_TRUE(window.cmdUpload->isEnabled()) << "nothing typed: ready to start again";
}

TEST_F(Workflow, TheRunStopsWhenTheFocusLeavesTheFormAndSaysHowFarItGot) {
    Browse(Fixture("id_first.xlsx"));
    ClickEntry(0);
    // Browsing leaves ">>" enabled, so it is disabled here to show that a run cut short doesn't
    // enable it.
    window.cmdNext->setEnabled(false); // as after a ">>"
    recorder->SetFocusedWindow(4242);
    int sent = 0;
    QObject::connect(recorder, &KeySender::AllSent, &window, [&] {
        // AllSent comes once for each cell with its Tab. Moving the focus at the second signal
        // means that the third cell finds another window and must not be typed.
        if (++sent == 2) {
            recorder->SetFocusedWindow(777);
        }
    });
    Start();
    EXPECT_EQ(Typed(), "Anna<Tab>Elm Street 1<Tab>");
    EXPECT_TRUE(LastMessage().contains("after 2 of the 5 cells")) << LastMessage().toStdString();
    EXPECT_TRUE(LastMessage().contains("id_first.xlsx"));
    EXPECT_FALSE(window.lblStatus->isVisible());
    EXPECT_FALSE(window.cmdNext->isEnabled()) << "the row was not typed whole";
}

// A sender whose worker met the failure before the window looked is idle with the failure still on its
// way: the run waits for it and counts only the cells that went out.
TEST_F(Workflow, AFailureStillOnItsWayIsWaitedForAndCountsOnlyTheCellsTyped) {
    Browse(Fixture("id_first.xlsx"));
    ClickEntry(0);
    int sent = 0;
    // The failure is armed after the second cell, so it hits the third. That cell has been handed
    // over but hasn't gone out, and the message must say 2, not 3.
    QObject::connect(recorder, &KeySender::AllSent, &window, [&] {
        if (++sent == 2) {
            recorder->FailNextSequenceAhead("Typing stopped: Windows refused the keystrokes.");
        }
    });
    Start();
    EXPECT_EQ(Typed(), "Anna<Tab>Elm Street 1<Tab>");
    EXPECT_TRUE(LastMessage().contains("refused the keystrokes")) << LastMessage().toStdString();
    EXPECT_TRUE(LastMessage().contains("after 2 of the 5 cells")) << LastMessage().toStdString();
}

// Stopped before the first cell went out (a key held down at the end of the countdown, say): the row is
// untouched, so the user may start again at once.
TEST_F(Workflow, ARunThatStopsBeforeItsFirstCellCanBeStartedAgain) {
    Browse(Fixture("id_first.xlsx"));
    ClickEntry(0);
    recorder->FailNextSequence("Typing stopped: Shift stayed held down for 5 seconds.");
    Start();
    EXPECT_TRUE(Typed().isEmpty()) << Typed().toStdString();
    EXPECT_TRUE(LastMessage().contains("Shift stayed held down")) << LastMessage().toStdString();
    EXPECT_TRUE(LastMessage().contains("id_first.xlsx"));
    EXPECT_FALSE(window.lblStatus->isVisible());
    EXPECT_TRUE(window.cmdUpload->isEnabled());

    // The same entry is started again without a new click, which works because a run that typed
    // nothing leaves the start button enabled. The failure was for one sequence, so this time the
    // whole row goes out.
    Start();
    EXPECT_EQ(Typed(), AnnaRow);
}

TEST_F(Workflow, EachPauseReadsTheDelayChoiceAnewAndStartsOnceTheTabHasGone) {
    Browse(Fixture("id_first.xlsx"));
    ClickEntry(0);
    window.cmbDelay->SetText("5");
    int ticks = 0;
    std::vector<int> sentAt;
    QObject::connect(window.Timer2, &QTimer::timeout, &window, [&] {
        ++ticks;
        // Two cells have gone out at this point, so the change falls into the second pause. That
        // pause keeps its 5 ticks, and the new value counts from the third on.
        if (sentAt.size() == 2 && window.cmbDelay->Text() == "5") {
            window.cmbDelay->SetText("10"); // during the second pause
        }
    });
    QObject::connect(recorder, &KeySender::AllSent, &window, [&] { sentAt.push_back(ticks); });
    Start();
    ASSERT_EQ(sentAt.size(), 5u);
    // The end of the run is added as a sixth point, because a pause also follows the last cell.
    // This gives five pauses from five cells.
    sentAt.push_back(ticks);
    std::vector<int> pauses;
    for (size_t i = 1; i < sentAt.size(); ++i) {
        pauses.push_back(sentAt[i] - sentAt[i - 1]);
    }
    EXPECT_EQ(sentAt[0], 300);
    EXPECT_EQ(pauses, (std::vector<int>{5, 5, 10, 10, 10}));
}

TEST_F(Workflow, NoSecondRunStartsWhileOneIsUnderWay) {
    Browse(Fixture("id_first.xlsx"));
    ClickEntry(0);
    bool uploadDuringRun = true;
    // Tick 50 lies within the countdown of 300 ticks, before anything is typed. Anna's row must
    // still be typed after another entry is clicked and the list refilled, so the run may not look
    // at the list again.
    AtTick(50, [&] {
        ClickEntry(1);
        uploadDuringRun = window.cmdUpload->isEnabled();
        window.cmdUpload->setEnabled(true); // even forced, the button starts nothing
        window.cmdUpload->click();
        ChooseKey("Name"); // a refill during the run cannot break it
    });
    Start();
    EXPECT_FALSE(uploadDuringRun);
    EXPECT_EQ(recorder->PreparedRows().size(), 1);
    EXPECT_EQ(Typed(), AnnaRow);
    EXPECT_EQ(Entries(), QStringList({"Anna", "Bruno", "Chloé", "Dmitri"}));
    // A run left alone ends with the start button disabled; the click on an entry during this one
    // changes that.
    EXPECT_TRUE(window.cmdUpload->isEnabled()) << "the entry chosen during the run counts afterwards";
}

TEST_F(Workflow, ClosingDuringARunTypesNothingMore) {
    Browse(Fixture("id_first.xlsx"));
    struct Case {
        int closeAtTick;
        QString typed;
    };
    // The countdown is 300 ticks, each pause 1.
    const Case cases[] = {{150, ""}, {302, "Anna<Tab>Elm Street 1<Tab>"}};
    // Closing at tick 150 falls into the countdown, so nothing is typed. At tick 302 two cells are
    // out and the third must not follow.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closeAtTick);
        // Each case closes its window, so it gets one of its own and the fixture's window stays
        // open. The workbook path and the column name are set directly, without the dialog, and
        // choosing "ID" starts the fill.
        frmQuenlo other;
        other.Timer2->setInterval(1);
        auto sender = std::make_unique<KeySenderRecording>();
        KeySenderRecording* rec = sender.get();
        other.SetKeySender(std::move(sender));
        other.SetMessageRunner([this](QWidget* owner, const QString&, const QString& text) {
            messages.push_back({owner, text});
        });
        other.Workbook.WorkbookPath = Fixture("id_first.xlsx");
        other.cmbDelay->SetText("1");
        other.show();
        other.cmbFields->addItems({"ID"});
        other.cmbFields->SetText("ID");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !other.Filling(); }, 10000));
        other.lstEntryNo->SetListIndex(0);
        auto count = std::make_shared<int>(0);
        QObject::connect(other.Timer2, &QTimer::timeout, &other, [&, count] {
            if (++*count == c.closeAtTick) {
                other.close();
            }
        });
        messages.clear();
        other.cmdUpload->click();
        // The click returns after the run is over, since the closing happens at a tick within it.
        EXPECT_TRUE(other.Closing());
        // With ticks 1 ms apart, 50 ms is ample time for a keystroke or message that came after
        // the close to show up.
        QTest::qWait(50);
        EXPECT_EQ(rec->Transcript().join(QString()), c.typed);
        EXPECT_TRUE(messages.empty());
    }
}

} // namespace
} // namespace quenlo
