#include "Age.h"
#include "Errors.h"

#include <QDate>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vigix;

class AgeTest : public QObject
{
    Q_OBJECT
private slots:
    void ageAtTest_data()
    {
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("testDateTime");
        QTest::addColumn<int>("years"); // -99: no age
        QTest::addColumn<int>("months");
        QTest::newRow("month borrowed") << u"1993"_s << u"12"_s << u"11"_s << u"2002/10/11 15:30:03"_s << 8 << 10;
        QTest::newRow("born in the test month, birthday come")
            << u"1993"_s << u"10"_s << u"1"_s << u"2002/10/01 09:00:00"_s << 9 << 0;
        // The birthday has not come yet in the month of the test: the month is not complete.
        QTest::newRow("birthday to come") << u"2016"_s << u"5"_s << u"20"_s << u"2026/12/10 10:00:00"_s << 10 << 6;
        QTest::newRow("on the birthday") << u"2016"_s << u"5"_s << u"20"_s << u"2026/12/20 10:00:00"_s << 10 << 7;
        QTest::newRow("birthday to come, a year borrowed")
            << u"1993"_s << u"10"_s << u"15"_s << u"2002/10/01 09:00:00"_s << 8 << 11;
        // A month without the birth day completes on its last day.
        QTest::newRow("31st, 30 April") << u"2016"_s << u"1"_s << u"31"_s << u"2026/04/30 10:00:00"_s << 10 << 3;
        QTest::newRow("31st, 29 April") << u"2016"_s << u"1"_s << u"31"_s << u"2026/04/29 10:00:00"_s << 10 << 2;
        QTest::newRow("29 February, common year")
            << u"2016"_s << u"2"_s << u"29"_s << u"2026/02/28 10:00:00"_s << 10 << 0;
        QTest::newRow("31st, 28 February of a leap year")
            << u"2016"_s << u"1"_s << u"31"_s << u"2028/02/28 10:00:00"_s << 12 << 0;
        QTest::newRow("31st, 29 February of a leap year")
            << u"2016"_s << u"1"_s << u"31"_s << u"2028/02/29 10:00:00"_s << 12 << 1;
        // A day that cannot be read plays no part: the months alone count.
        QTest::newRow("no birth day") << u"2016"_s << u"5"_s << QString() << u"2026/12/10 10:00:00"_s << 10 << 7;
        QTest::newRow("birth day 32") << u"2016"_s << u"5"_s << u"32"_s << u"2026/12/10 10:00:00"_s << 10 << 7;
        QTest::newRow("no test day") << u"2016"_s << u"5"_s << u"20"_s << u"2026/12/ 10:00"_s << 10 << 7;
        QTest::newRow("two-digit test year") << u"1993"_s << u"12"_s << u"11"_s << u"02/10/11 15:30:03"_s << 8 << 10;
        QTest::newRow("born after the test") << u"2010"_s << u"1"_s << u"1"_s << u"2002/10/11 15:30:03"_s << -8 << 9;
        QTest::newRow("born the month after, birthday to come")
            << u"2002"_s << u"11"_s << u"20"_s << u"2002/10/11 15:30:03"_s << -1 << 10;
        QTest::newRow("no birth year") << QString() << u"4"_s << u"1"_s << u"2002/10/11 15:30:03"_s << -99 << 0;
        QTest::newRow("year not a number") << u"平成5"_s << u"4"_s << u"1"_s << u"2002/10/11 15:30:03"_s << -99 << 0;
        QTest::newRow("month not a number") << u"1993"_s << u"4月"_s << u"1"_s << u"2002/10/11 15:30:03"_s << -99 << 0;
        // Stored numbers no calendar has give no age, rather than a wrapped one.
        QTest::newRow("lowest int year") << u"-2147483648"_s << u"4"_s << u"1"_s << u"2002/10/11 15:30:03"_s << -99
                                         << 0;
        QTest::newRow("highest int year") << u"2147483647"_s << u"4"_s << u"1"_s << u"2002/10/11 15:30:03"_s << -99
                                          << 0;
        QTest::newRow("lowest int month") << u"1993"_s << u"-2147483648"_s << u"1"_s << u"2002/10/11 15:30:03"_s
                                          << -99 << 0;
        QTest::newRow("month 13") << u"1993"_s << u"13"_s << u"1"_s << u"2002/10/11 15:30:03"_s << -99 << 0;
        QTest::newRow("edges of the range") << u"0"_s << u"1"_s << u"1"_s << u"9999/12/31 00:00:00"_s << 9999 << 11;
        // The birth check comes first: a bad test date-time is not read without a birth year.
        QTest::newRow("no birth year, bad date") << QString() << u"4"_s << u"1"_s << u"11.10.2002"_s << -99 << 0;
    }
    void ageAtTest()
    {
        QFETCH(QString, year);
        QFETCH(QString, month);
        QFETCH(QString, day);
        QFETCH(QString, testDateTime);
        QFETCH(int, years);
        QFETCH(int, months);
        const std::optional<TAge> age = AgeAtTest(year, month, day, testDateTime);
        if (years == -99) {
            QVERIFY(!age);
            return;
        }
        QVERIFY(age);
        QCOMPARE(age->Years, years);
        QCOMPARE(age->Months, months);
    }

    // Every birth date of four years against every test day of a year: the completed months never go down from one
    // day to the next, and go up by one exactly on the birth day, or on the last day of a month without it.
    void completedMonths_growByOneOnTheBirthDayOrAShortMonthsLastDay()
    {
        for (QDate birth(2014, 1, 1); birth <= QDate(2017, 12, 31); birth = birth.addDays(1)) {
            std::optional<TAge> previous;
            for (QDate test(2025, 1, 1); test <= QDate(2025, 12, 31); test = test.addDays(1)) {
                const std::optional<TAge> age =
                    AgeAtTest(QString::number(birth.year()), QString::number(birth.month()),
                              QString::number(birth.day()), test.toString(u"yyyy/MM/dd 10:00:00"_s));
                QVERIFY(age && age->Months >= 0 && age->Months <= 11);
                // What QDate says: whole months from the birth date that do not pass the test date.
                int whole = (test.year() - birth.year()) * 12 + test.month() - birth.month();
                if (birth.addMonths(whole) > test)
                    --whole;
                QCOMPARE(age->Years * 12 + age->Months, whole);
                if (previous) {
                    const int step = (age->Years * 12 + age->Months) - (previous->Years * 12 + previous->Months);
                    const bool monthDay = test.day() == birth.day() ||
                                          (birth.day() > test.daysInMonth() && test.day() == test.daysInMonth());
                    QCOMPARE(step, monthDay ? 1 : 0);
                }
                previous = age;
            }
        }
    }

    void unreadableTestDateTime_raisesConversionErrorNamingIt()
    {
        for (const QString &bad : {u"11.10.2002"_s, u"2002/10"_s, u"x/10/11"_s, u"2002/ten/11"_s, QString(),
                                   u"2147483647/10/11"_s, u"-2147483648/10/11"_s, u"2002/-2147483648/11"_s}) {
            try {
                AgeAtTest(u"1993"_s, u"4"_s, u"1"_s, bad);
                QFAIL(qPrintable(u"no error for \"%1\""_s.arg(bad)));
            } catch (const EConvertError &error) {
                QVERIFY(error.message().contains(u'"' + bad + u'"'));
            }
        }
    }
};

QTEST_GUILESS_MAIN(AgeTest)
#include "tst_age.moc"
