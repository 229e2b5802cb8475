#pragma once

#include <QString>

#include <optional>

namespace vigix {

// A child's age at the test, in completed years and months.
struct TAge
{
    int Years = 0;
    int Months = 0;
    bool operator==(const TAge &) const = default;
};

// The age in completed months at the test date-time ("yyyy/MM/dd ..."), as clinicians and norm tables count it: a
// month is complete on the day of the month the child was born on, or on the last day of a month that has no such
// day (born on the 31st, a month is complete on 30 April). A birth day or a test day that cannot be read plays no
// part: the age then counts from the months alone, as if the birthday had come. A two-digit test year is taken as
// 20xx. Empty when the birth year or month is not an integer, or not a year 0..9999 and a month 1..12 (a child born
// after the test gets a negative age). Raises EConvertError when the test date-time does not begin with a year
// 0..9999, "/", a month 1..12, "/".
std::optional<TAge> AgeAtTest(const QString &birthYear, const QString &birthMonth, const QString &birthDay,
                              const QString &testDateTime);

} // namespace vigix
