/*
 * Provides the date built-ins, with a date held as a real number of days whose fraction is the
 * time of day. Calendar work follows one path: BreakDown turns a date into tm fields, a handler
 * reads or changes them, and BuildUp with Date_FromTime makes a date again. The flag g_localTime
 * picks local time or UTC for both directions, so the same date shows other fields after it
 * changes. Spans and the comparisons of whole dates work on the numbers alone and ignore the flag.
 */
#include "stdlib/Dates.h"

#include "core/Error.h"
#include "core/RValue.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"
#include "vm/VMHooks.h"

#include <cmath>
#include <ctime>

namespace {

bool g_localTime = true;

constexpr double kEpochDay = 25569.0;
constexpr double kSecondsPerDay = 86400.0;
constexpr int32_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr double kFailedDate = -1.0;

int32_t DaysInMonth(int32_t year, int32_t month0)
{
    return month0 == 1 && Date_IsLeapYear(year) ? 29 : kDaysInMonth[month0];
}

// The calendar fields of a date in the current mode; false when it does not
// convert.
bool BreakDown(double date, tm* out)
{
    // Date_ToTime answers -1 for a value out of range, so this one test refuses both those and
    // dates before 1970. Callers must not read the fields after false, as they may be unset.
    const time_t t = static_cast<time_t>(Date_ToTime(date));
    if (t < 0) return false;
    return (g_localTime ? localtime_r(&t, out) : gmtime_r(&t, out)) != nullptr;
}

// The calendar time of the fields in the current mode; -1 when they do not
// convert (anything before 1970 included).
int64_t BuildUp(tm* fields)
{
    // Lets the platform work out daylight saving for the new fields; a flag left over from
    // BreakDown could shift a date moved between summer and winter by an hour.
    fields->tm_isdst = -1;
    const time_t t = g_localTime ? mktime(fields) : timegm(fields);
    return t < 0 ? -1 : static_cast<int64_t>(t);
}

int32_t SecondsIntoYear(const tm& f, int32_t dayOffset)
{
    // With dayOffset 1 the day part counts from 1, so 1 January gives day 1; with 0 the result is
    // the time passed since the year began.
    return Date_SecondsIntoYear(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday + dayOffset, f.tm_hour, f.tm_min, f.tm_sec);
}

void F_DateCurrentDatetime(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Result_Real(result, Date_FromTime(static_cast<int64_t>(time(nullptr))));
}

void F_DateCreateDatetime(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    tm f = {};
    f.tm_year = QZGI32(args, 0) - 1900;
    // Years before 1900 are taken as 1900. The other fields may be out of range and are
    // normalised: month 13 rolls over into January of the next year.
    if (f.tm_year < 0) f.tm_year = 0;
    f.tm_mon = QZGI32(args, 1) - 1;
    f.tm_mday = QZGI32(args, 2);
    f.tm_hour = QZGI32(args, 3);
    f.tm_min = QZGI32(args, 4);
    f.tm_sec = QZGI32(args, 5);
    const int64_t t = BuildUp(&f);
    Result_Real(result, Date_FromTime(t));
    if (t < 0) Error_Raise("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
}

void F_DateValidDatetime(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t year = QZGI32(args, 0), month = QZGI32(args, 1), day = QZGI32(args, 2);
    const int32_t hour = QZGI32(args, 3), minute = QZGI32(args, 4), second = QZGI32(args, 5);
    // The month is tested before DaysInMonth is called, which keeps the table index within 0 to
    // 11.
    const bool valid = year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month - 1) &&
                       hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
    Result_Real(result, valid ? 1.0 : 0.0);
}

// date_inc_*: one field grows and the platform normalises the rest. The
// rebuilt time is not checked, so a result before 1970 reads as t = -1.
template <int tm::*Field, int Scale>
void DateInc(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    tm f;
    const int32_t amount = QZGI32(args, 1);
    if (!BreakDown(QZGR(args, 0), &f)) {
        Result_Real(result, kFailedDate);
        return;
    }
    // The field may leave its range and BuildUp sorts it out: 31 January plus one month is 31
    // February, which becomes 3 March, or 2 March in a leap year.
    f.*Field += amount * Scale;
    Result_Real(result, Date_FromTime(BuildUp(&f)));
}

// date_get_*: a value read from the fields, or the failure value.
template <double (*Read)(const tm&), int Failure>
void DateGet(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    tm f;
    Result_Real(result, BreakDown(QZGR(args, 0), &f) ? Read(f) : Failure);
}

double Year(const tm& f) { return f.tm_year + 1900; }
double Month(const tm& f) { return f.tm_mon + 1; }
double Day(const tm& f) { return f.tm_mday; }
double Hour(const tm& f) { return f.tm_hour; }
double Minute(const tm& f) { return f.tm_min; }
double Second(const tm& f) { return f.tm_sec; }
double Weekday(const tm& f) { return f.tm_wday; }
// Whole weeks in the 1-based day of the year, so 1 to 6 January give 0 and 7 January gives 1; the
// weekday plays no part.
double Week(const tm& f) { return (SecondsIntoYear(f, 1) / 86400) / 7; }
double DayOfYear(const tm& f) { return SecondsIntoYear(f, 1) / 86400; }
double HourOfYear(const tm& f) { return SecondsIntoYear(f, 0) / 3600; }
double MinuteOfYear(const tm& f) { return SecondsIntoYear(f, 0) / 60; }
double SecondOfYear(const tm& f) { return SecondsIntoYear(f, 0); }
double DaysInMonthOf(const tm& f) { return DaysInMonth(f.tm_year + 1900, f.tm_mon); }
double DaysInYear(const tm& f) { return Date_IsLeapYear(f.tm_year + 1900) ? 366 : 365; }
double LeapYear(const tm& f) { return Date_IsLeapYear(f.tm_year + 1900) ? 1 : 0; }

// The spans: |date1 - date2| times the factor of the unit.
enum SpanUnit { kYears, kMonths, kWeeks, kDays, kHours, kMinutes, kSeconds };
// Indexed by SpanUnit, so the order must match. A year counts as 365.25 days and a month as a
// twelfth of that, so 365 days span about 0.9993 years.
constexpr double kSpanFactors[] = {0.0027378507871321013, 0.03285420944558522, 0.14285714285714285, 1.0,
                                   24.0, 1440.0, 86400.0};

template <SpanUnit Unit>
void DateSpan(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const double a = QZGR(args, 0);
    Result_Real(result, std::fabs((a - QZGR(args, 1)) * kSpanFactors[Unit]));
}

double Compare(double a, double b) { return a == b ? 0.0 : a < b ? -1.0 : 1.0; }

void F_DateCompareDatetime(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const double a = QZGR(args, 0);
    Result_Real(result, Compare(a, QZGR(args, 1)));
}

void F_DateCompareDate(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Both dates are read as integers, so day numbers are compared without a calendar conversion
    // and the time zone setting has no effect.
    const int32_t a = QZGI32(args, 0);
    Result_Real(result, Compare(a, QZGI32(args, 1)));
}

int32_t TimeOfDay(const tm& f) { return f.tm_hour * 3600 + f.tm_min * 60 + f.tm_sec; }

// A date that does not break down has no time to compare: such pairs are equal.
void F_DateCompareTime(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    tm a, b;
    const bool ok = BreakDown(QZGR(args, 0), &a) && BreakDown(QZGR(args, 1), &b);
    Result_Real(result, ok ? Compare(TimeOfDay(a), TimeOfDay(b)) : 0.0);
}

void StartOfDay(tm* f) { f->tm_hour = f->tm_min = f->tm_sec = 0; }
void OnFirstDay(tm* f)
{
    f->tm_year = 70;
    f->tm_mon = 0;
    f->tm_mday = 1;
    f->tm_wday = 4;
    f->tm_yday = 0;
}

template <void (*Change)(tm*)>
void DateRebuilt(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    tm f;
    if (!BreakDown(QZGR(args, 0), &f)) {
        Result_Real(result, kFailedDate);
        return;
    }
    Change(&f);
    Result_Real(result, Date_FromTime(BuildUp(&f)));
}

template <const char* Format>
void DateText(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    tm f;
    char text[1024];
    // strftime returns 0 when the text does not fit the buffer, whose content is then unspecified,
    // so this case gets the same answer as a date that does not convert.
    if (!BreakDown(QZGR(args, 0), &f) || strftime(text, sizeof text, Format, &f) == 0) {
        RValue_InitString(&result, "invalid time");
        return;
    }
    RValue_InitString(&result, text);
}

constexpr char kDateTimeFormat[] = "%c";
constexpr char kDateFormat[] = "%x";
constexpr char kTimeFormat[] = "%X";

void F_DateIsToday(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    tm date, today;
    const bool ok = BreakDown(QZGR(args, 0), &date) &&
                    BreakDown(Date_FromTime(static_cast<int64_t>(time(nullptr))), &today);
    const bool same = ok && date.tm_year == today.tm_year && date.tm_mon == today.tm_mon &&
                      date.tm_yday == today.tm_yday;
    Result_Real(result, same ? 1.0 : 0.0);
}

void F_DateSetTimezone(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // 0 picks local time and any other number UTC; date_get_timezone gives back 0 or 1, so after
    // setting 5 it reads 1. Existing date values do not change, only the fields read from them.
    Date_SetLocalTimeZone(QZGI32(args, 0) == 0);
    Result_Real(result, 0.0);
}

void F_DateGetTimezone(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Result_Real(result, g_localTime ? 0.0 : 1.0);
}

struct Entry {
    const char* name;
    TRoutine handler;
    int32_t argc;
};

// Handlers read their arguments by fixed index without looking at argc, so each count here must
// cover the highest index its handler reads. The failure value of the getters differs: -1 from
// year to week, 365 for date_days_in_year and 0 for the others.
const Entry kDates[] = {
    {"date_current_datetime", F_DateCurrentDatetime, 0},
    {"date_create_datetime", F_DateCreateDatetime, 6},
    {"date_valid_datetime", F_DateValidDatetime, 6},
    {"date_inc_year", DateInc<&tm::tm_year, 1>, 2},
    {"date_inc_month", DateInc<&tm::tm_mon, 1>, 2},
    {"date_inc_week", DateInc<&tm::tm_mday, 7>, 2},
    {"date_inc_day", DateInc<&tm::tm_mday, 1>, 2},
    {"date_inc_hour", DateInc<&tm::tm_hour, 1>, 2},
    {"date_inc_minute", DateInc<&tm::tm_min, 1>, 2},
    {"date_inc_second", DateInc<&tm::tm_sec, 1>, 2},
    {"date_get_year", DateGet<Year, -1>, 1},
    {"date_get_month", DateGet<Month, -1>, 1},
    {"date_get_day", DateGet<Day, -1>, 1},
    {"date_get_hour", DateGet<Hour, -1>, 1},
    {"date_get_minute", DateGet<Minute, -1>, 1},
    {"date_get_second", DateGet<Second, -1>, 1},
    {"date_get_weekday", DateGet<Weekday, -1>, 1},
    {"date_get_week", DateGet<Week, -1>, 1},
    {"date_get_day_of_year", DateGet<DayOfYear, 0>, 1},
    {"date_get_hour_of_year", DateGet<HourOfYear, 0>, 1},
    {"date_get_minute_of_year", DateGet<MinuteOfYear, 0>, 1},
    {"date_get_second_of_year", DateGet<SecondOfYear, 0>, 1},
    {"date_year_span", DateSpan<kYears>, 2},
    {"date_month_span", DateSpan<kMonths>, 2},
    {"date_week_span", DateSpan<kWeeks>, 2},
    {"date_day_span", DateSpan<kDays>, 2},
    {"date_hour_span", DateSpan<kHours>, 2},
    {"date_minute_span", DateSpan<kMinutes>, 2},
    {"date_second_span", DateSpan<kSeconds>, 2},
    {"date_compare_datetime", F_DateCompareDatetime, 2},
    {"date_compare_date", F_DateCompareDate, 2},
    {"date_compare_time", F_DateCompareTime, 2},
    {"date_date_of", DateRebuilt<StartOfDay>, 1},
    {"date_time_of", DateRebuilt<OnFirstDay>, 1},
    {"date_datetime_string", DateText<kDateTimeFormat>, 1},
    {"date_date_string", DateText<kDateFormat>, 1},
    {"date_time_string", DateText<kTimeFormat>, 1},
    {"date_days_in_month", DateGet<DaysInMonthOf, 0>, 1},
    {"date_days_in_year", DateGet<DaysInYear, 365>, 1},
    {"date_leap_year", DateGet<LeapYear, 0>, 1},
    {"date_is_today", F_DateIsToday, 1},
    {"date_set_timezone", F_DateSetTimezone, 1},
    {"date_get_timezone", F_DateGetTimezone, 0},
};

}  // namespace

double Date_FromTime(int64_t t) { return (static_cast<double>(t) + 0.5) / kSecondsPerDay + kEpochDay; }

int64_t Date_ToTime(double date)
{
    // Truncation drops the half second that Date_FromTime added. The range test below is written
    // negated so that NaN, which fails both comparisons, also gives -1 and never reaches the cast.
    const double seconds = std::trunc((date - kEpochDay) * kSecondsPerDay);
    // Far outside any calendar: a value that fails to convert.
    if (!(seconds > -9.2e18 && seconds < 9.2e18)) return -1;
    return static_cast<int64_t>(seconds);
}

bool Date_IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0); }

// Month and day count from 1. For 1 March 2024 the loop adds 31 and 29, so midnight gives 60 *
// 86400 = 5184000 seconds.
int32_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    if (year < 0) return 0;
    int32_t days = 0;
    for (int32_t m = 0; m < month - 1 && m < 12; ++m) days += DaysInMonth(year, m);
    return (((day - 1 + days) * 24 + hour) * 60 + minute) * 60 + second;
}

bool Date_IsLocalTimeZone() { return g_localTime; }
void Date_SetLocalTimeZone(bool local) { g_localTime = local; }

void InitDateFunctions()
{
    for (const Entry& e : kDates) Function_Add(e.name, e.handler, e.argc);
}

// The VM gets the function, not the current value, so a call through the hook sees later changes
// of the setting.
void Date_InstallHooks() { VM_Hooks().dateIsLocalTimeZone = Date_IsLocalTimeZone; }
