// Dates through the registered built-ins, in UTC and in a zone with clock
// changes, against python's datetime, zoneinfo and time.strftime.
#include "LibraryFixture.h"

#include "stdlib/Dates.h"
#include "vm/VMHooks.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace dates_test {

namespace {

// Half a second as a fraction of a day. The expected day values below include it: 1 Jan 1970
// 00:00:00 UTC is 25569 + 0.5/86400.
constexpr double kHalfSecond = 0.5 / 86400;

// The zone used by the built-ins depends on two process-wide settings, the local/UTC switch and
// the TZ variable, so SetUp puts the switch on local time and TearDown restores both for the tests
// that follow.
class Dates : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // The python command gets the same locale, so that %c, %x and %X print alike on both
        // sides. It has to be set before setlocale, whose empty name reads the environment.
        setenv("LC_ALL", "C.UTF-8", 1);
        setlocale(LC_TIME, "");
        Date_SetLocalTimeZone(true);
    }
    void TearDown() override
    {
        Date_SetLocalTimeZone(true);
        unsetenv("TZ");
        tzset();
        LibraryTest::TearDown();
    }
    // Changing TZ alone is not enough: tzset makes the C library read it again.
    static void Zone(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }
    // The fields are taken as wall-clock time in the zone the switch selects at the time of the
    // call.
    static double Create(int y, int mo, int d, int h, int mi, int s)
    {
        return Number("date_create_datetime", {Real(y), Real(mo), Real(d), Real(h), Real(mi), Real(s)});
    }
};

// What python says of the times in a zone: one line per time.
std::vector<std::string> Python(const char* tz, const std::string& program)
{
    // The program stands between single quotes for the shell, so it must not contain one itself.
    // TZ is set for the child process only.
    const std::string command = "TZ=" + std::string(tz) + " LC_ALL=C.UTF-8 python3 -c '" + program + "'";
    std::vector<std::string> lines;
    FILE* p = popen(command.c_str(), "r");
    // An empty list makes the caller's size check fail with its hint about python3.
    if (!p) return lines;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        std::string l = line;
        if (!l.empty() && l.back() == '\n') l.pop_back();
        lines.push_back(l);
    }
    pclose(p);
    return lines;
}

// Around both of Berlin's 2024 clock changes, and some ordinary times.
const int64_t kTimes[] = {0, 1711846800 - 1, 1711846800, 1711846800 + 3600, 1729990800 - 1, 1729990800,
                          1729990800 + 3600, 1700000000, 951782400, 4102444799};

// The trailing comma this leaves is legal in a python list.
std::string TimesList()
{
    std::string list;
    for (int64_t t : kTimes) list += std::to_string(t) + ",";
    return list;
}

TEST_F(Dates, FieldsAndTextsMatchPythonInBothZones)
{
    // Python counts weekdays from Monday as 0, the built-in from Sunday as 0: a Sunday is 6 in
    // python, and (6 + 1) % 7 gives 0.
    const std::string program =
        "import time, datetime, zoneinfo, os\n"
        "z = zoneinfo.ZoneInfo(os.environ[\"TZ\"])\n"
        "for t in [" + TimesList() + "]:\n"
        "  d = datetime.datetime.fromtimestamp(t, z)\n"
        "  l = time.localtime(t)\n"
        "  print(d.year, d.month, d.day, d.hour, d.minute, d.second, (d.weekday() + 1) % 7, \"|\" + "
        "time.strftime(\"%c|%x|%X\", l))\n";
    for (const char* tz : {"UTC", "Europe/Berlin"}) {
        // SetUp left the switch on local time, so the built-ins follow TZ, and the UTC round is
        // local time in a zone without an offset.
        Zone(tz);
        const std::vector<std::string> expected = Python(tz, program);
        ASSERT_EQ(std::size(kTimes), expected.size()) << "python3 with zoneinfo is needed";
        for (size_t i = 0; i < std::size(kTimes); ++i) {
            const RValue date = Real(Date_FromTime(kTimes[i]));
            std::ostringstream got;
            // The names share the nine characters "date_get_", so f[9] is the first letter of the
            // field. Only the year begins with y, and it comes first, without a space before it.
            for (const char* f : {"date_get_year", "date_get_month", "date_get_day", "date_get_hour", "date_get_minute",
                                  "date_get_second", "date_get_weekday"})
                got << (f[9] == 'y' ? "" : " ") << Number(f, {date});
            // Shown puts the kind before the value, as in "string invalid time"; substr(7) drops
            // "string " and keeps the text.
            got << " |" << Shown("date_datetime_string", {date}).substr(7) << "|"
                << Shown("date_date_string", {date}).substr(7) << "|" << Shown("date_time_string", {date}).substr(7);
            EXPECT_EQ(expected[i], got.str()) << tz << " t=" << kTimes[i];
        }
    }
}

TEST_F(Dates, BuildingAndTheEarliestDates)
{
    const std::string invalid = "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect";
    Zone("UTC");
    // A value other than 0 or 1 still selects UTC and reads back as 1.
    Shown("date_set_timezone", {Real(5)});
    EXPECT_EQ(1.0, Number("date_get_timezone"));
    const double epoch = Create(1970, 1, 1, 0, 0, 0);
    EXPECT_EQ(25569 + kHalfSecond, epoch);
    EXPECT_EQ(0.0, Number("date_get_hour", {Real(epoch)}));
    EXPECT_NE(std::string::npos, Raised("date_create_datetime", {Real(1969), Real(12), Real(31), Real(23), Real(0), Real(0)}).find(invalid));
    EXPECT_NE(std::string::npos, Raised("date_create_datetime", {Real(1800), Real(1), Real(1), Real(0), Real(0), Real(0)}).find(invalid));
    // One day before the epoch does not give 25568: the expected value is that of second -1 with
    // the half second added, 25569 + (-1 + 0.5) / 86400.
    EXPECT_EQ(25569 - kHalfSecond, Number("date_inc_day", {Real(epoch), Real(-1)}));
    // Day 20000 lies before day 25569, the start of 1970. The year length falls back to 365 and
    // the text to "invalid time".
    EXPECT_EQ(365.0, Number("date_days_in_year", {Real(20000)}));
    EXPECT_EQ("string invalid time", Shown("date_datetime_string", {Real(20000)}));

    Zone("Europe/Berlin");
    Shown("date_set_timezone", {Real(0)});
    EXPECT_EQ(0.0, Number("date_get_timezone"));
    // Half past midnight in Berlin is 23:30 UTC on 31 Dec 1969, so a date in 1970 by its fields is
    // still too early.
    EXPECT_NE(std::string::npos, Raised("date_create_datetime", {Real(1970), Real(1), Real(1), Real(0), Real(30), Real(0)}).find(invalid));
    // Berlin's spring change: 02:30 does not exist and normalises forward.
    EXPECT_EQ(Date_FromTime(1711846800 + 1800), Create(2024, 3, 31, 2, 30, 0));
    // 1700000000 is 22:13:20 UTC, and Berlin is one hour ahead in November.
    EXPECT_EQ(Date_FromTime(1700000000), Create(2023, 11, 14, 23, 13, 20));
}

TEST_F(Dates, CalendarRules)
{
    Zone("UTC");
    Shown("date_set_timezone", {Real(1)});
    struct Case {
        const char* name;
        std::vector<RValue> args;
        double expected;
    };
    const double jan31of2023 = Create(2023, 1, 31, 12, 0, 0), jan31of2024 = Create(2024, 1, 31, 12, 0, 0);
    const double morning = Create(2024, 5, 9, 8, 0, 0), evening = Create(2024, 5, 9, 20, 0, 0);
    // Weeks begin on Sunday: 6 Jan 2024 is a Saturday in week 0 and the next day starts week 1.
    // Days of the year count from 1 but hours and minutes from 0, so 05:00 on 1 Jan is hour 5 and
    // minute 300. A span has no sign: 08:00 and 20:00 are 0.5 days apart in either order.
    const Case cases[] = {
        {"date_valid_datetime", {Real(2023), Real(2), Real(29), Real(0), Real(0), Real(0)}, 0},
        {"date_valid_datetime", {Real(2024), Real(2), Real(29), Real(0), Real(0), Real(0)}, 1},
        {"date_valid_datetime", {Real(1969), Real(5), Real(5), Real(0), Real(0), Real(0)}, 0},
        {"date_get_week", {Real(Create(2024, 1, 6, 12, 0, 0))}, 0},
        {"date_get_week", {Real(Create(2024, 1, 7, 12, 0, 0))}, 1},
        {"date_get_day_of_year", {Real(Create(2024, 1, 1, 5, 0, 0))}, 1},
        {"date_get_hour_of_year", {Real(Create(2024, 1, 1, 5, 0, 0))}, 5},
        {"date_get_minute_of_year", {Real(Create(2024, 1, 1, 5, 0, 0))}, 300},
        {"date_compare_date", {Real(morning), Real(evening)}, 0},
        {"date_compare_datetime", {Real(morning), Real(evening)}, -1},
        {"date_compare_time", {Real(evening), Real(morning)}, 1},
        {"date_day_span", {Real(evening), Real(morning)}, 0.5},
        {"date_day_span", {Real(morning), Real(evening)}, 0.5},
        {"date_days_in_month", {Real(jan31of2024 + 20)}, 29},
        {"date_leap_year", {Real(jan31of2023)}, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.expected, Number(c.name, c.args), 1e-9) << c.name;
    // The day is kept and the overflow runs into the next month: 31 Feb 2023 is three days past
    // the 28th, so 3 March. In 2024 February has 29 days, which gives 2 March.
    EXPECT_EQ(Create(2023, 3, 3, 12, 0, 0), Number("date_inc_month", {Real(jan31of2023), Real(1)}));
    EXPECT_EQ(Create(2024, 3, 2, 12, 0, 0), Number("date_inc_month", {Real(jan31of2024), Real(1)}));
    EXPECT_EQ(Create(2024, 5, 9, 0, 0, 0), Number("date_date_of", {Real(evening)}));
    // The time alone is placed on 1 Jan 1970, so it remains a valid date.
    EXPECT_EQ(Create(1970, 1, 1, 20, 0, 0), Number("date_time_of", {Real(evening)}));
    EXPECT_EQ(1.0, Number("date_is_today", {Real(Number("date_current_datetime"))}));
}

TEST_F(Dates, TheVMsDateVariablesFollowTheSwitch)
{
    // Connects the VM's question to the switch of the built-ins. Both settings are checked, since
    // one answer alone could be a default.
    Date_InstallHooks();
    Shown("date_set_timezone", {Real(1)});
    EXPECT_FALSE(VM_DateIsLocalTimeZone());
    Shown("date_set_timezone", {Real(0)});
    EXPECT_TRUE(VM_DateIsLocalTimeZone());
    VM_ResetHooks();
}

}  // namespace

}  // namespace dates_test
