// Message boxes: the unattended answer queue, the log, and boxes that fail
// to appear.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "machine_folder.h"
#include "one_line.h"
#include "platform.h"

namespace {

// Standard input away from any terminal, so that no box is drawn.
class MessageBoxTest : public SandboxTest {
protected:
    // Keeps a duplicate of descriptor 0, then puts /dev/null in its place. The extra descriptor
    // can be closed at once because dup2 made a second reference to the same open file.
    void SetUp() override {
        savedInput = dup(0);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        close(null);
    }
    // Standard input is restored for the tests that follow in this process. The base version is
    // called explicitly because this one overrides it, and it holds the check for open handles.
    void TearDown() override {
        dup2(savedInput, 0);
        close(savedInput);
        SandboxTest::TearDown();
    }
    int savedInput = -1;
};

// The three styles differ in their refusing answer: No here, Cancel for the next, and OK for the
// last, which has no other button.
const uint32_t kQuestion = OS_MB_ICONQUESTION | OS_MB_YESNO;
const uint32_t kOkCancel = OS_MB_ICONWARNING | OS_MB_OKCANCEL;
const uint32_t kError = OS_MB_ICONERROR | OS_MB_OK;

// Follows one queue through seven boxes, so each expectation depends on what the earlier boxes
// took.
TEST_F(MessageBoxTest, AnswersComeFromTheQueueInOrder) {
    machine.write("messagebox.answers", "YES\n\n  no \r\ncancel\nOK\n");
    EXPECT_EQ(OsMessageBox(L"t", L"c", kQuestion), OS_IDYES);
    // An answer leaves the file as soon as it is used. The empty line stays until the next box,
    // which skips it and reads "  no \r" as No, without regard to blanks or case.
    EXPECT_EQ(machine.read("messagebox.answers"), "\n  no \r\ncancel\nOK\n");
    EXPECT_EQ(OsMessageBox(L"t", L"c", kQuestion), OS_IDNO);
    // A box with only an OK button is answered without the queue, so "cancel" is still there for
    // the box after it.
    EXPECT_EQ(OsMessageBox(L"t", L"c", kError), OS_IDOK);  // takes nothing
    EXPECT_EQ(OsMessageBox(L"t", L"c", kOkCancel), OS_IDCANCEL);
    EXPECT_EQ(OsMessageBox(L"t", L"c", kOkCancel), OS_IDOK);
    EXPECT_EQ(machine.read("messagebox.answers"), "");
    EXPECT_EQ(OsMessageBox(L"t", L"c", kOkCancel), 0);  // exhausted
    // A queue file that is present but empty still answers an OK box. With no queue file at all,
    // such a box fails with 0, as a later test shows.
    EXPECT_EQ(OsMessageBox(L"t", L"c", kError), OS_IDOK);
}

// One queued line, the buttons it meets and the result; 0 means that the box failed to appear.
struct AnswerCase {
    const char* queued;
    uint32_t style;
    int result;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << OneLine(c.queued) << " style " << c.style; }

class QueuedAnswer : public MessageBoxTest, public testing::WithParamInterface<AnswerCase> {};

// An answer for a button the box does not have gives 0, as do NONE and an unknown word. It is used
// up all the same, so later boxes stay in step with their lines. The last two rows show that case
// and a missing line end do not matter.
TEST_P(QueuedAnswer, MustFitTheButtons) {
    machine.write("messagebox.answers", GetParam().queued);
    EXPECT_EQ(OsMessageBox(L"t", L"c", GetParam().style), GetParam().result);
    EXPECT_EQ(machine.read("messagebox.answers"), "") << "the answer is taken either way";
}

INSTANTIATE_TEST_SUITE_P(Table, QueuedAnswer,
                         testing::Values(AnswerCase{"NONE\n", kQuestion, 0},
                                         AnswerCase{"NONE\n", kOkCancel, 0},
                                         AnswerCase{"YES\n", kOkCancel, 0},
                                         AnswerCase{"OK\n", kQuestion, 0},
                                         AnswerCase{"MAYBE\n", kQuestion, 0},
                                         AnswerCase{"Ok", kOkCancel, OS_IDOK},
                                         AnswerCase{"no", kQuestion, OS_IDNO}));

// Each box becomes one line of five fields split by tabs: title, text, icon, buttons and answer.
// Line ends, tabs and backslashes in the text are escaped, or they would break that layout.
TEST_F(MessageBoxTest, LogHoldsEachBoxEscapedInUtf8) {
    machine.write("messagebox.answers", "YES\n");
    OsMessageBox(L"Line one\nTab\there \\ back", L"Warning!", OS_MB_ICONWARNING | OS_MB_YESNO);
    // Covers UTF-8 sequences of two, three and four bytes.
    OsMessageBox(L"caf\u00e9 \u20ac \U0001F600", L"Finished", OS_MB_ICONINFORMATION | OS_MB_OK);
    // The first box used up the only answer, so this one is logged with NONE. Its empty title
    // still keeps its field.
    OsMessageBox(L"q", L"", OS_MB_ICONQUESTION | OS_MB_OKCANCEL);
    // A button style without a name in the log is written as its number, while the icon bits
    // beside it are still named.
    OsMessageBox(L"odd", L"x", 0x2 | 0x40);
    EXPECT_EQ(machine.read("messagebox.log"),
              "Warning!\tLine one\\nTab\\there \\\\ back\tWARNING\tYESNO\tYES\n"
              "Finished\tcaf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\tINFORMATION\tOK\tOK\n"
              "\tq\tQUESTION\tOKCANCEL\tNONE\n"
              "x\todd\tINFORMATION\t0x2\tNONE\n");
}

// A box that fails to appear is still logged, with NONE as its answer. The second call gives no
// button style and is logged as OK, yet it also returns 0 here.
TEST_F(MessageBoxTest, WithoutQueueOrTerminalTheBoxFailsToAppear) {
    EXPECT_EQ(OsMessageBox(L"Are you sure?", L"Confirm", kOkCancel), 0);
    EXPECT_EQ(OsMessageBox(L"Done", L"Finished", OS_MB_ICONINFORMATION), 0);
    EXPECT_EQ(machine.read("messagebox.log"),
              "Confirm\tAre you sure?\tWARNING\tOKCANCEL\tNONE\n"
              "Finished\tDone\tINFORMATION\tOK\tNONE\n");
}

// The fault strikes before the queue is read. The answer meant for this box is still there, and
// the next call takes it.
TEST_F(MessageBoxTest, FaultKeepsTheBoxAwayAndTheQueueWhole) {
    machine.write("messagebox.answers", "YES\n");
    machine.write("faults", "OsMessageBox 1\n");
    EXPECT_EQ(OsMessageBox(L"t", L"c", kQuestion), 0);
    EXPECT_EQ(machine.read("messagebox.answers"), "YES\n");
    EXPECT_EQ(OsMessageBox(L"t", L"c", kQuestion), OS_IDYES);
}

// The console closes while the box is on screen: nobody answers it, it ends
// as refused (OK where OK is the only button) and the queue stays whole.
TEST_F(MessageBoxTest, BoxOnScreenWhenTheConsoleClosesEndsRefused) {
    // Both answers would fit the first two boxes, so finding the file unchanged shows that they
    // were passed over and not merely rejected.
    machine.write("messagebox.answers", "YES\nOK\n");
    // The close comes at the first box, and the later boxes of the same process end refused as
    // well.
    machine.write("faults", "close 1\n");
    EXPECT_EQ(OsMessageBox(L"t", L"Question", kQuestion), OS_IDNO);
    EXPECT_EQ(OsMessageBox(L"t", L"Warning", kOkCancel), OS_IDCANCEL);
    EXPECT_EQ(OsMessageBox(L"t", L"Error", kError), OS_IDOK);
    EXPECT_EQ(machine.read("messagebox.answers"), "YES\nOK\n");
    EXPECT_EQ(machine.read("messagebox.log"),
              "Question\tt\tQUESTION\tYESNO\tNO\n"
              "Warning\tt\tWARNING\tOKCANCEL\tCANCEL\n"
              "Error\tt\tERROR\tOK\tOK\n");
}

// The number says which box the close meets. The first box takes its YES as usual; the second ends
// as No although a YES is waiting, and that line stays in the queue.
TEST_F(MessageBoxTest, CloseBeforeALaterBoxLeavesTheEarlierOneAnswered) {
    machine.write("messagebox.answers", "YES\nYES\n");
    machine.write("faults", "close 2\n");
    EXPECT_EQ(OsMessageBox(L"t", L"c", kQuestion), OS_IDYES);
    EXPECT_EQ(OsMessageBox(L"t", L"c", kQuestion), OS_IDNO);
    EXPECT_EQ(machine.read("messagebox.answers"), "YES\n");
}

}  // namespace
