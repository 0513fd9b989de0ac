// The command line of a start that hands a command to the running instance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app/instance_command.h"

namespace perdurix {
namespace {

using Arguments = std::vector<std::string>;

TEST(InstanceCommand, TheFourCommandsInAnyCase) {
    struct Case {
        Arguments Line;
        TInstanceCommand Command;
    };
    const Case cases[] = {
        {{"/check"}, {TInstanceCommandKind::Check, 0}},
        {{"/CHECK"}, {TInstanceCommandKind::Check, 0}},
        {{"/Resume"}, {TInstanceCommandKind::Resume, 0}},
        {{"/exit"}, {TInstanceCommandKind::Exit, 0}},
        {{"/pause", "15"}, {TInstanceCommandKind::Pause, 15}},
        {{"/PAUSE", "1"}, {TInstanceCommandKind::Pause, 1}},
        {{"/pause", "1440"}, {TInstanceCommandKind::Pause, 1440}},
        {{"/pause", "007"}, {TInstanceCommandKind::Pause, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line.front());
        const TCommandLine parsed = ParseCommandLine(c.Line);
        ASSERT_TRUE(std::holds_alternative<TInstanceCommand>(parsed));
        EXPECT_EQ(std::get<TInstanceCommand>(parsed), c.Command);
        // What goes to the instance reads back as the same command.
        EXPECT_EQ(std::get<TInstanceCommand>(ParseCommandLine(CommandArguments(c.Command))), c.Command);
    }
    EXPECT_EQ(CommandText({TInstanceCommandKind::Pause, 15}), "/pause 15");
    EXPECT_EQ(CommandText({TInstanceCommandKind::Exit, 0}), "/exit");
}

TEST(InstanceCommand, ACommandWordWithWrongArgumentsIsABadCommand) {
    const Arguments bad[] = {
        {"/pause"},          {"/pause", "0"},           {"/pause", "1441"},   {"/pause", "-5"},
        {"/pause", "+5"},    {"/pause", "5m"},          {"/pause", ""},       {"/pause", " 5"},
        {"/pause", "0x10"},  {"/pause", "99999999999"}, {"/pause", "5", "6"}, {"/check", "now"},
        {"/exit", "/check"}, {"/resume", "5"},
    };
    for (const Arguments& line : bad) {
        SCOPED_TRACE(line.front() + (line.size() > 1 ? " " + line[1] : ""));
        EXPECT_TRUE(std::holds_alternative<TBadCommand>(ParseCommandLine(line)));
    }
}

// Every start that is not one of the four commands is a start of the program, as before.
TEST(InstanceCommand, OtherStartsAreNoCommands) {
    const Arguments starts[] = {
        {},        {"/auto"},  {"/afterreset"}, {"/checknow"},
        {"check"}, {"-check"}, {"/ check"},     {"/auto", "/check"},
    };
    for (const Arguments& line : starts) {
        EXPECT_TRUE(std::holds_alternative<TNotACommand>(ParseCommandLine(line)))
            << (line.empty() ? "(nothing)" : line.front());
    }
}

TEST(InstanceCommand, ExitIsRefusedUnderDisableExitAndNothingElseIs) {
    TPolicies locked;
    locked.DisableExit = true;
    TPolicies open;
    open.DisableExit = false;
    for (const TInstanceCommand& command :
         {TInstanceCommand{TInstanceCommandKind::Check, 0}, TInstanceCommand{TInstanceCommandKind::Pause, 5},
          TInstanceCommand{TInstanceCommandKind::Resume, 0}}) {
        EXPECT_EQ(PolicyAnswer(command, locked), TCommandAnswer::Taken);
    }
    const TInstanceCommand exit{TInstanceCommandKind::Exit, 0};
    EXPECT_EQ(PolicyAnswer(exit, locked), TCommandAnswer::Refused);
    EXPECT_EQ(PolicyAnswer(exit, open), TCommandAnswer::Taken);
    EXPECT_EQ(PolicyAnswer(exit, TPolicies{}), TCommandAnswer::Taken);
    EXPECT_EQ(ExitCodeOf(TCommandAnswer::Taken), 0);
    EXPECT_EQ(ExitCodeOf(TCommandAnswer::Refused), 3);
}

}  // namespace
}  // namespace perdurix
