// The date built-ins. A date is a real: days since 30 December 1899, the
// fraction the time of day. It is made from a calendar time t (seconds
// since 1970, UTC) as (t + 0.5) / 86400 + 25569 and read back by
// truncation. The time-zone switch decides whether dates read and write as
// local or UTC calendar fields. Times before 1970 never convert.
#pragma once

#include <cstdint>

double Date_FromTime(int64_t t);
int64_t Date_ToTime(double date);
// Seconds from the start of the year (month 1-12); 0 for a negative year.
int32_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
bool Date_IsLeapYear(int32_t year);

// The time-zone switch: local (the start) or UTC.
bool Date_IsLocalTimeZone();
void Date_SetLocalTimeZone(bool local);

// Registers the date built-ins and lets the VM's current_* variables follow
// the switch.
void InitDateFunctions();
void Date_InstallHooks();
