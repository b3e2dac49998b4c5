// The port-0 boxes and the port-2 query against the recording port library: which calls the
// handlers make, in which order, and what the window shows.
#include "GuiTest.h"
#include "Unit1.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Calls = std::vector<std::string>;

// The frame that sets port 0: two fixed bytes, then the value in decimal. SetFrame(161) gives
// "SENDBYTE 170", "SENDBYTE 85", "SENDBYTE 161".
Calls SetFrame(int value)
{
    return {"SENDBYTE 170", "SENDBYTE 85", "SENDBYTE " + std::to_string(value)};
}

// Tests compare this whole list in order, so the time-out has to come before the bytes and one
// query makes exactly one read.
const Calls QueryCalls = {"TIMEOUT 100", "SENDBYTE 170", "SENDBYTE 88", "READBYTE"};

class Handlers : public WindowTest
{
protected:
    void SetUp() override
    {
        recording.Reset();
        WindowTest::SetUp();
    }

    // Empties the recording once the port is open, so a test's expected list starts after the
    // calls that opening makes. It has to return void, because the ASSERT macros leave the
    // function with a bare return.
    void Open()
    {
        ASSERT_TRUE(ClickOpen().empty());
        ASSERT_EQ(form->B_open->Caption(), says::Open);
        recording.Reset();
    }

    static void Click(const TWinControl* control)
    {
        QTest::mouseClick(Widget(control), Qt::LeftButton);
    }
    TCheckBox* Port0(int line) const { return Box(0, line); }
    TCheckBox* Port2(int line) const { return Box(2, line); }
    // Finds a box by its name in the form; the cast gives null if the control found is not a
    // TCheckBox.
    TCheckBox* Box(int port, int line) const
    {
        return dynamic_cast<TCheckBox*>(FindControl(*form, BoxName(port, line).toStdString()));
    }
    static QString BoxName(int port, int line)
    {
        // BoxName(2, 5) gives "CB_Port2_5".
        return QString("CB_Port%1_%2").arg(port).arg(line);
    }

    Recording recording;
};

TEST_F(Handlers, Port0BoxesComposeShowAndSendTheValue)
{
    Open();
    struct Step
    {
        std::vector<int> clicks; // lines whose box is clicked, in order
        const char* shown;
        std::vector<int> frames; // the value of each set-port-0 frame sent
    };
    const std::vector<int> allLines = {0, 1, 2, 3, 4, 5, 6, 7};
    const Step steps[] = {
        {{0}, "1", {1}},
        {{3}, "9", {9}},
        {{0, 3}, "0", {8, 0}},
        {allLines, "255", {1, 3, 7, 15, 31, 63, 127, 255}},
        {allLines, "0", {254, 252, 248, 240, 224, 192, 128, 0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shown);
        recording.Reset();
        for (int line : step.clicks)
            Click(Port0(line));
        EXPECT_EQ(form->E_port0->Text(), step.shown);
        EXPECT_EQ(Port0Value, QString(step.shown).toInt());
        // Flattens the row's values into single calls, three for each click: {8, 0} becomes six
        // entries.
        Calls sent;
        for (int value : step.frames)
            for (const auto& call : SetFrame(value))
                sent.push_back(call);
        EXPECT_EQ(recording.Calls(), sent);
    }
}

TEST_F(Handlers, Port0WhileClosedOnlyShowsTheValue)
{
    Click(Port0(5));
    Click(Port0(7));
    EXPECT_EQ(form->E_port0->Text(), "160");
    EXPECT_TRUE(recording.Calls().empty());

    // The board learns the value only at the next click after opening.
    Open();
    EXPECT_TRUE(recording.Calls().empty());
    // The click sends the full value, 160 + 1 = 161, so the bits ticked while the port was closed
    // go out with it.
    Click(Port0(0));
    EXPECT_EQ(recording.Calls(), SetFrame(161));
}

TEST_F(Handlers, TypedTextIsOverwrittenAtTheNextClick)
{
    Click(Port0(1));
    auto* edit = qobject_cast<QLineEdit*>(Widget(form->E_port0));
    edit->setFocus();
    // With the old text selected, the typed digits replace it instead of joining the "2" already
    // shown.
    edit->selectAll();
    QTest::keyClicks(edit, "77");
    EXPECT_EQ(form->E_port0->Text(), "77");
    Click(Port0(2));
    // The new value is 2 + 4 = 6, composed without regard to the typed 77.
    EXPECT_EQ(form->E_port0->Text(), "6");
}

TEST_F(Handlers, QueryShowsTheReplyInAllEightBoxes)
{
    Open();
    // Boxes ticked by hand before the query, and the replies.
    const std::pair<std::vector<int>, int> rows[] = {
        {{0, 1, 6}, 0x00}, {{}, 0xFF}, {{3}, 0x81}, {{1, 2}, 0x05}, {{}, 0x1A5},
    };
    for (const auto& [ticked, reply] : rows) {
        SCOPED_TRACE(reply);
        // A click toggles, so every box is first cleared to make the clicks below tick exactly the
        // listed lines.
        for (int line = 0; line < 8; ++line)
            Port2(line)->SetChecked(false);
        for (int line : ticked)
            Click(Port2(line));
        recording.Reset();
        recording.QueueReply(reply);
        EXPECT_TRUE(Query().empty());
        EXPECT_EQ(recording.Calls(), QueryCalls);
        EXPECT_EQ(Port2Shown(), reply & 0xFF);
    }
    // Clicking the port-2 boxes sent nothing of their own.
    recording.Reset();
    Click(Port2(4));
    EXPECT_TRUE(recording.Calls().empty());
}

TEST_F(Handlers, QuerySetsTheTimeOutEveryTime)
{
    Open();
    recording.QueueReply(1);
    recording.QueueReply(2);
    Query();
    Query();
    Calls twice = QueryCalls;
    twice.insert(twice.end(), QueryCalls.begin(), QueryCalls.end());
    // The second query must repeat the time-out and both bytes, and the boxes end on the second
    // reply, 2.
    EXPECT_EQ(recording.Calls(), twice);
    EXPECT_EQ(Port2Shown(), 2);
}

TEST_F(Handlers, QueryWithoutReplyOrWithAFailureChangesNothing)
{
    Open();
    Click(Port2(2));
    Click(Port2(5));
    const std::uint8_t before = Port2Shown();

    recording.QueueReply(-1);
    const auto shown = Query();
    // Stops the test here if no message came, since the lines below index shown[0].
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, says::NoReply);
    EXPECT_EQ(shown[0].caption, says::MessageCaption);
    EXPECT_EQ(shown[0].buttons.size(), 1);
    EXPECT_EQ(shown[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(shown[0].owner, Widget(form.get()));
    EXPECT_EQ(Port2Shown(), before);
    EXPECT_EQ(form->B_open->Caption(), says::Open);

    // Replies below -1 bring no message, unlike -1 itself, though the four query calls are still
    // made and the boxes stay as they were.
    for (int below : {-2, -1000}) {
        recording.Reset();
        recording.QueueReply(below);
        EXPECT_TRUE(Query().empty());
        EXPECT_EQ(recording.Calls(), QueryCalls);
        EXPECT_EQ(Port2Shown(), before);
    }
}

TEST_F(Handlers, QueryWhileClosedSendsNothing)
{
    Click(Port2(1));
    const auto shown = Query();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, says::NotOpen);
    EXPECT_EQ(shown[0].caption, says::MessageCaption);
    EXPECT_EQ(shown[0].owner, Widget(form.get()));
    EXPECT_TRUE(recording.Calls().empty());
    EXPECT_EQ(Port2Shown(), 0x02);
}

} // namespace
