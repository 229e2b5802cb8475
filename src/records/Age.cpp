#include "Age.h"

#include "Errors.h"

#include <QDate>

using namespace Qt::StringLiterals;

namespace vigix {

namespace {

bool saneYear(int year)
{
    return year >= 0 && year <= 9999;
}

bool saneMonth(int month)
{
    return month >= 1 && month <= 12;
}

// A day of the month 1..31, or nothing for a text that is not one.
std::optional<int> dayOfMonth(QStringView text)
{
    bool ok = false;
    const int day = text.toInt(&ok);
    return ok && day >= 1 && day <= 31 ? std::optional<int>(day) : std::nullopt;
}

// Floor division: a negative count of months still gives months 0..11.
TAge fromMonths(int months)
{
    const int years = months >= 0 ? months / 12 : -((-months + 11) / 12);
    return TAge{years, months - years * 12};
}

} // namespace

std::optional<TAge> AgeAtTest(const QString &birthYear, const QString &birthMonth, const QString &birthDay,
                              const QString &testDateTime)
{
    bool yearOk = false;
    bool monthOk = false;
    const int birthY = birthYear.toInt(&yearOk);
    const int birthM = birthMonth.toInt(&monthOk);
    // A typed "-1" counts as no year at all, as any other text that is not a number does, and so does a date no
    // calendar has (a year such as -2147483648 would also overflow the subtraction below).
    if (!yearOk || !monthOk || !saneYear(birthY) || !saneMonth(birthM))
        return std::nullopt;

    const qsizetype firstSlash = testDateTime.indexOf(u'/');
    const qsizetype secondSlash = firstSlash < 0 ? -1 : testDateTime.indexOf(u'/', firstSlash + 1);
    bool testYearOk = false;
    bool testMonthOk = false;
    int testYear = firstSlash < 0 ? 0 : testDateTime.left(firstSlash).toInt(&testYearOk);
    const int testMonth =
        secondSlash < 0 ? 0 : testDateTime.mid(firstSlash + 1, secondSlash - firstSlash - 1).toInt(&testMonthOk);
    if (!testYearOk || !testMonthOk || !saneYear(testYear) || !saneMonth(testMonth))
        throw EConvertError(
            u"検査日時 \"%1\" から年と月を読み取れません (年/月/日 の形ではありません)"_s.arg(testDateTime));

    if (testYear < 2000)
        testYear += 2000;
    int months = (testYear - birthY) * 12 + (testMonth - birthM);

    // The day of the test: up to the blank before the time.
    const QStringView afterMonth = QStringView(testDateTime).mid(secondSlash + 1);
    const qsizetype blank = afterMonth.indexOf(u' ');
    const std::optional<int> testDay = dayOfMonth(blank < 0 ? afterMonth : afterMonth.left(blank));
    const std::optional<int> bornOn = dayOfMonth(birthDay);
    if (testDay && bornOn && *testDay < *bornOn) {
        // A month without the birth day completes on its last day.
        const bool lastDayOfMonth = *testDay == QDate(testYear, testMonth, 1).daysInMonth();
        if (!lastDayOfMonth)
            --months;
    }
    return fromMonths(months);
}

} // namespace vigix
