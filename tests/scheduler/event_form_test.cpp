/*
 * Checks the event dialog's helpers. durationFromText turns the typed minutes into an int, and
 * checkEventForm reports the first problem it finds in the fields, with eventFormProblemText
 * giving that problem's message.
 */
#include "scheduler/event_form.h"

#include <gtest/gtest.h>

namespace lirevo {
namespace {

// Leading zeros are dropped. Empty text reads as 0, and so does any number that does not fit an
// int, even one past the largest int value.
TEST(EventForm, DurationReadAsUnsignedAndZeroBeyondInt) {
    const struct {
        const char* text;
        int minutes;
    } cases[] = {
        {"", 0},
        {"0", 0},
        {"30", 30},
        {"0045", 45},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"99999999999999999999999", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(durationFromText(c.text), c.minutes);
    }
}

// An empty name is reported before anything else. With source type 1 only the station flag
// matters, and the path is ignored. With source type 0 only the file path matters.
TEST(EventForm, ProblemsInTheDialogsOrder) {
    const struct {
        EventFormFields fields;
        EventFormProblem problem;
    } cases[] = {
        {{"", 1, false, ""}, EventFormProblem::NoName},
        {{"News", 1, false, "/a.ogg"}, EventFormProblem::NoStation},
        {{"News", 1, true, ""}, EventFormProblem::None},
        {{"News", 0, true, ""}, EventFormProblem::NoFile},
        {{"News", 0, false, "/a.ogg"}, EventFormProblem::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.name + " " + std::to_string(c.fields.sourceType));
        EXPECT_EQ(checkEventForm(c.fields), c.problem);
    }
    EXPECT_STREQ(eventFormProblemText(EventFormProblem::NoStation), "Please select a radio station.");
}

}  // namespace
}  // namespace lirevo
